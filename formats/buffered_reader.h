#pragma once
// The buffered sequential reader shared by the BMP and TGA readers: one 60 KiB buffer for the
// one file being read on this thread, refilled with whole-buffer reads.
#include <cstdint>

#include "host/file.h"

namespace kivo {

// Size asked for first; when refused, 1024 bytes less at a time down to 0 (no buffer: reads go
// straight to the file).
inline constexpr uint32_t BUFFERED_READ_SIZE = 61440;

// Takes the buffer (as large as can be had) and empties it.
void BufferedReadStart();
// Delivers up to count bytes from the file in order; returns the bytes delivered (fewer only at
// the end of the file, 0 there).
int64_t BufferedRead(host::File *file, void *buffer, uint32_t count);
// The next byte of the file, or -1 at its end (for byte-wise decoders).
int BufferedReadByte(host::File *file);
// Frees the buffer.
void BufferedReadEnd();

} // namespace kivo
