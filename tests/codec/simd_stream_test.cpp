// Whole-stream checks of the encoder and decoder kernels: every case encodes a fixed picture
// and decodes the stream again, and the checksums of the stream bytes and of the decoded
// pixels must equal the values the scalar kernels produced before any vector or table-driven
// kernel replaced them. A faster kernel that differs in one bit anywhere (colour conversion,
// transform, quantiser, Huffman coder, stuffing at a buffer edge, restart markers, padding of
// partial MCUs, the decoder's inverse path) changes a checksum.
#include "codec/enc_harness.h"
#include "codec/workers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using namespace kivo;
using namespace kvtest::enc;

// FNV-1a over a byte vector.
uint64_t Checksum(const std::vector<uint8_t> &bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// A picture with smooth gradients, hard edges, saturated patches (black and white, which push
// the colour sums to their limits), a noisy stripe (long codes, many 0xFF bytes) and isolated
// spikes on flat ground (long zero runs before a coefficient). Fixed by its own generator so
// that no change elsewhere moves the checksums.
Pixels MixedPicture(int w, int h, int bpp) {
    Pixels px;
    px.width = w;
    px.height = h;
    px.bytesPerPixel = bpp;
    px.data.assign(size_t(w) * h * bpp, 0);
    uint32_t seed = 2463534242u;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int c[3];
            const double fx = double(x) / w, fy = double(y) / h;
            c[0] = int(128 + 120 * std::sin(7 * fx + 3 * fy));
            c[1] = int(128 + 110 * std::cos(5 * fy - 4 * fx));
            c[2] = int(128 + 100 * std::sin(11 * fx * fy));
            if ((x / 13 + y / 9) % 4 == 0)
                c[0] = c[1] = c[2] = 255;
            else if ((x / 11 + y / 7) % 5 == 0)
                c[0] = c[1] = c[2] = 0;
            if (y % 32 >= 24) {
                for (int &v : c)
                    v = int(next() & 255);
            } else if (x % 29 == 3 && y % 8 == 5) {
                c[1] = 255 - c[1];
            }
            uint8_t *p = px.row(y) + size_t(x) * bpp;
            if (bpp == 2) {
                const unsigned word = unsigned(c[0] >> 3) | unsigned(c[1] >> 3) << 5 |
                                      unsigned(c[2] >> 3) << 10 | (next() & 1u) << 15;
                p[0] = uint8_t(word);
                p[1] = uint8_t(word >> 8);
            } else {
                for (int i = 0; i < 3; ++i)
                    p[i] = uint8_t(c[i]);
                if (bpp == 4)
                    p[3] = uint8_t(next());
            }
        }
    return px;
}

struct StreamCase {
    const char *what;
    int16_t stream;        // stream kind
    int width, height;     // picture size
    int bpp;               // bytes per pixel
    int components;        // 3 colour, 1 grey
    uint16_t h0, v0;       // luminance sampling
    uint16_t qFactor;      // QFactor
    uint16_t restart;      // restart interval
    uint16_t tileW, tileH; // tile size
    uint16_t capacity;     // output buffer capacity
    uint64_t streamSum;    // checksum of the stream
    uint64_t pixelSum;     // checksum of the decoded pixels (0: not decoded)
};

void PrintTo(const StreamCase &c, std::ostream *os) {
    *os << c.what;
}

class StreamChecksum : public ::testing::TestWithParam<StreamCase> {
protected:
    void TearDown() override {
        (void)AbortCodec();
        codec::SetCodecThreads(1);
        SetCodecComponents(3);
    }
};

TEST_P(StreamChecksum, MatchesTheScalarKernels) {
    const StreamCase &c = GetParam();
    SetCodecComponents(c.components);
    const Pixels src = MixedPicture(c.width, c.height, c.bpp);
    CodecParams p = TestParams(c.stream, c.qFactor);
    p.hSampling[0] = c.h0;
    p.vSampling[0] = c.v0;
    p.restartInterval = c.restart;
    p.tileWidth = c.tileW;
    p.tileHeight = c.tileH;
    SetPixelLayout(p, c.bpp);
    ResetSink(c.capacity);
    ASSERT_EQ(EncodePixels(p, src), 0) << c.what;
    const std::vector<uint8_t> stream = TheSink().bytes;
    const uint64_t streamSum = Checksum(stream);
    // Helper threads for the picture leave the stream as it is.
    for (int threads : {4, 15}) {
        codec::SetCodecThreads(threads);
        ResetSink(c.capacity);
        ASSERT_EQ(EncodePixels(p, src), 0) << c.what << ", " << threads << " threads";
        EXPECT_EQ(Checksum(TheSink().bytes), c.streamSum) << c.what << ", " << threads << " threads";
    }
    codec::SetCodecThreads(1);
    uint64_t pixelSum = 0;
    if (c.stream != STREAM_RAW) {
        CodecParams d = TestParams(c.stream);
        SetPixelLayout(d, c.bpp);
        Pixels out;
        ASSERT_EQ(DecodeBytes(stream, d, &out), 0) << c.what;
        if (c.bpp == 4) {
            // The fourth byte of each pixel is the caller's; the decoder leaves it alone.
            for (size_t i = 3; i < out.data.size(); i += 4)
                out.data[i] = 0;
        }
        pixelSum = Checksum(out.data);
    }
    if (streamSum != c.streamSum || pixelSum != c.pixelSum)
        std::printf("%s: stream 0x%016llx, pixels 0x%016llx\n", c.what,
                    static_cast<unsigned long long>(streamSum),
                    static_cast<unsigned long long>(pixelSum));
    EXPECT_EQ(streamSum, c.streamSum) << c.what;
    EXPECT_EQ(pixelSum, c.pixelSum) << c.what;
}

