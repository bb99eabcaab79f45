#include "codec/huffman_decode.h"

#include "codec/input.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <bit>
#include <cstring>

namespace kivo::codec {

namespace {

// Fills the combined lookup of an AC table from its first level: for every index whose code
// (length L, run r, size s > 0) and s value bits lie within the index's kAcLookupBits bits,
// the value as EXTEND gives it (ITU-T T.81 F.2.2.1), r and L + s; for the end of block code
// (run and size 0) the run kAcEndOfBlockRun and L. Other indexes stay 0 and go the two-step
// way (runs of 16, long codes and values, bits that are no code).
void BuildAcFastTable(const uint16_t *first, uint32_t *fast) {
    constexpr int a = kAcLookupBits;
    for (uint32_t i = 0; i < (1u << a); ++i) {
        fast[i] = 0;
        const uint32_t e = first[i];
        const int length = int(e >> 8), s = int(e & 15), run = int((e >> 4) & 15);
        if ((e & kSubTableFlag) || e == 0)
            continue;
        if ((e & 0xFF) == 0) {
            fast[i] = uint32_t(kAcEndOfBlockRun) << 8 | uint32_t(length);
            continue;
        }
        if (s == 0 || length + s > a)
            continue;
        const uint32_t mask = (1u << s) - 1;
        const uint32_t bits = (i >> (a - length - s)) & mask;
        const int value = (bits >> (s - 1)) ? int(bits) : int(bits) - int(mask);
        fast[i] =
            uint32_t(uint16_t(int16_t(value))) << 16 | uint32_t(run) << 8 | uint32_t(length + s);
    }
}

} // namespace

int BuildDecoderTable(const uint8_t *spec, int a, host::Block *table) {
    // ITU-T T.81 Annex C: code sizes in order of the values, then canonical codes.
    uint8_t sizes[256];
    uint16_t codes[256];
    int total = 0;
    unsigned code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < spec[length - 1] && total < 256; ++i) {
            sizes[total] = static_cast<uint8_t>(length);
            codes[total] = static_cast<uint16_t>(code);
            ++total;
            ++code;
        }
        code <<= 1;
    }
    // A code is usable only while it fits its length; an over-full specification would
    // otherwise index past the table.
    auto fits = [&](int k) { return codes[k] < (1u << sizes[k]); };
    const bool dc = a == kDcLookupBits;
    auto usable = [&](int k) { return fits(k) && !(dc && spec[16 + k] > 16); };

    // Sub-tables for the distinct a-bit prefixes of the longer codes, in order of appearance
    // (codes ascend, so equal prefixes are adjacent).
    int subTables = 0;
    int lastPrefix = -1;
    for (int k = 0; k < total; ++k) {
        if (sizes[k] <= a || !fits(k))
            continue;
        const int prefix = codes[k] >> (sizes[k] - a);
        if (prefix != lastPrefix) {
            ++subTables;
            lastPrefix = prefix;
        }
    }
    const size_t firstSize = size_t(1) << a;
    const size_t subSize = size_t(1) << (16 - a);
    const size_t fastSize = dc ? 0 : kAcFastWords;
    if (!table->Allocate((firstSize + fastSize + subTables * subSize) * sizeof(uint16_t)))
        return IMG_ERR_MEMORY;
    auto *entries = reinterpret_cast<uint16_t *>(table->data());
    int t = -1;
    lastPrefix = -1;
    for (int k = 0; k < total; ++k) {
        if (!fits(k))
            continue;
        const int length = sizes[k];
        const uint16_t entry = static_cast<uint16_t>(length * 256 + spec[16 + k]);
        if (length <= a) {
            if (!usable(k))
                continue;
            const size_t first = size_t(codes[k]) << (a - length);
            for (size_t i = 0; i < (size_t(1) << (a - length)); ++i)
                entries[first + i] = entry;
            continue;
        }
        const int prefix = codes[k] >> (length - a);
        if (prefix != lastPrefix) {
            ++t;
            lastPrefix = prefix;
            entries[prefix] = static_cast<uint16_t>(kSubTableFlag + t);
        }
        if (!usable(k))
            continue;
        uint16_t *sub = entries + firstSize + fastSize + size_t(t) * subSize;
        const size_t first = size_t(codes[k] & ((1u << (length - a)) - 1)) << (16 - length);
        for (size_t i = 0; i < (size_t(1) << (16 - length)); ++i)
            sub[first + i] = entry;
    }
    if (!dc)
        BuildAcFastTable(entries, reinterpret_cast<uint32_t *>(entries + firstSize));
    return 0;
}

