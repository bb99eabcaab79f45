// The job entry points: state rules (-30, -31, -57), round trips of every stream kind through
// our own decoder, tiles, restart intervals, decode windows, and reuse of the table cache.
#include "codec/enc_harness.h"
#include "codec/job_state.h"
#include "codec/params_tables.h"
#include "codec/table_cache.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

namespace {

using namespace kivo;
using namespace kvtest;
using namespace kvtest::enc;

class CodecJob : public ::testing::Test {
protected:
    void SetUp() override {
        (void)AbortCodec();
        SetCodecComponents(3);
        SetCodecRowOrderFlag(false);
    }
    void TearDown() override {
        (void)AbortCodec();
        FreeCodecTables();
        SetCodecComponents(3);
    }
};

TEST_F(CodecJob, StateRules) {
    BandRect r{0, 0, 7, 7};
    const uint8_t *rows[1] = {nullptr};
    EXPECT_EQ(EncodeBand(rows, &r), IMG_ERR_NOTENCODING);
    uint8_t *out[1] = {nullptr};
    EXPECT_EQ(DecodeBand(out, &r), 0);
    EXPECT_TRUE(BandFinished(r));
    EXPECT_EQ(AbortCodec(), IMG_ERR_IDLE);

    ResetSink();
    CodecParams p = TestParams(STREAM_JFIF);
    p.width = 32;
    p.height = 16;
    p.writeCallback = SinkWrite;
    ASSERT_EQ(EncoderInit(&p), 0);
    EXPECT_EQ(CodecState(), CODEC_ENCODING);
    CodecParams q = p;
    EXPECT_EQ(EncoderInit(&q), IMG_ERR_BUSY);
    EXPECT_EQ(DecoderInit(&q), IMG_ERR_BUSY);
    EXPECT_EQ(AbortCodec(), 0);
    EXPECT_EQ(CodecState(), CODEC_IDLE);
    q = p;
    EXPECT_EQ(EncoderInit(&q), 0);
    // Freeing the tables ends the job: a band call afterwards finds no job, not freed tables.
    FreeCodecTables();
    EXPECT_EQ(CodecState(), CODEC_IDLE);
    EXPECT_EQ(EncodeBand(rows, &r), IMG_ERR_NOTENCODING);
}

TEST_F(CodecJob, InitRefusals) {
    struct Case {
        const char *what;
        void (*change)(CodecParams &);
        int rc;
    };
    const Case cases[] = {
        {"no write callback", [](CodecParams &p) { p.writeCallback = nullptr; }, IMG_ERR_CALLBACK},
        {"width 0", [](CodecParams &p) { p.width = 0; }, IMG_ERR_SIZE},
        {"tile width 0", [](CodecParams &p) { p.tileWidth = 0; }, IMG_ERR_TILE},
        {"tile width 40", [](CodecParams &p) { p.tileWidth = 40; }, IMG_ERR_TILE},
        {"stream type 3", [](CodecParams &p) { p.streamType = 3; }, IMG_ERR_FORMAT},
        {"QFactor 0", [](CodecParams &p) { p.qFactor = 0; }, IMG_ERR_QVALUE},
        {"one-byte pixels",
         [](CodecParams &p) {
             p.componentBits[0] = 8;
             p.componentBits[1] = p.componentBits[2] = 0;
         },
         IMG_ERR_PACKING},
        {"three DC tables",
         [](CodecParams &p) {
             static uint8_t third[28] = {0, 1, 5,  1,  1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
                                         0, 0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
             p.dcTables[2] = third;
         },
         IMG_ERR_DCTABLES},
        {"budget below one MCU", [](CodecParams &p) { p.memoryBudget = 100; }, IMG_ERR_BUDGET},
    };
    for (const Case &c : cases) {
        ResetSink();
        CodecParams p = TestParams(STREAM_JFIF);
        p.width = 100;
        p.height = 50;
        p.writeCallback = SinkWrite;
        c.change(p);
        EXPECT_EQ(EncoderInit(&p), c.rc) << c.what;
        EXPECT_EQ(CodecState(), CODEC_IDLE) << c.what;
    }
}

struct RoundTrip {
    const char *what;
    int16_t stream;
    int width, height;
    uint16_t h0, v0;
    uint16_t tileW, tileH;
    uint16_t restart;
    uint64_t budget;
    int bytesPerPixel;
    double minPsnr;
};

class CodecRoundTrip : public CodecJob, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(CodecRoundTrip, DecodesToThePicture) {
    const RoundTrip &c = GetParam();
    Pixels src = PackPixels(FromRgb(TestPicture(c.width, c.height, 5)), c.bytesPerPixel);
    CodecParams p = TestParams(c.stream);
    p.hSampling[0] = c.h0;
    p.vSampling[0] = c.v0;
    p.tileWidth = c.tileW;
    p.tileHeight = c.tileH;
    p.restartInterval = c.restart;
    p.memoryBudget = c.budget;
    SetPixelLayout(p, c.bytesPerPixel);
    int rc = 0;
    std::vector<uint8_t> stream = EncodeToBytes(p, src, &rc);
    ASSERT_EQ(rc, 0) << c.what;
    CodecParams d;
    ResetCodecParams(&d);
    d.streamType = c.stream;
    d.memoryBudget = c.budget;
    SetPixelLayout(d, c.bytesPerPixel);
    if (c.stream == STREAM_RAW) {
        // A bare stream carries no header: the record holds everything, tables scaled.
        d.width = uint16_t(c.width);
        d.height = uint16_t(c.height);
        d.hSampling[0] = c.h0;
        d.vSampling[0] = c.v0;
        d.restartInterval = c.restart;
        static uint8_t q[3][64];
        ASSERT_EQ(codec::ScaleQuantTable(codec::kStdQuantLuma, 50, q[0]), 0);
        ASSERT_EQ(codec::ScaleQuantTable(codec::kStdQuantChroma, 50, q[1]), 0);
        d.quantTables[0] = q[0];
        d.quantTables[1] = d.quantTables[2] = q[1];
        d.dcTables[0] = codec::kStdDcLuma;
        d.dcTables[1] = d.dcTables[2] = codec::kStdDcChroma;
        d.acTables[0] = codec::kStdAcLuma;
        d.acTables[1] = d.acTables[2] = codec::kStdAcChroma;
    }
    Pixels out;
    ASSERT_EQ(DecodeBytes(stream, d, &out), 0) << c.what;
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    double psnr = Psnr(ToRgb(src), ToRgb(out));
    EXPECT_GE(psnr, c.minPsnr) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CodecRoundTrip,
    ::testing::Values(
        RoundTrip{"jfif 2x1", STREAM_JFIF, 83, 41, 2, 1, 0xFFFF, 0xFFFF, 0, 1 << 20, 3, 28.0},
        RoundTrip{"jfif 1x1 restart", STREAM_JFIF, 50, 30, 1, 1, 0xFFFF, 0xFFFF, 4, 1 << 20, 3,
                  29.0},
        RoundTrip{"jfif 2x2", STREAM_JFIF, 45, 37, 2, 2, 0xFFFF, 0xFFFF, 0, 1 << 20, 3, 27.0},
        RoundTrip{"jfif small bands", STREAM_JFIF, 100, 33, 2, 1, 0xFFFF, 0xFFFF, 0, 2000, 3, 28.0},
        RoundTrip{"jfif tiles asked for: one tile", STREAM_JFIF, 64, 32, 1, 1, 32, 16, 0, 1 << 20,
                  3, 29.0},
        RoundTrip{"raw tiles asked for: one tile", STREAM_RAW, 64, 32, 2, 1, 32, 16, 0, 1 << 20, 3,
                  28.0},
        RoundTrip{"raw 2x1", STREAM_RAW, 64, 24, 2, 1, 0xFFFF, 0xFFFF, 0, 1 << 20, 3, 28.0},
        RoundTrip{"raw 16-bit", STREAM_RAW, 40, 20, 2, 1, 0xFFFF, 0xFFFF, 0, 1 << 20, 2, 27.0},
        RoundTrip{"jtif one tile", STREAM_JTIF, 70, 30, 1, 1, 0xFFFF, 0xFFFF, 0, 1 << 20, 3, 29.0},
        RoundTrip{"jtif 2x3 tiles 32-bit", STREAM_JTIF, 80, 40, 2, 1, 32, 16, 3, 1 << 20, 4, 28.0},
        RoundTrip{"jtif tiles small budget", STREAM_JTIF, 96, 48, 1, 1, 32, 16, 0, 1500, 3, 29.0}));

TEST_F(CodecJob, DecodeWindowReportsOnlyItsSquare) {
    Pixels src = FromRgb(TestPicture(64, 64, 9));
    CodecParams p = TestParams(STREAM_JFIF);
    p.hSampling[0] = 1;
    int rc = 0;
    std::vector<uint8_t> stream = EncodeToBytes(p, src, &rc);
    ASSERT_EQ(rc, 0);
    Pixels whole;
    CodecParams d = TestParams(STREAM_JFIF);
    ASSERT_EQ(DecodeBytes(stream, d, &whole), 0);
    // A small budget makes bands of one MCU row: most lie wholly outside the window.
    d.memoryBudget = 64 * 3 * 8;
    d.windowLeft = 8;
    d.windowTop = 8;
    d.windowRight = 15;
    d.windowBottom = 15;
    ResetSource(stream);
    d.readCallback = SourceRead;
    ASSERT_EQ(DecoderInit(&d), 0);
    std::vector<uint8_t> band(size_t(d.bandWidth) * d.bandHeight * 3, 0);
    std::vector<uint8_t *> rows(d.bandHeight);
    for (int i = 0; i < d.bandHeight; ++i)
        rows[i] = band.data() + size_t(i) * d.bandWidth * 3;
    int reports = 0;
    for (int guard = 0; guard < 100; ++guard) {
        BandRect r;
        ASSERT_EQ(DecodeBand(rows.data(), &r), 0);
        if (BandFinished(r))
            break;
        ++reports;
        EXPECT_LE(r.right, 7);
        EXPECT_LE(r.bottom, 7);
        for (int y = r.top; y <= r.bottom; ++y)
            EXPECT_EQ(0, std::memcmp(rows[y - r.top], whole.row(y + 8) + 3 * (8 + r.left),
                                     size_t(r.right - r.left + 1) * 3));
        if (CodecState() == CODEC_IDLE)
            break;
    }
    EXPECT_EQ(reports, 1);
}

TEST_F(CodecJob, DecodeWindowChecks) {
    Pixels src = FromRgb(TestPicture(24, 16, 2));
    int rc = 0;
    std::vector<uint8_t> stream = EncodeToBytes(TestParams(STREAM_JFIF), src, &rc);
    ASSERT_EQ(rc, 0);
    struct Case {
        uint16_t left, top;
        int rc;
    };
    for (Case c : {Case{3, 0, 0}, Case{24, 0, IMG_ERR_WINDOW}, Case{0, 16, IMG_ERR_WINDOW}}) {
        CodecParams d = TestParams(STREAM_JFIF);
        d.windowLeft = c.left;
        d.windowTop = c.top;
        ResetSource(stream);
        d.readCallback = SourceRead;
        EXPECT_EQ(DecoderInit(&d), c.rc) << c.left << "," << c.top;
        if (c.rc == 0) {
            EXPECT_EQ(d.windowRight, 23); // limited to the image
            EXPECT_EQ(d.windowBottom, 15);
        }
        (void)AbortCodec();
    }
}

TEST_F(CodecJob, TableCacheReuse) {
    FreeCodecTables();
    Pixels src = FromRgb(TestPicture(32, 16, 4));
    int rc = 0;
    EncodeToBytes(TestParams(STREAM_JFIF, 40), src, &rc);
    ASSERT_EQ(rc, 0);
    codec::TableCacheStats a = codec::GetTableCacheStats();
    EXPECT_EQ(a.entries[0], 2);
    EXPECT_EQ(a.entries[1], 2);
    EXPECT_EQ(a.entries[2], 2);
    // Same QFactor: every derived form is reused.
    EncodeToBytes(TestParams(STREAM_JFIF, 40), src, &rc);
    ASSERT_EQ(rc, 0);
    codec::TableCacheStats b = codec::GetTableCacheStats();
    EXPECT_EQ(b.builds, a.builds);
    // Another QFactor: the two quantiser entries are replaced, the Huffman ones kept.
    EncodeToBytes(TestParams(STREAM_JFIF, 60), src, &rc);
    ASSERT_EQ(rc, 0);
    codec::TableCacheStats c = codec::GetTableCacheStats();
    EXPECT_EQ(c.builds, b.builds + 2);
    EXPECT_EQ(c.entries[0], 2);
    FreeCodecTables();
    codec::TableCacheStats d = codec::GetTableCacheStats();
    EXPECT_EQ(d.entries[0] + d.entries[1] + d.entries[2], 0);
}

TEST_F(CodecJob, BandErrorEndsTheJob) {
    Pixels src = FromRgb(TestPicture(64, 64, 4));
    ResetSink(512);
    TheSink().failAfter = 3;
    EXPECT_EQ(EncodePixels(TestParams(STREAM_JFIF), src), -5);
    EXPECT_EQ(CodecState(), CODEC_IDLE);
}

} // namespace
