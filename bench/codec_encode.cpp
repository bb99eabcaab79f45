// File-to-file encoder for bench/peers.sh, the counterpart of cjpeg: reads a binary PPM file
// band by band and writes a JFIF file through the codec API, with the sampling that cjpeg's
// -sample option names (or grey, as cjpeg -grayscale), so that the codec's encoder can be
// timed against cjpeg on every sampling, which kvtool's compressed types do not all offer.
//   codec_encode 1x1|2x1|2x2|grey QFACTOR IN.ppm OUT.jpg
// KV_BENCH_THREADS=N lets the codec use N threads for the picture (default 1);
// KV_BENCH_TILE=N writes a JTIF file of N x N tiles instead (N a multiple of 16; the band
// budget grows to one row of tiles, since bands here span the width).
// Exits 0 on success, 1 on a codec error (printed), 2 on a usage or file error.
#include "codec/codec.h"
#include "codec/workers.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kivo;

FILE *g_out = nullptr;                // the output file
std::vector<uint8_t> g_buffer(65535); // the codec's output buffer

int WriteOut(uint8_t **buffer, int64_t position, uint16_t *length, uint16_t) {
    if (position != -1 && std::fseek(g_out, long(position), SEEK_SET) != 0)
        return -2;
    if (*length && std::fwrite(g_buffer.data(), 1, *length, g_out) != *length)
        return -2;
    *buffer = g_buffer.data();
    *length = uint16_t(g_buffer.size());
    return 0;
}

// Red-green-blue pixels to blue-green-red in place, as the codec takes them: sixteen pixels
// (three 16-byte chunks) at a time where the processor has SSSE3, each output chunk gathered
// by byte shuffles from the chunks its bytes come from; the rest one pixel at a time.
#if defined(__x86_64__) && defined(__GNUC__)
// Shuffle controls: output chunk o takes from input chunk o + d - 1 (d = 0, 1, 2) the bytes of
// control [o][d]; 0x80 clears a byte.
struct SwapControls {
    alignas(16) int8_t m[3][3][16];
};
constexpr SwapControls MakeSwapControls() {
    SwapControls c{};
    for (int o = 0; o < 3; ++o)
        for (int d = 0; d < 3; ++d)
            for (int q = 0; q < 16; ++q) {
                const int i = 16 * o + q, src = i - i % 3 + (2 - i % 3);
                c.m[o][d][q] = int8_t(src / 16 == o + d - 1 ? src % 16 : 0x80);
            }
    return c;
}
constexpr SwapControls kSwap = MakeSwapControls();

__attribute__((target("ssse3"))) void SwapRedBlue(uint8_t *row, size_t bytes) {
    size_t x = 0;
    if (__builtin_cpu_supports("ssse3")) {
        auto control = [](int o, int d) {
            return _mm_load_si128(reinterpret_cast<const __m128i *>(kSwap.m[o][d]));
        };
        for (; x + 48 <= bytes; x += 48) {
            __m128i *p = reinterpret_cast<__m128i *>(row + x);
            const __m128i c0 = _mm_loadu_si128(p), c1 = _mm_loadu_si128(p + 1),
                          c2 = _mm_loadu_si128(p + 2);
            const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(c0, control(0, 1)),
                                            _mm_shuffle_epi8(c1, control(0, 2)));
            const __m128i o1 = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, control(1, 0)),
                                                         _mm_shuffle_epi8(c1, control(1, 1))),
                                            _mm_shuffle_epi8(c2, control(1, 2)));
            const __m128i o2 = _mm_or_si128(_mm_shuffle_epi8(c1, control(2, 0)),
                                            _mm_shuffle_epi8(c2, control(2, 1)));
            _mm_storeu_si128(p, o0);
            _mm_storeu_si128(p + 1, o1);
            _mm_storeu_si128(p + 2, o2);
        }
    }
    for (; x < bytes; x += 3)
        std::swap(row[x], row[x + 2]);
}
#else
void SwapRedBlue(uint8_t *row, size_t bytes) {
    for (size_t x = 0; x < bytes; x += 3)
        std::swap(row[x], row[x + 2]);
}
#endif

