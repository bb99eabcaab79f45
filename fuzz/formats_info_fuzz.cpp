// Fuzz target: file type detection on arbitrary bytes.
#include <cstdint>
#include <string>
#include <unistd.h>

#include "formats/file_info.h"
#include "host/file.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/kv_fuzz_info_" + std::to_string(getpid());
    {
        host::File f;
        if (!f.Create(path) || f.Write(data, size) != int64_t(size))
            return 0;
    }
    ImageFileInfo info;
    (void)GetImageFileInfo(path.c_str(), &info);
    return 0;
}
