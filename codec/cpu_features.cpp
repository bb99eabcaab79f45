/*
 * Combines the processor's own feature report with an environment override.
 */
#include "codec/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace kivo::codec {

bool ProcessorHasAvx2() {
#if KV_CODEC_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

bool DetectAvx2() {
    const char *env = std::getenv("KV_CODEC_AVX2");
    // Only the exact string "0" turns AVX2 off; unset, empty or "00" does not.
    return ProcessorHasAvx2() && !(env && std::strcmp(env, "0") == 0);
}

} // namespace kivo::codec
