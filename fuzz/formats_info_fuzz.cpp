// Fuzz target: file type detection on arbitrary bytes.
#include <cstdint>
#include <string>

#include "formats/file_info.h"
#include "fuzz/fuzz_support.h"
#include "host/file.h"

using namespace kivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &folder = fuzz::ScratchFolder("info");
    if (folder.empty())
        return 0;
    // Create truncates, so each input replaces the one before it under this same name.
    static const std::string path = folder + "/in";
    {
        host::File f;
        // An empty input passes too: Write returns 0 for a size of 0, and detection then runs on
        // an empty file.
        if (!f.Create(path) || f.Write(data, size) != int64_t(size))
            return 0;
    }
    ImageFileInfo info;
    (void)GetImageFileInfo(path.c_str(), &info);
    return 0;
}
