#include "codec/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace kivo::codec {
namespace {

// Restores the calling thread's setting after each test.
struct ThreadsScope {
    explicit ThreadsScope(int n) { SetCodecThreads(n); }
    ~ThreadsScope() { SetCodecThreads(1); }
};

TEST(Workers, SettingIsClampedAndPerThread) {
    ThreadsScope scope(kMaxCodecThreads + 5);
    EXPECT_EQ(CodecThreads(), kMaxCodecThreads);
    SetCodecThreads(0);
    EXPECT_EQ(CodecThreads(), 1);
    SetCodecThreads(4);
    int other = 0;
    std::thread([&] { other = CodecThreads(); }).join();
    EXPECT_EQ(other, 1); // a new thread starts with one thread per picture
}

// Every index runs exactly once, for counts around the thread count, with one and many threads.
TEST(Workers, ParallelForRunsEachIndexOnce) {
    for (int threads : {1, 2, 4, 15}) {
        ThreadsScope scope(threads);
        for (int count : {0, 1, 3, 15, 16, 1000}) {
            std::vector<std::atomic<int>> hits(static_cast<size_t>(count));
            ParallelFor(count, [&](int i) { hits[size_t(i)].fetch_add(1); });
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(hits[size_t(i)].load(), 1) << threads << " threads, index " << i;
        }
    }
}

// With several threads, slow tasks are spread over more than the calling thread.
TEST(Workers, ParallelForUsesPoolThreads) {
    ThreadsScope scope(4);
    std::mutex m;
    std::set<std::thread::id> ids;
    ParallelFor(8, [&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
    });
    EXPECT_GT(ids.size(), 1u);
}

// Several callers share the pool at once and each gets all its work done.
TEST(Workers, ConcurrentCallersEachFinish) {
    std::vector<std::thread> callers;
    std::atomic<long> total{0};
    for (int c = 0; c < 6; ++c)
        callers.emplace_back([&] {
            SetCodecThreads(5);
            for (int round = 0; round < 50; ++round)
                ParallelFor(37, [&](int i) { total.fetch_add(i); });
        });
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(total.load(), 6L * 50 * (36 * 37 / 2));
}

// A lane runs tasks in posting order, off the calling thread, and Wait sees them all done.
TEST(Workers, LaneRunsInOrder) {
    std::vector<int> order;
    std::thread::id laneId;
    {
        Lane lane;
        for (int i = 0; i < 100; ++i)
            lane.Post([&, i] {
                order.push_back(i);
                laneId = std::this_thread::get_id();
            });
        lane.Wait();
        ASSERT_EQ(order.size(), 100u);
        lane.Post([&] { order.push_back(100); });
    } // the destructor runs what is still queued
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_NE(laneId, std::this_thread::get_id());
}

} // namespace
} // namespace kivo::codec
