// Conversion between the bitmap formats.
#include "formats/convert.h"

#include <sys/stat.h>

#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "process/resample.h"

namespace kivo {

namespace {

// Window through which a conversion reads a source it does not load: rows in 1 MiB reads.
constexpr uint32_t kStreamWindowBytes = uint32_t(1) << 20;

// True when both names refer to one existing file.
bool SameFile(const char *a, const char *b) {
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Opens the source for reading its rows from the file while the writer goes over them, rather
// than loading the picture: nothing as large as the picture is taken (no memory to clear, no
// swap file under a memory cap). Only TGA and TIFF sources, whose direct images describe
// their rows as the loaded image does (a direct BMP image keeps the file's bottom-up rows for
// the compressor), without resizing, and never onto the source itself. Returns the reader's
// result (-16 when the source is to be loaded).
int OpenStreamed(ImageReaderFn reader, const char *sourceName, int sourceType,
                 const char *destinationName, bool resize, ImageDesc *image) {
    if (resize || (sourceType != FILE_TGA && sourceType != FILE_TIFF) ||
        SameFile(sourceName, destinationName))
        return IMG_ERR_DIRECT;
    int rc = reader(sourceName, image, IMG_LOAD, IMG_MODE_DIRECT, 0, 0);
    if (rc != IMG_OK) {
        ImageFree(image);
        *image = ImageDesc{};
        return rc;
    }
    ImageWidenDirectCache(image, kStreamWindowBytes);
    return IMG_OK;
}

} // namespace

ImageReaderFn ReaderForType(int fileType) {
    switch (fileType) {
    case FILE_PCX:
        return ReadPcxFile;
    case FILE_GIF:
        return ReadGifFile;
    case FILE_TIFF:
        return ReadTiffFile;
    case FILE_TGA:
        return ReadTgaFile;
    case FILE_BMP:
        return ReadBmpFile;
    default:
        return nullptr;
    }
}

int WriteByType(const char *name, const ImageDesc *image, int type, int bits) {
    switch (type) {
    case FILE_PCX:
        return WritePcxFile(name, image, bits);
    case FILE_GIF:
        return WriteGifFile(name, image, bits);
    case FILE_TIFF:
        return WriteTiffFile(name, image, bits);
    case FILE_TGA:
        return WriteTgaFile(name, image, bits);
    case FILE_BMP:
        return WriteBmpFile(name, image, bits, BMP_LAYOUT_WINDOWS);
    case FILE_BMP_OS2:
        return WriteBmpFile(name, image, bits, BMP_LAYOUT_OS2);
    default:
        return IMG_ERR_TYPE;
    }
}

int ConvertImageFile(const char *sourceName, int sourceType, const char *destinationName,
                     int destinationType, int32_t newWidth, int32_t newHeight, int bits) {
    ImageReaderFn reader = ReaderForType(sourceType);
    if (!reader)
        return IMG_ERR_TYPE;
    const bool resize = newWidth != 0 && newHeight != 0;
    ImageDesc image;
    // A source that cannot be streamed is loaded; so is one whose direct opening failed, so
    // that the failure and its code are the load's own.
    int rc = OpenStreamed(reader, sourceName, sourceType, destinationName, resize, &image);
    if (rc != IMG_OK)
        rc = reader(sourceName, &image, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
    if (rc != IMG_OK)
        return rc;
    if (resize)
        rc = ImageResize(&image, newWidth, newHeight);
    if (rc == IMG_OK)
        rc = WriteByType(destinationName, &image, destinationType, bits);
    ImageFree(&image);
    return rc;
}

} // namespace kivo
