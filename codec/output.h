#pragma once
// Output layer of the encoder: a window onto the buffer that the caller's write callback empties
// and refills, with writes at the current position or at any stream offset.
#include <cstdint>

namespace kivo::codec {

// Clears the output state (no buffer yet; the first advance asks the callback for one).
void OutputReset();

// Current stream position: the offset just past the highest byte written.
int64_t OutputPosition();

// n bytes were written directly at the write position since the last call: advances past them
// (adding n to the tile byte count), takes a fresh buffer when none is left, and returns the
// write position and the free bytes. 0, a callback error or -34.
[[nodiscard]] int OutputAdvance(uint32_t n, uint8_t **write, uint32_t *free);

// Copies n bytes to the stream at position (-1 = the current position). 0 or an error.
[[nodiscard]] int OutputWrite(const void *source, int64_t position, uint32_t n);

// Hands the used part of the last buffer to the callback. 0 or an error.
[[nodiscard]] int FinishOutput();

} // namespace kivo::codec
