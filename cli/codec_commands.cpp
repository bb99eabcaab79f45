// Compress and decompress jobs: the per-format entry points of the compression front end.
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "cli/commands.h"
#include "cli/names.h"
#include "compress/compress_pipelines.h"
#include "compress/decompress_pipelines.h"
#include "compress/job.h"
#include "compress/qfactor.h"
#include "formats/file_info.h"
#include "host/file.h"
#include "image/image_desc.h"

namespace kivo::cli {

namespace {

// The QFactor of a compression without -q: the profile's default preset PQ2 for KIVO files;
// presets exist for KIVO only, so the other types get 50, the codec's base tables unscaled.
constexpr int DEFAULT_KIVO_QFACTOR = -2;
constexpr int DEFAULT_JPEG_QFACTOR = 50;

// Names of the compressed types in reports, by type code.
const char *const TYPE_NAMES[] = {"KIVO", "JFIF", "JTIF", "K_JFIF", "K_JTIF"};

// The compress entry point of each source format.
using CompressFn = int (*)(const char *source, const char *output, int type, int qFactor,
                           int paletteChoice);
CompressFn CompressorFor(int fileType) {
    switch (fileType) {
    case FILE_PCX:
        return CompressPcx;
    case FILE_GIF:
        return CompressGif;
    case FILE_TIFF:
        return CompressTif;
    case FILE_TGA:
        return CompressTga;
    case FILE_BMP:
        return CompressBmp;
    default:
        return nullptr;
    }
}

// The decompress entry point of each output format.
using DecompressFn = int (*)(const char *compressed, const char *output, int code);
DecompressFn DecompressorFor(int fileType) {
    switch (fileType) {
    case FILE_TGA:
        return DecompressToTga;
    case FILE_PCX:
        return DecompressToPcx;
    case FILE_GIF:
        return DecompressToGif;
    case FILE_TIFF:
        return DecompressToTif;
    case FILE_BMP:
    case FILE_BMP_OS2:
        return DecompressToBmp;
    default:
        return nullptr;
    }
}

// The library's row counter of the job running on this thread.
int64_t CodecRowsDone() {
    return kivo::Job().rowsDone;
}

// The QFactor as the dialogs show it: a preset's code or the number.
std::string QFactorText(int qFactor) {
    if (qFactor >= QFACTOR_MIN && qFactor < 0)
        return kQPresets[-qFactor - 1].profile;
    return std::to_string(qFactor);
}

// The compression report line: sizes, ratio (in tenths, rounded as the report dialog rounds
// it) and the time taken.
std::string ReportLine(const Job &job, int qFactor, int64_t sourceSize, int64_t outputSize,
                       double seconds) {
    int64_t tenths = outputSize > 0 ? (sourceSize * 100 / outputSize + 5) / 10 : 0;
    char text[160];
    snprintf(text, sizeof text,
             ": %s QFactor %s, %" PRId64 " -> %" PRId64 " bytes, ratio %" PRId64 ".%" PRId64
             " : 1, %.2f seconds\n",
             TYPE_NAMES[job.compressedCode], QFactorText(qFactor).c_str(), sourceSize, outputSize,
             tenths / 10, tenths % 10, seconds);
    return job.source + " -> " + job.target + text;
}

} // namespace

int DecompressToFormat(const std::string &source, const std::string &output, int fileType, int bits,
                       JobProgress &progress) {
    int code = DecompressCode(fileType, bits, false);
    if (code < 0)
        return IMG_ERR_TYPE;
    progress.SetRowSource(CodecRowsDone);
    DecompressFn fn = DecompressorFor(fileType);
    return fn ? fn(source.c_str(), output.c_str(), code) : IMG_ERR_TYPE;
}

JobOutcome RunCompress(const ToolOptions &o, const Job &job, JobProgress &progress) {
    host::ClearFileError();
    SourceInput input;
    if (!input.Open(job.source))
        return JobFailure(job, IMG_ERR_SOURCEOPEN);
    const std::string &source = input.path();
    ImageFileInfo info;
    int rc = GetImageFileInfo(source.c_str(), &info);
    if (rc != IMG_OK)
        return JobFailure(job, rc);
    // A file that is compressed already is of no kind the entry points take (as KV reports it).
    if (IsCompressedType(info.fileType))
        return JobFailure(job, IMG_ERR_FORMAT);
    // Sources of fewer than 8 bits per pixel are refused before any entry point, as KV does.
    if (LoadedBitsPerPixel(info) < 8)
        return JobFailure(job, IMG_ERR_DIRECT);
    if (SameFile(job.source, job.target))
        return OwnSourceFailure(job, IMG_ERR_OUTPUTCREATE);
    int qFactor = o.qfactorGiven                    ? o.qfactor
                  : job.compressedCode == COMP_KIVO ? DEFAULT_KIVO_QFACTOR
                                                    : DEFAULT_JPEG_QFACTOR;
    int palette = o.palette ? 1 : 0;
    progress.SetRows(info.height);
    progress.SetRowSource(CodecRowsDone);

    StagedOutput out;
    if (!out.Open(job.target))
        return JobFailure(job, IMG_ERR_OUTPUTCREATE);
    auto start = std::chrono::steady_clock::now();
    CompressFn compress = CompressorFor(info.fileType);
    rc = compress
             ? compress(source.c_str(), out.path().c_str(), job.compressedCode, qFactor, palette)
             : IMG_ERR_FORMAT;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t outputSize = out.Length();
    rc = FinishOutput(rc, &out);
    if (rc != IMG_OK)
        return JobFailure(job, rc);
    JobOutcome done;
    // The report goes to standard error when standard output carries the file itself.
    if (!o.quiet)
        (job.target == "-" ? done.err : done.out) =
            ReportLine(job, qFactor, info.fileSize, outputSize, seconds);
    return done;
}

JobOutcome RunDecompress(const ToolOptions &o, const Job &job, JobProgress &progress) {
    host::ClearFileError();
    SourceInput input;
    if (!input.Open(job.source))
        return JobFailure(job, IMG_ERR_OPEN);
    const std::string &source = input.path();
    ImageFileInfo info;
    int rc = GetImageFileInfo(source.c_str(), &info);
    // A file that cannot be opened or read is reported as such; one the file information does
    // not recognise is left to the decompressor, which knows more streams.
    if (rc == IMG_ERR_OPEN || rc == IMG_ERR_READ)
        return JobFailure(job, rc);
    int sourceBits = rc == IMG_OK ? info.bitsPerPixel : 24;
    const BitmapFormat *format = BitmapFormatByType(job.outType);
    if (!format)
        return JobFailure(job, IMG_ERR_TYPE);
    int bits = o.bits ? o.bits : DefaultDepth(sourceBits, format->decompressBits);
    if (SameFile(job.source, job.target))
        return OwnSourceFailure(job, IMG_ERR_OUTPUTCREATE);
    if (rc == IMG_OK)
        progress.SetRows(info.height);

    host::ClearFileError(); // what the file information's probes met is no reason of a failure
    StagedOutput out;
    if (!out.Open(job.target))
        return JobFailure(job, IMG_ERR_OUTPUTCREATE);
    rc = DecompressToFormat(source, out.path(), job.outType, bits, progress);
    rc = FinishOutput(rc, &out);
    return rc == IMG_OK ? JobOutcome{} : JobFailure(job, rc);
}

} // namespace kivo::cli
