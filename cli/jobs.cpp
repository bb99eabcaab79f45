#include "cli/jobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <thread>
#include <unistd.h>

#include "codec/workers.h"
#include "host/file.h"
#include "host/memory.h"
#include "image/return_codes.h"

namespace kivo::cli {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> cancelRequested{false}; // set once by Ctrl-C or Escape, read by every poll

std::mutex workersLock;      // guards workers
std::set<pthread_t> workers; // the worker threads of the running batch

// Keeps a worker thread in the set while it lives, so that a cancel can interrupt it.
struct WorkerEntry {
    WorkerEntry() {
        std::lock_guard<std::mutex> g(workersLock);
        workers.insert(pthread_self());
    }
    ~WorkerEntry() {
        std::lock_guard<std::mutex> g(workersLock);
        workers.erase(pthread_self());
    }
};

// The progress of the job running on this thread, null outside jobs.
thread_local JobProgress *currentProgress = nullptr;

// How often the progress line is brought up to date.
constexpr auto PROGRESS_TICK = std::chrono::milliseconds(200);
// How long a batch runs before the progress line appears on its own on a terminal.
constexpr auto PROGRESS_DELAY = std::chrono::seconds(1);
// Least time between two progress lines written to something other than a terminal.
constexpr auto PROGRESS_LINE_GAP = std::chrono::seconds(1);

// One worker thread's view of the job it runs.
struct Slot {
    JobProgress progress;                // the running job's rows
    long job = -1;                       // index of the running job, -1 when idle
    std::atomic<int> *threads = nullptr; // the running job's picture threads (its thread's)
};

// Everything the workers, the progress thread and the caller share; guarded by `lock`.
class Batch {
public:
    Batch(const std::vector<Job> &jobs, int threads, const JobFn &fn, ProgressMode mode, FILE *out,
          FILE *err, PictureThreadsPlan pictures)
        : jobs_(jobs), fn_(fn), mode_(mode), out_(out), err_(err), pictures_(pictures),
          outcomes_(jobs.size()), done_(jobs.size(), false), slots_(size_t(threads)) {
        errIsTerminal_ = isatty(fileno(err)) != 0;
        start_ = Clock::now();
    }

    BatchResult Run() {
        std::vector<std::thread> workers;
        for (size_t i = 0; i < slots_.size(); ++i)
            workers.emplace_back([this, i] { Work(&slots_[i]); });
        std::thread progress;
        if (mode_ != ProgressMode::Off)
            progress = std::thread([this] { DrawProgress(); });
        for (std::thread &t : workers)
            t.join();
        {
            std::lock_guard<std::mutex> g(lock_);
            finished_ = true;
        }
        wake_.notify_all();
        if (progress.joinable())
            progress.join();
        BatchResult r;
        for (const JobOutcome &o : outcomes_) {
            if (!o.started)
                ++r.notStarted;
            else if (o.code != 1)
                ++r.failed;
        }
        return r;
    }

private:
    // Runs one job on this worker with the lock released; `alone` waits until no other job
    // runs and keeps others from starting meanwhile.
    JobOutcome RunOne(Slot *slot, size_t index, bool alone, std::unique_lock<std::mutex> &g) {
        if (alone) {
            ++aloneWanted_;
            wake_.wait(g, [&] { return running_ == 0; });
            --aloneWanted_;
            aloneRunning_ = true;
        } else {
            wake_.wait(g, [&] { return aloneWanted_ == 0 && !aloneRunning_; });
        }
        ++running_;
        slot->job = long(index);
        slot->progress.Reset();
        slot->threads = codec::CodecThreadsHandle();
        codec::SetCodecThreadsOf(slot->threads, PictureShare());
        g.unlock();
        currentProgress = &slot->progress;
        JobOutcome outcome = fn_(jobs_[index], slot->progress);
        currentProgress = nullptr;
        g.lock();
        slot->job = -1;
        slot->threads = nullptr;
        --running_;
        aloneRunning_ = false;
        wake_.notify_all();
        return outcome;
    }

