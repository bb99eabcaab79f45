#include "formats/lzw.h"

#include <algorithm>
#include <cstring>

#include "formats/buffered_reader.h"
#include "host/memory.h"

namespace kivo {

namespace {

// Largest code of the 12-bit coding and the number of codes.
constexpr int kMaxCodes = 4096;
// Pixel stack capacity in values.
constexpr int kStackValues = int(LZW_STACK_BYTES / 2);

// ---- Decoder ----

// The decoder's state (one GIF being read on this thread).
struct LzwDecoder {
    host::File *file = nullptr;  // the file the sub-blocks come from
    uint16_t *table = nullptr;   // entry i: table[2i] prefix code, table[2i + 1] suffix value
    uint16_t *stack = nullptr;   // pixel stack, LZW_STACK_BYTES
    int stackTop = 0;            // values on the stack
    int minCodeSize = 0;         // minimum code size from the file
    int codeSize = 0;            // current code width in bits
    int clearCode = 0;           // 2^minimum
    int endCode = 0;             // clear + 1
    int nextFree = 0;            // next table entry to be defined
    int limit = 0;               // code value at which the width grows
    int oldCode = 0;             // the code decoded last
    int firstValue = 0;          // first pixel of the string decoded last
    bool firstCode = false;      // no code has been decoded yet
    bool terminatorSeen = false; // the zero-length block that ends the data was read
    // Bit reader: codes are taken least significant bit first from the sub-blocks.
    uint8_t block[256] = {}; // the current sub-block's data
    int blockLength = 0;     // bytes in block
    int blockPosition = 0;   // next unread byte of block
    uint32_t bits = 0;       // bits taken from the block, not yet used
    int bitCount = 0;        // how many bits `bits` holds
    bool emptyBlock = false; // the terminator block has been met: no more data
    bool truncated = false;  // the file ended inside a sub-block
};

thread_local LzwDecoder dec;

// Reads the next sub-block: -7 when it is cut short; sets the empty-block flag at the
// terminator.
int ReadSubBlock() {
    uint8_t count = 0;
    if (BufferedRead(dec.file, &count, 1) != 1)
        return IMG_ERR_READ;
    if (count == 0) {
        dec.emptyBlock = true;
        dec.terminatorSeen = true;
        dec.blockLength = dec.blockPosition = 0;
        return IMG_OK;
    }
    const int64_t got = BufferedRead(dec.file, dec.block, count);
    dec.blockLength = int(got);
    dec.blockPosition = 0;
    if (got < count) {
        // A block cut short: its bytes are still decoded, then the data ends with -7.
        dec.emptyBlock = dec.terminatorSeen = dec.truncated = true;
        if (got == 0)
            return IMG_ERR_READ;
    }
    return IMG_OK;
}

// The next code of the current width, or -7 / -9.
int ReadCode() {
    while (dec.bitCount < dec.codeSize) {
        if (dec.blockPosition == dec.blockLength) {
            if (dec.emptyBlock) // the data ended before the end code
                return dec.truncated ? IMG_ERR_READ : IMG_ERR_FORMAT;
            int rc = ReadSubBlock();
            if (rc != IMG_OK)
                return rc;
            continue;
        }
        dec.bits |= uint32_t(dec.block[dec.blockPosition++]) << dec.bitCount;
        dec.bitCount += 8;
    }
    int code = int(dec.bits & ((1u << dec.codeSize) - 1));
    dec.bits >>= dec.codeSize;
    dec.bitCount -= dec.codeSize;
    return code;
}

// Back to the root entries only, codes of minimum + 1 bits.
void ResetTable() {
    for (int i = 0; i < dec.clearCode; ++i) {
        dec.table[2 * i] = 0;
        dec.table[2 * i + 1] = uint16_t(i);
    }
    dec.codeSize = dec.minCodeSize + 1;
    dec.limit = 2 * dec.clearCode;
    dec.nextFree = dec.clearCode + 2;
}

// Reads and drops the remaining sub-blocks up to the terminator (bounded by the file's end).
void SkipToTerminator() {
    while (!dec.terminatorSeen) {
        if (ReadSubBlock() != IMG_OK)
            break;
    }
}

// The first code of a string table: skips clear codes; returns the root, -2 at the end code, a
// read code, or -9 for a code that has no entry yet.
int StartString() {
    int code;
    while ((code = ReadCode()) == dec.clearCode)
        ;
    if (code < 0)
        return code;
    if (code == dec.endCode) {
        SkipToTerminator();
        return LZW_END_OF_DATA;
    }
    if (code > dec.endCode)
        return IMG_ERR_FORMAT;
    dec.oldCode = dec.firstValue = code;
    return code;
}

} // namespace

int LzwDecodeStart(host::File *file, int minCodeSize, uint16_t *table, uint16_t *stack) {
    if (minCodeSize < 1 || minCodeSize > 8)
        return IMG_ERR_FORMAT;
    dec = LzwDecoder{};
    dec.file = file;
    dec.table = table;
    dec.stack = stack;
    dec.minCodeSize = minCodeSize;
    dec.clearCode = 1 << minCodeSize;
    dec.endCode = dec.clearCode + 1;
    ResetTable();
    dec.firstCode = true;
    return IMG_OK;
}

int LzwDecodeNext() {
    if (dec.firstCode) {
        dec.firstCode = false;
        return StartString();
    }
    while (dec.stackTop == 0) {
        int c = ReadCode();
        if (c < 0)
            return c;
        if (c == dec.clearCode) {
            ResetTable();
            return StartString();
        }
        if (c == dec.endCode) {
            SkipToTerminator();
            return LZW_END_OF_DATA;
        }
        // A code beyond the next free entry is one no encoder writes: it would follow stale
        // chains, so the data ends here.
        if (c > dec.nextFree)
            return IMG_ERR_FORMAT;
        int code = c;
        if (c == dec.nextFree) {
            // The string being defined: the previous string plus its own first value.
            dec.stack[dec.stackTop++] = uint16_t(dec.firstValue);
            code = dec.oldCode;
        }
        // Every defined entry's prefix is a smaller code, so the chain ends at a root within
        // 4096 steps, well inside the stack.
        while (code >= dec.clearCode) {
            dec.stack[dec.stackTop++] = dec.table[2 * code + 1];
            code = dec.table[2 * code];
        }
        dec.firstValue = code;
        dec.stack[dec.stackTop++] = uint16_t(code);
        if (dec.nextFree < kMaxCodes) {
            dec.table[2 * dec.nextFree] = uint16_t(dec.oldCode);
            dec.table[2 * dec.nextFree + 1] = uint16_t(dec.firstValue);
            ++dec.nextFree;
            if (dec.nextFree >= dec.limit && dec.limit < kMaxCodes) {
                dec.limit *= 2;
                ++dec.codeSize;
            }
        }
        dec.oldCode = c;
    }
    static_assert(kStackValues > 2 * kMaxCodes, "a whole string fits on the stack");
    return dec.stack[--dec.stackTop];
}

// ---- Encoder ----

namespace {

// Widest code of the encoder.
constexpr int kMaxBits = 12;
// Bytes of data in one output sub-block.
constexpr int kPacketBytes = 254;

// The encoder's state (one GIF being written on this thread).
struct LzwEncoder {
    host::BufferedWriter *output = nullptr; // output
    int initialWidth = 0;                   // code width after a clear
    int width = 0;                          // current code width
    int maxCode = 0;                        // largest code of the current width (4096 at 12 bits)
    int clearCode = 0;                      // 2^(initial width - 1)
    int endCode = 0;                        // clear + 1
    int nextFree = 0;                       // next code to assign
    bool clearPending = false; // a clear code was sent: the width returns to the initial one
    uint32_t accumulator = 0;  // bits not yet moved to the packet, least significant first
    int bitCount = 0;          // bits held in the accumulator
    uint8_t packet[kPacketBytes + 1] = {}; // [0] is the count byte, then the data
    int packetCount = 0;                   // data bytes in the packet
    bool writeFailed = false;              // a sub-block write was short
};

thread_local LzwEncoder enc;

void FlushPacket() {
    if (enc.packetCount == 0)
        return;
    enc.packet[0] = uint8_t(enc.packetCount);
    size_t n = size_t(enc.packetCount) + 1;
    if (!enc.output->Write(enc.packet, n))
        enc.writeFailed = true;
    enc.packetCount = 0;
}

void PacketByte(uint8_t b) {
    enc.packet[1 + enc.packetCount++] = b;
    if (enc.packetCount == kPacketBytes)
        FlushPacket();
}

// Sends one code at the current width, then widens the codes (or returns to the initial width
// after a clear) as the next free code demands.
void OutputCode(int code) {
    enc.accumulator |= uint32_t(code) << enc.bitCount;
    enc.bitCount += enc.width;
    while (enc.bitCount >= 8) {
        PacketByte(uint8_t(enc.accumulator));
        enc.accumulator >>= 8;
        enc.bitCount -= 8;
    }
    if (enc.nextFree > enc.maxCode || enc.clearPending) {
        if (enc.clearPending) {
            enc.width = enc.initialWidth;
            enc.maxCode = (1 << enc.width) - 1;
            enc.clearPending = false;
        } else {
            ++enc.width;
            enc.maxCode = enc.width == kMaxBits ? kMaxCodes : (1 << enc.width) - 1;
        }
    }
    if (code == enc.endCode) {
        while (enc.bitCount > 0) {
            PacketByte(uint8_t(enc.accumulator));
            enc.accumulator >>= 8;
            enc.bitCount -= 8;
        }
        enc.bitCount = 0;
        FlushPacket();
    }
}

void ClearHash(int32_t *hashTable) {
    std::fill(hashTable, hashTable + LZW_HASH_SIZE, -1);
}

} // namespace

int LzwEncodeImage(int initialWidth, host::BufferedWriter *output, ImageDesc *desc,
                   int32_t *hashTable, uint16_t *codeTable) {
    enc = LzwEncoder{};
    enc.output = output;
    enc.initialWidth = initialWidth;
    enc.width = initialWidth;
    enc.maxCode = (1 << initialWidth) - 1;
    enc.clearCode = 1 << (initialWidth - 1);
    enc.endCode = enc.clearCode + 1;
    enc.nextFree = enc.clearCode + 2;
    // Hash shift: 8 - k, where k doublings bring the table size to 65536 or more.
    int k = 0;
    for (int64_t s = LZW_HASH_SIZE; s < 65536; s *= 2)
        ++k;
    const int shift = 8 - k;

    // One byte per pixel after widening, and room for the stored row before it.
    size_t rowBytes = size_t(std::max<int64_t>(desc->bytesPerRow, desc->width)) + 4;
    host::Block row(rowBytes);
    if (!row)
        return IMG_ERR_MEMORY;
    uint8_t *pixels = row.data();

    const bool topFirst = RowZeroIsTop(*desc);
    const int32_t w = desc->width, h = desc->height;
    bool haveString = false;
    int current = 0;
    for (int32_t n = 0; n < h; ++n) {
        int32_t r = topFirst ? n : h - 1 - n;
        int got = ImageGetRow(desc, pixels, r, desc->bytesPerRow);
        if (got < 0)
            return got;
        if (desc->bitsPerPixel < 8)
            ConvertRowBits(pixels, 8, desc->bitsPerPixel, w);
        int32_t x = 0;
        if (!haveString && w > 0) {
            current = pixels[0];
            haveString = true;
            ClearHash(hashTable);
            OutputCode(enc.clearCode);
            x = 1;
        }
        // The inner loop is the whole cost of the writer: one hash probe per pixel, with the
        // secondary probe only on a collision.
        for (; x < w; ++x) {
            int c = pixels[x];
            int32_t key = (int32_t(c) << kMaxBits) + current;
            int i = (c << shift) ^ current;
            if (hashTable[i] == key) {
                current = codeTable[i];
                continue;
            }
            if (hashTable[i] >= 0) {
                int step = i == 0 ? 1 : LZW_HASH_SIZE - i;
                bool found = false;
                for (;;) {
                    i -= step;
                    if (i < 0)
                        i += LZW_HASH_SIZE;
                    if (hashTable[i] == key) {
                        current = codeTable[i];
                        found = true;
                        break;
                    }
                    if (hashTable[i] <= 0)
                        break;
                }
                if (found)
                    continue;
            }
            OutputCode(current);
            if (enc.nextFree < kMaxCodes) {
                codeTable[i] = uint16_t(enc.nextFree++);
                hashTable[i] = key;
            } else {
                ClearHash(hashTable);
                enc.nextFree = enc.clearCode + 2;
                enc.clearPending = true;
                OutputCode(enc.clearCode);
            }
            current = c;
        }
        if (enc.writeFailed)
            return IMG_ERR_WRITE;
    }
    if (!haveString)
        OutputCode(enc.clearCode);
    else
        OutputCode(current);
    OutputCode(enc.endCode);
    return enc.writeFailed ? IMG_ERR_WRITE : IMG_OK;
}

} // namespace kivo
