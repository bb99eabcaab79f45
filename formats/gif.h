#pragma once
// GIF files: the reader takes the first image of a GIF87a or GIF89a file (extension blocks
// before it are skipped), plain or interlaced, and stores its rows bottom row first
// (rowOrigin 0). The writer writes a GIF87a file with a 256-entry global colour table, one
// non-interlaced image and LZW codes of minimum size 8.
#include "image/image_desc.h"

namespace kivo {

// Reads a GIF file (reader contract of formats.h; direct access is not offered, so the storage
// mode only goes to ImageAllocate). Tables of 1, 2, 4 or 8 bits give images of that depth, 3
// bits a 4-bit image and 5 to 7 bits an 8-bit image. Returns 1, -8, -10, -9, -7, -1 or the code
// of ImageAllocate; data that ends early still gives 1 (the rows not reached stay black).
[[nodiscard]] int ReadGifFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode,
                              int x, int y);

// Writes a GIF file; bits must be 8 (else -13). Images of more than 8 bits go through the
// reduced display copy; rows of fewer bits are widened to 8. Returns 1, -14, -5, -1 or the
// code of the reduction.
[[nodiscard]] int WriteGifFile(const char *fileName, const ImageDesc *desc, int bits);

// The image depth for a colour table of 2^tableBits entries: the model has 1, 2, 4 and 8 bits,
// so a table of 3 bits is held in 4 and one of 5 to 7 in 8.
int ImageBitsForTable(int tableBits);

} // namespace kivo
