#pragma once
// The shared source image of the compression front end and the five source adaptors that load
// an image file into it.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// The one image a compression job reads its rows from (one per thread: one job per thread).
struct SharedSourceImage {
    ImageDesc image;       // the loaded source, locked while a job reads it
    int32_t rowCursor = 0; // the next row the compress driver reads
};

// This thread's shared source image.
SharedSourceImage &SourceImage();

// True for an image the compression front end codes as grey: one with IMG_GRAY, or an 8-bit
// image whose palette is the 256-step grey ramp (entry i is i, i, i), whichever format held
// it (a grey TGA file; a BMP, PCX or GIF file that carries the whole ramp; a decoded grey
// stream).
bool GreyImage(const ImageDesc &image);
// True when palette entry i is the grey level i for every i (the whole grey ramp).
bool GreyRampPalette(const PaletteEntry *palette);

// Each adaptor reads the file into the shared source image with the load flag, reports its
// width and height, sets rowOrigin so that the compress driver's stepping (+1 from the cursor
// when rowOrigin is 0 or 1, -1 otherwise) delivers the rows in the intended order, starts the
// cursor at height - 1 when rowOrigin is 2 or 3 (else 0), reports grey = 1 for GreyImage
// images, locks the image and returns 1. A reader failure returns the reader's code (so the
// caller can say why) and leaves the image without storage; the PCX, BMP and TIFF adaptors
// refuse images of fewer than 8 bits with -16 (the image freed, the cursor 0).

// TGA with the given storage mode; when orientation is not 2, rowOrigin 2 becomes 0 and any
// other value 2. A file loaded whole that lacks some of its pixels (cut short) gives -7 and
// leaves the image without storage.
[[nodiscard]] int OpenTgaSource(const char *fileName, int32_t *width, int32_t *height,
                                int storageMode, int orientation, int *grey);
// PCX with the given storage mode (with IMG_MODE_DIRECT: direct access, or normally when that
// is refused); rowOrigin is set to the orientation argument.
[[nodiscard]] int OpenPcxSource(const char *fileName, int32_t *width, int32_t *height,
                                int storageMode, int orientation, int *grey);
// BMP with direct access, or normally when that is refused; a direct image (rows in file order,
// bottom first) whose rowOrigin equals the orientation has 2 or 3 turned into 0, others into 2.
[[nodiscard]] int OpenBmpSource(const char *fileName, int32_t *width, int32_t *height,
                                int storageMode, int orientation, int *grey);
// TIFF with direct access, or normally when that is refused (compressed files); rowOrigin 2
// becomes 0 and any other value 2, so rows are delivered top row first.
[[nodiscard]] int OpenTiffSource(const char *fileName, int32_t *width, int32_t *height,
                                 int storageMode, int orientation, int *grey);
// GIF with the given storage mode; rowOrigin becomes 0 when orientation is non-zero, else 2.
[[nodiscard]] int OpenGifSource(const char *fileName, int32_t *width, int32_t *height,
                                int storageMode, int orientation, int *grey);

} // namespace kivo