BitReader &DecoderBits() {
    static thread_local BitReader reader;
    return reader;
}

namespace {

// Takes the next piece of the tile from the input layer; false when there is none.
bool NextPiece(BitReader &br) {
    if (br.tileEnd)
        return false;
    const uint8_t *piece = nullptr;
    uint32_t count = UINT32_MAX;
    bool end = false;
    if (const int rc = InputNext(&piece, &count, &end); rc != 0) {
        br.error = rc;
        br.tileEnd = true;
        return false;
    }
    br.ptr = piece;
    br.end = piece + count;
    br.tileEnd = end;
    return count > 0;
}

// The next data byte of the entropy-coded segment, or -1 when none follows: a marker (0xFF and
// a nonzero byte; the pointer is left on the marker's code), the tile's end or an input error.
// A 0xFF followed by the stuffed 0x00 is one data byte 0xFF.
inline int NextByte(BitReader &br) {
    if (br.pending) {
        br.pending = false;
        return 0xFF;
    }
    if (br.ptr == br.end && !NextPiece(br))
        return -1;
    const uint8_t b = *br.ptr++;
    if (b != 0xFF)
        return b;
    if (br.ptr == br.end && !NextPiece(br))
        return -1; // a lone 0xFF ends the tile's data
    if (*br.ptr == 0) {
        ++br.ptr;
        return 0xFF;
    }
    br.markerMet = true;
    return -1;
}

// Steps over markers at the current position (the 0xFF of a data byte 0xFF 0x00 is kept as
// the pending byte), clears the flags and loads the window.
int Restart(BitReader &br) {
    br.markerMet = false;
    br.pending = false;
    br.exhausted = false;
    br.inputEnd = false;
    for (;;) {
        if (br.ptr == br.end && !NextPiece(br))
            break;
        if (*br.ptr != 0xFF)
            break;
        ++br.ptr;
        if (br.ptr == br.end && !NextPiece(br))
            break;
        if (*br.ptr++ == 0) {
            br.pending = true;
            break;
        }
    }
    br.acc = 0;
    br.bits = 0;
    RefillBits(br);
    return br.error;
}

} // namespace

namespace {

// The fast way of RefillBits on a register held in acc and bits (the reader's own or a copy):
// with eight bytes left in the piece and none of the bytes to take being 0xFF (neither
// stuffing nor a marker), they are appended with one load and true comes back; else nothing
// changes and false comes back. The test for 0xFF may also flag a byte before a real 0xFF;
// that only sends those bytes the byte-wise way.
inline bool RefillFast(BitReader &br, uint64_t &acc, int &bits) {
    if (br.exhausted || br.pending || bits > 56 || br.end - br.ptr < 8)
        return false;
    uint64_t word;
    std::memcpy(&word, br.ptr, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word); // first byte on top
    const int n = (64 - bits) >> 3;     // whole bytes that fit: 1..8
    const uint64_t take = n == 8 ? ~uint64_t(0) : ~(~uint64_t(0) >> (8 * n));
    const uint64_t inverted = ~word;
    const uint64_t ff = (inverted - 0x0101010101010101ull) & word & 0x8080808080808080ull;
    if ((ff & take) != 0)
        return false;
    acc |= (word & take) >> bits;
    bits += 8 * n;
    br.ptr += n;
    return true;
}

} // namespace

void RefillBits(BitReader &br) {
    // Bytes are appended while a whole one fits below the valid bits; once the data ends the
    // register is treated as full, so zeros shift in and no more reads are tried.
    if (RefillFast(br, br.acc, br.bits))
        return;
    if (br.exhausted) {
        // Zeros again: keep count of the real bits still unread in the register.
        if (br.inputEnd)
            br.realLeft -= 64 - br.bits;
        br.bits = 64;
        return;
    }
    while (br.bits <= 56) {
        const int b = NextByte(br);
        if (b < 0) {
            br.exhausted = true;
            // Bits that end with the input (rather than at a marker or the tile's byte limit)
            // are counted, so that a stream cut short can be told from one read to its end.
            br.inputEnd = !br.markerMet && br.error == 0 && InputEnded();
            br.realLeft = br.bits;
            br.bits = 64;
            return;
        }
        br.acc |= uint64_t(b) << (56 - br.bits);
        br.bits += 8;
    }
}

int StartBitReaderAtTile(BitReader &br, const uint8_t *piece, uint32_t count, bool end) {
    br = BitReader{};
    if (end && count == 0 && !InputEnded())
        return IMG_ERR_TILEDATA;
    br.ptr = piece;
    br.end = piece + count;
    br.tileEnd = end;
    return Restart(br);
}

