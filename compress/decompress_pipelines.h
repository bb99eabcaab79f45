#pragma once
// One decompress entry point per output format, and the adapters that join the decompress
// driver's output callbacks to the streaming BMP and TIFF writers.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// Decompress entry points: (compressed file, output file, format code) -> 1 or a negative code.
// TGA: 0 8-bit through memory, 1, 2, 3 16-, 24-, 32-bit written directly (else -23).
[[nodiscard]] int DecompressToTga(const char *compressedName, const char *outputName, int code);
// PCX: 9 (else -23).
[[nodiscard]] int DecompressToPcx(const char *compressedName, const char *outputName, int code);
// GIF: 10 (else -23).
[[nodiscard]] int DecompressToGif(const char *compressedName, const char *outputName, int code);
// BMP: 4, 5, 24 (4, 8, 24 bits, Windows header), 104, 108, 124 (OS/2 header) (else -23).
[[nodiscard]] int DecompressToBmp(const char *compressedName, const char *outputName, int code);
// TIFF: 7 (8 bits), 8 (24 bits) (else -23).
[[nodiscard]] int DecompressToTif(const char *compressedName, const char *outputName, int code);
// Into the caller's image: 3 full colour for the screen, 1 8 bits (else -27). The image is the
// caller's on success.
[[nodiscard]] int DecompressToImage(const char *compressedName, ImageDesc *image, int code);

// The adapters of the output callbacks.
int BmpOutputOpen(const char *fileName, int32_t width, int32_t height, int bits,
                  const uint8_t *palette, int rowOrder);
int BmpOutputWrite(int handle, uint8_t *rows, int32_t count, int bits);
void BmpOutputClose(int handle);
int TiffOutputOpen(const char *fileName, int32_t width, int32_t height, int bits,
                   const uint8_t *palette, int rowOrder);
int TiffOutputWrite(int handle, uint8_t *rows, int32_t count, int bits);
void TiffOutputClose(int handle);

} // namespace kivo
