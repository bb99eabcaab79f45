#pragma once
// The decoder's input layer over the caller's read callback: the buffers the callback hands in,
// reads at the current position or at any stream offset, and a per-tile byte limit so that the
// entropy decoder never reads past its tile. Stream offsets count from the first byte the codec
// reads. One input state per thread, reset at every decoder init.
#include "codec/codec.h"

#include <cstdint>

namespace kivo::codec {

// Tile byte limit of a stream without tile arrays: effectively unlimited.
inline constexpr uint64_t kUnlimitedTile = 0x0FFFFFFFFFFFFFFFull;
// Largest request made to the read callback.
inline constexpr uint32_t kMaxInputRequest = 65535;
// A target this close beyond the current buffer is reached by reading on, not by a seek.
inline constexpr int64_t kSequentialGap = 512;

// Forgets every buffer and binds the callback: no tile limit, no look-ahead, position 0.
void InputReset(CodecReadCallback callback);

// Hands out the unread part of the current buffer, at most *count bytes (in) and at most the
// tile byte limit, refilling from the callback when nothing is unread. On return *count is the
// number handed out (taken off the tile byte limit) and *end is set when the tile's bytes, or
// the input, are exhausted (a callback that delivers nothing ends the input: 0 bytes, *end
// set). A piece stays valid until the next call into the input layer. 0 or the callback's code.
[[nodiscard]] int InputNext(const uint8_t **buffer, uint32_t *count, bool *end);

// Copies count bytes from the stream at offset (-1 = the current position) to dest.
[[nodiscard]] int InputRead(void *dest, int64_t offset, uint32_t count);

// Moves the position forward by count bytes without copying (reading on, never seeking).
[[nodiscard]] int InputSkip(uint64_t count);

// Moves the position to an absolute stream offset without reading: inside the current buffer
// the pointer moves, a little beyond it the buffers in between are read and dropped, otherwise
// the callback is asked for a buffer at that offset.
[[nodiscard]] int InputSeek(int64_t offset);

// InputSeek for the start of a tile: a start at or past the end of the input is not an error
// (the tile then has no bytes; InputEnded tells).
[[nodiscard]] int InputSeekTile(int64_t offset);

// Sets the byte limit of the next tile and the bytes of the following tiles that lie back to
// back with it, then continues as InputNext.
[[nodiscard]] int InputSetTile(uint64_t byteLimit, uint64_t lookAhead, const uint8_t **buffer,
                               uint32_t *count, bool *end);

// Bytes of the current tile not yet handed out.
uint64_t InputTileBytesLeft();

// Gives back the last count bytes handed out (at most back to the start of the current buffer):
// the next read starts with them again.
void InputUnread(uint32_t count);

// True when every byte of the input has been handed out and no more follow: the callback said
// so, or delivered nothing when asked for more.
bool InputEnded();

// The stream offset of the next byte to be handed out.
int64_t InputPosition();

} // namespace kivo::codec