    // A worker: takes the next job in order, waits for an earlier job on the same target, runs.
    void Work(Slot *slot) {
        WorkerEntry entry;
        std::unique_lock<std::mutex> g(lock_);
        while (next_ < jobs_.size()) {
            size_t index = next_++;
            long after = jobs_[index].after;
            // The earlier job was taken before this one, so it is running and will end.
            wake_.wait(g, [&] { return after < 0 || done_[size_t(after)]; });
            JobOutcome outcome;
            if (CancelRequested()) {
                outcome.started = false;
                outcome.code = 0;
            } else {
                outcome = RunOne(slot, index, false, g);
                // Under a memory cap the jobs beside it may have held the memory this one
                // needed: it runs again alone, with the whole cap, as -j 1 would have run it.
                if (outcome.code != IMG_OK && outcome.code != IMG_ERR_CANCELLED &&
                    slots_.size() > 1 && host::MemoryLimit() != 0 && !CancelRequested())
                    outcome = RunOne(slot, index, true, g);
            }
            if (outcome.started)
                ++filesDone_;
            outcomes_[index] = std::move(outcome);
            done_[index] = true;
            PrintFinished();
            wake_.notify_all();
        }
        // Out of jobs: this worker's processor goes to the jobs still running.
        ++idleWorkers_;
        LendProcessors();
    }

    // Shares the lent processors among the running jobs in proportion to the part of its
    // picture each has still to do, as its last Escape poll saw it (a job whose rows are not
    // known counts as a whole picture): the batch ends when the job with most left ends, often
    // the last one started, while the others near their end.
    void LendProcessors() {
        if (pictures_.lend <= 0)
            return;
        double total = 0;
        for (const Slot &slot : slots_)
            if (slot.threads)
                total += PartLeft(slot);
        for (Slot &slot : slots_)
            if (slot.threads) {
                const int share = int(pictures_.lend * PartLeft(slot) / total);
                codec::SetCodecThreadsOf(slot.threads, std::max(pictures_.picture, share));
            }
    }

    // The part of its picture the slot's job has still to do, at least a small one (a job at
    // its last rows still has its file to finish).
    static double PartLeft(const Slot &slot) {
        constexpr double kLeast = 0.05; // part counted for a job whose rows are all done
        const int64_t rows = slot.progress.rows();
        if (rows <= 0)
            return 1.0;
        const int64_t done = std::min(rows, slot.progress.rowsDone());
        return std::max(kLeast, double(rows - done) / double(rows));
    }

    // Threads for the picture of a job that starts now: the plan's, or while workers stand idle
    // and processors are lent, an equal share of them among the running jobs.
    int PictureShare() const {
        if (pictures_.lend <= 0 || idleWorkers_ == 0 || running_ == 0)
            return pictures_.picture;
        return std::max(pictures_.picture, pictures_.lend / int(running_));
    }

    // Prints the texts of the finished jobs that every earlier job has also finished.
    void PrintFinished() {
        while (printed_ < jobs_.size() && done_[printed_]) {
            const JobOutcome &o = outcomes_[printed_++];
            if (o.out.empty() && o.err.empty())
                continue;
            ClearLine();
            fputs(o.out.c_str(), out_);
            fflush(out_);
            fputs(o.err.c_str(), err_);
            fflush(err_);
        }
    }

    // Takes the progress line off the terminal so that other text starts on a clean line.
    void ClearLine() {
        if (lineShown_) {
            fputs("\r\033[K", err_);
            fflush(err_);
            lineShown_ = false;
        }
    }

