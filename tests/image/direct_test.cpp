// Direct images: rows read on demand through the reader's source callback, one source read
// per 32 KiB window in either direction, a source that ends early, and freeing.
#include <cstring>

#include "host/memory.h"
#include "image/image_desc.h"
#include "image/stats.h"
#include "image_support.h"

namespace {

using namespace kivo;

// Fills a test source with height rows of the pattern.
void FillSource(kvtest::TestSource *src, int32_t rowBytes, int32_t height) {
    src->data.clear();
    for (int32_t r = 0; r < height; r++) {
        auto row = kvtest::PatternRow(r, rowBytes);
        src->data.insert(src->data.end(), row.begin(), row.end());
    }
}

struct WalkCase {
    int32_t rowBytes, height;
    bool backwards;
    int reads; // source reads the whole walk costs
};

TEST(DirectImage, EachWalkCostsOneSourceReadPerWindow) {
    const WalkCase cases[] = {
        // 512-byte rows: 64 rows to a window; 200 rows = 3.1 windows either way
        {512, 200, false, 4},
        {512, 200, true, 4},
        // 1000-byte rows straddle window edges: forward windows follow one another, backward
        // windows end at the row that missed
        {1000, 100, false, 4},
        {1000, 100, true, 4},
        // rows longer than the window itself
        {40000, 5, false, 7},
        {40000, 5, true, 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowBytes << " x " << c.height
                                        << (c.backwards ? " backwards" : " forwards"));
        kvtest::TestSource src;
        FillSource(&src, c.rowBytes, c.height);
        ImageDesc d;
        kvtest::MakeDirectImage(&d, &src, c.rowBytes, c.height);
        uint64_t t0 = ImageTransferCount();
        std::vector<uint8_t> buf(size_t(c.rowBytes));
        for (int32_t i = 0; i < c.height; i++) {
            int32_t r = c.backwards ? c.height - 1 - i : i;
            ASSERT_EQ(ImageGetRow(&d, buf.data(), r, c.rowBytes), c.rowBytes);
            ASSERT_EQ(buf, kvtest::PatternRow(r, c.rowBytes)) << "row " << r;
        }
        EXPECT_EQ(src.reads, c.reads);
        EXPECT_EQ(ImageTransferCount() - t0, uint64_t(c.reads));
        ImageFree(&d);
    }
}

TEST(DirectImage, ShortSourcePutsItsBytesInPlaceAndZeroesTheRest) {
    // Ten rows of 100 bytes, but the source ends 50 bytes into row 4.
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "backwards" : "forwards");
        kvtest::TestSource src;
        FillSource(&src, 100, 10);
        src.data.resize(450);
        ImageDesc d;
        kvtest::MakeDirectImage(&d, &src, 100, 10);
        for (int32_t i = 0; i < 10; i++) {
            int32_t r = backwards ? 9 - i : i;
            std::vector<uint8_t> buf(100, 0xEE);
            int got = ImageGetRow(&d, buf.data(), r, 100);
            std::vector<uint8_t> expected(100, 0);
            int reached = std::clamp(450 - r * 100, 0, 100);
            auto row = kvtest::PatternRow(r, 100);
            std::copy(row.begin(), row.begin() + reached, expected.begin());
            EXPECT_EQ(got, reached) << "row " << r;
            EXPECT_EQ(buf, expected) << "row " << r;
        }
        ImageFree(&d);
    }
}

TEST(DirectImage, CountLongerThanTheSourceRowReadsOnIntoTheNextRow) {
    // A TGA row of 999 bytes is stored at a stride of 1000: asking for the stride delivers the
    // row and the first byte of the next one, wherever the window lies.
    kvtest::TestSource src;
    FillSource(&src, 999, 80);
    ImageDesc d;
    kvtest::MakeDirectImage(&d, &src, 999, 80);
    ASSERT_EQ(d.bytesPerRow, 1000);
    for (int32_t r : {79, 78, 40, 0, 1, 32, 33}) {
        std::vector<uint8_t> buf(1000);
        int expect = r == 79 ? 999 : 1000;
        ASSERT_EQ(ImageGetRow(&d, buf.data(), r, 1000), expect) << r;
        EXPECT_EQ(std::memcmp(buf.data(), src.data.data() + r * 999, size_t(expect)), 0) << r;
    }
    ImageFree(&d);
}

TEST(DirectImage, IsReadOnlyAndNeedsItsCache) {
    kvtest::TestSource src;
    FillSource(&src, 64, 4);
    ImageDesc d;
    kvtest::MakeDirectImage(&d, &src, 64, 4);
    std::vector<uint8_t> buf(64, 1);
    EXPECT_EQ(ImagePutRow(&d, buf.data(), 0, 64), IMG_ERR_MEMORY);
    EXPECT_EQ(ImageGetRow(&d, buf.data(), 4, 64), IMG_ERR_ROW);
    uint8_t *cache = d.cacheBits;
    d.cacheBits = nullptr;
    EXPECT_EQ(ImageGetRow(&d, buf.data(), 0, 64), IMG_ERR_MEMORY);
    d.cacheBits = cache;
    EXPECT_EQ(src.reads, 0);
    ImageFree(&d);
}

TEST(DirectImage, FreeClosesTheSourceAndReleasesItsRecordAndCache) {
    uint64_t before = host::MemoryInUse();
    kvtest::TestSource src;
    FillSource(&src, 64, 4);
    ImageDesc d;
    kvtest::MakeDirectImage(&d, &src, 64, 4);
    EXPECT_GT(host::MemoryInUse(), before);
    ImageFree(&d);
    EXPECT_EQ(src.closes, 1);
    EXPECT_EQ(src.closedHandle, 42);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.sourceData, nullptr);
    EXPECT_EQ(d.cacheBits, nullptr);
    EXPECT_EQ(d.storageHandle, -1);
    EXPECT_EQ(host::MemoryInUse(), before);
    ImageFree(&d); // a second free does nothing
    EXPECT_EQ(src.closes, 1);
}

} // namespace
