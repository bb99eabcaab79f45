#include "codec/huffman_encode.h"

#include "codec/cpu_features.h"
#include "codec/output.h"
#include "codec/params_tables.h"
#include "codec/simd_dct.h"
#include "image/return_codes.h"

#include <bit>
#include <cstring>

namespace kivo::codec {

const uint16_t kBitMask[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                               511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

namespace {

// Hands the bytes written since the last advance to the output layer and continues in the
// buffer it returns.
int Advance(BitWriter &w) {
    uint8_t *write = nullptr;
    uint32_t free = 0;
    int rc = OutputAdvance(uint32_t(w.p - w.start), &write, &free);
    if (rc != 0)
        return rc;
    w.p = w.start = write;
    w.end = write + free;
    return 0;
}

inline int PutByte(BitWriter &w, uint8_t b) {
    *w.p++ = b;
    if (w.p == w.end) {
        if (int rc = Advance(w))
            return rc;
    }
    if (b == 0xFF && w.stuffing) {
        *w.p++ = 0;
        if (w.p == w.end) {
            if (int rc = Advance(w))
                return rc;
        }
    }
    return 0;
}

// True when one of the four bytes of w is 0xFF (a zero byte of ~w).
inline bool HasFfByte(uint32_t w) {
    const uint32_t x = ~w;
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

// Hands every whole byte of the accumulator to the buffer, one at a time (with stuffing and
// buffer changes); fewer than 8 bits stay pending.
inline int FlushBytes(BitWriter &w) {
    while (w.accBits >= 8) {
        w.accBits -= 8;
        if (int rc = PutByte(w, uint8_t(w.acc >> w.accBits)))
            return rc;
    }
    return 0;
}

// The bit writer's pending bits and buffer window held in locals while one block is coded:
// every byte stored into the output buffer could alias the job state as far as the compiler
// can tell, so the state is loaded once per block and stored back once (and around the rare
// byte-by-byte path), which keeps it in registers.
struct LocalBits {
    uint64_t acc; // pending bits, right-aligned
    int accBits;  // number of pending bits
    uint8_t *p;   // next byte to write
    uint8_t *end; // end of the usable buffer
    void Load(const BitWriter &w) {
        acc = w.acc;
        accBits = w.accBits;
        p = w.p;
        end = w.end;
    }
    void Store(BitWriter &w) const {
        w.acc = acc;
        w.accBits = accBits;
        w.p = p;
        w.end = end;
    }
};

// Appends n bits (n <= 32) held in v with no bits above them, most significant first. Bits
// collect in the 64-bit accumulator until 32 are pending; those four bytes then go out with
// one store when none of them is 0xFF and the buffer has room past them, which is nearly
// always, and byte by byte (stuffing, taking the next buffer) otherwise. Between calls fewer
// than 32 bits are pending.
inline int PutBits(LocalBits &b, BitWriter &w, uint32_t v, int n) {
    b.acc = (b.acc << n) | v;
    b.accBits += n;
    if (b.accBits < 32)
        return 0;
    const uint32_t word = uint32_t(b.acc >> (b.accBits - 32));
    if (b.end - b.p > 4 && !HasFfByte(word)) {
        const uint32_t bigEndian = __builtin_bswap32(word);
        std::memcpy(b.p, &bigEndian, 4);
        b.p += 4;
        b.accBits -= 32;
        return 0;
    }
    b.Store(w);
    const int rc = FlushBytes(w);
    b.Load(w);
    return rc;
}

// Size category of a coefficient magnitude: its bit length.
inline int SizeOf(int magnitude) {
    return std::bit_width(unsigned(magnitude));
}

} // namespace

void BuildEncoderCodes(const uint8_t *spec, HuffCodeTable *out) {
    std::memset(out, 0, sizeof *out);
    // ITU-T T.81 C.1 and C.2: code sizes in order, then codes counting up, shifted left each
    // time the size grows.
    int k = 0;
    unsigned code = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < spec[len - 1]; ++i, ++k) {
            uint8_t v = spec[16 + k];
            out->length[v] = uint8_t(len);
            out->code[v] = uint16_t(code);
            ++code;
        }
        code <<= 1;
    }
}

namespace {

// Codes one block given its DC value, the mask of its nonzero AC coefficients in zig-zag order
// (bits 1..63) and value(k), the coefficient at zig-zag position k; put(v, n) appends n bits
// and returns 0 or an output error.
template <class Put, class Value>
inline int CodeBits(Put put, int dcValue, uint64_t nonzero, Value value, int *predictor,
                    const HuffCodeTable *dc, const HuffCodeTable *ac) {
    // DC difference (ITU-T T.81 F.1.2.1).
    int d = dcValue - *predictor;
    *predictor = dcValue;
    int mag = d < 0 ? -d : d;
    int s = SizeOf(mag);
    if (s > 12)
        s = 12;
    if (dc->length[s] == 0)
        return IMG_ERR_FORMAT;
    int bits = d < 0 ? d - 1 : d;
    // Code and value bits in one append: at most 16 + 12 bits.
    if (int rc = put((uint32_t(dc->code[s]) << s) | (uint32_t(bits) & ((1u << s) - 1)),
                     dc->length[s] + s))
        return rc;
    // AC coefficients, run-length coded (ITU-T T.81 F.1.2.2). The mask of the nonzero
    // coefficients lets the loop jump from one to the next instead of testing every zero.
    const bool endOfBlock = (nonzero >> 63) == 0; // the last coefficient is zero
    int last = 0;                                 // position of the previous nonzero coefficient
    while (nonzero) {
        const int k = std::countr_zero(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        last = k;
        while (run >= 16) {
            if (ac->length[0xF0] == 0)
                return IMG_ERR_FORMAT;
            if (int rc = put(ac->code[0xF0], ac->length[0xF0]))
                return rc;
            run -= 16;
        }
        const int v = value(k);
        mag = v < 0 ? -v : v;
        s = SizeOf(mag);
        if (s > 10)
            s = 10;
        const int sym = run * 16 + s;
        if (ac->length[sym] == 0)
            return IMG_ERR_FORMAT;
        bits = v < 0 ? v - 1 : v;
        if (int rc = put((uint32_t(ac->code[sym]) << s) | (uint32_t(bits) & ((1u << s) - 1)),
                         ac->length[sym] + s))
            return rc;
    }
    if (endOfBlock) {
        if (ac->length[0] == 0)
            return IMG_ERR_FORMAT;
        if (int rc = put(ac->code[0], ac->length[0]))
            return rc;
    }
    return 0;
}

// CodeBits on the job's bit writer.
template <class Value>
inline int CodeBlock(int dcValue, uint64_t nonzero, Value value, int *predictor,
                     const HuffCodeTable *dc, const HuffCodeTable *ac) {
    BitWriter &w = Job().bits;
    LocalBits b;
    b.Load(w);
    const int rc = CodeBits([&](uint32_t v, int n) { return PutBits(b, w, v, n); }, dcValue,
                            nonzero, value, predictor, dc, ac);
    b.Store(w);
    return rc;
}

// Appends n bits (n <= 32, no bits above them) to a raw bit buffer: whole 32-bit words are
// stored as they fill, unstuffed; the caller sized the buffer, so there is no end to check.
inline int PutRaw(RawBits &r, uint32_t v, int n) {
    r.acc = (r.acc << n) | v;
    r.accBits += n;
    if (r.accBits >= 32) {
        const uint32_t bigEndian = __builtin_bswap32(uint32_t(r.acc >> (r.accBits - 32)));
        std::memcpy(r.p, &bigEndian, 4);
        r.p += 4;
        r.accBits -= 32;
    }
    return 0;
}

// CodeBits into a raw bit buffer, its state held in locals for the block (as CodeBlock does).
template <class Value>
inline int CodeRawBlock(RawBits &r, int dcValue, uint64_t nonzero, Value value, int *predictor,
                        const HuffCodeTable *dc, const HuffCodeTable *ac) {
    RawBits local = r;
    const int rc = CodeBits([&local](uint32_t v, int n) { return PutRaw(local, v, n); }, dcValue,
                            nonzero, value, predictor, dc, ac);
    r = local;
    return rc;
}

} // namespace

int EncodeBlock(const int16_t *block, int *predictor, const HuffCodeTable *dc,
                const HuffCodeTable *ac) {
    return CodeBlock(
        block[0], NonzeroMask(block) & ~uint64_t(1), [block](int k) { return block[k]; }, predictor,
        dc, ac);
}

int EncodeBlockNatural(const int16_t *natural, uint64_t zigzagNonzero, int *predictor,
                       const HuffCodeTable *dc, const HuffCodeTable *ac) {
    return CodeBlock(
        natural[0], zigzagNonzero & ~uint64_t(1), [natural](int k) { return natural[kZigZag[k]]; },
        predictor, dc, ac);
}

#if KV_CODEC_AVX2
KV_AVX2_TARGET int EncodeBlockNaturalAvx2(const int16_t *natural, uint64_t zigzagNonzero,
                                          int *predictor, const HuffCodeTable *dc,
                                          const HuffCodeTable *ac) {
    return CodeBlock(
        natural[0], zigzagNonzero & ~uint64_t(1), [natural](int k) { return natural[kZigZag[k]]; },
        predictor, dc, ac);
}
#endif

int EncodeBlockRaw(RawBits &raw, const int16_t *natural, uint64_t zigzagNonzero, int *predictor,
                   const HuffCodeTable *dc, const HuffCodeTable *ac) {
    return CodeRawBlock(
        raw, natural[0], zigzagNonzero & ~uint64_t(1),
        [natural](int k) { return natural[kZigZag[k]]; }, predictor, dc, ac);
}

#if KV_CODEC_AVX2
KV_AVX2_TARGET int EncodeBlockRawAvx2(RawBits &raw, const int16_t *natural, uint64_t zigzagNonzero,
                                      int *predictor, const HuffCodeTable *dc,
                                      const HuffCodeTable *ac) {
    return CodeRawBlock(
        raw, natural[0], zigzagNonzero & ~uint64_t(1),
        [natural](int k) { return natural[kZigZag[k]]; }, predictor, dc, ac);
}
#endif

void RawAlign(RawBits &raw) {
    if (int pad = (8 - (raw.accBits & 7)) & 7; pad > 0) {
        raw.acc <<= pad;
        raw.accBits += pad;
    }
    while (raw.accBits >= 8) {
        raw.accBits -= 8;
        *raw.p++ = uint8_t(raw.acc >> raw.accBits);
    }
}

int AppendBits(const uint8_t *data, uint64_t bitCount) {
    BitWriter &w = Job().bits;
    LocalBits b;
    b.Load(w);
    int rc = 0;
    // Whole 32-bit words first, then the last bits, most significant first.
    for (; rc == 0 && bitCount >= 32; bitCount -= 32, data += 4) {
        uint32_t bigEndian;
        std::memcpy(&bigEndian, data, 4);
        rc = PutBits(b, w, __builtin_bswap32(bigEndian), 32);
    }
    if (rc == 0 && bitCount > 0) {
        uint32_t word = 0;
        for (uint64_t i = 0; i < (bitCount + 7) / 8; ++i)
            word |= uint32_t(data[i]) << (24 - 8 * i);
        rc = PutBits(b, w, word >> (32 - bitCount), int(bitCount));
    }
    b.Store(w);
    return rc;
}

int EmitRestart(int m) {
    BitWriter &w = Job().bits;
    if (int pad = (8 - (w.accBits & 7)) & 7; pad > 0) {
        w.acc = (w.acc << pad) | kBitMask[pad];
        w.accBits += pad;
    }
    if (int rc = FlushBytes(w))
        return rc;
    bool stuffing = w.stuffing;
    w.stuffing = false;
    int rc = PutByte(w, 0xFF);
    if (rc == 0)
        rc = PutByte(w, uint8_t(m));
    w.stuffing = stuffing;
    return rc;
}

int BeginTileData() {
    CodecJobState &job = Job();
    BitWriter &w = job.bits;
    uint8_t *write = nullptr;
    uint32_t free = 0;
    int rc = OutputAdvance(0, &write, &free);
    if (rc != 0)
        return rc;
    w.p = w.start = write;
    w.end = write + free;
    w.acc = 0;
    w.accBits = 0;
    for (int &p : job.dcPredictor)
        p = 0;
    return 0;
}

int EndTileData() {
    BitWriter &w = Job().bits;
    if (int pad = (8 - (w.accBits & 7)) & 7; pad > 0) {
        w.acc <<= pad;
        w.accBits += pad;
    }
    if (int rc = FlushBytes(w))
        return rc;
    uint8_t *write = nullptr;
    uint32_t free = 0;
    int rc = OutputAdvance(uint32_t(w.p - w.start), &write, &free);
    w.p = w.start = write;
    w.end = write + free;
    return rc;
}

} // namespace kivo::codec
