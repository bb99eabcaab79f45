#pragma once
// Turning the command line into the batch of jobs: which files are sources, where each output
// goes and in which format or compressed type.
#include <string>
#include <vector>

#include "cli/jobs.h"
#include "cli/options.h"

namespace kivo::cli {

// Builds the jobs of the command line. The forms are SRC DST, SRC... -d DIR (the folder made
// when missing), and SRC... DIR when the last name is an existing folder. Without -t the output
// name's extension gives the format (a usage error when it names none); with a folder and no
// -t, convert keeps each source's own format (TGA for compressed sources), decompress writes
// TGA and compress KIVO. Outputs in a folder are named by the name-for-type rule. Usage errors,
// found before any work: an empty name, "-" other than one source and one output of SRC DST,
// two sources that would write one output, a QFactor the type does not take. Returns false
// with the reason for a usage error.
bool PlanJobs(const ToolOptions &options, std::vector<Job> *jobs, std::string *error);

} // namespace kivo::cli
