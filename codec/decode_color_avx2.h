#pragma once
// The colour conversion back to pixels with AVX2. The chroma contributions come by arithmetic
// instead of the inverse colour tables (ColorBack() of inverse.h): for each chroma sample the
// same values as the table entries, the entries held one nearer to zero included (checked
// against every entry). The conversions of whole MCUs (the ConvertBack variants of inverse.h,
// same arguments and exactly the same bytes) take sixteen pixels a register: two rows of a
// block for 1 x 1, a row of both blocks side by side for 2 x 1 and 2 x 2. Call only when
// CpuHasAvx2() (codec/cpu_features.h); they exist when KV_CODEC_AVX2 is 1.
#include <cstdint>

namespace kivo::codec {

// Contributions of n chroma sample pairs (n a multiple of 16): blue[i] is the blue part of
// Cb sample cb[i], green[i] the green parts of cb[i] and cr[i] together, red[i] the red part of
// cr[i], each exactly as the tables give them.
void ChromaContributionsAvx2(const int16_t *cb, const int16_t *cr, int n, int16_t *blue,
                             int16_t *green, int16_t *red);

void ConvertBack1x1Avx2(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                        uint8_t *const *rows, int bytesPerPixel);
void ConvertBack2x1Avx2(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                        uint8_t *const *rows, int bytesPerPixel);
void ConvertBack2x2Avx2(const int16_t *luma, const int16_t *cb, const int16_t *cr,
                        uint8_t *const *rows, int bytesPerPixel);
// The ConvertBack...Flat variants of inverse.h (flat chroma blocks of samples cb and cr).
void ConvertBack1x1FlatAvx2(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                            int bytesPerPixel);
void ConvertBack2x1FlatAvx2(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                            int bytesPerPixel);
void ConvertBack2x2FlatAvx2(const int16_t *luma, int16_t cb, int16_t cr, uint8_t *const *rows,
                            int bytesPerPixel);

} // namespace kivo::codec
