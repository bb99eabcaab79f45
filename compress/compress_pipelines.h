#pragma once
// One compress entry point per source format, with the helpers they share: the shared source
// image and the palette builders of KIVO files.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// Compress entry points: (source file, output file, compressed type 0..4, QFactor, palette
// choice) -> 1 or a negative code. The palette choice counts for KIVO only, and only when 1.
// JFIF, JTIF, K_JFIF and K_JTIF files are always written with the top row first.
[[nodiscard]] int CompressTga(const char *sourceName, const char *outputName, int type, int qFactor,
                              int paletteChoice);
[[nodiscard]] int CompressPcx(const char *sourceName, const char *outputName, int type, int qFactor,
                              int paletteChoice);
[[nodiscard]] int CompressBmp(const char *sourceName, const char *outputName, int type, int qFactor,
                              int paletteChoice);
[[nodiscard]] int CompressTif(const char *sourceName, const char *outputName, int type, int qFactor,
                              int paletteChoice);
[[nodiscard]] int CompressGif(const char *sourceName, const char *outputName, int type, int qFactor,
                              int paletteChoice);
// Compresses an image held in memory (the caller keeps it; it is read, not changed).
[[nodiscard]] int CompressImage(ImageDesc *image, const char *outputName, int type, int qFactor,
                                int paletteChoice);

// Copies the caller's image into the shared source image (storage shared, not copied), starts
// the row cursor at the picture's bottom row, reports the size and grey flag, locks it. 1.
int AttachSourceImage(ImageDesc *image, int32_t *width, int32_t *height, int *grey);
// Unlocks and frees the shared source image; the cursor goes back to 0.
void ReleaseSourceImage();
// The 768-byte palette (R, G, B per entry) of a KIVO file made from the shared source image:
// its own palette up to 8 bits, else 256 colours chosen from its histogram. 1 or -1.
[[nodiscard]] int BuildCompressPalette(uint8_t *palette);
// The same for a TGA file of more than 8 bits (read whole for the purpose). 1, -1 or the
// reader's code.
[[nodiscard]] int BuildTgaPalette(const char *tgaName, uint8_t *palette);

} // namespace kivo
