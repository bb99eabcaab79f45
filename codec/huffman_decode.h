#pragma once
// The decoder's entropy stage: two-level Huffman lookup tables built from table specifications,
// a bit reader over one tile's entropy-coded bytes (0xFF 0x00 stuffing removed, markers
// recognised), and the block decoder that produces 64 coefficients in zig-zag order with the DC
// prediction (ITU-T T.81 Annex F.2.2).
#include "host/memory.h"

#include <cstdint>

namespace kivo::codec {

// First-level widths of the lookup tables, in bits.
inline constexpr int kDcLookupBits = 11; // DC tables
inline constexpr int kAcLookupBits = 10; // AC tables
// A first-level entry with this bit points at sub-table (entry & 0x7FFF).
inline constexpr uint16_t kSubTableFlag = 0x8000;
// 16-bit words of an AC table's combined lookup (2^kAcLookupBits 32-bit entries), which lies
// between its first level and its sub-tables.
inline constexpr int kAcFastWords = 2 << kAcLookupBits;

// Builds the lookup table of a Huffman specification (16 counts, then as many values as they
// add up to; CheckTableSpec has checked its size) with a first level of a bits: 2^a entries
// indexed by the next a bits, then one sub-table of 2^(16 - a) entries for each distinct a-bit
// prefix of the longer codes. An entry for a code of length L and symbol s is L * 256 + s.
// Entries that no code reaches stay 0: they decode as an end of block that consumes no bits.
// Codes that do not fit their length (an over-full specification) are left out, and so are DC
// symbols above 16, which no 16-bit coefficient can carry. An AC table (a = kAcLookupBits)
// also gets the combined lookup AcFastTable reads, between the first level and the sub-tables.
// -1 when out of memory.
[[nodiscard]] int BuildDecoderTable(const uint8_t *spec, int a, host::Block *table);

// The bit reader of one tile. window() is the next 32 bits of coded data; once a marker is met
// or the tile's data is exhausted zero bits come in.
struct BitReader {
    uint64_t acc = 0;             // coded bits, most significant first; window = top 32
    int bits = 0;                 // valid bits in acc (at least 32 between calls)
    const uint8_t *ptr = nullptr; // next byte of the current input piece
    const uint8_t *end = nullptr; // end of the current input piece
    bool markerMet = false;       // 0xFF and a nonzero byte reached; ptr rests on the latter
    bool pending = false;         // a data 0xFF whose stuffed 0x00 was already stepped over
    bool tileEnd = false;         // the input layer has no piece after the current one
    bool exhausted = false;       // no more bits come from the bytes (marker, end, error)
    int error = 0;                // input error met while refilling, 0 if none
    bool inputEnd = false;        // the bits ran out at the end of the input (not at a marker)
    int64_t realLeft = 0;         // with inputEnd: coded bits left at the last refill

