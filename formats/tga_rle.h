#pragma once
// The TGA run-length decoder (image types 9 to 11): packets of up to 128 pixels, runs or raw
// stretches, which may continue from one row into the next.
#include <cstdint>

#include "host/file.h"

namespace kivo {

// First input buffer size tried; halved while refused, giving up below TGA_RLE_MIN_BUFFER.
inline constexpr uint32_t TGA_RLE_BUFFER = 8192;
inline constexpr uint32_t TGA_RLE_MIN_BUFFER = 128;

// Where a decoder stands between two pixels: enough to decode on from there later, after
// pixels elsewhere in the file were decoded (rows stored bottom first, wanted top first).
struct TgaRleMark {
    int64_t offset;   // file offset of the next unread byte
    uint32_t left;    // pixels left in the open packet
    bool run;         // the open packet repeats one pixel
    uint8_t value[4]; // the run's pixel
};

// A decoder of one file's run-length data. It keeps no state outside itself, so it may be used
// on any one thread at a time.
class TgaRleDecoder {
public:
    TgaRleDecoder() = default;
    ~TgaRleDecoder() { End(); }
    TgaRleDecoder(const TgaRleDecoder &) = delete;
    TgaRleDecoder &operator=(const TgaRleDecoder &) = delete;

    // Starts decoding file (positioned at the first packet) with pixels of bytesPerPixel (1 to
    // 4) bytes, reading through a buffer of bufferBytes (halved while refused). Returns 0, or -1
    // when no buffer of at least 128 bytes can be had.
    [[nodiscard]] int Start(host::File *file, int bytesPerPixel,
                            uint32_t bufferBytes = TGA_RLE_BUFFER);
    // Decodes the next `pixels` pixels into buffer. Pixels past the end of the file's data are
    // 0; returns false when the data ended before all of them were decoded.
    bool Row(uint8_t *buffer, int32_t pixels);
    // Steps over the next `pixels` pixels without delivering them; false when the data ended
    // first.
    bool Skip(int64_t pixels);
    // The decoder's place now.
    TgaRleMark Tell() const;
    // Goes back (or on) to a place Tell gave for the same file; false when the file cannot be
    // positioned there.
    bool Resume(const TgaRleMark &mark);
    // Frees the input buffer.
    void End();

private:
    bool Fill();
    inline bool TakeBytes(uint8_t *out, uint32_t n);
    bool OpenPacket();

    host::File *file_ = nullptr; // the TGA file
    uint8_t *buffer_ = nullptr;  // input buffer (BlockAlloc)
    int64_t bufferStart_ = 0;    // file offset of the buffer's first byte
    uint32_t size_ = 0;          // its capacity
    uint32_t valid_ = 0;         // bytes of file data in it
    uint32_t position_ = 0;      // next unread byte
    bool ended_ = false;         // the file gave no more bytes
    int bytesPerPixel_ = 1;      // 1 to 4
    uint32_t left_ = 0;          // pixels left in the open packet
    bool run_ = false;           // the open packet repeats one pixel
    uint8_t value_[4] = {};      // the run's pixel
};

// The same on this thread's own decoder, for readers that decode one file at a time.
[[nodiscard]] int TgaRleStart(host::File *file, int bytesPerPixel);
bool TgaRleRow(uint8_t *buffer, int32_t pixels);
void TgaRleEnd();

} // namespace kivo
