// Running batches: messages in file order whatever the threads do, jobs on one target one after
// another, cancellation, the Escape poll and the progress line.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "cli/jobs.h"
#include "codec/workers.h"
#include "host/memory.h"

using namespace kivo::cli;

namespace {

// Everything written to a temporary stream.
std::string Contents(FILE *f) {
    fflush(f);
    rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

std::vector<Job> Jobs(size_t n) {
    std::vector<Job> jobs(n);
    for (size_t i = 0; i < n; ++i)
        jobs[i].source = "f" + std::to_string(i);
    return jobs;
}

class JobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearCancel();
        out_ = tmpfile();
        err_ = tmpfile();
    }
    void TearDown() override {
        ClearCancel();
        fclose(out_);
        fclose(err_);
    }
    FILE *out_ = nullptr;
    FILE *err_ = nullptr;
};

TEST_F(JobsTest, MessagesComeInFileOrderWhateverOrderJobsEnd) {
    // Early jobs take longest, so with four threads they end last.
    std::vector<Job> jobs = Jobs(12);
    JobFn fn = [](const Job &job, JobProgress &) {
        int i = std::stoi(job.source.substr(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * (12 - i)));
        JobOutcome o;
        o.out = job.source + " out\n";
        if (i % 3 == 0) {
            o.code = -7;
            o.err = job.source + " err\n";
        }
        return o;
    };
    BatchResult r = RunJobs(jobs, 4, fn, ProgressMode::Off, out_, err_);
    EXPECT_EQ(r.failed, 4u);
    EXPECT_EQ(r.notStarted, 0u);
    std::string wantOut, wantErr;
    for (int i = 0; i < 12; ++i) {
        wantOut += "f" + std::to_string(i) + " out\n";
        if (i % 3 == 0)
            wantErr += "f" + std::to_string(i) + " err\n";
    }
    EXPECT_EQ(Contents(out_), wantOut);
    EXPECT_EQ(Contents(err_), wantErr);
}