    uint32_t window() const { return static_cast<uint32_t>(acc >> 32); }
    uint32_t peek16() const { return static_cast<uint32_t>(acc >> 48); }
};

// True when the decoder has taken more bits than the input held: the stream was cut short
// and the bits taken past its end were the zeros shifted in.
inline bool BitsOverrun(const BitReader &br) {
    return br.inputEnd && br.realLeft < 64 - br.bits;
}

// The lookup entry (code length << 8 | value) of the code at the top of `peek`, the next 16
// bits, in a table whose first level has `a` bits: codes longer than that continue in the
// sub-table the first-level entry names.
inline uint32_t LookupEntry(const uint16_t *table, int a, uint32_t peek) {
    const uint32_t e = table[peek >> (16 - a)];
    if (!(e & kSubTableFlag))
        return e;
    const size_t subTables = (size_t(1) << a) + (a == kAcLookupBits ? kAcFastWords : 0);
    return table[subTables + (size_t(e & 0x7FFF) << (16 - a)) + (peek & ((1u << (16 - a)) - 1))];
}

// The run a combined lookup entry gives the end of block code: past position 63 from any
// position, so that the step that takes the code also ends the block.
inline constexpr int kAcEndOfBlockRun = 64;
// The combined lookup of an AC table: indexed by the next kAcLookupBits bits, an entry is 0, or,
// when a code with a nonzero size s and its s value bits fit those bits together, the
// sign-extended value << 16 | the run << 8 | the bits of code and value, or, for the end of
// block code, kAcEndOfBlockRun << 8 | its length. One step then yields a whole coefficient
// or the end of the block.
inline const uint32_t *AcFastTable(const uint16_t *acTable) {
    return reinterpret_cast<const uint32_t *>(acTable + (1 << kAcLookupBits));
}

// This thread's decoder bit reader.
BitReader &DecoderBits();

// Loads at least 32 bits into the reader; out of line, reached once per few bytes.
void RefillBits(BitReader &br);

// Drops n bits (0..32) from the window and appends the next n.
inline void ConsumeBits(BitReader &br, int n) {
    br.acc <<= n;
    br.bits -= n;
    if (br.bits < 32)
        RefillBits(br);
}

// Starts the reader at a tile's first piece (from InputSetTile): -62 when the tile has no
// bytes at all although the input goes on (a tile cut off by the end of the input is only
// short: its bits run out). Markers at the start are stepped over.
[[nodiscard]] int StartBitReaderAtTile(BitReader &br, const uint8_t *piece, uint32_t count,
                                       bool end);
// Restarts the reader where it stands (after a restart marker): steps over markers at the
// current position, clears the flags and loads 32 bits. 0 or an input error.
[[nodiscard]] int StartBitReader(BitReader &br);
// Takes the byte under the pointer (a marker's code once a marker is met) and steps past it;
// -1 when there is none.
int ReadMarkerByte(BitReader &br);

// Decodes one block: clears the 64 coefficients, decodes the DC difference and adds the
// predictor (which becomes the new DC), then the AC run/size codes up to the end of block or
// position 63. dcTable and acTable are lookup tables with first levels of 11 and 10 bits.
// Every code takes the two-step way (no combined lookup): the reference the faster forms
// below are tested against. 0 or an input error.
[[nodiscard]] int DecodeBlock(BitReader &br, int16_t *block, int *predictor,
                              const uint16_t *dcTable, const uint16_t *acTable);

// DecodeBlock with the coefficients delivered in natural order (block[kZigZag[k]] receives
// what DecodeBlock puts at block[k]), and *last set to the zig-zag position of the last
// coefficient stored (0 when the block holds its DC alone; a coded AC value is never 0, so
// every position past *last is zero). The inverse transform takes its cheap paths from it.
// Short AC codes with their values are read in one step through the combined lookup.
[[nodiscard]] int DecodeBlockNatural(BitReader &br, int16_t *block, int *predictor,
                                     const uint16_t *dcTable, const uint16_t *acTable, int *last);

// Blocks of an MCU that DecodeMcuNatural decodes at most.
inline constexpr int kMcuTableBlocks = 6;
// The DC predictor and the tables of each block of an MCU, in the order the blocks are coded.
struct McuTables {
    int *predictor[kMcuTableBlocks];     // the DC predictor of the block's component
    const uint16_t *dc[kMcuTableBlocks]; // its DC lookup table
    const uint16_t *ac[kMcuTableBlocks]; // its AC lookup table
};
// DecodeBlockNatural of the first count blocks of an MCU one after the other (block i into
// blocks[i], its last position into last[i], with tables.predictor[i], dc[i] and ac[i]), the
// bit register kept in locals over the whole MCU. 0, or the input error met by a block (the
// blocks after it are not decoded).
[[nodiscard]] int DecodeMcuNatural(BitReader &br, int count, const McuTables &tables,
                                   int16_t (*blocks)[64], uint8_t *last);

// Words DecodeBlockPairs may write for one block: count, last position and 64 pairs.
inline constexpr int kMaxPairWords = 2 + 2 * 64;
// DecodeBlockNatural in a compact form, for handing a block to another thread: pairs[0] is the
// number of coefficients stored (the DC included), pairs[1] the last zig-zag position, then one
// (natural index, value) pair of words per coefficient, in zig-zag order.
[[nodiscard]] int DecodeBlockPairs(BitReader &br, uint16_t *pairs, int *predictor,
                                   const uint16_t *dcTable, const uint16_t *acTable);
// The block and last position DecodeBlockNatural would have given, from DecodeBlockPairs' words.
void UnpackPairs(const uint16_t *pairs, int16_t *block, int *last);
// Words of one block's pairs (DecodeBlockPairs' output).
inline int PairWords(const uint16_t *pairs) {
    return 2 + 2 * pairs[0];
}

} // namespace kivo::codec
