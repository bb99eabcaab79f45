#pragma once
// The PCX run-length scheme: a byte of 192 or more is a count (its low 6 bits) for the byte
// that follows; any other byte stands for itself. Runs may continue across line ends.
#include <cstdint>

#include "host/file.h"

namespace kivo {

// First input buffer size tried by RleReadStart; halved while refused.
inline constexpr uint32_t PCX_RLE_BUFFER = 16384;

// A decoder over any byte source: the shared reader below and the direct-access reads of the
// PCX reader each have one.
struct PcxLineDecoder {
    uint8_t *buffer = nullptr; // input buffer
    uint32_t size = 0;         // its capacity
    uint32_t valid = 0;        // bytes of file data in it
    uint32_t position = 0;     // next unread byte
    uint8_t runValue = 0;      // value of a run still in progress
    uint32_t runLeft = 0;      // bytes of that run not yet delivered
    bool ended = false;        // the source gave no more bytes: it is not asked again
};

// Refills buffer with up to size bytes from the decoder's source; returns the bytes read.
using PcxFill = int64_t (*)(void *source, uint8_t *buffer, uint32_t size);

// Decodes count bytes into out (cleared first); returns the bytes produced, fewer only when the
// source ends.
int32_t PcxDecodeLine(PcxLineDecoder *d, PcxFill fill, void *source, uint8_t *out, int32_t count);

// The shared run-length reader (one file at a time on each thread). RleReadStart takes the
// input buffer (16384 bytes, halved while refused) and returns 1, or 0 when none could be had.
[[nodiscard]] int RleReadStart();
// Decodes count bytes of file into buffer; returns the bytes produced (fewer only at the end
// of the file).
int32_t RleReadLine(uint8_t *buffer, host::File *file, int32_t count);
void RleReadEnd();

// Encodes length bytes of line into output (which holds 2 x length bytes); returns the bytes
// written. Runs are at most 63 bytes; a single byte below 192 is written as itself.
int32_t RleEncodeLine(const uint8_t *line, uint8_t *output, int32_t length);

} // namespace kivo
