#pragma once
// The body shared by the reader fuzz targets: the bytes go to a file, which the reader loads
// normally, holds by direct access (every row read back, last to first), and inspects without
// loading.
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/formats.h"
#include "fuzz/fuzz_support.h"
#include "host/file.h"

namespace kivo::fuzz {

using Reader = int (*)(const char *, ImageDesc *, int, int, int, int);

// Reads every row of an image that holds storage.
inline void ReadAllRows(ImageDesc *d) {
    if (!(d->flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT)))
        return;
    std::vector<uint8_t> row(size_t(d->bytesPerRow) + 4);
    ImageLock(d);
    for (int32_t r = d->height - 1; r >= 0; --r)
        (void)ImageGetRow(d, row.data(), r, d->bytesPerRow);
    ImageUnlock(d);
}

// Runs reader on the bytes; tag names the scratch file (one per process).
inline int FuzzReader(Reader reader, const char *tag, const uint8_t *data, size_t size) {
    const std::string &folder = ScratchFolder(tag);
    if (folder.empty())
        return 0;
    static const std::string path = folder + "/in";
    {
        host::File f;
        if (!f.Create(path) || f.Write(data, size) != int64_t(size))
            return 0;
    }
    for (int mode : {IMG_STORAGE_NORMAL, IMG_MODE_DIRECT}) {
        ImageDesc d;
        if (reader(path.c_str(), &d, IMG_LOAD, mode, 0, 0) == IMG_OK)
            ReadAllRows(&d);
        ImageFree(&d);
    }
    ImageDesc inspect;
    (void)reader(path.c_str(), &inspect, 0, IMG_STORAGE_NORMAL, 0, 0);
    EmptyFolder(folder); // the input, and any swap file a failed reader left
    return 0;
}

} // namespace kivo::fuzz
