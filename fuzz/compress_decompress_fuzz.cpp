// Fuzz target: arbitrary bytes taken as a compressed file (KIVO, JFIF or JTIF) go through
// recognition and every kind of decompression destination - an image in memory at 8 and 24 bits,
// a TGA file, and a 24-bit BMP or TIFF file written through the streaming writers - under a
// memory cap, so that the header checks, the driver's row doubling and the output paths all meet
// hostile data. Outputs and scratch files live in one folder that is emptied after every run.
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "compress/compress.h"
#include "host/file.h"
#include "host/memory.h"

namespace {

// Removes the work folder when the fuzzer exits (it is empty between runs).
void RemoveWorkFolder();

// The cap on memory blocks: images larger than this go to swap files, as for a user.
constexpr uint64_t kFuzzMemoryLimit = uint64_t(256) << 20;
// The tight cap of one input in five: images of more than a few hundred thousand pixels go to
// swap files, and band and scratch blocks may be refused, so the failure paths run too.
constexpr uint64_t kFuzzTightMemoryLimit = uint64_t(2) << 20;

// The folder of this process's input, outputs and scratch files (also TMP, so the driver's
// scratch files land there too); empty when it cannot be made. Held in a plain array so that it
// is still there when the exit handler removes the folder.
const char *WorkFolder() {
    static char folder[] = "/tmp/kv_fuzz_decompress_XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(folder)) {
            folder[0] = 0;
            return false;
        }
        setenv("TMP", folder, 1);
        std::atexit(RemoveWorkFolder);
        return true;
    }();
    (void)made;
    return folder;
}

// Removes every file in the folder (the outputs of one run, and any stray scratch file).
void EmptyFolder(const std::string &folder) {
    DIR *d = opendir(folder.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            (void)unlink((folder + "/" + name).c_str());
    }
    closedir(d);
}

void RemoveWorkFolder() {
    EmptyFolder(WorkFolder());
    (void)rmdir(WorkFolder());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace kivo;
    const std::string folder = WorkFolder();
    if (folder.empty())
        return 0;
    const std::string in = folder + "/in.kvo";
    {
        host::File f;
        if (!f.Create(in) || f.Write(data, size) != int64_t(size))
            return 0;
    }
    host::SetMemoryLimit(size % 5 == 0 ? kFuzzTightMemoryLimit : kFuzzMemoryLimit);
    (void)ProbeFileKind(in.c_str());
    for (int code : {1, 3}) {
        ImageDesc img;
        (void)DecompressToImage(in.c_str(), &img, code);
        ImageFree(&img);
    }
    // The TGA code and the streaming writer vary with the input so that one run stays short.
    const int tgaCode = int(size % 4); // 0 through memory and reduction, 1..3 written directly
    (void)DecompressToTga(in.c_str(), (folder + "/out.tga").c_str(), tgaCode);
    if (size & 1)
        (void)DecompressToBmp(in.c_str(), (folder + "/out.bmp").c_str(), 24);
    else
        (void)DecompressToTif(in.c_str(), (folder + "/out.tif").c_str(), 8);
    EmptyFolder(folder);
    if (host::MemoryInUse() != 0)
        __builtin_trap(); // a block outlived its job
    return 0;
}
