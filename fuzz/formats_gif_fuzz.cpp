// Fuzz target: the GIF reader on arbitrary bytes, loaded normally, inspected without loading,
// and (where the reader allows it) held by direct access with every row read back.
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/formats.h"
#include "formats/gif.h"
#include "host/file.h"

using namespace kivo;

namespace {

// Reads every row of an image that holds storage, last row first.
void ReadAllRows(ImageDesc *d) {
    if (!(d->flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT)))
        return;
    std::vector<uint8_t> row(size_t(d->bytesPerRow) + 4);
    ImageLock(d);
    for (int32_t r = d->height - 1; r >= 0; --r)
        (void)ImageGetRow(d, row.data(), r, d->bytesPerRow);
    ImageUnlock(d);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/kv_fuzz_gif_" + std::to_string(getpid());
    {
        host::File f;
        if (!f.Create(path) || f.Write(data, size) != int64_t(size))
            return 0;
    }
    for (int mode : {IMG_STORAGE_NORMAL, IMG_MODE_DIRECT}) {
        ImageDesc d;
        if (ReadGifFile(path.c_str(), &d, IMG_LOAD, mode, 0, 0) == IMG_OK)
            ReadAllRows(&d);
        ImageFree(&d);
    }
    ImageDesc inspect;
    (void)ReadGifFile(path.c_str(), &inspect, 0, IMG_STORAGE_NORMAL, 0, 0);
    return 0;
}
