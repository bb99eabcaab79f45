// File-to-file encoder for bench/peers.sh, the counterpart of cjpeg: reads a binary PPM file
// band by band and writes a JFIF file through the codec API, with the sampling that cjpeg's
// -sample option names (or grey, as cjpeg -grayscale), so that the codec's encoder can be
// timed against cjpeg on every sampling, which kvtool's compressed types do not all offer.
//   codec_encode 1x1|2x1|2x2|grey QFACTOR IN.ppm OUT.jpg
// Exits 0 on success, 1 on a codec error (printed), 2 on a usage or file error.
#include "codec/codec.h"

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

// Copies red-green-blue pixels as blue-green-red, as the codec takes them. Five pixels (15
// bytes) per 16-byte shuffle where the processor has SSSE3 (the 16th byte of each store is
// overwritten by the next), the rest one pixel at a time.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("ssse3"))) void SwapRedBlue(const uint8_t *src, uint8_t *dst, size_t bytes) {
    size_t x = 0;
    if (__builtin_cpu_supports("ssse3")) {
        const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
        for (; x + 16 <= bytes; x += 15)
            _mm_storeu_si128(
                reinterpret_cast<__m128i *>(dst + x),
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)),
                                 swap));
    }
    for (; x < bytes; x += 3) {
        dst[x] = src[x + 2];
        dst[x + 1] = src[x + 1];
        dst[x + 2] = src[x];
    }
}
#else
void SwapRedBlue(const uint8_t *src, uint8_t *dst, size_t bytes) {
    for (size_t x = 0; x < bytes; x += 3) {
        dst[x] = src[x + 2];
        dst[x + 1] = src[x + 1];
        dst[x + 2] = src[x];
    }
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
    p.hSampling[0] = uint16_t(h);
    p.vSampling[0] = uint16_t(v);
    p.memoryBudget = 1 << 20;
    p.writeCallback = WriteOut;
    SetCodecComponents(sampling == "grey" ? 1 : 3);
    SetCodecRowOrderFlag(false); // rows top-down
    if (int rc = EncoderInit(&p)) {
        std::fprintf(stderr, "codec_encode: encoder init failed: %d\n", rc);
        return 1;
    }
    // Bands span the whole width here (a band is at most 2047 MCUs wide), so the file's rows
    // are read once, in order, a band at a time; red-green-blue becomes blue-green-red.
    const size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> raw(rowBytes * p.bandHeight), band(rowBytes * p.bandHeight);
    std::vector<const uint8_t *> rows(p.bandHeight);
    BandRect r{0, 0, uint16_t(std::min(p.bandWidth, uint16_t(width)) - 1),
               uint16_t(std::min(p.bandHeight, uint16_t(height)) - 1)};
    if (p.bandWidth < width) {
        std::fprintf(stderr, "codec_encode: pictures wider than one band are not handled\n");
        return 2;
    }
    while (!BandFinished(r)) {
        const int count = r.bottom - r.top + 1;
        if (std::fread(raw.data(), rowBytes, size_t(count), in) != size_t(count)) {
            std::fprintf(stderr, "codec_encode: %s is shorter than its header says\n", argv[3]);
            return 2;
        }
        for (int i = 0; i < count; ++i) {
            uint8_t *row = &band[rowBytes * size_t(i)];
            SwapRedBlue(&raw[rowBytes * size_t(i)], row, rowBytes);
            rows[i] = row;
        }
        if (int rc = EncodeBand(rows.data(), &r)) {
            std::fprintf(stderr, "codec_encode: encoding failed: %d\n", rc);
            return 1;
        }
    }
    std::fclose(in);
    return std::fclose(g_out) == 0 ? 0 : 2;
}
