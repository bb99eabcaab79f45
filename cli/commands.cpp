/*
 * Carries out the info and convert jobs and holds the error lines and output handling that the
 * compress and decompress jobs share. A conversion probes the source, settles the depth, then
 * writes into a StagedOutput, which FinishOutput commits or discards. Failures mostly pass through
 * JobFailure, which takes the system's reason from the last recorded file error; each job
 * therefore clears that record before it opens its source, or an earlier job's error could be
 * reported.
 */
#include "cli/commands.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cli/names.h"
#include "formats/convert.h"
#include "formats/file_info.h"
#include "host/file.h"
#include "image/image_desc.h"
#include "image/return_codes.h"

namespace kivo::cli {

namespace {

// True for the codes that say the output could not be made or written.
bool IsOutputFailure(int code) {
    return code == IMG_ERR_CREATE || code == IMG_ERR_OUTPUTCREATE || code == IMG_ERR_WRITE;
}

// Converts a compressed source with a new size, or to a depth the decompress entry points do not
// offer (PCX 1 and 4 bits, TIFF 1 bit): decompressed into an intermediate TGA scratch file,
// which the conversion then reads, resizes and writes.
int DecompressThroughTga(const ToolOptions &o, const ImageFileInfo &info, const std::string &source,
                         int outType, int bits, StagedOutput *out, JobProgress &progress) {
    StagedOutput middle;
    if (!middle.OpenScratch())
        return IMG_ERR_MEMORY;
    // Sources of up to 8 bits pass through the TGA at 8 bits, deeper ones at 24; the requested
    // depth is left to the conversion that follows.
    int middleBits = info.bitsPerPixel <= 8 ? 8 : 24;
    int rc = DecompressToFormat(source, middle.path(), FILE_TGA, middleBits, progress);
    if (rc < 1)
        return rc;
    // Stops between the two steps, so a cancelled job does not begin the conversion.
    if (CancelRequested())
        return IMG_ERR_CANCELLED;
    return ConvertImageFile(middle.path().c_str(), FILE_TGA, out->path().c_str(), outType, o.width,
                            o.height, bits);
}

} // namespace

std::string FailureLine(const std::string &file, int code, const std::string &reason) {
    return "kvtool: " + file + ": " + ReturnCodeMeaning(code) + " (" + std::to_string(code) + ")" +
           (reason.empty() ? "" : ": " + reason) + "\n";
}

JobOutcome OwnSourceFailure(const Job &job, int code) {
    JobOutcome o;
    o.code = code;
    o.err = "kvtool: " + job.source + ": the output " + job.target + " is the source file itself\n";
    return o;
}

JobOutcome JobFailure(const Job &job, int code) {
    JobOutcome o;
    if (CancelRequested())
        code = IMG_ERR_CANCELLED; // an interrupted system call is the cancel itself
    o.code = code;
    host::FileError e = host::LastFileError();
    // The code alone can point at the output, and so can the path of the last failed call: even
    // with a code that is no output failure, a recorded path equal to the target, directly or
    // through its links, makes the line name the target.
    bool aboutOutput =
        !job.target.empty() &&
        (IsOutputFailure(code) ||
         (!e.path.empty() && (e.path == job.target || e.path == ResolveLinks(job.target))));
    std::string file = aboutOutput ? job.target : job.source;
    std::string reason;
    if (e.error != 0 && code != IMG_ERR_CANCELLED) {
        // The path is said when it is neither the file named nor one of our handed names.
        if (!e.path.empty() && e.path != file && e.path.rfind("/proc/self/fd/", 0) != 0 &&
            e.path != ResolveLinks(file))
            reason = e.path + ": ";
        reason += std::strerror(e.error);
    }
    o.err = FailureLine(file, code, reason);
    return o;
}

bool IsCompressedType(int fileType) {
    return fileType == FILE_KIVO || fileType == FILE_JFIF || fileType == FILE_JTIF;
}

int FinishOutput(int result, StagedOutput *out) {
    // A cancel overrides a success alone; a failed result keeps its own code here. The check comes
    // before Commit, so a cancel seen now discards the output instead of putting it in place.
    if (result >= 1 && CancelRequested())
        result = IMG_ERR_CANCELLED;
    if (result < 1) {
        out->Discard();
        return result;
    }
    return out->Commit();
}

JobOutcome RunInfo(const Job &job) {
    host::ClearFileError();
    SourceInput input;
    if (!input.Open(job.source))
        return JobFailure(job, IMG_ERR_OPEN);
    ImageFileInfo info;
    int rc = GetImageFileInfo(input.path().c_str(), &info);
    if (rc != IMG_OK)
        return JobFailure(job, rc);
    char line[64];
    snprintf(line, sizeof line, " %" PRId32 "x%" PRId32 " %d-bit %" PRId64 " bytes\n", info.width,
             info.height, info.bitsPerPixel, info.fileSize);
    JobOutcome o;
    // The names are joined outside the fixed buffer, so a long path is not cut.
    o.out = job.source + ": " + FormatName(info.fileType) + line;
    return o;
}

JobOutcome RunConvert(const ToolOptions &o, const Job &job, JobProgress &progress) {
    host::ClearFileError();
    SourceInput input;
    if (!input.Open(job.source))
        return JobFailure(job, IMG_ERR_OPEN);
    const std::string &source = input.path();
    ImageFileInfo info;
    int rc = GetImageFileInfo(source.c_str(), &info);
    if (rc != IMG_OK)
        return JobFailure(job, rc);
    const BitmapFormat *format = BitmapFormatByType(job.outType);
    if (!format || job.target.empty())
        return JobFailure(job, IMG_ERR_TYPE);
    if (SameFile(job.source, job.target))
        return OwnSourceFailure(job, IMG_ERR_CREATE);
    bool compressed = IsCompressedType(info.fileType);
    int bits = o.bits ? o.bits : DefaultDepth(info.bitsPerPixel, format->convertBits);
    // Checked before the output is opened, so a depth missing from the format's list fails without
    // touching the target.
    if (!DepthAccepted(bits, format->convertBits))
        return JobFailure(job, IMG_ERR_TYPE);
    progress.SetRows(info.height);

    StagedOutput out;
    if (!out.Open(job.target))
        return JobFailure(job, compressed ? IMG_ERR_OUTPUTCREATE : IMG_ERR_CREATE);
    // A bitmap goes straight to ConvertImageFile, which also takes the new size. A compressed
    // source makes the detour through TGA when width and height are both set or the depth is not
    // among decompressBits; otherwise one decompression is enough.
    if (!compressed)
        rc = ConvertImageFile(source.c_str(), info.fileType, out.path().c_str(), job.outType,
                              o.width, o.height, bits);
    else if ((o.width && o.height) || !DepthAccepted(bits, format->decompressBits))
        rc = DecompressThroughTga(o, info, source, job.outType, bits, &out, progress);
    else
        rc = DecompressToFormat(source, out.path(), job.outType, bits, progress);
    rc = FinishOutput(rc, &out);
    return rc == IMG_OK ? JobOutcome{} : JobFailure(job, rc);
}

} // namespace kivo::cli
