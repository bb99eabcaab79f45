#pragma once
// Mapping decoded 24-bit rows to the palette of the image being filled.
#include <cstdint>

namespace kivo {

// Mapping methods: colour rows (blue, green, red) and grey rows.
inline constexpr int MAP_METHOD_COLOR = 6;
inline constexpr int MAP_METHOD_GREY = 11;

// Remembers the method; with a palette (256 x R, G, B) builds the mapping table and turns
// mapping on, with null turns it off. Returns 1.
int PaletteMapSetup(const uint8_t *palette, int method);
// When mapping is on, replaces each of count consecutive 24-bit rows (3 x width bytes apart,
// from `rows`) by its 8-bit indices, packed width bytes apart from the same address. Returns 1,
// or -1 when no scratch row can be had.
int PaletteMapRows(uint8_t *rows, int32_t width, int32_t count);
// Ends the mapping. Returns 1.
int PaletteMapEnd();

} // namespace kivo
