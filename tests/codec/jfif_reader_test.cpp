// The JFIF marker parser: what it takes from a stream, how it binds tables to components, the
// streams it refuses, and this system's row-order comment.
#include "codec/decode_support.h"
#include "codec/ext_frame.h"
#include "codec/input.h"
#include "codec/jfif_reader.h"
#include "codec/job_state.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace kivo;
using namespace kivo::codec;
using namespace kvtest::dec;

namespace {

// A colour frame 2 x 1 sampled with two quantisation tables and distinct entries.
TestFrame ColourFrame() {
    TestFrame f;
    f.width = 35;
    f.height = 21;
    // Each entry is sampling, quantisation table and Huffman selectors. 0x21 is 2 across and 1
    // down; 0x11 in the last place selects DC table 1 and AC table 1.
    f.components = {{0x21, 0, 0x00}, {0x11, 1, 0x11}, {0x11, 1, 0x11}};
    // A different fill value in each table lets one entry show which table a component was bound
    // to: 3 means table 0, 9 means table 1.
    f.quant = {std::vector<uint8_t>(64, 3), std::vector<uint8_t>(64, 9)};
    f.restartInterval = 7;
    return f;
}

// Resets the parameters before the parse, so what a test finds in them comes from this stream or
// from the reset. A test that needs a callback sets it between the reset and the parse, and
// therefore makes these three calls itself. A small chunk makes the parser refill its input in the
// middle of segments.
int Parse(const std::vector<uint8_t> &stream, CodecParams *p, size_t chunk = 65535) {
    ResetCodecParams(p);
    UseStream(stream, chunk);
    return ParseJfifHeader(p);
}

TEST(ParseJfifHeader, TakesSizeSamplingTablesAndRestartInterval) {
    const std::vector<uint8_t> entropy = {0x12, 0x34};
    const auto stream = BuildStream(ColourFrame(), entropy);
    // The result must not depend on where the input is split. With one byte per read even the
    // two-byte lengths and the marker pairs arrive in parts; with 65535 the whole stream arrives
    // at once.
    for (size_t chunk : {size_t(1), size_t(7), size_t(65535)}) {
        CodecParams p;
        ASSERT_EQ(Parse(stream, &p, chunk), 0) << chunk;
        EXPECT_EQ(p.width, 35);
        EXPECT_EQ(p.height, 21);
        EXPECT_EQ(p.restartInterval, 7);
        EXPECT_EQ(p.hSampling[0], 2);
        EXPECT_EQ(p.vSampling[0], 1);
        EXPECT_EQ(p.hSampling[1], 1);
        EXPECT_EQ(p.densityUnits, 1);
        EXPECT_EQ(p.xDensity, 72.0);
        EXPECT_EQ(p.yDensity, 72.0);
        EXPECT_EQ(CodecComponents(), 3);
        EXPECT_FALSE(CodecFullChroma());
        EXPECT_EQ(p.quantTables[0][5], 3);
        EXPECT_EQ(p.quantTables[1][5], 9);
        // The parameter tables are indexed by component, not by table number. Components 1 and 2
        // both select table 1, so both slots hold the nines.
        EXPECT_EQ(p.quantTables[2], p.quantTables[1]);
        // A Huffman table is 16 counts followed by its symbols: 16 + 12 = 28 bytes for DC and 16 +
        // 162 = 178 for AC.
        EXPECT_EQ(std::memcmp(p.dcTables[0], kStdDcLuma, 28), 0);
        EXPECT_EQ(std::memcmp(p.dcTables[1], kStdDcChroma, 28), 0);
        EXPECT_EQ(std::memcmp(p.acTables[2], kStdAcChroma, 178), 0);
        // The entropy-coded data starts right behind SOS.
        uint8_t next[2];
        // Reads on from where the parser stopped. If it had taken even one byte too many, next[0]
        // would be 0x34.
        ASSERT_EQ(InputRead(next, -1, 2), 0);
        EXPECT_EQ(next[0], 0x12);
        EXPECT_EQ(next[1], 0x34);
    }
}

TEST(ParseJfifHeader, LoneTablesAlsoServeTableOne) {
    // Grey: one DQT table and only DC 0 and AC 0 defined, but the component selects table 1
    // for quantisation and AC. Another job's tables must not show through.
    std::vector<uint8_t> s = {0xFF, 0xD8};
    auto add = [&](const std::vector<uint8_t> &v) { s.insert(s.end(), v.begin(), v.end()); };
    // The leading byte holds the precision in its high half and the table number in its low half,
    // so 0 announces 8-bit entries for table 0.
    std::vector<uint8_t> dqt = {0};
    dqt.insert(dqt.end(), 64, 5);
    add(Segment(0xDB, dqt));
    std::vector<uint8_t> dht = {0x00};
    dht.insert(dht.end(), kStdDcLuma, kStdDcLuma + 28);
    // The high half of this byte is the class, 1 for AC, and the low half is the table number.
    // Both tables share one segment, so the parser has to go on after the first table's 28 bytes.
    dht.push_back(0x10);
    dht.insert(dht.end(), kStdAcLuma, kStdAcLuma + 178);
    add(Segment(0xC4, dht));
    // Precision 8, height 8, width 8, one component: identifier 1, sampling 1 x 1, quantisation
    // table 1, which no DQT here defines.
    add(Segment(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 1}));
    add(Segment(0xDA, {1, 1, 0x01, 0, 63, 0}));
    // Fills the slot of AC table 1 with a recognisable wrong value before the parse. If the parser
    // bound the component to this slot without first copying table 0 into it, the AC comparison
    // below would meet 0x77.
    std::memset(Job().acStore[1], 0x77, sizeof Job().acStore[1]);
    CodecParams p;
    ASSERT_EQ(Parse(s, &p), 0);
    EXPECT_EQ(CodecComponents(), 1);
    EXPECT_TRUE(CodecFullChroma());
    EXPECT_EQ(p.quantTables[0][0], 5);
    EXPECT_EQ(std::memcmp(p.dcTables[0], kStdDcLuma, 28), 0);
    // SOS selector 0x01: DC table 0 and AC table 1, which holds the copy of AC table 0.
    EXPECT_EQ(std::memcmp(p.acTables[0], kStdAcLuma, 178), 0);
}

