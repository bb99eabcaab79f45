// Grey levels widened to 24-bit pixels.
#include "compress/grey_rows.h"

#include "codec/cpu_features.h"

#if KV_CODEC_AVX2
#include <immintrin.h>
#endif

namespace kivo {

void TripleGreyLevelsPlain(const uint8_t *in, int32_t count, uint8_t *out) {
    for (int32_t i = 0; i < count; ++i)
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
}

#if KV_CODEC_AVX2
namespace {

// Sixteen levels become 48 bytes through three byte shuffles of the same register: each output
// register picks the levels of its five or six pixels (the compiler does not find this form
// for the stride-3 stores of the plain loop).
KV_AVX2_TARGET void TripleGreyLevelsAvx2(const uint8_t *in, int32_t count, uint8_t *out) {
    const __m128i pick0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i pick1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i pick2 =
        _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16, out += 48) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(v, pick0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_shuffle_epi8(v, pick1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32), _mm_shuffle_epi8(v, pick2));
    }
    TripleGreyLevelsPlain(in + i, count - i, out);
}

} // namespace
#endif

void TripleGreyLevels(const uint8_t *in, int32_t count, uint8_t *out) {
#if KV_CODEC_AVX2
    if (codec::CpuHasAvx2()) {
        TripleGreyLevelsAvx2(in, count, out);
        return;
    }
#endif
    TripleGreyLevelsPlain(in, count, out);
}

} // namespace kivo
