#include "cli/plan.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "cli/names.h"
#include "formats/file_info.h"
#include "host/file.h"
#include "image/image_desc.h"

namespace kivo::cli {

namespace {

// The -t words of the bitmap formats and of the compressed types, for messages.
const char BITMAP_WORDS[] = "pcx, gif, tif, tga, bmp";
const char COMPRESSED_WORDS[] = "kivo, jfif, jtif, k_jfif, k_jtif";

// The format convert writes in a folder without -t: the source's own, TGA for a compressed
// source, 0 when the source cannot be read (its job then reports why). Only regular files are
// looked at here: opening a FIFO would wait for its writer before any job runs.
int OwnFormat(const std::string &source) {
    struct stat st;
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    ImageFileInfo info;
    if (GetImageFileInfo(source.c_str(), &info) != IMG_OK)
        return 0;
    return BitmapFormatByType(info.fileType) ? info.fileType : FILE_TGA;
}

// A path in a form where two names of one file compare equal.
std::string Normal(const std::string &path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : p).lexically_normal().string();
}

// The names of the command line: none empty (an unset variable of a script), standard input
// and output ("-") once each at most, and only where one file goes with them.
bool CheckNames(const ToolOptions &o, std::string *error) {
    size_t stdins = 0;
    for (const std::string &f : o.files) {
        if (f.empty()) {
            *error = "an empty file name";
            return false;
        }
        stdins += f == "-";
    }
    if (o.outDir == "-") {
        *error = "-d -: standard output holds one file, not a folder";
        return false;
    }
    if (o.command == Command::Info) {
        if (stdins > 1) {
            *error = "standard input (-) can be read once only";
            return false;
        }
        return true;
    }
    // SRC DST: the first may be standard input, the second standard output; in a batch "-"
    // would stand for several files.
    bool pair = o.outDir.empty() && o.files.size() == 2;
    if (!pair && stdins > 0) {
        *error = "- (standard input or output) stands for one file: use SRC DST";
        return false;
    }
    return true;
}

// The QFactor against the type: presets are for KIVO only; the other types take 1..255, and 0
// only for sources of 8 bits or fewer (whose QFactor the compressor raises by 8).
bool CheckQFactor(const ToolOptions &o, const CompressedType *type,
                  const std::vector<std::string> &sources, std::string *error) {
    if (!o.qfactorGiven)
        return true;
    bool kivo = type->code == 0;
    std::string valid = kivo ? "0..255 or a preset (PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, MC)"
                             : "1..255 (0 for sources of 8 bits or fewer)";
    std::string head = "-q " + std::to_string(o.qfactor) + ": ";
    if (o.qfactor < -9 || o.qfactor > 255 || (!kivo && o.qfactor < 0)) {
        if (o.qfactor < 0 && o.qfactor >= -9)
            head = "-q: the presets are for KIVO files only; ";
        *error = head + std::string(type->word) + " takes " + valid;
        return false;
    }
    if (kivo || o.qfactor != 0)
        return true;
    for (const std::string &src : sources) {
        struct stat st;
        ImageFileInfo info;
        if (::stat(src.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            GetImageFileInfo(src.c_str(), &info) == IMG_OK && info.bitsPerPixel > 8) {
            *error = head + src + " has " + std::to_string(info.bitsPerPixel) +
                     " bits per pixel; " + type->word + " takes " + valid;
            return false;
        }
    }
    return true;
}

std::string InFolder(const std::string &dir, const std::string &name) {
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

} // namespace

bool PlanJobs(const ToolOptions &o, std::vector<Job> *jobs, std::string *error) {
    jobs->clear();
    const char *cmd = CommandWord(o.command);
    if (!CheckNames(o, error))
        return false;
    if (o.command == Command::Info) {
        for (const std::string &f : o.files)
            jobs->push_back(Job{f, "", 0, -1, -1});
        return true;
    }

    // Sources and the target folder or the one target name.
    std::vector<std::string> sources = o.files;
    std::string dir = o.outDir, dst;
    if (!dir.empty()) {
        if (host::FileExists(dir) && !host::IsDirectory(dir)) {
            *error = "-d " + dir + ": not a folder";
            return false;
        }
    } else if (sources.size() >= 2 && host::IsDirectory(sources.back())) {
        dir = sources.back();
        sources.pop_back();
    } else if (sources.size() == 2) {
        dst = sources.back();
        sources.pop_back();
    } else {
        *error = std::string(cmd) + " needs SRC DST, or SRC... -d DIR";
        return false;
    }

    // The output format or compressed type, when one holds for the whole batch.
    const BitmapFormat *format = nullptr;
    const CompressedType *compressed = nullptr;
    if (o.command == Command::Compress) {
        if (!o.format.empty()) {
            compressed = CompressedTypeByWord(o.format);
            if (!compressed) {
                *error = "unknown compressed type '" + o.format + "' (" + COMPRESSED_WORDS + ")";
                return false;
            }
        } else if (!dst.empty()) {
            compressed = CompressedTypeByName(dst);
            if (!compressed) {
                *error = "cannot tell the compressed type from the name '" + dst + "': use -t (" +
                         COMPRESSED_WORDS + ")";
                return false;
            }
        } else {
            compressed = CompressedTypeByWord("kivo");
        }
        if (!CheckQFactor(o, compressed, sources, error))
            return false;
    } else {
        if (!o.format.empty()) {
            format = BitmapFormatByWord(o.format);
            if (!format) {
                *error = "unknown format '" + o.format + "' (" + BITMAP_WORDS + ")";
                return false;
            }
        } else if (!dst.empty()) {
            format = BitmapFormatByName(dst);
            if (!format) {
                *error = "cannot tell the output format from the name '" + dst + "': use -t (" +
                         BITMAP_WORDS + ")";
                return false;
            }
        } else if (o.command == Command::Decompress) {
            format = BitmapFormatByType(FILE_TGA);
        }
        if (o.os2 && !(format && format->fileType == FILE_BMP)) {
            *error = "--os2 applies to BMP output only (use -t bmp or a .bmp name)";
            return false;
        }
        if (format && o.bits) {
            const std::vector<int> &accepted =
                o.command == Command::Convert ? format->convertBits : format->decompressBits;
            if (!DepthAccepted(o.bits, accepted)) {
                *error = std::string("-b ") + std::to_string(o.bits) + ": " + cmd + " writes " +
                         FormatName(format->fileType) + " files of " + DepthList(accepted) +
                         " bits";
                return false;
            }
        }
    }

    // Two sources that would write one output are refused before any work (one would
    // silently replace the other).
    std::map<std::string, size_t> writer; // target -> the source that writes it
    for (const std::string &src : sources) {
        Job job;
        job.source = src;
        if (compressed) {
            job.compressedCode = compressed->code;
        } else {
            job.outType = format ? format->fileType : OwnFormat(src);
            if (job.outType == FILE_BMP && o.os2)
                job.outType = FILE_BMP_OS2;
        }
        if (!dst.empty()) {
            job.target = dst;
        } else {
            int nameType = compressed ? compressed->fileType : job.outType;
            if (nameType != 0)
                job.target = InFolder(dir, NameForType(host::PathFileName(src), nameType));
        }
        if (!job.target.empty() && job.target != "-") {
            auto [it, fresh] = writer.emplace(Normal(job.target), jobs->size());
            if (!fresh) {
                *error =
                    (*jobs)[it->second].source + " and " + src + " would both write " + job.target;
                return false;
            }
        }
        jobs->push_back(job);
    }

    // A missing target folder is made (with its parents), once everything else is known good.
    if (!dir.empty() && !host::IsDirectory(dir)) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec && !host::IsDirectory(dir)) {
            *error = "-d " + dir + ": the folder cannot be made: " + ec.message();
            return false;
        }
    }
    return true;
}

} // namespace kivo::cli