// Table 1 defined before table 0, each kind in a segment of its own: table 0 must not
// overwrite it. A colour frame whose chroma selects tables 1.
TEST(ParseJfifHeader, TableOneDefinedFirstIsKept) {
    std::vector<uint8_t> s = {0xFF, 0xD8};
    auto add = [&](const std::vector<uint8_t> &v) { s.insert(s.end(), v.begin(), v.end()); };
    // Table 1 comes first because a lone table 0 also fills slot 1. Were that copy made without
    // regard to an earlier definition, table 0 arriving second would turn the nines of table 1
    // into fives.
    for (const uint8_t number : {1, 0}) {
        std::vector<uint8_t> dqt = {number};
        dqt.insert(dqt.end(), 64, uint8_t(number == 0 ? 5 : 9));
        add(Segment(0xDB, dqt));
    }
    for (const uint8_t number : {1, 0}) {
        const uint8_t *dc = number == 0 ? kStdDcLuma : kStdDcChroma;
        const uint8_t *ac = number == 0 ? kStdAcLuma : kStdAcChroma;
        std::vector<uint8_t> dht = {number};
        dht.insert(dht.end(), dc, dc + 28);
        dht.push_back(uint8_t(0x10 | number));
        dht.insert(dht.end(), ac, ac + 178);
        add(Segment(0xC4, dht));
    }
    // A 16 x 16 frame whose luma uses quantisation table 0 and whose two chroma components use
    // table 1, so that both slots are read back through the components.
    add(Segment(0xC0, {8, 0, 16, 0, 16, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}));
    add(Segment(0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    CodecParams p;
    ASSERT_EQ(Parse(s, &p), 0);
    EXPECT_EQ(p.quantTables[0][0], 5);
    EXPECT_EQ(p.quantTables[1][0], 9);
    EXPECT_EQ(std::memcmp(p.dcTables[0], kStdDcLuma, 28), 0);
    EXPECT_EQ(std::memcmp(p.dcTables[1], kStdDcChroma, 28), 0);
    EXPECT_EQ(std::memcmp(p.acTables[0], kStdAcLuma, 178), 0);
    EXPECT_EQ(std::memcmp(p.acTables[2], kStdAcChroma, 178), 0);
}

TEST(ParseJfifHeader, StreamMayStartWithAComment) {
    std::vector<uint8_t> s = Segment(0xFE, {'h', 'i'});
    // The rest still carries its APP0 segment, so the zero density checked below shows that the
    // segment was passed over, not that it was absent.
    const auto rest = BuildStream(TestFrame{}, {0, 0, 0, 0});
    s.insert(s.end(), rest.begin() + 2, rest.end()); // without its SOI
    CodecParams p;
    EXPECT_EQ(Parse(s, &p), 0);
    // Without SOI the JFIF identification is not looked for.
    EXPECT_EQ(p.xDensity, 0.0);
}

// Collects what the marker callback receives.
struct Pieces {
    std::vector<uint8_t> bytes;
    // One entry per callback call, at the same index as in totals; bytes runs on across the calls
    // without a boundary.
    std::vector<uint16_t> markers;
    std::vector<uint16_t> totals;
};
thread_local Pieces gotPieces;
// Copies the piece during the call and returns 0, which lets the parse go on.
int CollectPiece(uint16_t marker, uint16_t segmentLength, uint16_t pieceLength,
                 const uint8_t **piece) {
    gotPieces.markers.push_back(marker);
    gotPieces.totals.push_back(segmentLength);
    gotPieces.bytes.insert(gotPieces.bytes.end(), *piece, *piece + pieceLength);
    return 0;
}
// A non-zero result stops the parse. The unusual value shows that the parser hands the callback's
// own code back to its caller instead of one of its own.
int RefusePiece(uint16_t, uint16_t, uint16_t, const uint8_t **) {
    return -77;
}

TEST(ParseJfifHeader, CommentAndApplicationDataGoToTheCallbackInPieces) {
    // Longer than the 64-byte chunk used below, so the segment cannot arrive in one piece.
    std::vector<uint8_t> text(300);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t('a' + i % 26);
    std::vector<uint8_t> s = {0xFF, 0xD8};
    const auto segment = Segment(0xE2, text);
    s.insert(s.end(), segment.begin(), segment.end());
    const auto rest = BuildStream(TestFrame{}, {0, 0, 0, 0});
    s.insert(s.end(), rest.begin() + 2, rest.end());
    CodecParams p;
    ResetCodecParams(&p);
    p.readMarkerCallback = CollectPiece;
    gotPieces = {};
    UseStream(s, 64);
    ASSERT_EQ(ParseJfifHeader(&p), 0);
    // The APP2 data in pieces of at most 64 bytes, then the APP0 whole: after SOI and APP2 the
    // JFIF identification is not looked for.
    std::vector<uint8_t> app2, app0;
    // Sorts the call numbers, not the data, by marker. Whatever is not APP2 lands in app0, where
    // the loop below requires the marker to be 0xE0, so a callback for another segment would fail
    // the test.
    for (size_t i = 0; i < gotPieces.markers.size(); ++i)
        (gotPieces.markers[i] == 0xE2 ? app2 : app0).push_back(uint8_t(i));
    // 300 bytes in pieces of at most 64 need at least five calls, since four carry only 256.
    EXPECT_GT(app2.size(), 4u);
    // Each call reports the payload of the whole segment, without the two length bytes, however
    // short its own piece is.
    for (uint8_t i : app2)
        EXPECT_EQ(gotPieces.totals[i], 300);
    // 300 bytes of APP2 text plus 14 of APP0: the identification with its zero byte (5), version
    // (2), units (1), two densities (4) and thumbnail size (2).
    ASSERT_EQ(gotPieces.bytes.size(), 314u);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), gotPieces.bytes.begin()));
    EXPECT_EQ(std::memcmp(gotPieces.bytes.data() + 300, "JFIF", 5), 0);
    ASSERT_FALSE(app0.empty());
    for (uint8_t i : app0) {
        EXPECT_EQ(gotPieces.markers[i], 0xE0);
        EXPECT_EQ(gotPieces.totals[i], 14);
    }
    EXPECT_EQ(p.xDensity, 0.0);
    p.readMarkerCallback = RefusePiece;
    // The first parse has consumed the input, so the stream is set up again. The parameters are
    // kept; only the callback differs.
    UseStream(s, 64);
    EXPECT_EQ(ParseJfifHeader(&p), -77);
}

