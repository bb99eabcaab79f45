#pragma once
// The work of one file for each subcommand: the library entry points that KV's Information,
// Convert, Compress and Decompress commands call, with the output written through a staged
// file so that a failure leaves nothing behind.
#include <string>

#include "cli/jobs.h"
#include "cli/options.h"
#include "cli/staged_output.h"

namespace kivo::cli {

// "FILE: FORMAT WIDTHxHEIGHT BITS-bit SIZE bytes" for a file the library recognises.
JobOutcome RunInfo(const Job &job);
// Converts a bitmap file (ConvertImageFile), or decompresses a compressed one, to job.outType.
JobOutcome RunConvert(const ToolOptions &options, const Job &job, JobProgress &progress);
// Compresses a bitmap file with the entry point of its format.
JobOutcome RunCompress(const ToolOptions &options, const Job &job, JobProgress &progress);
// Decompresses a KIVO, JFIF or JTIF file to job.outType.
JobOutcome RunDecompress(const ToolOptions &options, const Job &job, JobProgress &progress);

// The error line of a failed file: "kvtool: FILE: MEANING (CODE)", followed by the system's
// reason when there is one (": No such file or directory").
std::string FailureLine(const std::string &file, int code, const std::string &reason = "");
// The failure of a job whose output would overwrite its own source (which it is reading).
JobOutcome OwnSourceFailure(const Job &job, int code);
// The failed outcome of a job: a run being cancelled makes it -29; the line names the output
// when the failure is the output's (it cannot be created or written, or the system's failure
// was about it), else the source, and adds the reason of the last failed system call.
JobOutcome JobFailure(const Job &job, int code);

// Decompresses `source` to a bitmap file of fileType (FILE_BMP_OS2 for the OS/2 layout) at
// `bits` with the decompress entry point of the format; -13 for a depth it does not offer.
// Progress rows come from the library's row counter.
int DecompressToFormat(const std::string &source, const std::string &output, int fileType, int bits,
                       JobProgress &progress);

// Ends a job that wrote into `out`: a result of 1 or more is success and puts the file in
// place, unless a cancel request came meanwhile (-29); any other result gives the output up.
// Returns the final result (the output's own failure when putting it in place fails).
int FinishOutput(int result, StagedOutput *out);

// True when the format code is one of the compressed kinds (KIVO, JFIF, JTIF).
bool IsCompressedType(int fileType);

} // namespace kivo::cli
