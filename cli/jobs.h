#pragma once
// Running kvtool's files as jobs: on N threads at once (the library keeps one job per thread),
// with their messages printed in the order of the files whatever order they finish in, jobs
// that write the same output one after the other, an optional progress line, and cancellation
// through the library's Escape poll.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kivo::cli {

// One file to work on.
struct Job {
    std::string source;      // the file as the user named it
    std::string target;      // the output path, empty for info (or when it cannot be named)
    int outType = 0;         // convert, decompress: the bitmap format code to write
    int compressedCode = -1; // compress: the compressed type code 0..4
    long after = -1;         // index of an earlier job that writes the same target, or -1
};

// What one job did.
struct JobOutcome {
    int code = 1;        // 1 for success, else the return code the failure gave
    bool started = true; // false when the job was never begun (the batch was cancelled first)
    std::string out;     // text for standard output
    std::string err;     // text for standard error
};

// The progress of the job running on a thread, shown in the progress line. The job sets the
// total; the Escape poll reads the done count from the row source while the library works.
class JobProgress {
public:
    // Reads the number of rows the running library job has produced.
    using RowSource = int64_t (*)();
    void SetRows(int64_t total) { rows_ = total; }
    void SetRowSource(RowSource source) { source_ = source; }
    int64_t rows() const { return rows_; }
    int64_t rowsDone() const { return rowsDone_; }
    // Called by the Escape poll on the job's own thread.
    void Poll() {
        if (RowSource s = source_)
            rowsDone_ = s();
    }
    void Reset() {
        rows_ = 0;
        rowsDone_ = 0;
        source_ = nullptr;
    }

private:
    std::atomic<int64_t> rows_{0};           // rows of the job's picture, 0 when unknown
    std::atomic<int64_t> rowsDone_{0};       // rows done when last polled
    std::atomic<RowSource> source_{nullptr}; // where the done count comes from, null for none
};

// The work of one job; runs on a worker thread.
using JobFn = std::function<JobOutcome(const Job &job, JobProgress &progress)>;

// When the progress line is drawn.
enum class ProgressMode {
    Off,    // never
    Auto,   // on a terminal, once the batch has run for a second
    Always, // always (a line per change, at most one a second, when standard error is no terminal)
};

// How a batch went.
struct BatchResult {
    size_t failed = 0;     // jobs that ran and failed
    size_t notStarted = 0; // jobs never begun because the batch was cancelled
};

// Runs every job with fn on `threads` threads and prints each job's texts to out and err in the
// order of the jobs. A job whose `after` names an earlier job starts only once that one ended.
// Under a memory cap (host::MemoryLimit) a job that failed while others ran beside it is run
// again alone, so that the results are those of one thread. After a cancel request no
// further job starts.
// Each job's thread may use `picture` threads for its picture (codec::SetCodecThreads). With
// `lend` > 0, once workers have run out of jobs the jobs still running share `lend` processors
// among them, in proportion to the rows each has left (the last files of a batch take up the
// processors the finished ones left); the output is the same either way.
struct PictureThreadsPlan {
    int picture = 1; // threads for each job's picture
    int lend = 0;    // processors the last running jobs share, 0: none lent
};
BatchResult RunJobs(const std::vector<Job> &jobs, int threads, const JobFn &fn,
                    ProgressMode progress, FILE *out, FILE *err, PictureThreadsPlan pictures = {});

// The processors this program may run on (its CPU affinity; the online count when that cannot
// be read), at least 1.
int AvailableProcessors();

// Threads one picture may use: `requested` when the user chose (--threads), else every
// available processor when the run has one file and 1 when it has several, where -j already
// spreads the files over the processors. The library uses at most its own limit of them.
int PictureThreads(int requested, size_t files, int processors);

// The cancel request of the whole program (Ctrl-C, Escape on the terminal).
void RequestCancel();
bool CancelRequested();
// Clears the request (for a new batch in the same process).
void ClearCancel();

// Sends the signal to every worker thread of the running batch, so that a system call they
// are blocked in (opening a FIFO, reading a pipe) returns with EINTR.
void InterruptRunningJobs(int signal);

// The Escape poll kvtool installs into the library: updates the running job's progress from its
// row source and reports a cancel request.
bool JobEscapePoll();

} // namespace kivo::cli