    // The progress text: files done and the rows of the earliest running job.
    std::string ProgressText() const {
        std::string s = "kvtool: " + std::to_string(filesDone_) + "/" +
                        std::to_string(jobs_.size()) + " files done";
        const Slot *first = nullptr;
        for (const Slot &slot : slots_)
            if (slot.job >= 0 && (!first || slot.job < first->job))
                first = &slot;
        if (first) {
            s += ", " + host::PathFileName(jobs_[size_t(first->job)].source);
            int64_t rows = first->progress.rows();
            if (rows > 0)
                s += ": row " + std::to_string(std::min(first->progress.rowsDone(), rows)) +
                     " of " + std::to_string(rows);
        }
        return s;
    }

    void DrawProgress() {
        std::unique_lock<std::mutex> g(lock_);
        std::string last;
        Clock::time_point lastLine{};
        while (!finished_) {
            wake_.wait_for(g, PROGRESS_TICK);
            if (finished_)
                break;
            bool due = mode_ == ProgressMode::Always ||
                       (errIsTerminal_ && Clock::now() - start_ >= PROGRESS_DELAY);
            if (!due)
                continue;
            std::string text = ProgressText();
            if (errIsTerminal_) {
                fprintf(err_, "\r%s\033[K", text.c_str());
                lineShown_ = true;
            } else if (text != last && Clock::now() - lastLine >= PROGRESS_LINE_GAP) {
                fprintf(err_, "%s\n", text.c_str());
                lastLine = Clock::now();
                last = text;
            }
            fflush(err_);
        }
        ClearLine();
        if (mode_ == ProgressMode::Always && !errIsTerminal_)
            fprintf(err_, "%s\n", ProgressText().c_str());
        fflush(err_);
    }

    const std::vector<Job> &jobs_; // the batch
    const JobFn &fn_;              // the work of one job
    ProgressMode mode_;            // when the progress line is drawn
    FILE *out_;                    // standard output
    FILE *err_;                    // standard error
    PictureThreadsPlan pictures_;  // threads for each job's picture
    bool errIsTerminal_ = false;   // err is a terminal: the line is redrawn in place
    Clock::time_point start_;      // when the batch started

    std::mutex lock_;                  // guards everything below
    std::condition_variable wake_;     // a job ended, or the batch is over
    std::vector<JobOutcome> outcomes_; // per job, valid once done
    std::vector<bool> done_;           // per job: ended (or skipped)
    std::vector<Slot> slots_;          // one per worker thread
    size_t next_ = 0;                  // the next job to take
    size_t printed_ = 0;               // jobs whose texts have been printed
    size_t filesDone_ = 0;             // jobs run to their end (not the skipped ones)
    size_t running_ = 0;               // jobs running now
    size_t idleWorkers_ = 0;           // workers that found no job left
    size_t aloneWanted_ = 0;           // jobs waiting to run alone; no other job starts
    bool aloneRunning_ = false;        // a job runs alone now
    bool finished_ = false;            // every worker has ended
    bool lineShown_ = false;           // the progress line stands on the terminal
};

} // namespace

BatchResult RunJobs(const std::vector<Job> &jobs, int threads, const JobFn &fn,
                    ProgressMode progress, FILE *out, FILE *err, PictureThreadsPlan pictures) {
    if (jobs.empty())
        return {};
    if (threads < 1)
        threads = 1;
    if (size_t(threads) > jobs.size())
        threads = int(jobs.size());
    Batch batch(jobs, threads, fn, progress, out, err, pictures);
    return batch.Run();
}

int AvailableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int PictureThreads(int requested, size_t files, int processors) {
    if (requested > 0)
        return requested;
    return files == 1 ? std::max(1, processors) : 1;
}

void RequestCancel() {
    cancelRequested = true;
}

bool CancelRequested() {
    return cancelRequested;
}

void ClearCancel() {
    cancelRequested = false;
}

void InterruptRunningJobs(int signal) {
    std::lock_guard<std::mutex> g(workersLock);
    for (pthread_t t : workers)
        pthread_kill(t, signal);
}

bool JobEscapePoll() {
    if (JobProgress *p = currentProgress)
        p->Poll();
    return CancelRequested();
}

} // namespace kivo::cli
