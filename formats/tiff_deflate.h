#pragma once
// The Deflate decoder of TIFF files (compression 8, and 32946, its earlier private code): each
// strip is one zlib stream (RFC 1950 around RFC 1951 data). The decoder delivers a strip's bytes
// in pieces of any size, so only a row buffer is needed, as for LZW strips.
#include <zlib.h>

#include <cstdint>

#include "formats/tiff_dir.h"
#include "host/file.h"
#include "host/memory.h"

namespace kivo {

class TiffDeflateDecoder {
public:
    TiffDeflateDecoder() = default;
    TiffDeflateDecoder(const TiffDeflateDecoder &) = delete;
    TiffDeflateDecoder &operator=(const TiffDeflateDecoder &) = delete;
    ~TiffDeflateDecoder();
    // Takes the input buffer and the inflater's state; false when memory cannot be had.
    [[nodiscard]] bool Init();
    // Begins a strip of `count` coded bytes at `offset` of the file; with reverseBits the coded
    // bytes are stored least significant bit first (FillOrder 2).
    void StartStrip(host::File *file, int64_t offset, int64_t count, bool reverseBits = false);
    // Delivers up to n decoded bytes of the strip; fewer only when the strip's data ends (at
    // the end of its stream, at the end of its bytes, or at data that is not a zlib stream).
    int64_t Read(uint8_t *out, int64_t n);

private:
    bool Refill();

    host::Block input_;          // coded bytes read ahead from the strip
    z_stream zs_{};              // the inflater
    bool ready_ = false;         // inflateInit succeeded, so inflateEnd is owed
    host::File *file_ = nullptr; // the file the strip lies in
    int64_t position_ = 0;       // file offset of the next coded byte not yet read ahead
    int64_t remaining_ = 0;      // coded bytes of the strip not yet read ahead
    bool ended_ = true;          // the strip's data is finished
    bool reverseBits_ = false;   // coded bytes are stored least significant bit first
};

} // namespace kivo
