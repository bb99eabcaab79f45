#pragma once
// The decompress driver: reads one KIVO, JFIF or JTIF file and delivers its rows to a TGA file
// it writes itself, to an 8-bit TGA, BMP, TIFF or PCX file or a 4-bit BMP file of grey levels
// it writes itself row by row (a grey stream), to an image in memory (8-bit mapped to a palette, or
// 24-bit), or through the output callbacks to a streaming 24-bit BMP or TIFF writer; doubles the
// rows of a halved KIVO file and watches for Escape between bands.
#include <cstdint>

#include "compress/job.h"
#include "image/image_desc.h"

namespace kivo {

// Size of the coded-byte buffer of a decompression.
inline constexpr uint32_t DECOMPRESS_IO_BYTES = 0xFFE0;
// Bytes of the staging buffer that holds doubled rows of a halved KIVO file.
inline constexpr uint32_t DOUBLING_STAGING_BYTES = 0xC800;
// Bytes of decoded rows behind one doubling chunk (the chunk is this over the row size).
inline constexpr uint32_t DOUBLING_CHUNK_BYTES = 20000;
// Largest band for which a job with threads takes a second set of band buffers, to write one
// band while the next decodes (twice this stays within the job's memory aim of 16 MiB).
inline constexpr int64_t MAX_SPARE_BAND_BYTES = int64_t(4) << 20;

// Clears the decompression fields of the job and recognises the file: 1 for a KIVO, JFIF or
// JTIF file, else -9.
[[nodiscard]] int DecompressSetup(const char *fileName);

// Decodes the compressed file to the destination the job's fields choose. image: the caller's
// descriptor, used when toImage is 1 (it receives storage and, on success, stays the caller's;
// on failure it is freed). The callbacks serve 24-bit BMP and TIFF output and may be null
// otherwise. Returns 1 or a negative code.
[[nodiscard]] int DecompressFile(const char *compressedName, const char *outputName,
                                 ImageDesc *image, OutputOpenFn openFn, OutputWriteFn writeFn,
                                 OutputCloseFn closeFn);

// The codec's read callback: positions the compressed file when asked, reads into the
// coded-byte buffer, removes the coded-data offset of a KIVO file. At the file's end it delivers
// 0 bytes (the end-of-data value is always 0). 0, or -7 when the file cannot be positioned or
// read.
int DecoderFill(const uint8_t **buffer, int64_t offset, uint16_t *length, uint16_t *endOfData);

// The average of two rows of `pixels` pixels of 2 bytes (each 5-bit field averaged, top bit 0)
// or of 3 or 4 bytes (each byte averaged, truncated), into out.
void AverageRows(const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t pixels,
                 int bytesPerPixel);

} // namespace kivo