int StartBitReader(BitReader &br) {
    return Restart(br);
}

int ReadMarkerByte(BitReader &br) {
    if (br.ptr == br.end && !NextPiece(br))
        return -1;
    return *br.ptr++;
}

namespace {

// The s value bits that follow a code of length L, sign-extended (ITU-T T.81 F.2.2.1, EXTEND).
// They come from the 16-bit peek when code and value fit in it, else from the 32-bit window.
inline int ValueBits(uint32_t window, uint32_t peek, int length, int s) {
    const uint32_t mask = (1u << s) - 1;
    const uint32_t v = length + s <= 16 ? (peek >> (16 - length - s)) & mask
                                        : (window >> (32 - length - s)) & mask;
    return (v >> (s - 1)) ? int(v) : int(v) - int(mask);
}

// ValueBits of a DC difference, 0 when s is 0, without a branch on s: size 0 (the DC of the
// block before unchanged) is common in smooth areas and alternates with the others, which a
// branch would often mispredict. The bits come from the 64-bit register: a code of length L
// (at most 16) and s value bits (at most 16) lie within its 32 valid bits, and for s = 0 the
// shifts leave nothing.
inline int DcValueBits(uint64_t acc, int length, int s) {
    const uint32_t v = static_cast<uint32_t>(((acc << length) >> 1) >> (63 - s));
    const uint32_t mask = (1u << s) - 1;
    const uint32_t half = (1u << s) >> 1; // values below it are negative (EXTEND)
    return int(v) - (v < half ? int(mask) : 0);
}

// Zeroes a block's 64 coefficients with eight 16-byte stores: a memset of this size becomes
// a string store here, whose start-up costs more than the rest of a typical block's decoding.
inline void ClearBlock(int16_t *block) {
    using Vec = int16_t __attribute__((vector_size(16)));
    const Vec zero{};
#pragma GCC unroll 8
    for (int i = 0; i < 64; i += 8)
        std::memcpy(block + i, &zero, sizeof zero);
}

// The reader's bit register in locals for the span of one block, so that it stays in
// registers between codes (the reader itself is written back only around a refill and at the
// end). Consume behaves as ConsumeBits on the reader.
struct LocalBits {
    BitReader &br; // the reader the register belongs to
    uint64_t acc;  // its acc
    int bits;      // its bits
    explicit LocalBits(BitReader &reader) : br(reader), acc(reader.acc), bits(reader.bits) {}
    uint32_t window() const { return static_cast<uint32_t>(acc >> 32); }
    uint32_t peek16() const { return static_cast<uint32_t>(acc >> 48); }
    void Consume(int n) {
        acc <<= n;
        bits -= n;
        if (bits < 32) [[unlikely]] {
            // The common refill stays in the registers; the rest goes out of line.
            if (RefillFast(br, acc, bits))
                return;
            Store();
            RefillBits(br);
            acc = br.acc;
            bits = br.bits;
        }
    }
    void Store() const {
        br.acc = acc;
        br.bits = bits;
    }
};

// Where DecodeBlockIn puts the coefficients: DecodeBlock's zig-zag block, DecodeBlockNatural's
// natural block with the last position, or DecodeBlockPairs' list of (index, value) pairs.
struct ZigZagOut {
    int16_t *block; // 64 coefficients in zig-zag order
    void Begin() { std::memset(block, 0, 64 * sizeof(int16_t)); }
    void Put(int k, int v) { block[k] = static_cast<int16_t>(v); }
    void End(int) {}
};
struct NaturalOut {
    int16_t *block; // 64 coefficients in natural order
    int *last;      // receives the last zig-zag position stored
    void Begin() { ClearBlock(block); }
    void Put(int k, int v) { block[kZigZag[k]] = static_cast<int16_t>(v); }
    void End(int stored) { *last = stored; }
};
struct PairsOut {
    uint16_t *out; // count, last position, then the pairs
    int count = 0; // pairs written
    void Begin() {}
    void Put(int k, int v) {
        out[2 + 2 * count] = kZigZag[k];
        out[3 + 2 * count] = static_cast<uint16_t>(v);
        ++count;
    }
    void End(int stored) {
        out[0] = static_cast<uint16_t>(count);
        out[1] = static_cast<uint16_t>(stored);
    }
};

// The block decoder, over one of the outputs above. One body, so that the forms cannot drift.
// With Fast, AC coefficients whose code and value fit the combined lookup take one table step
// (most of them in photographs); the others, and every step without Fast, take the two-step
// way: code from the lookup table, then the value bits.
template <bool Fast, class Out>
inline void DecodeBlockWith(LocalBits &lb, Out &out, int *predictor, const uint16_t *dcTable,
                            const uint16_t *acTable) {
    out.Begin();
    int stored = 0;
    // DC: one lookup on the top 11 bits, a second in the sub-table for longer codes.
    uint32_t peek = lb.peek16();
    uint32_t e = LookupEntry(dcTable, kDcLookupBits, peek);
    int length = int(e >> 8);
    int s = int(e & 0xFF);
    int diff;
    if constexpr (Fast)
        diff = DcValueBits(lb.acc, length, s);
    else
        diff = s > 0 ? ValueBits(lb.window(), peek, length, s) : 0;
    const int16_t dc = static_cast<int16_t>(*predictor + diff);
    *predictor = dc;
    out.Put(0, dc);
    lb.Consume(length + s);

    // AC: each code gives a run of zeros r and a size s; rs = 0 ends the block, s = 0 with any
    // run (0xF0 in particular) skips 16 positions.
    [[maybe_unused]] const uint32_t *fast = AcFastTable(acTable);
    for (int k = 1; k <= 63;) {
        peek = lb.peek16();
        if constexpr (Fast) {
            if (const uint32_t f = fast[peek >> (16 - kAcLookupBits)]; f != 0) {
                lb.Consume(int(f & 0xFF));
                k += int((f >> 8) & 0xFF);
                if (k > 63)
                    break; // the end of block, or a run past the last position
                out.Put(k, int(int16_t(f >> 16)));
                stored = k;
                ++k;
                continue;
            }
        }
        e = LookupEntry(acTable, kAcLookupBits, peek);
        length = int(e >> 8);
        const int rs = int(e & 0xFF);
        if (rs == 0) {
            lb.Consume(length);
            break;
        }
        s = rs & 15;
        if (s == 0) {
            lb.Consume(length);
            k += 16;
            continue;
        }
        const int v = ValueBits(lb.window(), peek, length, s);
        lb.Consume(length + s);
        k += rs >> 4;
        if (k > 63)
            break; // a run past the last position ends the block without storing
        out.Put(k, v);
        stored = k;
        ++k;
    }
    out.End(stored);
}

// DecodeBlockWith on the reader's register for one block; 0 or the input error met.
template <bool Fast, class Out>
inline int DecodeBlockIn(BitReader &br, Out &out, int *predictor, const uint16_t *dcTable,
                         const uint16_t *acTable) {
    LocalBits lb(br);
    DecodeBlockWith<Fast>(lb, out, predictor, dcTable, acTable);
    lb.Store();
    return br.error;
}

} // namespace