TEST(ParseJfifHeader, OwnCommentDecidesTheRowOrder) {
    struct Case {
        std::string comment;
        JfifComment found;
        bool bottomUp;
    };
    // The comment has to match as a whole: the third case begins like the first but goes on, and
    // counts as no comment of this system. Without a match the row order becomes top-down.
    const Case cases[] = {{"KIVO Image Compression V1.00", JfifComment::BottomUp, true},
                          {"KIVO Image Compression V1.01", JfifComment::TopDown, false},
                          {"KIVO Image Compression V1.00 and more", JfifComment::None, false},
                          {"", JfifComment::None, false}};
    for (const Case &c : cases) {
        TestFrame f;
        f.comment = c.comment;
        // Starts from the opposite of the expected flag, so a parser that left it alone would fail
        // every case, including those where no own comment is found.
        SetCodecRowOrderFlag(!c.bottomUp);
        CodecParams p;
        ASSERT_EQ(Parse(BuildStream(f, {0, 0, 0, 0}), &p, 5), 0);
        EXPECT_EQ(LastJfifComment(), c.found) << c.comment;
        EXPECT_EQ(CodecRowOrderFlag(), c.bottomUp) << c.comment;
    }
}

// Replaces the first segment with the given marker in a valid stream.
std::vector<uint8_t> WithSegment(uint8_t marker, const std::vector<uint8_t> &replacement) {
    auto s = BuildStream(ColourFrame(), {0, 0, 0, 0});
    // Walks the segments from behind the two SOI bytes. The length field counts itself but not the
    // marker, so a segment takes 2 + length bytes: a restart interval with length 4 occupies 6.
    // The replacement goes in as it stands, marker and length included, which allows malformed
    // segments.
    for (size_t i = 2; i + 3 < s.size();) {
        const size_t length = size_t(s[i + 2]) << 8 | s[i + 3];
        if (s[i + 1] == marker) {
            s.erase(s.begin() + long(i), s.begin() + long(i + 2 + length));
            s.insert(s.begin() + long(i), replacement.begin(), replacement.end());
            return s;
        }
        i += 2 + length;
    }
    // Without this a mistyped marker would return the valid stream unchanged, and the test would
    // say nothing about the intended case.
    ADD_FAILURE() << "no segment " << int(marker);
    return s;
}