TEST_F(JobsTest, JobsOnOneTargetNeverOverlapAndKeepTheirOrder) {
    // Jobs 0, 2, 4, 6 write one target; the others are free.
    std::vector<Job> jobs = Jobs(8);
    for (long i = 2; i < 8; i += 2)
        jobs[size_t(i)].after = i - 2;
    std::mutex m;
    std::vector<int> order; // start and end events of the chained jobs: +i, -i
    int running = 0, maxRunning = 0;
    JobFn fn = [&](const Job &job, JobProgress &) {
        int i = std::stoi(job.source.substr(1));
        if (i % 2 == 0) {
            std::lock_guard<std::mutex> g(m);
            order.push_back(i + 100);
            maxRunning = std::max(maxRunning, ++running);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (i % 2 == 0) {
            std::lock_guard<std::mutex> g(m);
            order.push_back(-(i + 100));
            --running;
        }
        return JobOutcome{};
    };
    RunJobs(jobs, 4, fn, ProgressMode::Off, out_, err_);
    EXPECT_EQ(maxRunning, 1);
    EXPECT_EQ(order, (std::vector<int>{100, -100, 102, -102, 104, -104, 106, -106}));
}

TEST_F(JobsTest, CancelStopsFurtherJobsFromStarting) {
    std::vector<Job> jobs = Jobs(5);
    std::atomic<int> ran{0};
    JobFn fn = [&](const Job &job, JobProgress &) {
        ++ran;
        if (job.source == "f1")
            RequestCancel();
        return JobOutcome{};
    };
    BatchResult r = RunJobs(jobs, 1, fn, ProgressMode::Always, out_, err_);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(r.notStarted, 3u);
    EXPECT_EQ(r.failed, 0u);
    // The files skipped do not count as done.
    std::string err = Contents(err_);
    ASSERT_GE(err.size(), 23u);
    EXPECT_EQ(err.substr(err.size() - 23), "kvtool: 2/5 files done\n");
}

// A row counter standing in for the library's.
std::atomic<int64_t> fakeRows{0};
int64_t FakeRows() {
    return fakeRows;
}

TEST_F(JobsTest, EscapePollReportsCancelAndReadsTheRowCounter) {
    EXPECT_FALSE(JobEscapePoll()); // outside a job it only reports the request
    std::vector<Job> jobs = Jobs(1);
    int64_t seen = -1;
    bool cancelSeen = false;
    JobFn fn = [&](const Job &, JobProgress &p) {
        p.SetRows(100);
        p.SetRowSource(FakeRows);
        fakeRows = 42;
        EXPECT_FALSE(JobEscapePoll());
        seen = p.rowsDone();
        RequestCancel();
        cancelSeen = JobEscapePoll();
        return JobOutcome{};
    };
    RunJobs(jobs, 1, fn, ProgressMode::Off, out_, err_);
    EXPECT_EQ(seen, 42);
    EXPECT_TRUE(cancelSeen);
}

TEST_F(JobsTest, ProgressLinesShowFilesAndRows) {
    std::vector<Job> jobs = Jobs(2);
    jobs[1].source = "dir/big.tga";
    int errFd = fileno(err_);
    JobFn fn = [errFd](const Job &job, JobProgress &p) {
        if (job.source == "dir/big.tga") {
            p.SetRows(3000);
            p.SetRowSource(FakeRows);
            fakeRows = 1200;
            JobEscapePoll();
            // Runs until the progress line about it has been written (or ten seconds pass).
            for (int i = 0; i < 200; ++i) {
                char buf[4096];
                ssize_t n = pread(errFd, buf, sizeof buf, 0);
                if (n > 0 && std::string(buf, size_t(n)).find("row 1200") != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return JobOutcome{};
    };
    RunJobs(jobs, 1, fn, ProgressMode::Always, out_, err_);
    std::string err = Contents(err_);
    EXPECT_NE(err.find("kvtool: 1/2 files done, big.tga: row 1200 of 3000\n"), std::string::npos)
        << err;
    // The last line tells the end.
    ASSERT_GE(err.size(), 23u);
    EXPECT_EQ(err.compare(err.size() - 23, 23, "kvtool: 2/2 files done\n"), 0) << err;
}

TEST_F(JobsTest, UnderAMemoryCapAJobThatFailedBesideOthersRunsAgainAlone) {
    // A job that stands for memory-hungry work: it fails (-1) whenever another job runs
    // beside it, as a job finding the cap taken by others does, and succeeds alone. Job f5
    // fails even alone (its result must stay a failure, reported once).
    struct Case {
        uint64_t cap;  // the memory cap during the batch
        size_t failed; // jobs that end failed (under the cap)
        bool anyAgain; // some job ran a second time
    };
    const Case cases[] = {
        {8u << 20, 1, true}, // every job but f5 succeeds, as with one thread
        {0, 0, false},       // without a cap there is no reason to run again
    };
    for (const Case &c : cases) {
        uint64_t saved = kivo::host::MemoryLimit();
        kivo::host::SetMemoryLimit(c.cap);
        std::vector<Job> jobs = Jobs(12);
        std::mutex m;
        int running = 0;
        std::vector<int> runs(12, 0);
        JobFn fn = [&](const Job &job, JobProgress &) {
            int i = std::stoi(job.source.substr(1));
            bool crowded;
            {
                std::lock_guard<std::mutex> g(m);
                crowded = ++running > 1;
                ++runs[size_t(i)];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            {
                std::lock_guard<std::mutex> g(m);
                crowded = crowded || running > 1;
                --running;
            }
            JobOutcome o;
            if (crowded || i == 5) {
                o.code = -1;
                o.err = job.source + " failed\n";
            }
            return o;
        };
        BatchResult r = RunJobs(jobs, 4, fn, ProgressMode::Off, out_, err_);
        kivo::host::SetMemoryLimit(saved);
        if (c.cap) {
            EXPECT_EQ(r.failed, c.failed);
            EXPECT_EQ(Contents(err_), "f5 failed\n"); // the first run's message is dropped
        }
        bool again = false;
        for (int n : runs) {
            EXPECT_LE(n, 2);
            again = again || n == 2;
        }
        EXPECT_EQ(again, c.anyAgain) << c.cap;
        rewind(err_);
    }
}

// Each job's thread gets the plan's picture threads; with processors to lend, the last job
// running (once the other workers found nothing left to do) gets them all, read while it runs.
TEST_F(JobsTest, LastJobsBorrowThreadsOfIdleWorkers) {
    struct Case {
        PictureThreadsPlan plan;
        int firstSeen; // what every job sees when it starts
        int lastSeen;  // what the last job sees once the other workers are idle
    } cases[] = {{{1, 0}, 1, 1}, {{3, 0}, 3, 3}, {{1, 8}, 1, 8}, {{2, 3}, 2, 3}};
    for (const Case &c : cases) {
        std::vector<Job> jobs = Jobs(5);
        std::mutex m;
        std::vector<int> atStart;
        std::atomic<int> othersDone{0};
        int lastSeen = 0;
        JobFn fn = [&](const Job &job, JobProgress &) {
            {
                std::lock_guard g(m);
                atStart.push_back(kivo::codec::CodecThreads());
            }
            if (job.source != "f4") {
                // f0 ends first, so that f4 starts (and reads its threads) well before the
                // others end and lend their processors.
                std::this_thread::sleep_for(std::chrono::milliseconds(job.source == "f0" ? 5 : 60));
                ++othersDone;
                return JobOutcome{};
            }
            // The last job: wait for the other workers to run out of jobs, then for the lent
            // threads (or a while, when none are lent).
            while (othersDone < 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int i = 0; i < 200 && kivo::codec::CodecThreads() != c.lastSeen; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            lastSeen = kivo::codec::CodecThreads();
            return JobOutcome{};
        };
        RunJobs(jobs, 4, fn, ProgressMode::Off, out_, err_, c.plan);
        ASSERT_EQ(atStart.size(), 5u);
        for (int seen : atStart)
            EXPECT_EQ(seen, c.firstSeen) << c.plan.picture << " / " << c.plan.lend;
        EXPECT_EQ(lastSeen, c.lastSeen) << c.plan.picture << " / " << c.plan.lend;
    }
}

// The lent processors go to the running jobs in proportion to the rows each has left: the job
// that has most of its picture to do (the one the batch waits for) gets most of them.
TEST_F(JobsTest, LentThreadsFollowTheRowsLeft) {
    std::vector<Job> jobs = Jobs(3);
    std::atomic<int> ready{0};
    std::atomic<bool> firstDone{false};
    std::atomic<int> looked{0};
    int seen[3] = {};
    JobFn fn = [&](const Job &job, JobProgress &progress) {
        const int i = job.source[1] - '0';
        progress.SetRows(100);
        // f1 has 90 rows of 100 done, f2 has 10; f0 ends once both have said so.
        using Source = JobProgress::RowSource;
        const Source sources[3] = {[]() -> int64_t { return 0; }, []() -> int64_t { return 90; },
                                   []() -> int64_t { return 10; }};
        progress.SetRowSource(sources[i]);
        progress.Poll();
        if (i == 0) {
            while (ready < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            firstDone = true;
            return JobOutcome{};
        }
        ++ready;
        while (!firstDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The shares are set once f0's worker has found nothing left to do.
        for (int k = 0; k < 200 && kivo::codec::CodecThreads() == 1; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // both shares are set
        seen[i] = kivo::codec::CodecThreads();
        // Neither ends before both have looked (an end lends its processor again).
        ++looked;
        while (looked < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return JobOutcome{};
    };
    RunJobs(jobs, 3, fn, ProgressMode::Off, out_, err_, PictureThreadsPlan{1, 10});
    EXPECT_EQ(seen[2], 9); // 10 x 0.9 / (0.1 + 0.9)
    EXPECT_EQ(seen[1], 1); // 10 x 0.1 / 1.0
}

TEST(PictureThreads, OneFileTakesTheProcessorsSeveralKeepOneUnlessChosen) {
    struct Case {
        int requested; // --threads, 0 when absent
        size_t files;
        int processors;
        int expected;
    };
    const Case cases[] = {
        {0, 1, 12, 12},                 // one file: every processor
        {0, 2, 12, 1},                  // several files: -j spreads them, each keeps one
        {0, 16, 1, 1},  {0, 1, 0, 1},   // no processor count: still one thread
        {1, 1, 12, 1},                  // --threads 1 is the single-threaded run
        {4, 1, 12, 4},  {3, 16, 12, 3}, // chosen: every file of a batch takes it
    };
    for (const Case &c : cases)
        EXPECT_EQ(PictureThreads(c.requested, c.files, c.processors), c.expected)
            << c.requested << " " << c.files << " " << c.processors;
}

TEST(PictureThreads, AvailableProcessorsFollowTheAffinity) {
    // On a thread bound to one processor the count is 1, whatever the machine has.
    int seen = 0;
    std::thread t([&] {
        cpu_set_t set;
        ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
        int first = 0;
        while (!CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        seen = AvailableProcessors();
    });
    t.join();
    EXPECT_EQ(seen, 1);
    EXPECT_GE(AvailableProcessors(), 1);
}

} // namespace
