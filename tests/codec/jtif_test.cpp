// The JTIF wrapper: the fixed layout of the header (offsets A, R, Q, the tables and the tile
// arrays), the trailer that rewrites the tile arrays, and the reader's checks.
#include "codec/enc_harness.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace kivo;
using namespace kvtest;
using namespace kvtest::enc;

uint16_t U16(const std::vector<uint8_t> &s, size_t at) {
    return uint16_t(s[at] | s[at + 1] << 8);
}
uint32_t U32(const std::vector<uint8_t> &s, size_t at) {
    return uint32_t(U16(s, at)) | uint32_t(U16(s, at + 2)) << 16;
}

// The IFD entry with the tag: its offset in the file, or 0.
size_t Entry(const std::vector<uint8_t> &s, uint16_t tag) {
    for (unsigned i = 0; i < U16(s, 8); ++i)
        if (U16(s, 10 + 12 * i) == tag)
            return 10 + 12 * i;
    return 0;
}

class Jtif : public ::testing::Test {
protected:
    void SetUp() override {
        (void)AbortCodec();
        SetCodecComponents(3);
        SetCodecRowOrderFlag(false);
    }
    void TearDown() override { SetCodecRowOrderFlag(false); }
    std::vector<uint8_t> Encode(int w, int h, uint16_t tw = 0xFFFF, uint16_t th = 0xFFFF) {
        CodecParams p = TestParams(STREAM_JTIF);
        p.tileWidth = tw;
        p.tileHeight = th;
        p.xDensity = 72.5;
        p.yDensity = 96.0;
        p.densityUnits = 1;
        int rc = 0;
        std::vector<uint8_t> s = EncodeToBytes(p, FromRgb(TestPicture(w, h, 3)), &rc);
        EXPECT_EQ(rc, 0);
        return s;
    }
    int Decode(const std::vector<uint8_t> &s, CodecParams *out = nullptr) {
        CodecParams d = TestParams(STREAM_JTIF);
        Pixels px;
        int rc = DecodeBytes(s, d, &px, out);
        (void)AbortCodec();
        return rc;
    }
};

TEST_F(Jtif, OneTileLayout) {
    std::vector<uint8_t> s = Encode(40, 24);
    ASSERT_GT(s.size(), 400u);
    EXPECT_EQ(U16(s, 0), 0x4949);
    EXPECT_EQ(U16(s, 2), 42);
    EXPECT_EQ(U32(s, 4), 8u);
    EXPECT_EQ(U16(s, 8), 24);
    EXPECT_EQ(U32(s, 10 + 12 * 24), 0u); // no next IFD
    const uint32_t A = 302, R = 332, Q = 348;
    EXPECT_EQ(U32(s, Entry(s, 258) + 8), A);
    EXPECT_EQ(U32(s, Entry(s, 532) + 8), A + 6);
    EXPECT_EQ(U32(s, Entry(s, 282) + 8), R);
    EXPECT_EQ(U32(s, Entry(s, 283) + 8), R + 8);
    EXPECT_EQ(U32(s, Entry(s, 519) + 8), Q);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(U16(s, A + 2 * i), 8);
    const uint32_t rbw[6] = {0, 255, 128, 255, 128, 255};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(U32(s, A + 6 + 4 * i), rbw[i]);
    // Resolutions are RATIONAL pairs: 72.5 as 725000 / 10000, 96 as 96 / 1.
    EXPECT_EQ(double(U32(s, R)) / U32(s, R + 4), 72.5);
    EXPECT_EQ(U32(s, R + 8), 96u);
    EXPECT_EQ(U32(s, R + 12), 1u);
    // Quantisation tables: offsets Q + 12 + 64 i; one table per component.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(U32(s, Q + 4 * i), Q + 12 + 64 * i);
    EXPECT_EQ(s[Q + 12], codec::kStdQuantLuma[0]);
    EXPECT_EQ(0, std::memcmp(&s[Q + 12 + 64], &s[Q + 12 + 128], 64));
    const uint32_t DCB = Q + 68 * 3;
    EXPECT_EQ(U32(s, Entry(s, 520) + 8), DCB);
    EXPECT_EQ(U32(s, DCB), DCB + 12);
    EXPECT_EQ(U32(s, DCB + 4), DCB + 12 + 28);
    const uint32_t ACB = DCB + 12 + 3 * 28;
    EXPECT_EQ(U32(s, Entry(s, 521) + 8), ACB);
    const uint32_t T = ACB + 12 + 3 * 178;
    // One tile: its offset and byte count sit in the entries, and the tile starts at T.
    EXPECT_EQ(U32(s, Entry(s, 324) + 4), 1u);
    EXPECT_EQ(U32(s, Entry(s, 324) + 8), T);
    EXPECT_EQ(U32(s, Entry(s, 325) + 8), s.size() - T);
    // The tile's real size, rounded up to 16 pixels; JPEGProc 1 (baseline).
    EXPECT_EQ(U16(s, Entry(s, 322) + 8), 48);
    EXPECT_EQ(U16(s, Entry(s, 323) + 8), 32);
    EXPECT_EQ(U16(s, Entry(s, 512) + 8), 1);
    // Fields that describe the picture.
    EXPECT_EQ(U32(s, Entry(s, 256) + 8), 40u);
    EXPECT_EQ(U32(s, Entry(s, 257) + 8), 24u);
    EXPECT_EQ(U16(s, Entry(s, 262) + 8), 6);
    EXPECT_EQ(U16(s, Entry(s, 296) + 8), 2);
    EXPECT_EQ(U16(s, Entry(s, 274) + 8), 1);
    EXPECT_EQ(U16(s, Entry(s, 530) + 8), 2);
    EXPECT_EQ(U16(s, Entry(s, 530) + 10), 1);
    // The entries keep the writer's order: Orientation is the 21st.
    EXPECT_EQ(Entry(s, 274), size_t(10 + 12 * 20));
}

