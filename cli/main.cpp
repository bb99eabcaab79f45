// kvtool: the KIVOView image library on the command line.
#include <cstdio>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/jobs.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "host/hooks.h"
#include "host/memory.h"

using namespace kivo::cli;

namespace {

// malloc's settings for jobs on several threads. Each thread takes its blocks from an arena of
// its own, which by default grows a page range at a time (one mprotect each) and hands freed
// space back to the system at once; every such call takes the process's address-space lock
// that the page faults of all the other threads need, and the given-back pages fault again in
// the next file. Arenas that grow in large steps and keep their space make a batch of jobs
// scale as separate processes do. The pages only count once they are touched.
constexpr int MALLOC_TOP_PAD = 64 << 20;        // extra space taken each time an arena grows
constexpr int MALLOC_TRIM_THRESHOLD = 1 << 30;  // free space kept before any is handed back
constexpr int MALLOC_MMAP_THRESHOLD = 32 << 20; // blocks from this size on are mapped apart

void TuneMalloc() {
    mallopt(M_TOP_PAD, MALLOC_TOP_PAD);
    mallopt(M_TRIM_THRESHOLD, MALLOC_TRIM_THRESHOLD);
    mallopt(M_MMAP_THRESHOLD, MALLOC_MMAP_THRESHOLD);
}

// Exit statuses.
constexpr int EXIT_ALL_DONE = 0;    // every file succeeded
constexpr int EXIT_SOME_FAILED = 1; // a file failed, or the run was cancelled
constexpr int EXIT_USAGE = 2;       // the command line was wrong

int UsageError(const std::string &error) {
    fprintf(stderr, "kvtool: %s\nTry 'kvtool --help'.\n", error.c_str());
    return EXIT_USAGE;
}

} // namespace

int main(int argc, char **argv) {
    TuneMalloc();
    std::vector<std::string> args(argv + 1, argv + argc);
    ToolOptions options;
    std::string error;
    if (!ParseCommandLine(args, &options, &error))
        return UsageError(error);
    if (options.help) {
        fputs(HelpText(options.command).c_str(), stdout);
        return EXIT_ALL_DONE;
    }
    if (options.version) {
        fputs(VersionText().c_str(), stdout);
        return EXIT_ALL_DONE;
    }

    // A cap in the environment that cannot be read is refused rather than taken for no cap.
    uint64_t environmentLimit = 0;
    if (!kivo::host::EnvironmentMemoryLimit(&environmentLimit, &error))
        return UsageError(error);

    // Signals are blocked before any thread starts, so that only the watcher receives them.
    StartInterruptWatch();
    if (options.memoryLimitGiven)
        kivo::host::SetMemoryLimit(options.memoryLimit);
    std::vector<Job> jobs;
    if (!PlanJobs(options, &jobs, &error))
        return UsageError(error);
    kivo::host::SetEscapePoll(JobEscapePoll);

    int threads = options.jobs;
    if (threads == 0)
        threads = jobs.size() > 1 ? int(std::max(1u, std::thread::hardware_concurrency())) : 1;
    // One file may spread its picture over the processors; several files keep one each.
    const int processors = AvailableProcessors();
    const int pictureThreads = PictureThreads(options.threads, jobs.size(), processors);
    ProgressMode mode = options.progress ? ProgressMode::Always
                        : options.quiet  ? ProgressMode::Off
                                         : ProgressMode::Auto;
    JobFn fn = [&options](const Job &job, JobProgress &progress) {
        switch (options.command) {
        case Command::Info:
            return RunInfo(job);
        case Command::Convert:
            return RunConvert(options, job, progress);
        case Command::Compress:
            return RunCompress(options, job, progress);
        default:
            return RunDecompress(options, job, progress);
        }
    };

    // Standard input read as a source is not the watcher's to read keys from.
    bool readsStdin = false;
    for (const Job &job : jobs)
        readsStdin = readsStdin || job.source == "-";
    if (options.command != Command::Info && !readsStdin)
        StartEscapeWatch();
    // Without --threads, the last files of a batch share the processors the others left.
    PictureThreadsPlan pictures{pictureThreads, 0};
    if (options.threads == 0 && jobs.size() > 1)
        pictures.lend = processors;
    BatchResult result = RunJobs(jobs, threads, fn, mode, stdout, stderr, pictures);
    StopEscapeWatch();
    if (result.notStarted > 0)
        fprintf(stderr, "kvtool: cancelled: %zu of %zu files not processed\n", result.notStarted,
                jobs.size());
    return result.failed || result.notStarted ? EXIT_SOME_FAILED : EXIT_ALL_DONE;
}