// A stream cut right after the given number of bytes of the segment with the marker.
std::vector<uint8_t> CutInside(uint8_t marker, size_t keep) {
    auto s = BuildStream(ColourFrame(), {0, 0, 0, 0});
    for (size_t i = 2; i + 3 < s.size();) {
        const size_t length = size_t(s[i + 2]) << 8 | s[i + 3];
        if (s[i + 1] == marker) {
            // The count starts at the 0xFF of the marker. Keeping 5 bytes of a restart interval
            // segment leaves FF DD, the length and half of the value; keeping 0 removes the
            // segment and all that follows it.
            s.resize(i + keep);
            return s;
        }
        i += 2 + length;
    }
    return s;
}

struct BadCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    std::vector<uint8_t> stream;
    int code;
};

class ParseJfifRefusalTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseJfifRefusalTest, GivesItsCode) {
    CodecParams p;
    EXPECT_EQ(Parse(GetParam().stream, &p), GetParam().code);
}

// A payload of a first byte followed by n bytes of a table (or n copies of fill without one).
std::vector<uint8_t> Prefixed(uint8_t first, const uint8_t *table, size_t n, uint8_t fill = 1) {
    std::vector<uint8_t> d = {first};
    if (table)
        d.insert(d.end(), table, table + n);
    else
        d.insert(d.end(), n, fill);
    return d;
}

std::vector<uint8_t> Sof(uint8_t marker) {
    // The same size, sampling and table selectors as ColourFrame, so the marker alone decides how
    // the parser treats the frame.
    return Segment(marker, {8, 0, 21, 0, 35, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1});
}

// Streams beyond the baseline path parse and go to the extended decoder; an extended frame
// whose tables fit the baseline slots stays on the baseline path.
TEST(ParseJfifHeader, StreamsBeyondTheBaselineGoToTheExtendedDecoder) {
    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
        bool extended;
    };
    std::vector<uint8_t> wide = Prefixed(0x10, nullptr, 128, 0); // 16-bit table 0: 256 each
    // Index 0 is the precision and table byte, so the odd indices are the high bytes of the
    // entries: 1 then 0 reads as 256, the smallest value that no longer fits 8 bits.
    for (size_t i = 1; i < wide.size(); i += 2)
        wide[i] = 1;
    const Case cases[] = {
        {"Progressive", WithSegment(0xC0, Sof(0xC2)), true},
        {"ExtendedEightBitTables", WithSegment(0xC0, Sof(0xC1)), false},
        {"SixteenBitTableOfSmallValues",
         WithSegment(0xDB, Segment(0xDB, Prefixed(0x10, nullptr, 128, 0))), false},
        {"SixteenBitTableOfLargeValues", WithSegment(0xDB, Segment(0xDB, wide)), true},
        {"ScanOfOneComponentOfThree", WithSegment(0xDA, Segment(0xDA, {1, 1, 0x00, 0, 63, 0})),
         true},
        {"Sampling4x1",
         WithSegment(0xC0, Segment(0xC0, {8, 0, 21, 0, 35, 3, 1, 0x41, 0, 2, 0x11, 1, 3, 0x11, 1})),
         true},
        {"FourComponents",
         WithSegment(0xC0, Segment(0xC0, {8, 0, 21, 0, 35, 4, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1, 4,
                                          0x11, 1})),
         true},
    };
    for (const Case &c : cases) {
        CodecParams p;
        // Both paths return 0, so only the active flag tells them apart. The cases mix both
        // outcomes, so a flag left over from an extended stream would fail the next baseline one.
        EXPECT_EQ(Parse(c.stream, &p), 0) << c.name;
        EXPECT_EQ(Ext().active, c.extended) << c.name;
        if (std::string(c.name) == "SixteenBitTableOfLargeValues") {
            EXPECT_EQ(Ext().quant[0][5], 256);
        }
    }
}

