#include "cli/commands.h"

#include <cinttypes>
#include <cstdio>

#include "cli/names.h"
#include "formats/convert.h"
#include "formats/file_info.h"
#include "image/image_desc.h"
#include "image/return_codes.h"

namespace kivo::cli {

namespace {

// Converts a compressed source with a new size, or to a depth the decompress entry points do not
// offer (PCX 1 and 4 bits, TIFF 1 bit): decompressed into an intermediate TGA file beside the
// output, which the conversion then reads, resizes and writes.
int DecompressThroughTga(const ToolOptions &o, const ImageFileInfo &info, const Job &job, int bits,
                         StagedOutput *out, JobProgress &progress) {
    StagedOutput middle;
    if (!middle.Open(job.target))
        return IMG_ERR_OUTPUTCREATE;
    int middleBits = info.bitsPerPixel <= 8 ? 8 : 24;
    int rc = DecompressToFormat(job.source, middle.path(), FILE_TGA, middleBits, progress);
    if (rc < 1)
        return rc;
    if (CancelRequested())
        return IMG_ERR_CANCELLED;
    return ConvertImageFile(middle.path().c_str(), FILE_TGA, out->path().c_str(), job.outType,
                            o.width, o.height, bits);
}

} // namespace

std::string FailureLine(const std::string &file, int code) {
    return "kvtool: " + file + ": " + ReturnCodeMeaning(code) + " (" + std::to_string(code) + ")\n";
}

JobOutcome OwnSourceFailure(const Job &job, int code) {
    JobOutcome o;
    o.code = code;
    o.err = "kvtool: " + job.source + ": the output " + job.target + " is the source file itself\n";
    return o;
}

JobOutcome Failure(const std::string &file, int code) {
    JobOutcome o;
    o.code = code;
    o.err = FailureLine(file, code);
    return o;
}

bool IsCompressedType(int fileType) {
    return fileType == FILE_KIVO || fileType == FILE_JFIF || fileType == FILE_JTIF;
}

int FinishOutput(int result, StagedOutput *out) {
    if (result >= 1 && CancelRequested())
        result = IMG_ERR_CANCELLED;
    if (result < 1) {
        out->Discard();
        return result;
    }
    if (!out->Commit())
        return IMG_ERR_CREATE;
    return IMG_OK;
}

JobOutcome RunInfo(const Job &job) {
    ImageFileInfo info;
    int rc = GetImageFileInfo(job.source.c_str(), &info);
    if (rc != IMG_OK)
        return Failure(job.source, rc);
    char line[64];
    snprintf(line, sizeof line, " %" PRId32 "x%" PRId32 " %d-bit %" PRId64 " bytes\n", info.width,
             info.height, info.bitsPerPixel, info.fileSize);
    JobOutcome o;
    o.out = job.source + ": " + FormatName(info.fileType) + line;
    return o;
}

JobOutcome RunConvert(const ToolOptions &o, const Job &job, JobProgress &progress) {
    ImageFileInfo info;
    int rc = GetImageFileInfo(job.source.c_str(), &info);
    if (rc != IMG_OK)
        return Failure(job.source, rc);
    const BitmapFormat *format = BitmapFormatByType(job.outType);
    if (!format || job.target.empty())
        return Failure(job.source, IMG_ERR_TYPE);
    if (SameFile(job.source, job.target))
        return OwnSourceFailure(job, IMG_ERR_CREATE);
    bool compressed = IsCompressedType(info.fileType);
    int bits = o.bits ? o.bits : DefaultDepth(info.bitsPerPixel, format->convertBits);
    if (!DepthAccepted(bits, format->convertBits))
        return Failure(job.source, IMG_ERR_TYPE);
    progress.SetRows(info.height);

    StagedOutput out;
    if (!out.Open(job.target))
        return Failure(job.source, compressed ? IMG_ERR_OUTPUTCREATE : IMG_ERR_CREATE);
    if (!compressed)
        rc = ConvertImageFile(job.source.c_str(), info.fileType, out.path().c_str(), job.outType,
                              o.width, o.height, bits);
    else if ((o.width && o.height) || !DepthAccepted(bits, format->decompressBits))
        rc = DecompressThroughTga(o, info, job, bits, &out, progress);
    else
        rc = DecompressToFormat(job.source, out.path(), job.outType, bits, progress);
    rc = FinishOutput(rc, &out);
    return rc == IMG_OK ? JobOutcome{} : Failure(job.source, rc);
}

} // namespace kivo::cli
