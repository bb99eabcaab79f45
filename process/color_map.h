#pragma once
// Nearest-colour mapping: the palette's colour codes kept sorted in one table per thread, each
// pixel's code looked up by binary search, and, when it is not there, the neighbour whose code
// shares the most high-order bits with it (the smaller exclusive-or) chosen. No dithering.
#include <cstdint>

namespace kivo {

// Entries of the mapping table.
inline constexpr int MAP_ENTRIES = 256;

// Fills the mapping table from `count` colours of three bytes (red, green, blue). A new table
// replaces the old one.
void BuildColorMap(const uint8_t *palette, int count);

// Maps the `width` pixels of a 16-, 24- or 32-bit row to palette numbers, one byte each, in
// `out`; rows of other depths leave `out` untouched. `count` is the number of valid table
// entries; entries beyond it never take part. Channels are taken as AddRowToHistogram takes
// them.
void MapRow(const uint8_t *row, int32_t width, int bits, uint8_t *out, int count, int colorOrder);

} // namespace kivo
