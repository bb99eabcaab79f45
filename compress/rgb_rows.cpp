// Red and blue of 3-byte pixels exchanged.
#include "compress/rgb_rows.h"

#include "codec/cpu_features.h"

#if KV_CODEC_AVX2
#include <immintrin.h>
#endif

namespace kivo {

void SwapRedBluePlain(uint8_t *p, int32_t pixels) {
    for (int32_t x = 0; x < pixels; ++x, p += 3) {
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
    }
}

#if KV_CODEC_AVX2
namespace {

// Sixteen pixels (48 bytes, three registers) at a time: each output register is the byte
// shuffle of its own register, ORed with the one byte it takes from a neighbour (pixel 5 spans
// registers 0 and 1, pixel 10 registers 1 and 2); an index of -1 gives 0. The byte loop of the
// plain form is not vectorised by the compiler and was a tenth of the encode of an RGB TIFF.
KV_AVX2_TARGET void SwapRedBlueAvx2(uint8_t *p, int32_t pixels) {
    const __m128i own0 = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1);
    const __m128i next0 =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1);
    const __m128i last1 =
        _mm_setr_epi8(-1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i own1 = _mm_setr_epi8(0, -1, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, -1, 15);
    const __m128i next1 =
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1);
    const __m128i last2 =
        _mm_setr_epi8(14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i own2 = _mm_setr_epi8(-1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13);
    int32_t x = 0;
    for (; x + 16 <= pixels; x += 16, p += 48) {
        auto *v = reinterpret_cast<__m128i *>(p);
        const __m128i a = _mm_loadu_si128(v), b = _mm_loadu_si128(v + 1),
                      c = _mm_loadu_si128(v + 2);
        _mm_storeu_si128(v, _mm_or_si128(_mm_shuffle_epi8(a, own0), _mm_shuffle_epi8(b, next0)));
        _mm_storeu_si128(
            v + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, last1), _mm_shuffle_epi8(b, own1)),
                                _mm_shuffle_epi8(c, next1)));
        _mm_storeu_si128(v + 2,
                         _mm_or_si128(_mm_shuffle_epi8(b, last2), _mm_shuffle_epi8(c, own2)));
    }
    SwapRedBluePlain(p, pixels - x);
}

} // namespace
#endif

void SwapRedBlue(uint8_t *row, int32_t pixels) {
#if KV_CODEC_AVX2
    if (codec::CpuHasAvx2()) {
        SwapRedBlueAvx2(row, pixels);
        return;
    }
#endif
    SwapRedBluePlain(row, pixels);
}

} // namespace kivo
