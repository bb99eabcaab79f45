// Fuzz target: arbitrary bytes taken as a compressed file (KIVO, JFIF or JTIF) go through
// recognition and every kind of decompression destination - an image in memory at 8 and 24 bits,
// a TGA file, and a 24-bit BMP or TIFF file written through the streaming writers - under a
// memory cap, so that the header checks, the driver's row doubling and the output paths all meet
// hostile data. Outputs and scratch files live in the scratch folder, emptied after every run;
// a job stops (as on Escape) once it has produced a small picture's worth of rows.
#include <algorithm>
#include <cstdint>
#include <string>

#include "compress/compress.h"
#include "formats/file_info.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/job_budget.h"
#include "host/file.h"
#include "host/memory.h"

namespace {

// The cap on memory blocks: images larger than this go to swap files, as for a user.
constexpr uint64_t kFuzzMemoryLimit = uint64_t(256) << 20;
// The tight cap of one input in five: images of more than a few hundred thousand pixels go to
// swap files, and band and scratch blocks may be refused, so the failure paths run too.
constexpr uint64_t kFuzzTightMemoryLimit = uint64_t(2) << 20;
// Rows of the tallest band the decoder makes (2 x 2 sampling).
constexpr int64_t kBandRows = 16;
// Pixels of a band past which a picture counts as large.
constexpr int64_t kWideBandPixels = int64_t(1) << 16;
// Work (as the job budget counts it) of a whole picture: up to kSmallWork (about 64 x 64
// pixels) it goes to every destination, up to kLargeWork (about 256 x 256) to one.
constexpr int64_t kSmallWork = int64_t(1) << 13;
constexpr int64_t kLargeWork = int64_t(1) << 17;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace kivo;
    if (size == 0)
        return 0;
    const std::string &folder = fuzz::ScratchFolder("decompress");
    if (folder.empty())
        return 0;
    fuzz::BoundJobs();
    const std::string in = folder + "/in.kvo";
    {
        host::File f;
        if (!f.Create(in) || f.Write(data, size) != int64_t(size))
            return 0;
    }
    host::SetMemoryLimit(size % 5 == 0 ? kFuzzTightMemoryLimit : kFuzzMemoryLimit);
    (void)ProbeFileKind(in.c_str());
    // The job budget stops a decode between bands, but the driver decodes one band before it
    // first polls, and a narrow picture may be one band of thousands of rows. So the work a
    // header claims decides: a small picture goes to every destination, a middling one to one
    // destination chosen by the input, and a large one to one destination in one input of 32
    // only (the others stop after recognition).
    ImageFileInfo info;
    (void)GetImageFileInfo(in.c_str(), &info);
    const int64_t blocks = (int64_t(std::max(info.width, 0)) + 15) / 16 * 16;
    const int64_t work = (blocks + fuzz::kRowCost) * std::max(info.height, 0);
    const bool wide = int64_t(info.width) * kBandRows > kWideBandPixels;
    const unsigned pick = data[size - 1] ^ unsigned(size);
    // Destinations: bit 0 an 8-bit image, bit 1 a 24-bit image, bit 2 a TGA file, bit 3 a BMP
    // or TIFF file through a streaming writer.
    const unsigned one = 1u << ((pick >> 5) & 3);
    const unsigned run = !wide && work <= kSmallWork   ? 0xFu
                         : !wide && work <= kLargeWork ? one
                         : (pick & 31) == 0            ? one
                                                       : 0u;
    for (int code : {1, 3}) {
        if (!(run & (code == 1 ? 1u : 2u)))
            continue;
        ImageDesc img;
        (void)DecompressToImage(in.c_str(), &img, code);
        ImageFree(&img);
    }
    // The TGA code and the streaming writer vary with the input so that one run stays short.
    const int tgaCode = int(size % 4); // 0 through memory and reduction, 1..3 written directly
    if (run & 4u)
        (void)DecompressToTga(in.c_str(), (folder + "/out.tga").c_str(), tgaCode);
    if ((run & 8u) && (size & 1))
        (void)DecompressToBmp(in.c_str(), (folder + "/out.bmp").c_str(), 24);
    else if (run & 8u)
        (void)DecompressToTif(in.c_str(), (folder + "/out.tif").c_str(), 8);
    fuzz::EmptyFolder(folder);
    if (host::MemoryInUse() != 0)
        __builtin_trap(); // a block outlived its job
    return 0;
}