// Bytes that are not a marker between segments (and fill bytes 0xFF before one) are skipped.
TEST(ParseJfifHeader, StrayBytesBetweenSegmentsAreSkipped) {
    auto s = BuildStream(ColourFrame(), {0x12, 0x34});
    for (size_t i = 2; i + 3 < s.size();) {
        const size_t length = size_t(s[i + 2]) << 8 | s[i + 3];
        if (s[i + 1] == 0xC4) {
            // 00 and 12 are not 0xFF; FF 00 is no marker; the last two FF are fill bytes that run
            // into the FF of the DHT marker itself.
            s.insert(s.begin() + long(i), {0x00, 0x12, 0xFF, 0x00, 0xFF, 0xFF});
            // The walk must end here: i now points at the inserted bytes, from which no segment
            // length can be read.
            break;
        }
        i += 2 + length;
    }
    CodecParams p;
    ASSERT_EQ(Parse(s, &p, 3), 0);
    EXPECT_EQ(p.width, 35);
    // Shows that the DHT behind the stray bytes was still recognised and taken.
    EXPECT_EQ(std::memcmp(p.acTables[2], kStdAcChroma, 178), 0);
    uint8_t next[2];
    ASSERT_EQ(InputRead(next, -1, 2), 0);
    EXPECT_EQ(next[0], 0x12);
}

