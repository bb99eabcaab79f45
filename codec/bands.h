#pragma once
// Band and tile geometry shared by the encoder and the decoder: the choice of band size from the
// caller's memory budget or proposed band, the strip width, and the traversal of windows (one
// MCU row high) through tiles in raster order.
#include <cstdint>

namespace kivo::codec {

// Results of NextWindow.
inline constexpr int WINDOW_SAME_TILE = 0; // the next window is in the same tile
inline constexpr int WINDOW_NEW_TILE = 1;  // a new tile begins
inline constexpr int WINDOW_DONE = 2;      // the image is finished

// Plans tiles, bands and strips from the job's copied record and layout values (MatchLayouts
// must have run); sets the first window and band. 0, -44, -45 or -46.
[[nodiscard]] int PlanBands();
// Advances the window. WINDOW_SAME_TILE, WINDOW_NEW_TILE or WINDOW_DONE.
int NextWindow();
// Sets the band rectangle that starts at the current window.
void NextBand();

// Tiles of the planned image: ceil(W / TW) x ceil(H / TH).
uint32_t TileCount();

// Bytes of n pixels at the job's bits per pixel, rounded up.
uint64_t RowBytes(uint64_t n);

} // namespace kivo::codec
