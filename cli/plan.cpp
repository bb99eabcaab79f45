#include "cli/plan.h"

#include <filesystem>
#include <map>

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
// source, 0 when the source cannot be read (its job then reports why).
int OwnFormat(const std::string &source) {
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

std::string InFolder(const std::string &dir, const std::string &name) {
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

} // namespace

bool PlanJobs(const ToolOptions &o, std::vector<Job> *jobs, std::string *error) {
    jobs->clear();
    const char *cmd = CommandWord(o.command);
    if (o.command == Command::Info) {
        for (const std::string &f : o.files)
            jobs->push_back(Job{f, "", 0, -1, -1});
        return true;
    }

    // Sources and the target folder or the one target name.
    std::vector<std::string> sources = o.files;
    std::string dir = o.outDir, dst;
    if (!dir.empty()) {
        if (!host::IsDirectory(dir)) {
            *error = "-d " + dir + ": no such folder";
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

    std::map<std::string, long> lastWriter; // target -> the latest job writing it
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
        if (!job.target.empty()) {
            std::string key = Normal(job.target);
            auto it = lastWriter.find(key);
            if (it != lastWriter.end())
                job.after = it->second;
            lastWriter[key] = long(jobs->size());
        }
        jobs->push_back(job);
    }
    return true;
}

} // namespace kivo::cli
