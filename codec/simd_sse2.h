#pragma once
// SSE2 building blocks shared by the vector kernels. KV_CODEC_SSE2 is 1 when the kernels use
// them (every x86-64 build); defining KV_CODEC_PLAIN builds the plain fallbacks instead, so
// that those can be built and tested on x86-64 too.
#if defined(__SSE2__) && !defined(KV_CODEC_PLAIN)
#define KV_CODEC_SSE2 1
#else
#define KV_CODEC_SSE2 0
#endif

#if KV_CODEC_SSE2
#include <emmintrin.h>

#include <cstdint>

namespace kivo::codec::sse2 {

using V = __m128i;

inline V Load(const int16_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const V *>(p));
}
inline void Store(int16_t *p, V v) {
    _mm_storeu_si128(reinterpret_cast<V *>(p), v);
}
// The low 8 bytes from p, the rest zero.
inline V Load64(const void *p) {
    return _mm_loadl_epi64(reinterpret_cast<const V *>(p));
}

// Transposes the 8 x 8 matrix of 16-bit values held one row per register.
inline void Transpose(V *r) {
    const V a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const V a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const V a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const V a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const V b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const V b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const V b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const V b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

} // namespace kivo::codec::sse2

#endif
