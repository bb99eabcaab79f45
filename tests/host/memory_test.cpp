// Memory blocks: zero filling, accounting of the bytes held, and the cap that refuses requests.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/memory.h"
#include "support/test_support.h"

namespace {

using namespace kivo::host;

// Restores the cap in force when the test began.
class MemoryCapTest : public testing::Test {
protected:
    void TearDown() override { SetMemoryLimit(saved_); }
    uint64_t saved_ = MemoryLimit();
};

TEST_F(MemoryCapTest, BlocksAreZeroFilledAndAccounted) {
    // Small blocks come from the heap, whole pictures (4 MiB and more) are mapped apart: both
    // kinds, at their border and at sizes that end inside a page.
    const size_t sizes[] = {5000, (size_t(4) << 20) - 1, size_t(4) << 20, 36000018,
                            (size_t(9) << 20) + 4093};
    for (size_t size : sizes) {
        uint64_t before = MemoryInUse();
        // Twice, the first block dirtied everywhere: a block handed out again is zero too.
        for (int round = 0; round < 2; ++round) {
            auto *p = static_cast<uint8_t *>(MemoryAllocate(size));
            ASSERT_NE(p, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
            EXPECT_EQ(std::find_if(p, p + size, [](uint8_t b) { return b != 0; }), p + size)
                << size << " round " << round;
            EXPECT_EQ(MemoryInUse(), before + size) << size;
            std::memset(p, 0xA5, size); // every byte is the caller's
            MemoryFree(p);
            EXPECT_EQ(MemoryInUse(), before) << size;
        }
    }
    MemoryFree(nullptr); // ignored
}

TEST_F(MemoryCapTest, CapRefusesWhatWouldPassItAndCountsOnlyWhatIsHeld) {
    uint64_t base = MemoryInUse();
    SetMemoryLimit(base + 1000);
    EXPECT_EQ(MemoryLimit(), base + 1000);
    void *a = MemoryAllocate(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(MemoryAllocate(401), nullptr); // 1001 would be held
    EXPECT_EQ(MemoryInUse(), base + 600);    // a refusal holds nothing
    void *b = MemoryAllocate(400);           // exactly at the cap
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MemoryAllocate(1), nullptr);
    MemoryFree(a);
    void *c = MemoryAllocate(600); // freed bytes can be had again
    EXPECT_NE(c, nullptr);
    MemoryFree(b);
    MemoryFree(c);
    SetMemoryLimit(0); // no cap
    void *big = MemoryAllocate(10 << 20);
    EXPECT_NE(big, nullptr);
    MemoryFree(big);
    // Sizes no block can have are refused, cap or not, and hold nothing.
    EXPECT_EQ(MemoryAllocate(SIZE_MAX), nullptr);
    EXPECT_EQ(MemoryAllocate(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(MemoryInUse(), base);
}

TEST_F(MemoryCapTest, CapStartsFromTheEnvironment) {
    // The cap is read once at start, so look at it in a fresh process.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    if (const char *want = std::getenv("KV_CHILD_EXPECT_CAP")) {
        EXPECT_EQ(MemoryLimit(), std::strtoull(want, nullptr, 10));
        return;
    }
    struct Case {
        const char *value;
        uint64_t cap;        // the cap the program starts with
        const char *warning; // what standard error says, empty when nothing
    };
    const Case cases[] = {
        {"123456", 123456, ""},
        {"64M", 64ull << 20, ""},
        {"2k", 2048, ""},
        {"1G", 1ull << 30, ""},
        {"abc", 0,
         "KV_MEMORY_LIMIT=abc: not a number of bytes (digits, K, M or G may follow); "
         "no cap is set\n"},
        {"-1", 0,
         "KV_MEMORY_LIMIT=-1: not a number of bytes (digits, K, M or G may follow); "
         "no cap is set\n"},
        {"64MB", 0,
         "KV_MEMORY_LIMIT=64MB: not a number of bytes (digits, K, M or G may follow); "
         "no cap is set\n"},
    };
    for (const Case &c : cases) {
        std::string out, err;
        int rc = kvtest::RunProgram({"/usr/bin/env", std::string("KV_MEMORY_LIMIT=") + c.value,
                                     "KV_CHILD_EXPECT_CAP=" + std::to_string(c.cap), exe,
                                     "--gtest_filter=MemoryCapTest.CapStartsFromTheEnvironment"},
                                    &out, &err);
        EXPECT_EQ(rc, 0) << c.value << ": " << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_EQ(err, c.warning) << c.value;
    }
}

TEST(ParseByteCount, DigitsWithAnOptionalBinarySuffix) {
    struct Case {
        const char *text;
        bool ok;
        uint64_t bytes;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"1000", true, 1000},
        {"8K", true, 8192},
        {"8k", true, 8192},
        {"3M", true, 3ull << 20},
        {"2g", true, 2ull << 30},
        {"", false, 0},
        {"-1", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"5KB", false, 0},
        {"5T", false, 0},
        {"abc", false, 0},
        {"99999999999999999999", false, 0},
        {"17179869184G", false, 0},
    };
    for (const Case &c : cases) {
        uint64_t b = 77;
        EXPECT_EQ(ParseByteCount(c.text, &b), c.ok) << c.text;
        EXPECT_EQ(b, c.ok ? c.bytes : 77u) << c.text; // a refused text leaves the value
    }
}

TEST(Block, OwnsOneBlock) {
    uint64_t before = MemoryInUse();
    {
        Block a(100);
        ASSERT_TRUE(a);
        EXPECT_EQ(a.size(), 100u);
        a.data()[99] = 5;
        Block b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.data()[99], 5);
        Block c;
        c = std::move(b);
        EXPECT_EQ(c.size(), 100u);
        EXPECT_TRUE(c.Allocate(300));
        EXPECT_EQ(c.data()[99], 0); // a new, zeroed block
        EXPECT_EQ(MemoryInUse(), before + 300);
        void *p = c.Release();
        EXPECT_FALSE(c);
        MemoryFree(p);
        EXPECT_EQ(MemoryInUse(), before);
        c.Allocate(10);
    }
    EXPECT_EQ(MemoryInUse(), before); // freed with its holder
}

} // namespace
