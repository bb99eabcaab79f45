#pragma once
// Run-time choice of the codec's kernels by what the processor offers. SSE2 is the baseline of
// every x86-64 build; the AVX2 forms are compiled alongside (per function, for the AVX2
// target) and used only when the processor has AVX2 and the environment variable
// KV_CODEC_AVX2 is not "0" (so that the SSE2 forms can be timed and run on the same machine).

// KV_CODEC_AVX2 is 1 when the AVX2 kernels are built: x86-64 with GCC or Clang, and not a
// KV_CODEC_PLAIN build.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KV_CODEC_PLAIN)
#define KV_CODEC_AVX2 1
// Marks a function compiled for processors with AVX2 and the bit-manipulation sets BMI1 and
// BMI2 that come with it (only called after CpuHasAvx2()).
#define KV_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))
#else
#define KV_CODEC_AVX2 0
#define KV_AVX2_TARGET
#endif

namespace kivo::codec {

// True when the processor runs AVX2, BMI1 and BMI2 instructions and the AVX2 kernels are built.
bool ProcessorHasAvx2();
// ProcessorHasAvx2() unless KV_CODEC_AVX2=0 is set in the environment.
bool DetectAvx2();

// True when the AVX2 kernels are to be used (decided once per process).
inline bool CpuHasAvx2() {
    static const bool avx2 = DetectAvx2();
    return avx2;
}

} // namespace kivo::codec