int DecodeBlock(BitReader &br, int16_t *block, int *predictor, const uint16_t *dcTable,
                const uint16_t *acTable) {
    ZigZagOut out{block};
    return DecodeBlockIn<false>(br, out, predictor, dcTable, acTable);
}

int DecodeBlockNatural(BitReader &br, int16_t *block, int *predictor, const uint16_t *dcTable,
                       const uint16_t *acTable, int *last) {
    NaturalOut out{block, last};
    return DecodeBlockIn<true>(br, out, predictor, dcTable, acTable);
}

int DecodeMcuNatural(BitReader &br, int count, const McuTables &tables, int16_t (*blocks)[64],
                     uint8_t *last) {
    // One register for the whole MCU: the reader is written back only around refills, at an
    // error and at the end.
    LocalBits lb(br);
    for (int i = 0; i < count; ++i) {
        int stored = 0;
        NaturalOut out{blocks[i], &stored};
        DecodeBlockWith<true>(lb, out, tables.predictor[i], tables.dc[i], tables.ac[i]);
        last[i] = static_cast<uint8_t>(stored);
        if (br.error != 0) [[unlikely]]
            break;
    }
    lb.Store();
    return br.error;
}

int DecodeBlockPairs(BitReader &br, uint16_t *pairs, int *predictor, const uint16_t *dcTable,
                     const uint16_t *acTable) {
    PairsOut out{pairs};
    return DecodeBlockIn<true>(br, out, predictor, dcTable, acTable);
}

void UnpackPairs(const uint16_t *pairs, int16_t *block, int *last) {
    ClearBlock(block);
    const int count = pairs[0];
    for (int i = 0; i < count; ++i)
        block[pairs[2 + 2 * i]] = static_cast<int16_t>(pairs[3 + 2 * i]);
    *last = pairs[1];
}

} // namespace kivo::codec
