#pragma once
// Conversion of an image file from one format to another, optionally resized and at another
// depth.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// Reads the source with the reader of its format code (1 PCX, 2 GIF, 3 TIFF, 4 TGA, 6 BMP; any
// other gives -13), resizes it when both new sizes are non-zero, and writes it with the writer
// of the destination code (1, 2, 3, 4, 6 BMP Windows layout, 14 BMP OS/2 layout; any other
// gives -13 and creates no file) at `bits`. Returns the writer's result, the reader's code when
// reading fails, or -13.
[[nodiscard]] int ConvertImageFile(const char *sourceName, int sourceType,
                                   const char *destinationName, int destinationType,
                                   int32_t newWidth, int32_t newHeight, int bits);

// The reader of a format code with the common reader signature, or null for codes without one.
using ImageReaderFn = int (*)(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode,
                              int x, int y);
ImageReaderFn ReaderForType(int fileType);

// Writes the image with the writer of a destination code (1 PCX, 2 GIF, 3 TIFF, 4 TGA, 6 BMP
// Windows layout, 14 BMP OS/2 layout) at `bits`; -13 for other codes, with no file created.
[[nodiscard]] int WriteByType(const char *name, const ImageDesc *image, int type, int bits);

} // namespace kivo
