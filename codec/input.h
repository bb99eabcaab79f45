#pragma once
// The decoder's input layer over the caller's read callback: the buffers the callback hands in,
// reads at the current position or at any stream offset, and a per-tile byte limit so that the
// entropy decoder never reads past its tile. Stream offsets count from the first byte the codec
// reads. One input state per thread, reset at every decoder init; a helper thread may work on
// an input of its own for a while (ScopedInput).
#include "codec/codec.h"

#include <cstdint>

namespace kivo::codec {

// Tile byte limit of a stream without tile arrays: effectively unlimited.
inline constexpr uint64_t kUnlimitedTile = 0x0FFFFFFFFFFFFFFFull;
// Largest request made to the read callback.
inline constexpr uint32_t kMaxInputRequest = 65535;
// A target this close beyond the current buffer is reached by reading on, not by a seek.
inline constexpr int64_t kSequentialGap = 512;

// The state of one input.
struct InputState {
    CodecReadCallback callback = nullptr; // the caller's read callback
    const uint8_t *buffer = nullptr;      // buffer start as last returned by the callback
    uint32_t length = 0;                  // its byte count
    int64_t base = 0;                     // stream offset of the buffer's first byte
    const uint8_t *read = nullptr;        // read pointer inside the buffer
    uint32_t unread = 0;                  // bytes of the buffer after the read pointer
    uint64_t tileLimit = kUnlimitedTile;  // bytes of the current tile not yet handed out
    uint64_t lookAhead = 0;               // bytes of following tiles lying back to back
    bool endOfData = false;               // the callback said it has no more data
    bool ended = false;                   // the input has no more bytes (flagged or delivered 0)
    // Positioned reads (an input of a helper thread) in place of the callback: readAt copies
    // into own, a buffer of ownCapacity bytes that belongs to this input.
    CodecReadAtCallback readAt = nullptr; // the caller's positioned read, null: the callback
    void *readAtContext = nullptr;        // its context
    uint8_t *own = nullptr;               // the buffer readAt fills
    uint32_t ownCapacity = 0;             // its size
};

// Forgets every buffer and binds the callback: no tile limit, no look-ahead, position 0.
void InputReset(CodecReadCallback callback);

// An input of its own for a helper thread that decodes one tile: positioned reads through
// readAt into buffer (capacity bytes), which no other thread shares. While it is in use the
// input functions of the thread work on it; its end gives the thread its own input back (the
// job's input, when the thread is the job's), so nothing of it is left on the thread.
class ScopedInput {
public:
    ScopedInput(InputState *input, CodecReadAtCallback readAt, void *context, uint8_t *buffer,
                uint32_t capacity);
    ~ScopedInput();
    ScopedInput(const ScopedInput &) = delete;
    ScopedInput &operator=(const ScopedInput &) = delete;

private:
    InputState *previous_; // the thread's input before
};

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
