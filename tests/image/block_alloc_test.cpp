// The tracked allocator of scratch blocks.
#include <thread>

#include "host/memory.h"
#include "image/image_desc.h"
#include "support/test_support.h"

namespace {

using namespace kivo;

TEST(BlockAlloc, RecordsZeroFilledBlocks) {
    uint64_t before = host::MemoryInUse();
    auto *a = static_cast<uint8_t *>(BlockAlloc(100));
    auto *b = static_cast<uint8_t *>(BlockAlloc(70000)); // more than 64 KiB is fine
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BlockCount(), 2);
    for (int i = 0; i < 70000; i++)
        ASSERT_EQ(b[i], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    a[99] = 1;
    b[69999] = 2;
    EXPECT_GE(host::MemoryInUse(), before + 70100);
    BlockFree(nullptr);
    EXPECT_EQ(BlockCount(), 0);
    EXPECT_EQ(host::MemoryInUse(), before);
}

TEST(BlockFree, RemovesOneBlockWhereverItIsAndIgnoresUnknownAddresses) {
    // Free the head, a middle node, the tail; after each the list still appends correctly.
    for (int which : {0, 1, 2}) {
        SCOPED_TRACE(which);
        uint64_t before = host::MemoryInUse();
        void *blocks[3] = {BlockAlloc(10), BlockAlloc(20), BlockAlloc(30)};
        ASSERT_EQ(BlockCount(), 3);
        int local = 0;
        BlockFree(&local);                                // never allocated
        BlockFree(static_cast<uint8_t *>(blocks[1]) + 1); // inside a block, not its address
        EXPECT_EQ(BlockCount(), 3);
        BlockFree(blocks[which]);
        EXPECT_EQ(BlockCount(), 2);
        BlockFree(blocks[which]); // already freed: ignored
        EXPECT_EQ(BlockCount(), 2);
        void *d = BlockAlloc(40);
        EXPECT_EQ(BlockCount(), 3);
        // Every remaining block can still be freed by its address.
        for (int i = 0; i < 3; i++)
            if (i != which)
                BlockFree(blocks[i]);
        BlockFree(d);
        EXPECT_EQ(BlockCount(), 0);
        EXPECT_EQ(host::MemoryInUse(), before);
    }
}

TEST(BlockAlloc, RefusedMemoryGivesNullAndRecordsNothing) {
    uint64_t saved = host::MemoryLimit();
    host::SetMemoryLimit(host::MemoryInUse() + 1000);
    EXPECT_EQ(BlockAlloc(2000), nullptr);
    EXPECT_EQ(BlockCount(), 0);
    host::SetMemoryLimit(saved);
}

TEST(BlockAlloc, EachThreadHasItsOwnListReleasedWhenTheThreadEnds) {
    uint64_t before = host::MemoryInUse();
    void *mine = BlockAlloc(10);
    int otherCount = -1;
    std::thread t([&] {
        otherCount = BlockCount();
        BlockFree(mine); // not on this thread's list: ignored
        (void)BlockAlloc(5000);
    });
    t.join();
    EXPECT_EQ(otherCount, 0);
    EXPECT_EQ(BlockCount(), 1);
    BlockFree(nullptr);
    EXPECT_EQ(host::MemoryInUse(), before); // the other thread's block went with it
}

} // namespace
