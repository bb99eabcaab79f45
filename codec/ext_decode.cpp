#include "codec/ext_decode.h"

#include "codec/codec_job.h"
#include "codec/ext_frame.h"
#include "codec/forward.h"
#include "codec/huffman_decode.h"
#include "codec/input.h"
#include "codec/inverse.h"
#include "codec/jfif_reader.h"
#include "codec/job_state.h"
#include "codec/params_tables.h"
#include "codec/simd_dct.h"
#include "image/return_codes.h"

#include <algorithm>
#include <cstring>

namespace kivo::codec {

ExtFrame &Ext() {
    static thread_local ExtFrame frame;
    return frame;
}

namespace {

// The extended decoder's state between calls.
struct ExtState {
    host::Block store;           // coefficients of every component
    host::Block planes;          // samples of one MCU row of every component
    host::Block dcLookup[4];     // decoder lookup tables of the DC specifications
    host::Block acLookup[4];     // and of the AC specifications
    int64_t dequant[4][64] = {}; // per quantisation table: multiplier by zig-zag position
    int16_t *plane[kExtMaxComponents] = {};  // each component's samples, planeW[c] per row
    uint32_t planeW[kExtMaxComponents] = {}; // samples per plane row
    uint32_t mcusX = 0, mcusY = 0;           // MCUs across and down
    uint32_t mcuW = 0, mcuH = 0;             // MCU size in pixels
    bool streaming = false;                  // one interleaved sequential scan, decoded per MCU row
    bool started = false;                    // the store is allocated (and the scans decoded)
    uint32_t nextMcuRow = 0;                 // streaming: the next MCU row to decode
    uint32_t blackFrom = UINT32_MAX;     // streaming: the first MCU row a cut stream leaves black
    uint32_t bandTop = 0;                // first picture row of the next band
    uint32_t bandRows = 0;               // rows per band (whole MCU rows)
    uint32_t restartLeft = 0;            // MCUs left in the restart interval
    uint32_t eobRun = 0;                 // bands of blocks left with nothing to decode (G.1.2.2)
    ExtColour colour = ExtColour::YCbCr; // the frame's colour model
};

ExtState &State() {
    static thread_local ExtState state;
    return state;
}

// The output scaling of the inverse transform for a block with a DC coefficient alone
// (every product of the flow graph is then zero): r * 8, saturated outside -4096..4095.
inline int16_t FlatSample(int16_t r) {
    return r > 4095 ? int16_t(32767) : r < -4096 ? int16_t(-32768) : int16_t(r * 8);
}

// Dequantisation multipliers: the baseline path feeds the transform v * q * s[j] * s[k] * 8
// (its D and n pairs); here the same scale is applied in 32 bits, so that 16-bit table values
// (extended frames) and coefficients refined by successive approximation keep their range.
// The multipliers take 64 bits: a 16-bit entry (up to 65535) times a scale of up to 7.7 and
// 2^16 passes 32 bits.
constexpr int kDequantShift = 16; // fraction bits of the multipliers
void BuildDequant(const uint16_t *zigzagTable, int64_t *mul) {
    for (int k = 0; k < 64; ++k) {
        const int n = kZigZag[k];
        const double scale = kDctScale[n / 8] * kDctScale[n % 8] * 8.0;
        mul[k] = int64_t(zigzagTable[k] * scale * (1 << kDequantShift) + 0.5);
    }
}

// Inverse transform of one block of the store (zig-zag coefficients) into 8 x 8 samples at
// `out`, `stride` samples per row.
void TransformBlock(const int16_t *coef, const int64_t *mul, int16_t *out, uint32_t stride) {
    alignas(16) int16_t natural[64];
    bool acZero = true;
    for (int k = 0; k < 64; ++k) {
        const int64_t v = (int64_t(coef[k]) * mul[k] + (1 << (kDequantShift - 1))) >> kDequantShift;
        natural[kZigZag[k]] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
        acZero = acZero && (k == 0 || coef[k] == 0);
    }
    if (acZero) {
        const int16_t flat = FlatSample(natural[0]);
        for (int r = 0; r < 8; ++r)
            std::fill(out + r * stride, out + r * stride + 8, flat);
        return;
    }
    Idct8x8Vector(natural);
    for (int r = 0; r < 8; ++r)
        std::memcpy(out + r * stride, natural + 8 * r, 8 * sizeof(int16_t));
}

// The coefficients of block (bx, by) of component c (by counted in the store's rows).
inline int16_t *BlockAt(const ExtComponent &c, uint32_t bx, uint32_t by) {
    return c.coef + (size_t(by) * c.blocksW + bx) * 64;
}

// --- Entropy decoding (ITU-T T.81 F.2.2, G.1.2) -------------------------------------------

// One Huffman symbol through a lookup table whose first level has `a` bits.
inline int DecodeSymbol(BitReader &br, const uint16_t *table, int a) {
    const uint32_t e = LookupEntry(table, a, br.peek16());
    ConsumeBits(br, int(e >> 8));
    return int(e & 0xFF);
}

// The next s bits (1..16) as an unsigned value.
inline int ReceiveBits(BitReader &br, int s) {
    const int v = int(br.window() >> (32 - s));
    ConsumeBits(br, s);
    return v;
}

// RECEIVE then EXTEND (F.2.2.1): s bits as a signed value.
inline int ReceiveExtend(BitReader &br, int s) {
    const int v = ReceiveBits(br, s);
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

// The tables of the current scan's components, built from the stored specifications.
int BuildScanTables(ExtState &st, const ExtScan &scan) {
    ExtFrame &f = Ext();
    for (int i = 0; i < scan.count; ++i) {
        const ExtComponent &c = f.comp[scan.index[i]];
        if (scan.ss == 0 && scan.ah == 0)
            if (const int rc = BuildDecoderTable(f.dcSpec[c.td], kDcLookupBits, &st.dcLookup[c.td]))
                return rc;
        if (scan.se > 0)
            if (const int rc = BuildDecoderTable(f.acSpec[c.ta], kAcLookupBits, &st.acLookup[c.ta]))
                return rc;
    }
    return 0;
}

inline const uint16_t *Lookup(const host::Block &b) {
    return reinterpret_cast<const uint16_t *>(b.data());
}

// Ends a restart interval (T.81 F.2.2.5, G.1.2): the rest of the interval's bits are dropped,
// the restart marker is taken and the reader restarts behind it; predictions and the end-of-band
// run start again. Another marker (the end of a cut stream) stays: zeros come in from there.
void Resynchronise(ExtState &st, BitReader &br, const ExtScan &scan) {
    while (!br.exhausted)
        ConsumeBits(br, 32);
    if (br.markerMet && br.ptr < br.end && (*br.ptr & 0xF8) == 0xD0) {
        ReadMarkerByte(br);
        (void)StartBitReader(br);
    }
    for (int i = 0; i < scan.count; ++i)
        Ext().comp[scan.index[i]].dcPredictor = 0;
    st.eobRun = 0;
}

// One block of a sequential scan, or of a progressive scan's first DC pass, refinement or AC
// band (G.1.2.1, G.1.2.2, G.1.2.3).
int DecodeScanBlock(ExtState &st, BitReader &br, const ExtScan &scan, ExtComponent &c,
                    int16_t *coef) {
    const ExtFrame &f = Ext();
    if (f.sof != 2)
        return DecodeBlock(br, coef, &c.dcPredictor, Lookup(st.dcLookup[c.td]),
                           Lookup(st.acLookup[c.ta]));
    if (scan.ss == 0) {
        if (scan.ah == 0) {
            const int s = DecodeSymbol(br, Lookup(st.dcLookup[c.td]), kDcLookupBits);
            c.dcPredictor += s > 0 && s <= 16 ? ReceiveExtend(br, s) : 0;
            coef[0] = int16_t(c.dcPredictor * (1 << scan.al));
        } else if (ReceiveBits(br, 1)) {
            coef[0] = int16_t(coef[0] | (1 << scan.al));
        }
        return br.error;
    }
    const uint16_t *ac = Lookup(st.acLookup[c.ta]);
    if (scan.ah == 0) {
        // First pass of a spectral band: run/size codes with end-of-band runs.
        if (st.eobRun > 0) {
            --st.eobRun;
            return br.error;
        }
        for (int k = scan.ss; k <= scan.se; ++k) {
            const int rs = DecodeSymbol(br, ac, kAcLookupBits);
            const int r = rs >> 4, s = rs & 15;
            if (s != 0) {
                k += r;
                if (k > 63)
                    break;
                coef[k] = int16_t(ReceiveExtend(br, s) * (1 << scan.al));
            } else if (r == 15) {
                k += 15;
            } else {
                st.eobRun = (1u << r) - 1;
                if (r > 0)
                    st.eobRun += uint32_t(ReceiveBits(br, r));
                break;
            }
        }
        return br.error;
    }
    // Refinement of a spectral band: one correction bit per coefficient already nonzero, new
    // coefficients of magnitude 1 << al placed after their run of zeros.
    const int p1 = 1 << scan.al, m1 = -p1;
    auto refine = [&](int16_t &v) {
        if (ReceiveBits(br, 1) && (v & p1) == 0)
            v = int16_t(v + (v >= 0 ? p1 : m1));
    };
    int k = scan.ss;
    if (st.eobRun == 0) {
        for (; k <= scan.se; ++k) {
            const int rs = DecodeSymbol(br, ac, kAcLookupBits);
            int r = rs >> 4, s = rs & 15, value = 0;
            if (s != 0) {
                value = ReceiveBits(br, 1) ? p1 : m1;
            } else if (r != 15) {
                st.eobRun = 1u << r;
                if (r > 0)
                    st.eobRun += uint32_t(ReceiveBits(br, r));
                break;
            }
            for (; k <= scan.se; ++k) {
                if (coef[k] != 0)
                    refine(coef[k]);
                else if (--r < 0)
                    break;
            }
            if (value != 0 && k <= scan.se)
                coef[k] = int16_t(value);
        }
    }
    if (st.eobRun > 0) {
        for (; k <= scan.se; ++k)
            if (coef[k] != 0)
                refine(coef[k]);
        --st.eobRun;
    }
    return br.error;
}

// Counts one MCU (or block of a one-component scan) off the restart interval.
inline void CountRestart(ExtState &st, BitReader &br, const ExtScan &scan) {
    const uint32_t interval = Ext().restartInterval;
    if (interval == 0)
        return;
    if (st.restartLeft == 0) {
        Resynchronise(st, br, scan);
        st.restartLeft = interval;
    }
    --st.restartLeft;
}

// Decodes MCU rows first .. last - 1 of an interleaved scan, or the whole of a one-component
// scan (which runs over the component's own blocks, A.2.2). rowBase is the store's first MCU
// row. Stops at a cut: true when the stream was cut short.
int DecodeScanPart(ExtState &st, const ExtScan &scan, uint32_t first, uint32_t last,
                   uint32_t rowBase, bool *cut) {
    ExtFrame &f = Ext();
    BitReader &br = DecoderBits();
    *cut = false;
    if (scan.count == 1) {
        ExtComponent &c = f.comp[scan.index[0]];
        for (uint32_t by = 0; by < c.usedH; ++by)
            for (uint32_t bx = 0; bx < c.usedW; ++bx) {
                CountRestart(st, br, scan);
                if (const int rc = DecodeScanBlock(st, br, scan, c, BlockAt(c, bx, by)))
                    return rc;
                if ((*cut = BitsOverrun(br)))
                    return 0;
            }
        return 0;
    }
    for (uint32_t my = first; my < last; ++my)
        for (uint32_t mx = 0; mx < st.mcusX; ++mx) {
            CountRestart(st, br, scan);
            for (int i = 0; i < scan.count; ++i) {
                ExtComponent &c = f.comp[scan.index[i]];
                for (uint32_t y = 0; y < c.v; ++y)
                    for (uint32_t x = 0; x < c.h; ++x)
                        if (const int rc =
                                DecodeScanBlock(st, br, scan, c,
                                                BlockAt(c, mx * c.h + x, (my - rowBase) * c.v + y)))
                            return rc;
            }
            if ((*cut = BitsOverrun(br)))
                return 0;
        }
    return 0;
}

// True when the scan header fits the frame: a sequential scan codes every coefficient; a
// progressive one a DC pass (of any components) or one band of AC coefficients of one
// component (G.1.1.1).
bool ScanValid(const ExtScan &scan) {
    if (Ext().sof != 2)
        return scan.ss == 0 && scan.se == 63 && scan.ah == 0 && scan.al == 0;
    return scan.ss <= scan.se && scan.se <= 63 && (scan.ss == 0) == (scan.se == 0) &&
           (scan.ss == 0 || scan.count == 1) && scan.al <= 13 && scan.ah <= 13;
}

// Starts the bit reader on the entropy-coded data of the scan whose header was just read.
int StartScan(ExtState &st, const ExtScan &scan) {
    if (!ScanValid(scan))
        return IMG_ERR_FORMAT;
    if (const int rc = BuildScanTables(st, scan))
        return rc;
    const uint8_t *piece = nullptr;
    uint32_t count = UINT32_MAX;
    bool end = false;
    if (const int rc = InputSetTile(kUnlimitedTile, 0, &piece, &count, &end))
        return rc;
    for (int i = 0; i < scan.count; ++i)
        Ext().comp[scan.index[i]].dcPredictor = 0;
    st.restartLeft = Ext().restartInterval;
    st.eobRun = 0;
    return StartBitReaderAtTile(DecoderBits(), piece, count, end);
}

// Hands the bytes the bit reader has not used back to the input layer, so that the parser
// reads on from the marker that ended the scan; gives its code, or -1 when the scan ended
// without one (the stream's end).
int MarkerAfterScan() {
    BitReader &br = DecoderBits();
    while (!br.exhausted)
        ConsumeBits(br, 32); // data the scan did not need (padding, a damaged tail)
    if (!br.markerMet)
        return -1;
    const int code = ReadMarkerByte(br);
    InputUnread(uint32_t(br.end - br.ptr));
    return code;
}

// Decodes every scan of a progressive or multi-scan stream into the whole-picture store.
int DecodeAllScans(ExtState &st) {
    ExtFrame &f = Ext();
    for (;;) {
        const ExtScan scan = f.scan;
        if (const int rc = StartScan(st, scan))
            return rc;
        bool cut = false;
        if (const int rc = DecodeScanPart(st, scan, 0, st.mcusY, 0, &cut))
            return rc;
        if (cut) {
            Job().truncated = true;
            return 0;
        }
        const int marker = MarkerAfterScan();
        if (marker < 0)
            return 0; // the data ends with this scan, complete (no end marker)
        bool more = false;
        const int rc = ParseToNextScan(uint8_t(marker), &more);
        if ((rc == IMG_ERR_NOBUFFER || rc == IMG_ERR_MARKER) && InputEnded()) {
            Job().truncated = true; // cut between scans: what came so far is the picture
            return 0;
        }
        if (rc != 0)
            return rc;
        if (!more)
            return 0;
    }
}

// Allocates the store (the whole picture, or one MCU row when streaming) and the planes.
int AllocateStore(ExtState &st) {
    ExtFrame &f = Ext();
    size_t blocks = 0, samples = 0;
    for (int i = 0; i < f.count; ++i) {
        ExtComponent &c = f.comp[i];
        c.blocksW = st.mcusX * c.h;
        c.blocksH = (st.streaming ? 1 : st.mcusY) * c.v;
        blocks += size_t(c.blocksW) * c.blocksH;
        st.planeW[i] = c.blocksW * 8;
        samples += size_t(st.planeW[i]) * c.v * 8;
    }
    if (!st.store.Allocate(blocks * 64 * sizeof(int16_t)) ||
        !st.planes.Allocate(samples * sizeof(int16_t)))
        return IMG_ERR_MEMORY;
    auto *coef = reinterpret_cast<int16_t *>(st.store.data());
    auto *plane = reinterpret_cast<int16_t *>(st.planes.data());
    for (int i = 0; i < f.count; ++i) {
        ExtComponent &c = f.comp[i];
        c.coef = coef;
        coef += size_t(c.blocksW) * c.blocksH * 64;
        st.plane[i] = plane;
        plane += size_t(st.planeW[i]) * c.v * 8;
    }
    return 0;
}

// --- Pixels -------------------------------------------------------------------------------

// The level 0..255 of a sample as the baseline path's grey conversion gives it.
inline int Level(int16_t sample) {
    return ((static_cast<uint16_t>(sample) >> 1) ^ 0x4000) >> 7;
}

// Stores one pixel in the packing of bpp bytes (2: 5-5-5 word; 3, 4: blue, green, red with the
// fourth byte kept; 1: the green level, which is the grey level of a grey picture).
inline void Pack(uint8_t *p, int bpp, int red, int green, int blue) {
    if (bpp == 2) {
        const unsigned w =
            unsigned(red >> 3) << 10 | unsigned(green >> 3) << 5 | unsigned(blue >> 3);
        p[0] = uint8_t(w);
        p[1] = uint8_t(w >> 8);
    } else if (bpp == 1) {
        p[0] = uint8_t(green);
    } else {
        p[0] = uint8_t(blue);
        p[1] = uint8_t(green);
        p[2] = uint8_t(red);
    }
}

// a * b / 255, rounded.
inline int MulDiv255(int a, int b) {
    return (a * b + 127) / 255;
}

// Converts one 8 x 8 tile of samples (one block per component, chroma already repeated) into
// pixels in the pad rows.
void ConvertTile(const ExtState &st, const int16_t (*s)[64], uint8_t *const *pad, int bpp) {
    switch (st.colour) {
    case ExtColour::Grey:
        ConvertBackGrey(s[0], pad, bpp);
        return;
    case ExtColour::YCbCr:
        ConvertBack1x1(s[0], s[1], s[2], pad, bpp);
        return;
    case ExtColour::Rgb:
        for (int i = 0; i < 64; ++i)
            Pack(pad[i / 8] + (i % 8) * bpp, bpp, Level(s[0][i]), Level(s[1][i]), Level(s[2][i]));
        return;
    case ExtColour::Cmyk:
    case ExtColour::Ycck: {
        // YCCK: the YCbCr part gives the inverted C, M, Y as red, green, blue (T.872 6.5.3).
        uint8_t cmy[8][8 * 3];
        uint8_t *cmyRows[8];
        for (int r = 0; r < 8; ++r)
            cmyRows[r] = cmy[r];
        if (st.colour == ExtColour::Ycck)
            ConvertBack1x1(s[0], s[1], s[2], cmyRows, 3);
        // Adobe files store CMYK inverted (every writer that marks them so); red is then
        // stored C times stored K over 255. Without the Adobe segment the values are plain.
        const bool inverted = Ext().adobeTransform >= 0;
        for (int i = 0; i < 64; ++i) {
            int c, m, y;
            if (st.colour == ExtColour::Ycck) {
                const uint8_t *q = cmy[i / 8] + (i % 8) * 3; // blue, green, red of Y Cb Cr
                c = 255 - q[2];
                m = 255 - q[1];
                y = 255 - q[0];
            } else {
                c = Level(s[0][i]);
                m = Level(s[1][i]);
                y = Level(s[2][i]);
            }
            int k = Level(s[3][i]);
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            Pack(pad[i / 8] + (i % 8) * bpp, bpp, MulDiv255(c, k), MulDiv255(m, k),
                 MulDiv255(y, k));
        }
        return;
    }
    }
}

// Transforms the blocks of one MCU row of every component into the planes. storeRow is the
// row's first block row in the store (per unit of v).
void TransformMcuRow(ExtState &st, uint32_t storeRow) {
    ExtFrame &f = Ext();
    for (int i = 0; i < f.count; ++i) {
        const ExtComponent &c = f.comp[i];
        const int64_t *mul = st.dequant[c.tq];
        for (uint32_t y = 0; y < c.v; ++y)
            for (uint32_t bx = 0; bx < c.blocksW; ++bx)
                TransformBlock(BlockAt(c, bx, storeRow * c.v + y), mul,
                               st.plane[i] + size_t(y) * 8 * st.planeW[i] + bx * 8, st.planeW[i]);
    }
}

// The part of the picture the caller wants from one band, in picture coordinates.
struct OutRect {
    uint32_t left, top, right, bottom; // inclusive
};

// Writes the pixels of MCU row `mcuRow` that lie in `out` (from the planes, or black) into the
// caller's rows.
void EmitMcuRow(ExtState &st, uint32_t mcuRow, bool black, const OutRect &out,
                uint8_t *const *rows) {
    const ExtFrame &f = Ext();
    const int bpp = Job().layout.bytesPerPixel;
    const uint32_t y0 = mcuRow * st.mcuH;
    alignas(16) int16_t tile[kExtMaxComponents][64];
    alignas(16) uint8_t padBytes[8][8 * kMaxPixelBytes] = {};
    uint8_t *pad[8];
    for (int r = 0; r < 8; ++r)
        pad[r] = padBytes[r];
    for (uint32_t ty = 0; ty < st.mcuH; ty += 8) {
        const uint32_t top = std::max(out.top, y0 + ty), bottom = std::min(out.bottom, y0 + ty + 7);
        if (top > bottom)
            continue;
        for (uint32_t tx = out.left - out.left % 8; tx <= out.right; tx += 8) {
            if (black) {
                for (int r = 0; r < 8; ++r)
                    std::memset(pad[r], 0, 8 * size_t(bpp));
            } else {
                // Each component's samples repeated to the largest sampling factors.
                for (int i = 0; i < f.count; ++i) {
                    const ExtComponent &c = f.comp[i];
                    const uint32_t rx = uint32_t(f.hMax / c.h), ry = uint32_t(f.vMax / c.v);
                    for (int r = 0; r < 8; ++r) {
                        const int16_t *src = st.plane[i] + size_t((ty + r) / ry) * st.planeW[i];
                        for (int x = 0; x < 8; ++x)
                            tile[i][8 * r + x] = src[(tx + x) / rx];
                    }
                }
                ConvertTile(st, tile, pad, bpp);
            }
            const uint32_t left = std::max(out.left, tx), right = std::min(out.right, tx + 7);
            uint8_t *dest[8];
            for (uint32_t y = top; y <= bottom; ++y)
                dest[y - top] = rows[y - out.top] + size_t(left - out.left) * bpp;
            CopyMcuPart(pad + (top - y0 - ty), dest, int(left - tx), 0, int(right - tx),
                        int(bottom - top), bpp);
        }
    }
}

// Allocates the store on the first band and, for a whole-picture store, decodes every scan.
int Start(ExtState &st) {
    st.started = true;
    if (const int rc = AllocateStore(st))
        return rc;
    if (st.streaming) {
        if (const int rc = StartScan(st, Ext().scan))
            return rc;
        return 0;
    }
    return DecodeAllScans(st);
}

} // namespace

int ExtDecoderInit(CodecParams *params) {
    ExtState &st = State();
    st = ExtState{};
    ExtFrame &f = Ext();
    CodecParams &p = *params;
    if (f.count == 2 || f.width == 0 || f.height == 0)
        return IMG_ERR_FORMAT;
    for (int i = 0; i < f.count; ++i)
        if (f.hMax % f.comp[i].h != 0 || f.vMax % f.comp[i].v != 0)
            return IMG_ERR_FORMAT; // chroma is repeated a whole number of times only
    // The pixel packing, as the baseline path checks it (any sampling row serves).
    int bits = 0, limit = 0;
    const uint16_t h[4] = {2, 1, 1, 0}, v[4] = {1, 1, 1, 0};
    if (const int rc = CountPixelBits(p.pixelFormat, p.componentBits, p.paddingBits, &bits))
        return rc;
    if (const int rc = MatchLayouts(p.pixelFormat, p.componentBits, p.paddingBits, 0, h, v, &limit))
        return rc;
    Job().layout.bitsPerPixel = bits;
    const int bpp = Job().layout.bytesPerPixel;
    st.colour = ColourOf(f);
    st.mcuW = 8 * uint32_t(f.hMax);
    st.mcuH = 8 * uint32_t(f.vMax);
    st.mcusX = (f.width + st.mcuW - 1) / st.mcuW;
    st.mcusY = (f.height + st.mcuH - 1) / st.mcuH;
    for (int i = 0; i < f.count; ++i) {
        ExtComponent &c = f.comp[i];
        c.usedW = (f.width * c.h + 8 * f.hMax - 1) / (8 * f.hMax);
        c.usedH = (f.height * c.v + 8 * f.vMax - 1) / (8 * f.vMax);
    }
    for (int t = 0; t < 4; ++t)
        BuildDequant(f.quant[t], st.dequant[t]);
    const ExtScan &scan = f.scan;
    if (!ScanValid(scan))
        return IMG_ERR_FORMAT;
    st.streaming = f.sof != 2 && scan.count == f.count && f.count > 1;
    // Bands of whole MCU rows within the budget (or the caller's band height), whole width.
    const uint64_t mcuRowBytes = uint64_t(st.mcuH) * f.width * bpp;
    uint64_t mcuRows =
        p.memoryBudget != 0 ? p.memoryBudget / mcuRowBytes : uint64_t(p.bandHeight) / st.mcuH;
    mcuRows = std::clamp<uint64_t>(mcuRows, 1, std::min<uint64_t>(st.mcusY, 0xFFFF / st.mcuH));
    st.bandRows = uint32_t(mcuRows * st.mcuH);
    if (const int rc = ClipDecodeWindow(&p, f.width, f.height, bits))
        return rc;
    p.width = uint16_t(f.width);
    p.height = uint16_t(f.height);
    p.restartInterval = f.restartInterval;
    p.bandWidth = uint16_t(f.width);
    p.bandHeight = uint16_t(std::min<uint32_t>(st.bandRows, f.height));
    p.tileCount = 0;
    p.tileByteCounts = p.tileOffsets = nullptr;
    return 0;
}

int ExtDecodeBand(uint8_t *const *rows, BandRect *rect) {
    ExtState &st = State();
    CodecJobState &job = Job();
    const ExtFrame &f = Ext();
    auto fail = [&](int rc) {
        job.state = CODEC_IDLE;
        return rc;
    };
    if (!st.started)
        if (const int rc = Start(st))
            return fail(rc);
    const CodecParams &p = job.params;
    for (;;) {
        const uint32_t top = st.bandTop;
        const uint32_t bottom = std::min(top + st.bandRows, f.height) - 1;
        st.bandTop = bottom + 1;
        const OutRect out{p.windowLeft, std::max<uint32_t>(top, p.windowTop), p.windowRight,
                          std::min<uint32_t>(bottom, p.windowBottom)};
        for (uint32_t my = top / st.mcuH; my * st.mcuH <= bottom; ++my) {
            if (st.streaming && my >= st.nextMcuRow) {
                bool cut = false;
                if (st.blackFrom == UINT32_MAX)
                    if (const int rc = DecodeScanPart(st, f.scan, my, my + 1, my, &cut))
                        return fail(rc);
                if (cut && st.blackFrom == UINT32_MAX) {
                    st.blackFrom = my;
                    job.truncated = true;
                }
                st.nextMcuRow = my + 1;
            }
            const bool black = st.streaming && my >= st.blackFrom;
            if (out.top > out.bottom)
                continue;
            if (!black)
                TransformMcuRow(st, st.streaming ? 0 : my);
            EmitMcuRow(st, my, black, out, rows);
        }
        const bool done = st.bandTop >= f.height;
        if (done)
            job.state = CODEC_IDLE;
        if (out.top <= out.bottom) {
            *rect =
                BandRect{uint16_t(out.left - p.windowLeft), uint16_t(out.top - p.windowTop),
                         uint16_t(out.right - p.windowLeft), uint16_t(out.bottom - p.windowTop)};
            return 0;
        }
        if (done) {
            *rect = BandRect{1, 0, 0, 0};
            return 0;
        }
    }
}

void ExtFree() {
    State() = ExtState{};
}

} // namespace kivo::codec