// Content the parser refuses gives the format error, a restart interval or scan header that ends
// early gives the marker error, and a stream that ends within the quantisation tables gives the
// buffer error. Some cases miss by little: 64 bytes of DQT are one short of a table with its
// leading byte, and the DHT with 20 table bytes has all 16 counts but only 4 of the 12 symbols
// they announce.
INSTANTIATE_TEST_SUITE_P(
    Streams, ParseJfifRefusalTest,
    ::testing::Values(
        BadCase{"NoStartOfImage", {0x00, 0xD8, 0xFF, 0xE0}, IMG_ERR_FORMAT},
        BadCase{"Arithmetic", WithSegment(0xC0, Sof(0xC9)), IMG_ERR_FORMAT},
        BadCase{"ArithmeticProgressive", WithSegment(0xC0, Sof(0xCA)), IMG_ERR_FORMAT},
        BadCase{"Lossless", WithSegment(0xC0, Sof(0xC3)), IMG_ERR_FORMAT},
        BadCase{"TwelveBitSamples",
                WithSegment(0xC0, Segment(0xC1, {12, 0, 21, 0, 35, 3, 1, 0x21, 0, 2, 0x11, 1, 3,
                                                 0x11, 1})),
                IMG_ERR_FORMAT},
        BadCase{"QuantPrecisionTwo", WithSegment(0xDB, Segment(0xDB, Prefixed(0x20, nullptr, 128))),
                IMG_ERR_FORMAT},
        BadCase{"QuantTableNumberFour", WithSegment(0xDB, Segment(0xDB, Prefixed(4, nullptr, 64))),
                IMG_ERR_FORMAT},
        BadCase{"DqtNotWholeTables", WithSegment(0xDB, Segment(0xDB, std::vector<uint8_t>(64, 1))),
                IMG_ERR_FORMAT},
        BadCase{"HuffmanClassTwo", WithSegment(0xC4, Segment(0xC4, Prefixed(0x20, kStdDcLuma, 28))),
                IMG_ERR_FORMAT},
        BadCase{"HuffmanValuesPastTheSegment",
                WithSegment(0xC4, Segment(0xC4, Prefixed(0x00, kStdDcLuma, 20))), IMG_ERR_FORMAT},
        BadCase{"TwoComponents",
                WithSegment(0xC0, Segment(0xC0, {8, 0, 21, 0, 35, 2, 1, 0x21, 0, 2, 0x11, 1})),
                IMG_ERR_FORMAT},
        BadCase{"ScanOfAComponentNotInTheFrame",
                WithSegment(0xDA, Segment(0xDA, {1, 9, 0x00, 0, 63, 0})), IMG_ERR_FORMAT},
        BadCase{"HuffmanTableTwoSelected",
                WithSegment(0xDA, Segment(0xDA, {3, 1, 0x00, 2, 0x21, 3, 0x11, 0, 63, 0})),
                IMG_ERR_FORMAT},
        BadCase{"RestartMarkerInHeader", WithSegment(0xDD, {0xFF, 0xD0}), IMG_ERR_FORMAT},
        BadCase{
            "JfifVersionTwo",
            WithSegment(0xE0, Segment(0xE0, {'J', 'F', 'I', 'F', 0, 2, 0, 0, 0, 1, 0, 1, 0, 0})),
            IMG_ERR_FORMAT},
        BadCase{"RestartIntervalCut", CutInside(0xDD, 5), IMG_ERR_MARKER},
        BadCase{"RestartIntervalWithoutValue", WithSegment(0xDD, {0xFF, 0xDD, 0, 2}),
                IMG_ERR_MARKER},
        BadCase{"ScanHeaderCut", CutInside(0xDA, 9), IMG_ERR_MARKER},
        BadCase{"QuantTablesCut", CutInside(0xDB, 30), IMG_ERR_NOBUFFER}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParseJfifHeader, EndOfImageBeforeAScanEndsWithSuccess) {
    // Cut at SOF and close the stream.
    auto cut = CutInside(0xC0, 0);
    // The cut removes everything from SOF on, so the end marker follows the tables directly. A
    // result of 0 therefore does not prove that a frame or scan was read.
    cut.insert(cut.end(), {0xFF, 0xD9});
    CodecParams p;
    EXPECT_EQ(Parse(cut, &p), 0);
}

// What this codec's JFIF writer produces parses back to the same settings and tables, and its
// comment gives the row order.
TEST(ParseJfifHeader, ReadsWhatTheWriterWrites) {
    for (bool bottomUp : {true, false}) {
        // Set before encoding, because the writer chooses its comment by this flag.
        SetCodecRowOrderFlag(bottomUp);
        const auto jfif = EncodeWithCodec(STREAM_JFIF, 50, 30, 0xFFFF, 0xFFFF, 4);
        CodecParams p;
        ASSERT_EQ(Parse(jfif, &p, 11), 0);
        EXPECT_EQ(p.width, 50);
        EXPECT_EQ(p.height, 30);
        EXPECT_EQ(p.restartInterval, 4);
        // The fourth slot is compared too: a component the frame does not have must keep sampling
        // 0.
        const uint16_t h[4] = {2, 1, 1, 0}, v[4] = {1, 1, 1, 0};
        EXPECT_EQ(std::memcmp(p.hSampling, h, sizeof h), 0);
        EXPECT_EQ(std::memcmp(p.vSampling, v, sizeof v), 0);
        uint8_t luma[64], chroma[64];
        // The expected tables are scaled here with the same factor the encoded stream carries; a
        // different one would make the comparisons below fail.
        ASSERT_EQ(ScaleQuantTable(kStdQuantLuma, 25, luma), 0);
        ASSERT_EQ(ScaleQuantTable(kStdQuantChroma, 25, chroma), 0);
        EXPECT_EQ(std::memcmp(p.quantTables[0], luma, 64), 0);
        EXPECT_EQ(std::memcmp(p.quantTables[1], chroma, 64), 0);
        EXPECT_EQ(std::memcmp(p.quantTables[2], chroma, 64), 0);
        EXPECT_EQ(std::memcmp(p.dcTables[0], kStdDcLuma, 28), 0);
        EXPECT_EQ(std::memcmp(p.acTables[0], kStdAcLuma, 178), 0);
        EXPECT_EQ(std::memcmp(p.dcTables[2], kStdDcChroma, 28), 0);
        EXPECT_EQ(std::memcmp(p.acTables[1], kStdAcChroma, 178), 0);
        EXPECT_EQ(LastJfifComment(), bottomUp ? JfifComment::BottomUp : JfifComment::TopDown);
        EXPECT_EQ(CodecRowOrderFlag(), bottomUp);
    }
}

} // namespace
