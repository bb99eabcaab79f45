// Fuzz target: threads for one picture must not change what a job writes. Bytes that are a
// compressed file (KIVO, JFIF or JTIF) are decompressed to a TGA file with one thread and with
// four (the band writer on a lane, the pixel stages on helper threads); other bytes describe a
// small TGA picture (size, depth, row order, compressed type, QFactor, then pixel bytes) that is
// compressed with one thread and with four (the next band read on a lane, runs of MCUs coded on
// helper threads), and the result decompressed both ways again. Both runs must give the same
// result and the same output bytes; a difference stops the fuzzer.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/workers.h"
#include "compress/compress.h"
#include "fuzz/fuzz_support.h"
#include "host/file.h"
#include "host/hooks.h"
#include "host/memory.h"

namespace {

using namespace kivo;

// The cap on memory blocks (roomy: a cap that refuses the second thread's buffers is tested by
// the unit tests, and would make the two runs take different paths here).
constexpr uint64_t kFuzzMemoryLimit = uint64_t(256) << 20;
// Threads of the threaded run: three or more also share a band's pixels between helpers.
constexpr int kThreads = 4;
// Work a decompression may do before the poll cancels it, in output pixels.
constexpr int64_t kDecodeWorkBudget = int64_t(1) << 18;
// Bytes of the picture description before the pixel bytes.
constexpr size_t kDescriptionBytes = 6;
// Largest width and height of a described picture.
constexpr int kMaxWidth = 512;
constexpr int kMaxHeight = 128;
// Compressed types the entry points take (KIVO, JFIF, JTIF, K_JFIF, K_JTIF).
constexpr int kTypes = 5;

// True while a decompression runs: only those are bounded, compressions run to their end.
bool gDecoding = false;
// True once a decompression has run with threads (and may have left its kept buffers).
bool gDecodedWithThreads = false;

// The Escape poll: a decompression of a huge claimed picture stops once it has written a small
// picture's worth of rows (-29 on both runs; their outputs are then not compared).
bool DecodeOverBudget() {
    const CodecJob &job = Job();
    return gDecoding && int64_t(job.rowsDone) * std::max(job.outWidth, 1) > kDecodeWorkBudget;
}

// The whole content of a file, empty when it cannot be read.
std::vector<uint8_t> FileBytes(const std::string &name) {
    std::vector<uint8_t> bytes;
    host::File f;
    if (!f.Open(name, host::FILE_READ))
        return bytes;
    const int64_t length = f.Length();
    if (length <= 0)
        return bytes;
    bytes.resize(size_t(length));
    if (f.Read(bytes.data(), size_t(length)) != length)
        bytes.clear();
    return bytes;
}

// Runs job with the given number of threads for the picture.
template <class Job> int WithThreads(int threads, Job job) {
    codec::SetCodecThreads(threads);
    const int rc = job();
    codec::SetCodecThreads(1);
    return rc;
}

// Decompresses in to a TGA file (code 1..3: 16, 24 or 32 bits written directly) with one
// thread and with kThreads; traps when the results or the bytes differ.
void CheckDecompression(const std::string &in, const std::string &folder, int code) {
    const std::string one = folder + "/one.tga", many = folder + "/many.tga";
    gDecoding = true;
    const int rcOne =
        WithThreads(1, [&] { return DecompressToTga(in.c_str(), one.c_str(), code); });
    const int rcMany =
        WithThreads(kThreads, [&] { return DecompressToTga(in.c_str(), many.c_str(), code); });
    gDecoding = false;
    gDecodedWithThreads = true;
    if (rcOne == IMG_ERR_CANCELLED || rcMany == IMG_ERR_CANCELLED)
        return; // cancelled by the budget: the bands done before the poll may differ
    if (rcOne != rcMany || FileBytes(one) != FileBytes(many))
        __builtin_trap();
}

// Writes the picture the bytes describe as an uncompressed TGA file: bytes 0-1 the width, 2
// the height, 3 the compressed type and the palette choice, 4 the QFactor, 5 grey (8 bits) or
// colour (24 bits) and the row order; the rest, repeated, the pixels. False when it cannot.
bool WriteDescribedTga(const uint8_t *data, size_t size, const std::string &name) {
    const int width = 1 + ((data[0] | (data[1] << 8)) % kMaxWidth);
    const int height = 1 + data[2] % kMaxHeight;
    const bool grey = data[5] & 1;
    const int bytesPerPixel = grey ? 1 : 3;
    // TGA header (Truevision TGA 2.0, "Image Specification"): type 2 true colour, 3 grey;
    // descriptor bit 5 set for the top row first.
    std::vector<uint8_t> file(18, 0);
    file[2] = grey ? 3 : 2;
    file[12] = uint8_t(width), file[13] = uint8_t(width >> 8);
    file[14] = uint8_t(height), file[15] = uint8_t(height >> 8);
    file[16] = uint8_t(8 * bytesPerPixel);
    file[17] = (data[5] & 2) ? 0x20 : 0;
    const size_t pixelBytes = size_t(width) * height * bytesPerPixel;
    const uint8_t *pixels = data + kDescriptionBytes;
    const size_t available = size - kDescriptionBytes;
    for (size_t i = 0; i < pixelBytes; ++i)
        file.push_back(available ? pixels[i % available] : uint8_t(i * 7));
    host::File f;
    return f.Create(name) && f.Write(file.data(), file.size()) == int64_t(file.size());
}

// Compresses the described picture with one thread and with kThreads; traps when the results
// or the streams differ; then decompresses the stream both ways.
void CheckCompression(const uint8_t *data, size_t size, const std::string &folder) {
    const std::string src = folder + "/src.tga";
    if (!WriteDescribedTga(data, size, src))
        return;
    const int type = data[3] % kTypes;
    const int palette = (data[3] / kTypes) & 1;
    const int qFactor = data[4];
    const std::string one = folder + "/one.cmp", many = folder + "/many.cmp";
    const int rcOne = WithThreads(
        1, [&] { return CompressTga(src.c_str(), one.c_str(), type, qFactor, palette); });
    const int rcMany = WithThreads(
        kThreads, [&] { return CompressTga(src.c_str(), many.c_str(), type, qFactor, palette); });
    if (rcOne != rcMany || FileBytes(one) != FileBytes(many))
        __builtin_trap();
    if (rcOne == IMG_OK)
        CheckDecompression(one, folder, 1 + data[5] / 4 % 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kDescriptionBytes)
        return 0;
    const std::string &folder = fuzz::ScratchFolder("threads");
    if (folder.empty())
        return 0;
    static const bool pollInstalled = [] {
        host::SetEscapePoll(DecodeOverBudget);
        return true;
    }();
    (void)pollInstalled;
    host::SetMemoryLimit(kFuzzMemoryLimit);
    const std::string in = folder + "/in.kvo";
    {
        host::File f;
        if (!f.Create(in) || f.Write(data, size) != int64_t(size))
            return 0;
    }
    const int kind = ProbeFileKind(in.c_str());
    if (kind == KIND_KIVO || kind == KIND_JFIF || kind == KIND_JTIF)
        CheckDecompression(in, folder, 1 + int(size % 3));
    else
        CheckCompression(data, size, folder);
    fuzz::EmptyFolder(folder);
    // The threaded decoder keeps its batch buffers on this thread from one job to the next, so
    // the memory in use after a job is not zero once it has run; it is taken as what the first
    // threaded decompression left, and growth past it is a block that outlived its job.
    static uint64_t kept = 0;
    const uint64_t inUse = host::MemoryInUse();
    if (kept == 0 && gDecodedWithThreads)
        kept = inUse;
    if (inUse > kept)
        __builtin_trap();
    return 0;
}