constexpr uint16_t kWhole = 0xFFFF;

INSTANTIATE_TEST_SUITE_P(
    Kernels, StreamChecksum,
    ::testing::Values(StreamCase{"jfif 2x1 q50", STREAM_JFIF, 203, 77, 3, 3, 2, 1, 50, 0, kWhole,
                                 kWhole, 4096, 0xadf546c98983d50dull, 0xcb9b9c54c91d59b5ull},
                      // Its pixels differ from the first scalar kernels' in two bytes only: two
                      // dark pixels whose blue sum wrapped to 255 now clamp to 0.
                      StreamCase{"jfif 1x1 q50 restart 3", STREAM_JFIF, 120, 64, 3, 3, 1, 1, 50, 3,
                                 kWhole, kWhole, 4096, 0x85a5407fe1adb6c0ull,
                                 0xb005a06f29b8e5c5ull},
                      StreamCase{"jfif 2x2 q20", STREAM_JFIF, 99, 70, 3, 3, 2, 2, 20, 0, kWhole,
                                 kWhole, 4096, 0x5fb56999214c86f7ull, 0xca602421f26d68fdull},
                      StreamCase{"jfif grey 1x1", STREAM_JFIF, 77, 45, 3, 1, 1, 1, 50, 0, kWhole,
                                 kWhole, 4096, 0xeb056c6191c83416ull, 0xbd47e9f03cc2edc5ull},
                      StreamCase{"jfif grey 16-bit", STREAM_JFIF, 77, 45, 2, 1, 1, 1, 50, 0, kWhole,
                                 kWhole, 4096, 0x0a384938be461230ull, 0x79028823bad6238cull},
                      StreamCase{"jfif 16-bit 2x1", STREAM_JFIF, 130, 50, 2, 3, 2, 1, 50, 0, kWhole,
                                 kWhole, 4096, 0x44899aa65c8d9427ull, 0x15d9c28950f533f6ull},
                      StreamCase{"jfif 32-bit 1x1", STREAM_JFIF, 66, 40, 4, 3, 1, 1, 50, 0, kWhole,
                                 kWhole, 4096, 0x90d8b3f9eabbb564ull, 0xe1c2782d10c0b2d9ull},
                      StreamCase{"jfif 32-bit 2x2", STREAM_JFIF, 66, 40, 4, 3, 2, 2, 50, 0, kWhole,
                                 kWhole, 4096, 0x2e03c2860b5a9cd3ull, 0x729fb357e6b11a1dull},
                      StreamCase{"jfif 16-bit 1x1", STREAM_JFIF, 35, 29, 2, 3, 1, 1, 50, 0, kWhole,
                                 kWhole, 4096, 0x2e98647304cd8970ull, 0x954e8edba1c7877aull},
                      StreamCase{"jfif q1 tiny buffer", STREAM_JFIF, 96, 64, 3, 3, 2, 1, 1, 0,
                                 kWhole, kWhole, 5, 0x9aaf4b6bfff71ec6ull, 0x4fb292103212291aull},
                      StreamCase{"jfif q1 1x1 restart 1 buffer 7", STREAM_JFIF, 64, 48, 3, 3, 1, 1,
                                 1, 1, kWhole, kWhole, 7, 0x4834972b424b4fefull,
                                 0x6c5628a2423c6340ull},
                      StreamCase{"jfif q255", STREAM_JFIF, 150, 90, 3, 3, 2, 1, 255, 0, kWhole,
                                 kWhole, 4096, 0xb1703f161e360414ull, 0xbcd1ef546ac9d93bull},
                      // The header is in the layout TIFF readers take (JPEGProc 1, rational
                      // resolutions); the tiles' coded data and the pixels are unchanged.
                      StreamCase{"jtif tiles restart 2", STREAM_JTIF, 100, 70, 3, 3, 2, 1, 40, 2,
                                 32, 32, 1000, 0x0328740ad6e634ccull, 0xa317bbe443d4321eull},
                      StreamCase{"raw 2x1 q70", STREAM_RAW, 90, 33, 3, 3, 2, 1, 70, 0, kWhole,
                                 kWhole, 4096, 0x9ff13b21a2ad5a7aull, 0x0000000000000000ull}));

} // namespace
