#pragma once
// The LZW decoder of TIFF 6.0 section 13: codes of 9 to 12 bits, most significant bit first,
// clear code 256, end-of-information code 257, and the code width growing one code early (when
// the next free entry reaches 511, 1023 and 2047). Each strip is coded on its own; the decoder
// delivers a strip's bytes in pieces of any size, so only a row buffer is needed.
#include <cstdint>

#include "formats/tiff_dir.h"
#include "host/file.h"
#include "host/memory.h"

namespace kivo {

class TiffLzwDecoder {
public:
    // Takes the tables and buffers (about 30 KB); false when memory cannot be had.
    [[nodiscard]] bool Init();
    // Begins a strip of `count` coded bytes at `offset` of the file; with reverseBits the coded
    // bytes are stored least significant bit first (FillOrder 2).
    void StartStrip(host::File *file, int64_t offset, int64_t count, bool reverseBits = false);
    // Delivers up to n decoded bytes of the strip; fewer only when the strip's data ends (at
    // its end code, at the end of its bytes, or at a code no encoder writes).
    int64_t Read(uint8_t *out, int64_t n);

private:
    int ReadCode();
    void ResetTable();
    void PushString(int code);

    host::Block tables_;         // prefix, suffix, first-byte and length tables
    uint16_t *prefix_ = nullptr; // entry i: code of the string without its last byte
    uint8_t *suffix_ = nullptr;  // entry i: the string's last byte
    uint8_t *first_ = nullptr;   // entry i: the string's first byte
    uint16_t *length_ = nullptr; // entry i: the string's length
    uint8_t *pending_ = nullptr; // the string decoded last, not yet delivered
    uint8_t *input_ = nullptr;   // coded bytes read ahead from the strip
    host::File *file_ = nullptr; // the file the strip lies in
    int64_t position_ = 0;       // file offset of the next coded byte not yet read ahead
    int64_t remaining_ = 0;      // coded bytes of the strip not yet read ahead
    int inputLength_ = 0;        // bytes in input_
    int inputPosition_ = 0;      // next unused byte of input_
    uint32_t bits_ = 0;          // bits not yet used, most significant first
    int bitCount_ = 0;           // how many bits bits_ holds
    int width_ = 9;              // current code width
    int nextFree_ = 258;         // next table entry
    int oldCode_ = -1;           // code decoded last, -1 right after a clear
    int pendingStart_ = 0;       // first undelivered byte of pending_
    int pendingEnd_ = 0;         // end of the pending string in pending_
    bool ended_ = true;          // the strip's data is finished
    bool reverseBits_ = false;   // coded bytes are stored least significant bit first
};

} // namespace kivo