TEST_F(Jtif, TrailerRewritesTheTileArrays) {
    std::vector<uint8_t> s = Encode(80, 40, 32, 16); // 3 x 3 tiles
    const size_t offs = U32(s, Entry(s, 324) + 8), counts = U32(s, Entry(s, 325) + 8);
    ASSERT_EQ(U32(s, Entry(s, 324) + 4), 9u);
    EXPECT_EQ(counts, offs + 36);
    uint32_t expect = uint32_t(counts + 36);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(U32(s, offs + 4 * i), expect) << i;
        EXPECT_GT(U32(s, counts + 4 * i), 0u) << i;
        expect += U32(s, counts + 4 * i);
    }
    EXPECT_EQ(expect, s.size());
}

TEST_F(Jtif, ReaderTakesBackWhatTheWriterWrote) {
    std::vector<uint8_t> s = Encode(80, 40, 32, 16);
    CodecParams d;
    ASSERT_EQ(Decode(s, &d), 0);
    EXPECT_EQ(d.width, 80);
    EXPECT_EQ(d.height, 40);
    EXPECT_EQ(d.tileWidth, 32);
    EXPECT_EQ(d.tileHeight, 16);
    EXPECT_EQ(d.tileCount, 9u);
    EXPECT_EQ(d.hSampling[0], 2);
    EXPECT_EQ(d.vSampling[0], 1);
    EXPECT_EQ(d.densityUnits, 1);
    EXPECT_EQ(d.xDensity, 72.5);
    EXPECT_EQ(d.yDensity, 96.0);
}

