#pragma once
// Colour histogram and 256-colour palette generation. Both work on a 15-bit colour code that
// interleaves the five upper bits of red, green and blue, most significant bits first (a Morton
// order of the colour cube), so that codes close in value are close in colour.
#include <cstdint>

namespace kivo {

// Number of counters in a histogram: one per 15-bit colour code.
inline constexpr int HIST_COUNTERS = 32768;
// Size in bytes of a histogram block (16-bit counters).
inline constexpr int HIST_BYTES = HIST_COUNTERS * 2;
// Largest number of colours the generator makes.
inline constexpr int PAL_MAX_COLORS = 256;

// The colour code of (r, g, b): r bit 7 at code bit 14, g bit 7 at 13, b bit 7 at 12, r bit 6 at
// 11, and so on down to b bit 3 at code bit 0. Bits 2..0 of each channel are dropped.
uint16_t ColorCode(uint8_t r, uint8_t g, uint8_t b);
// The colour of a code: the reverse mapping, with bits 2..0 of each channel 0.
void CodeColor(uint16_t code, uint8_t *r, uint8_t *g, uint8_t *b);

// Counts the `width` pixels of one row of a 16-, 24- or 32-bit image into `histogram` (32768
// counters that stop at 65535); rows of other depths add nothing. For 24 and 32 bits the
// channels are bytes 2, 1, 0 when colorOrder is 1 (blue, green, red) and bytes 0, 1, 2 when it
// is 0; for 16 bits they are the word's fields 10-14, 5-9 and 0-4, each times 8.
void AddRowToHistogram(const uint8_t *row, int32_t width, int bits, uint16_t *histogram,
                       int colorOrder);

// Chooses up to maxColors colours from a histogram of counterCount counters and writes them to
// `palette` (three bytes each: red, green, blue). `threshold` is the pixel count of one run of
// the partition; callers pass (width x height) / 256. Returns the number of colours written.
int GeneratePalette(uint32_t threshold, const uint16_t *histogram, int counterCount,
                    uint8_t *palette, int maxColors);

} // namespace kivo