// Reads the header of a binary PPM with 8-bit samples; false when it is not one.
bool ReadPpmHeader(FILE *f, int *width, int *height) {
    char magic[3] = {};
    int maxval = 0;
    if (std::fscanf(f, "%2s %d %d %d", magic, width, height, &maxval) != 4 ||
        std::strcmp(magic, "P6") != 0 || maxval != 255 || *width <= 0 || *height <= 0 ||
        *width > 0xFFFF || *height > 0xFFFF)
        return false;
    return std::fgetc(f) != EOF; // the one white-space byte before the samples
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: codec_encode 1x1|2x1|2x2|grey QFACTOR IN.ppm OUT.jpg\n");
        return 2;
    }
    const std::string sampling = argv[1];
    const int h = sampling == "2x1" || sampling == "2x2" ? 2 : 1;
    const int v = sampling == "2x2" ? 2 : 1;
    FILE *in = std::fopen(argv[3], "rb");
    int width = 0, height = 0;
    if (!in || !ReadPpmHeader(in, &width, &height)) {
        std::fprintf(stderr, "codec_encode: %s is not an 8-bit binary PPM file\n", argv[3]);
        return 2;
    }
    g_out = std::fopen(argv[4], "wb");
    if (!g_out) {
        std::fprintf(stderr, "codec_encode: cannot create %s\n", argv[4]);
        return 2;
    }
    CodecParams p;
    ResetCodecParams(&p);
    p.width = uint16_t(width);
    p.height = uint16_t(height);
    p.qFactor = uint16_t(std::atoi(argv[2]));
    p.memoryBudget = 1 << 20;
    if (const char *tile = std::getenv("KV_BENCH_TILE")) {
        p.streamType = STREAM_JTIF;
        p.tileWidth = p.tileHeight = uint16_t(std::atoi(tile));
        p.memoryBudget =
            std::max<uint64_t>(p.memoryBudget, uint64_t(p.tileHeight) * uint64_t(width) * 3);
    }
    p.hSampling[0] = uint16_t(h);
    p.vSampling[0] = uint16_t(v);
    p.writeCallback = WriteOut;
    SetCodecComponents(sampling == "grey" ? 1 : 3);
    if (const char *threads = std::getenv("KV_BENCH_THREADS"))
        codec::SetCodecThreads(std::atoi(threads));
    SetCodecRowOrderFlag(false); // rows top-down
    if (int rc = EncoderInit(&p)) {
        std::fprintf(stderr, "codec_encode: encoder init failed: %d\n", rc);
        return 1;
    }
    // Bands span the whole width here (a band is at most 2047 MCUs wide), so the file's rows
    // are read once, in order, a band at a time; red-green-blue becomes blue-green-red.
    if (p.bandWidth < width) {
        std::fprintf(stderr, "codec_encode: pictures wider than one band are not handled\n");
        return 2;
    }
    const size_t rowBytes = size_t(width) * 3;
    // With helper threads the next band is read on a lane of its own while the codec works on
    // this one, as a program that uses threads for one picture would; with one thread the
    // reading and the coding take turns.
    const bool readAhead = codec::CodecThreads() > 1;
    std::vector<uint8_t> bands[2] = {std::vector<uint8_t>(rowBytes * p.bandHeight),
                                     std::vector<uint8_t>(readAhead ? rowBytes * p.bandHeight : 0)};
    std::vector<const uint8_t *> rows(p.bandHeight);
    bool readOk[2] = {false, false};
    // Reads count rows into band b; false when the file ends first.
    auto readBand = [&](int b, int count) {
        uint8_t *data = bands[b].data();
        readOk[b] = std::fread(data, rowBytes, size_t(count), in) == size_t(count);
        for (int i = 0; readOk[b] && i < count; ++i)
            SwapRedBlue(data + rowBytes * size_t(i), rowBytes);
    };
    codec::Lane *reader = readAhead ? new codec::Lane : nullptr;
    BandRect r{0, 0, uint16_t(std::min(p.bandWidth, uint16_t(width)) - 1),
               uint16_t(std::min(p.bandHeight, uint16_t(height)) - 1)};
    int current = 0;
    readBand(current, r.bottom - r.top + 1);
    int status = 0;
    while (!BandFinished(r)) {
        const int count = r.bottom - r.top + 1;
        if (!readOk[current]) {
            std::fprintf(stderr, "codec_encode: %s is shorter than its header says\n", argv[3]);
            status = 2;
            break;
        }
        for (int i = 0; i < count; ++i)
            rows[i] = &bands[current][rowBytes * size_t(i)];
        // The next band follows on the rows below this one.
        const int nextTop = r.bottom + 1;
        const int nextCount = std::min<int>(p.bandHeight, height - nextTop);
        if (reader && nextCount > 0)
            reader->Post([&readBand, current, nextCount] { readBand(1 - current, nextCount); });
        const int rc = EncodeBand(rows.data(), &r);
        if (reader)
            reader->Wait();
        if (rc != 0) {
            std::fprintf(stderr, "codec_encode: encoding failed: %d\n", rc);
            status = 1;
            break;
        }
        if (BandFinished(r))
            break;
        if (r.top != nextTop || r.bottom - r.top + 1 != nextCount) {
            std::fprintf(stderr, "codec_encode: the codec asked for rows out of order\n");
            status = 2;
            break;
        }
        if (reader)
            current = 1 - current;
        else
            readBand(current, nextCount);
    }
    delete reader;
    if (status != 0)
        return status;
    std::fclose(in);
    return std::fclose(g_out) == 0 ? 0 : 2;
}
