#pragma once
// Positioning, reading and writing the swap file of an image by its handle. Every read and
// write counts as one file transfer (image/stats.h).
#include <cstddef>
#include <cstdint>

namespace kivo {

// Positions the swap file at offset: IMG_OK, or IMG_ERR_SEEK when the position reached differs.
[[nodiscard]] int SwapPosition(int handle, int64_t offset);
// Reads up to count bytes at the current position: the number read (short at the end of the
// file), or -1 on an error.
int64_t SwapRead(int handle, void *buffer, size_t count);
// Writes count bytes at the current position: the number written (short when the disk is
// full), or -1 on an error.
int64_t SwapWrite(int handle, const void *buffer, size_t count);

} // namespace kivo