// A one-tile file of this layout rewritten in the earlier one: TileWidth and TileLength 65535,
// one-element tile arrays before the tile, resolutions as the bytes of doubles, JPEGProc 0.
std::vector<uint8_t> EarlierLayout(const std::vector<uint8_t> &s) {
    std::vector<uint8_t> old = s;
    auto put16 = [&](size_t at, unsigned v) {
        old[at] = uint8_t(v);
        old[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    const uint32_t T = U32(s, Entry(s, 324) + 8), bytes = U32(s, Entry(s, 325) + 8);
    old.insert(old.begin() + T, 8, 0);
    put32(T, T + 8);
    put32(T + 4, bytes);
    put32(Entry(s, 324) + 8, T);
    put32(Entry(s, 325) + 8, T + 4);
    put16(Entry(s, 322) + 8, 0xFFFF);
    put16(Entry(s, 323) + 8, 0xFFFF);
    put16(Entry(s, 512) + 8, 0);
    for (const uint16_t tag : {282, 283}) {
        const uint32_t at = U32(s, Entry(s, tag) + 8);
        const double v = double(U32(s, at)) / U32(s, at + 4);
        std::memcpy(&old[at], &v, 8);
    }
    return old;
}

// Files of the earlier layout still read, with the same pixels and resolutions. A size that is
// no multiple of 16 shows that the tile's width is taken from the layout.
TEST_F(Jtif, EarlierLayoutStillReads) {
    const std::vector<uint8_t> s = Encode(37, 21);
    EXPECT_EQ(U16(s, Entry(s, 322) + 8), 48);
    const std::vector<uint8_t> old = EarlierLayout(s);
    Pixels now, before;
    CodecParams d = TestParams(STREAM_JTIF), e = TestParams(STREAM_JTIF);
    ASSERT_EQ(DecodeBytes(s, d, &now), 0);
    ASSERT_EQ(DecodeBytes(old, e, &before), 0);
    EXPECT_EQ(now.data, before.data);
    EXPECT_EQ(now.width, 37);
    CodecParams back;
    ASSERT_EQ(Decode(old, &back), 0);
    EXPECT_EQ(back.xDensity, 72.5);
    EXPECT_EQ(back.tileWidth, 0xFFFF);
}

TEST_F(Jtif, OrientationSetsTheRowOrderFlag) {
    SetCodecRowOrderFlag(true);
    std::vector<uint8_t> s = Encode(16, 8);
    EXPECT_EQ(U16(s, Entry(s, 274) + 8), 3);
    SetCodecRowOrderFlag(false);
    ASSERT_EQ(Decode(s), 0);
    EXPECT_TRUE(CodecRowOrderFlag());
    // In ascending tag order the Orientation entry comes too early: it is skipped.
    std::vector<uint8_t> sorted = s;
    std::vector<std::vector<uint8_t>> entries;
    for (int i = 0; i < 24; ++i)
        entries.emplace_back(s.begin() + 10 + 12 * i, s.begin() + 22 + 12 * i);
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return (a[0] | a[1] << 8) < (b[0] | b[1] << 8); });
    for (int i = 0; i < 24; ++i)
        std::copy(entries[i].begin(), entries[i].end(), sorted.begin() + 10 + 12 * i);
    SetCodecRowOrderFlag(false);
    ASSERT_EQ(Decode(sorted), 0);
    EXPECT_FALSE(CodecRowOrderFlag());
}

TEST_F(Jtif, ReaderRefusals) {
    const std::vector<uint8_t> good = Encode(32, 16);
    struct Case {
        const char *what;
        void (*change)(std::vector<uint8_t> &);
        int rc;
    };
    const Case cases[] = {
        {"sampling 2 x 1 read back", [](std::vector<uint8_t> &) {}, 0},
        {"big-endian header", [](std::vector<uint8_t> &s) { s[0] = s[1] = 'M'; }, IMG_ERR_FORMAT},
        {"too few entries", [](std::vector<uint8_t> &s) { s[8] = 19; }, IMG_ERR_FORMAT},
        {"compression 7", [](std::vector<uint8_t> &s) { s[Entry(s, 259) + 8] = 7; },
         IMG_ERR_FORMAT},
        {"reference black and white changed",
         [](std::vector<uint8_t> &s) { s[U32(s, Entry(s, 532) + 8) + 4] = 254; }, IMG_ERR_FORMAT},
        {"tag 529 present", [](std::vector<uint8_t> &s) { s[Entry(s, 528)] = 529 & 0xFF; },
         IMG_ERR_FORMAT},
        {"subsampling 3", [](std::vector<uint8_t> &s) { s[Entry(s, 530) + 8] = 3; },
         IMG_ERR_FORMAT},
        {"photometric 4", [](std::vector<uint8_t> &s) { s[Entry(s, 262) + 8] = 4; },
         IMG_ERR_FORMAT},
        {"wrong type of width", [](std::vector<uint8_t> &s) { s[Entry(s, 256) + 2] = 3; },
         IMG_ERR_FORMAT},
        {"tile count not the image's",
         [](std::vector<uint8_t> &s) {
             s[Entry(s, 324) + 4] = 2;
             s[Entry(s, 325) + 4] = 2;
         },
         IMG_ERR_FORMAT},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> s = good;
        c.change(s);
        CodecParams d;
        EXPECT_EQ(Decode(s, &d), c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(d.hSampling[0], 2);
            EXPECT_EQ(d.hSampling[1], 1);
            EXPECT_EQ(d.vSampling[0], 1);
        }
    }
}

} // namespace
