// The JFIF header our encoder writes: segment order and sizes, table numbering, component
// bytes, the restart segment, densities and the comment text that tells the row order.
#include "codec/enc_harness.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kivo;
using namespace kvtest;
using namespace kvtest::enc;

// One marker segment of a stream: code, offset of its 0xFF and total size with the marker.
struct Seg {
    int marker;
    size_t offset;
    size_t size;
};

// The segments up to and including SOS.
std::vector<Seg> Segments(const std::vector<uint8_t> &s) {
    std::vector<Seg> out;
    size_t at = 0;
    while (at + 1 < s.size() && s[at] == 0xFF) {
        int m = s[at + 1];
        if (m == 0xD8) {
            out.push_back({m, at, 2});
            at += 2;
            continue;
        }
        size_t len = size_t(s[at + 2]) << 8 | s[at + 3];
        out.push_back({m, at, len + 2});
        at += len + 2;
        if (m == 0xDA)
            break;
    }
    return out;
}

Pixels Flat(int w, int h, uint8_t v) {
    Pixels px;
    px.width = w;
    px.height = h;
    px.data.assign(size_t(w) * h * 3, v);
    return px;
}

TEST(JfifHeader, DefaultColourImageSegments) {
    SetCodecRowOrderFlag(false);
    SetCodecComponents(3);
    CodecParams p = TestParams(STREAM_JFIF);
    int rc = 0;
    std::vector<uint8_t> s = EncodeToBytes(p, Flat(40, 24, 90), &rc);
    ASSERT_EQ(rc, 0);
    std::vector<Seg> segs = Segments(s);
    const int markers[] = {0xD8, 0xE0, 0xFE, 0xDB, 0xC4, 0xC0, 0xDA};
    const size_t sizes[] = {2, 18, 33, 134, 420, 19, 14};
    ASSERT_EQ(segs.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(segs[i].marker, markers[i]) << i;
        EXPECT_EQ(segs[i].size, sizes[i]) << i;
    }
    // DQT: table 0 then table 1, QFactor 50 so the tables are K.1 and K.2 in zig-zag order.
    const uint8_t *dqt = &s[segs[3].offset + 4];
    EXPECT_EQ(dqt[0], 0);
    EXPECT_EQ(dqt[65], 1);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(dqt[1 + k], codec::kStdQuantLuma[codec::kZigZag[k]]);
        EXPECT_EQ(dqt[66 + k], codec::kStdQuantChroma[codec::kZigZag[k]]);
    }
    // DHT: DC 0, DC 1, AC 0, AC 1.
    const uint8_t *dht = &s[segs[4].offset + 4];
    EXPECT_EQ(dht[0], 0x00);
    EXPECT_EQ(dht[29], 0x01);
    EXPECT_EQ(dht[58], 0x10);
    EXPECT_EQ(dht[58 + 179], 0x11);
    EXPECT_EQ(0, std::memcmp(dht + 1, codec::kStdDcLuma, 28));
    EXPECT_EQ(0, std::memcmp(dht + 59, codec::kStdAcLuma, 178));
    // SOF0 and SOS bytes.
    const std::vector<uint8_t> sof(s.begin() + segs[5].offset + 4, s.begin() + segs[5].offset + 19);
    EXPECT_EQ(sof, (std::vector<uint8_t>{8, 0, 24, 0, 40, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}));
    const std::vector<uint8_t> sos(s.begin() + segs[6].offset + 4, s.begin() + segs[6].offset + 14);
    EXPECT_EQ(sos, (std::vector<uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    // The stream ends with EOI.
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[s.size() - 2], 0xFF);
    EXPECT_EQ(s[s.size() - 1], 0xD9);
}

TEST(JfifHeader, CommentTextTellsTheRowOrder) {
    for (bool bottomUp : {false, true}) {
        SetCodecRowOrderFlag(bottomUp);
        int rc = 0;
        std::vector<uint8_t> s = EncodeToBytes(TestParams(STREAM_JFIF), Flat(8, 8, 0), &rc);
        ASSERT_EQ(rc, 0);
        const std::string text(reinterpret_cast<const char *>(&s[24]), 28);
        EXPECT_EQ(text, bottomUp ? "KIVO Image Compression V1.00" : "KIVO Image Compression V1.01");
        EXPECT_EQ(s[51], bottomUp ? '0' : '1');
        EXPECT_EQ(s[52], 0); // the terminating zero is part of the payload
    }
    SetCodecRowOrderFlag(false);
}

TEST(JfifHeader, GreyRestartAndDensity) {
    SetCodecComponents(1);
    CodecParams p = TestParams(STREAM_JFIF);
    p.hSampling[0] = 1;
    p.restartInterval = 5;
    p.densityUnits = 0x0101; // only the low byte is written
    p.xDensity = 72.9;
    p.yDensity = 300.0;
    int rc = 0;
    std::vector<uint8_t> s = EncodeToBytes(p, Flat(24, 16, 200), &rc);
    SetCodecComponents(3);
    ASSERT_EQ(rc, 0);
    std::vector<Seg> segs = Segments(s);
    const int markers[] = {0xD8, 0xE0, 0xFE, 0xDB, 0xDD, 0xC4, 0xC0, 0xDA};
    const size_t sizes[] = {2, 18, 33, 69, 6, 2 + 2 + 29 + 179, 13, 10};
    ASSERT_EQ(segs.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(segs[i].marker, markers[i]) << i;
        EXPECT_EQ(segs[i].size, sizes[i]) << i;
    }
    const uint8_t *app0 = &s[segs[1].offset + 4];
    EXPECT_EQ(app0[7], 1); // units
    EXPECT_EQ(app0[8], 0); // 72.9 truncated to 72
    EXPECT_EQ(app0[9], 72);
    EXPECT_EQ(app0[10], 0x01); // 300
    EXPECT_EQ(app0[11], 0x2C);
    EXPECT_EQ(s[segs[4].offset + 5], 5);
    EXPECT_EQ(s[segs[6].offset + 9], 1);     // one component
    EXPECT_EQ(s[segs[6].offset + 11], 0x11); // 1 x 1
}

TEST(JfifHeader, NoDriWithoutRestartInterval) {
    int rc = 0;
    std::vector<uint8_t> s = EncodeToBytes(TestParams(STREAM_JFIF), Flat(16, 8, 1), &rc);
    ASSERT_EQ(rc, 0);
    for (const Seg &g : Segments(s))
        EXPECT_NE(g.marker, 0xDD);
}

TEST(JfifHeader, ComponentCountOtherThanOneOrThreeIsRefused) {
    SetCodecComponents(2);
    int rc = 0;
    EncodeToBytes(TestParams(STREAM_JFIF), Flat(16, 8, 1), &rc);
    SetCodecComponents(3);
    EXPECT_EQ(rc, IMG_ERR_COLORSPACE);
}

} // namespace
