// Conversion between the bitmap formats.
#include "formats/convert.h"

#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "process/resample.h"

namespace kivo {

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
    ImageDesc image;
    int rc = reader(sourceName, &image, IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0);
    if (rc != IMG_OK)
        return rc;
    if (newWidth != 0 && newHeight != 0)
        rc = ImageResize(&image, newWidth, newHeight);
    if (rc == IMG_OK)
        rc = WriteByType(destinationName, &image, destinationType, bits);
    ImageFree(&image);
    return rc;
}

} // namespace kivo
