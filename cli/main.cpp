// kvtool: the KIVOView image library on the command line.
#include <cstdio>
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
    BatchResult result = RunJobs(jobs, threads, fn, mode, stdout, stderr);
    StopEscapeWatch();
    if (result.notStarted > 0)
        fprintf(stderr, "kvtool: cancelled: %zu of %zu files not processed\n", result.notStarted,
                jobs.size());
    return result.failed || result.notStarted ? EXIT_SOME_FAILED : EXIT_ALL_DONE;
}
