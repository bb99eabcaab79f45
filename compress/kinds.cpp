// KIVO header fields and ProbeFileKind.
#include "compress/kinds.h"

#include <cstring>

#include "compress/job.h"
#include "formats/file_info.h"
#include "formats/formats.h"
#include "host/file.h"

namespace kivo {

namespace {

// TIFF directory entries ProbeFileKind looks at, and their size.
constexpr int kProbeTiffEntries = 23;
constexpr int kTiffEntryBytes = 12;
// Bytes skipped before the directory: the 8-byte header and the 2-byte entry count.
constexpr int kProbeTiffSkip = 10;
// TIFF tag Compression and its value for JPEG data.
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kCompressionJpeg = 6;
// PCX encoding byte of run-length coded files, the only ones the compression front end takes.
constexpr uint8_t kPcxRunLength = 1;

// The kind of an "II*" file: JTIF when the first Compression entry among the first 23 says
// JPEG, else TIFF.
int ProbeLittleEndianTiff(const char *fileName) {
    host::File f;
    if (!f.Open(fileName, host::FILE_READ))
        return KIND_TIFF;
    uint8_t entries[kProbeTiffEntries * kTiffEntryBytes];
    if (f.Seek(kProbeTiffSkip) != kProbeTiffSkip)
        return KIND_TIFF;
    const int64_t got = f.Read(entries, sizeof entries);
    for (int64_t at = 0; at + kTiffEntryBytes <= got; at += kTiffEntryBytes) {
        if (GetLe16(entries + at) == kTagCompression)
            return GetLe16(entries + at + 8) == kCompressionJpeg ? KIND_JTIF : KIND_TIFF;
    }
    return KIND_TIFF;
}

// True when the JPEG start (0xFF 0xD8 0xFF) begins at some offset whose three bytes were read.
bool HasJpegStart(const uint8_t *bytes, int64_t count) {
    for (int64_t i = 0; i + 2 < count && i <= PROBE_BYTES - 3; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8 && bytes[i + 2] == 0xFF)
            return true;
    return false;
}

// True when the bytes start with the signature of a PCX, GIF, TIFF or BMP file or hold a JPEG
// start: such a file is never taken for a TGA file by its TGA fields alone.
bool HasOtherSignature(const uint8_t *b, int64_t got) {
    return (got >= 3 && b[0] == 10 && b[1] <= PCX_LAST_VERSION && b[2] == kPcxRunLength) ||
           (got >= 3 && std::memcmp(b, "GIF", 3) == 0) ||
           (got >= 3 && std::memcmp(b, "II*", 3) == 0) ||
           (got >= 4 && std::memcmp(b, "MM\0*", 4) == 0) ||
           (got >= 2 && b[0] == 'B' && b[1] == 'M') || HasJpegStart(b, got);
}

} // namespace

TgaHeaderFields ParseTgaHeader(const uint8_t *b) {
    TgaHeaderFields h;
    h.idLength = b[0];
    h.colorMapType = b[1];
    h.imageType = b[2];
    h.mapFirst = GetLe16(b + 3);
    h.mapLength = GetLe16(b + 5);
    h.mapEntrySize = b[7];
    h.xOrigin = GetLe16(b + 8);
    h.yOrigin = GetLe16(b + 10);
    h.width = GetLe16(b + 12);
    h.height = GetLe16(b + 14);
    h.pixelDepth = b[16];
    h.descriptor = b[17];
    return h;
}

void PackTgaHeader(const TgaHeaderFields &h, uint8_t *b) {
    b[0] = h.idLength;
    b[1] = h.colorMapType;
    b[2] = h.imageType;
    PutLe16(b + 3, h.mapFirst);
    PutLe16(b + 5, h.mapLength);
    b[7] = h.mapEntrySize;
    PutLe16(b + 8, h.xOrigin);
    PutLe16(b + 10, h.yOrigin);
    PutLe16(b + 12, h.width);
    PutLe16(b + 14, h.height);
    b[16] = h.pixelDepth;
    b[17] = h.descriptor;
}

int ProbeFileKind(const char *fileName) {
    if (!fileName)
        return IMG_ERR_UNKNOWNKIND;
    uint8_t b[PROBE_BYTES] = {};
    int64_t got = 0;
    {
        host::File f;
        if (!f.Open(fileName, host::FILE_READ))
            return IMG_ERR_UNKNOWNKIND;
        got = f.Read(b, sizeof b);
        if (got < 0)
            got = 0;
    }
    CodecJob &job = Job();
    // Read as if the file were a TGA file (the bytes beyond the end read as 0).
    job.probedWidth = GetLe16(b + 12);
    job.probedHeight = GetLe16(b + 14);
    const int tgaBits = b[16];
    const bool tgaLike =
        job.probedWidth != 0 && job.probedHeight != 0 && tgaBits >= 8 && tgaBits <= 32;

    if (got >= 4 && std::memcmp(b, "KIVO", 4) == 0) {
        job.probedFlags = b[6];
        job.probedMapType = b[5];
        return KIND_KIVO;
    }
    // The other kinds are decided by the file information's tests, in their order, so that a
    // file is of the kind `GetImageFileInfo` reports (a TGA whose pixels hold a JPEG start
    // stays a TGA, a JPEG start counts only when a frame header follows).
    ImageFileInfo info;
    if (GetImageFileInfo(fileName, &info) != IMG_OK) {
        // Headers too short for the file information: a file that bears none of the other
        // kinds' signatures is taken for a TGA file when its TGA fields are plausible.
        if (HasOtherSignature(b, got) || !tgaLike)
            return IMG_ERR_UNKNOWNKIND;
        job.sourceBits = tgaBits;
        return KIND_TGA;
    }
    int kind;
    switch (info.fileType) {
    case FILE_TGA:
        if (!tgaLike)
            return IMG_ERR_UNKNOWNKIND;
        job.sourceBits = tgaBits;
        return KIND_TGA;
    case FILE_JFIF:
        // The probe's own window: the three bytes of the start within the 1000 it read.
        return HasJpegStart(b, got) ? KIND_JFIF : IMG_ERR_UNKNOWNKIND;
    case FILE_BMP:
        kind = KIND_BMP;
        break;
    case FILE_GIF:
        kind = KIND_GIF;
        break;
    case FILE_PCX:
        if (b[2] != kPcxRunLength)
            return IMG_ERR_UNKNOWNKIND;
        kind = KIND_PCX;
        break;
    case FILE_TIFF:
    case FILE_JTIF:
        // JTIF files are told by the first Compression entry of a little-endian directory.
        if (std::memcmp(b, "II*", 3) != 0)
            kind = KIND_TIFF;
        else if ((kind = ProbeLittleEndianTiff(fileName)) == KIND_JTIF)
            return kind;
        break;
    default:
        return IMG_ERR_UNKNOWNKIND;
    }
    job.sourceBits = info.bitsPerPixel;
    return kind;
}

} // namespace kivo
