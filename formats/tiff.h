#pragma once
// TIFF files. The reader understands both byte orders and single-image strip files that are
// uncompressed, PackBits or LZW coded (horizontal differencing undone), bilevel, 4- and 8-bit
// grey or palette, RGB and RGB with one extra sample. The writer produces little-endian files
// with one uncompressed strip of 1-bit, 8-bit palette or 24-bit RGB data; the streaming writer
// serves the decompression pipelines.
#include <cstdint>

#include "host/file.h"
#include "image/image_desc.h"

namespace kivo {

// Reads a TIFF file (reader contract of formats.h). Rows keep the file's order; rowOrigin comes
// from Orientation (2 when absent). Direct access is offered for uncompressed files only (-16
// for the others: callers then read normally). Returns 1, -8, -10, -9, -4, -7, -1, -13 (a file
// that cannot be shown truthfully: 16-bit samples, separate planes, tiles, other predictors or
// colour spaces), -15 (another compression), -16 or the code of ImageAllocate.
[[nodiscard]] int ReadTiffFile(const char *fileName, ImageDesc *desc, int loadFlags,
                               int storageMode, int x, int y);

// Writes a TIFF file of 1, 8 or 24 bits (else -13). Returns 1, -14, -4, -5, -1 or the code of
// the reduction.
[[nodiscard]] int WriteTiffFile(const char *fileName, const ImageDesc *desc, int bits);

// The 256 palette entries as red, green, blue triples (768 bytes), as GIF colour tables and
// TIFF colour maps list them.
void PaletteToRgb(const ImageDesc &desc, uint8_t *rgb);

// Writes the header and directory of an uncompressed little-endian TIFF file of one strip for a
// width x height image of `bits` 1, 8 or 24, with a colour map from `rgbPalette` (256 triples
// red, green, blue) for 8 bits when one is given (PhotometricInterpretation 3; 1, grey, for
// 8 bits without one). For 1 bit the palette's first two colours are kept: black and white as
// PhotometricInterpretation 1, white and black as 0, any others as a 2-entry colour map; without
// a palette 0 is black. Leaves the file at the pixel data, whose offset goes to *dataOffset.
// Returns 1, -4 or -5.
[[nodiscard]] int WriteTiffHeader(host::File *file, int32_t width, int32_t height, int bits,
                                  const uint8_t *rgbPalette, int64_t *dataOffset);

// Streaming writer of the decompression pipelines. TiffStreamOpen creates the file and writes
// the complete header (WriteTiffHeader) and returns the open file handle (>= 0), or -14, -4,
// -5, -13 (bits other than 8 and 24, or sizes beyond 65535). rowOrder says in which order the
// rows will arrive, in the manner of rowOrigin: 2 or 3 when the first row delivered is the top
// row of the picture, 0 or 1 when it is the bottom row; either way the file comes out upright.
[[nodiscard]] int TiffStreamOpen(const char *fileName, int32_t width, int32_t height, int bits,
                                 const uint8_t *rgbPalette, int rowOrder);
// Writes count rows of the stream's bits from rows, packed width bytes (3 x width for 24 bits)
// apart. 24-bit pixels
// arrive blue, green, red and are turned into red, green, blue in the caller's buffer first.
// Returns 1 or -5 (also for an unknown handle or rows beyond the height).
[[nodiscard]] int TiffStreamWrite(int handle, uint8_t *rows, int32_t count, int bits);
// Closes the file.
void TiffStreamClose(int handle);

} // namespace kivo
