/*
 * Assembles and parses the TIFF header that surrounds the tiles' JPEG data. Writing takes two
 * steps: one call builds the whole header in memory at offsets computed beforehand and sends it,
 * and a later call overwrites the tile arrays once their values are known. Both derive the offsets
 * from the record, so its tables, pixel format, colour space and tile count must not change in
 * between. Reading walks the directory first and notes where referenced blocks lie, then fetches
 * them by file offset through a heap into storage held by the job, to which the record's pointers
 * then refer.
 */
#include "codec/jtif.h"

#include "codec/input.h"
#include "codec/job_state.h"
#include "codec/output.h"
#include "codec/params_tables.h"
#include "image/return_codes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kivo::codec {

namespace {

// TIFF field types used (TIFF 6.0 section 2).
inline constexpr uint16_t kShort = 3;    // 16-bit unsigned
inline constexpr uint16_t kLong = 4;     // 32-bit unsigned
inline constexpr uint16_t kRational = 5; // here: the 8 bytes of an IEEE double

// Tags of the entries, in the order the writer puts them.
enum : uint16_t {
    TAG_NEWSUBFILE = 254,
    TAG_WIDTH = 256,
    TAG_LENGTH = 257,
    TAG_BITS = 258,
    TAG_COMPRESSION = 259,
    TAG_PHOTOMETRIC = 262,
    TAG_ORIENTATION = 274,
    TAG_SAMPLES = 277,
    TAG_XRES = 282,
    TAG_YRES = 283,
    TAG_PLANAR = 284,
    TAG_RESUNIT = 296,
    TAG_TILEWIDTH = 322,
    TAG_TILELENGTH = 323,
    TAG_TILEOFFSETS = 324,
    TAG_TILECOUNTS = 325,
    TAG_JPEGPROC = 512,
    TAG_JPEGRESTART = 515,
    TAG_JPEGQ = 519,
    TAG_JPEGDC = 520,
    TAG_JPEGAC = 521,
    TAG_528 = 528,
    TAG_529 = 529,
    TAG_SUBSAMPLING = 530,
    TAG_REFBW = 532,
};

// Tag, type and count of the first 21 entries as the writer orders them; count 0 means the
// count depends on the file.
struct ExpectedEntry {
    uint16_t tag;   // field tag
    uint16_t type;  // field type
    uint32_t count; // value count, 0 = taken from the file
};
// The reader matches entries against this table by position, so the order is part of what it
// accepts. Orientation stands last, out of numeric order, which lets a file without it still match
// the first 20.
const ExpectedEntry kEntries[21] = {
    {TAG_NEWSUBFILE, kLong, 1},  {TAG_WIDTH, kLong, 1},        {TAG_LENGTH, kLong, 1},
    {TAG_BITS, kShort, 0},       {TAG_COMPRESSION, kLong, 1},  {TAG_PHOTOMETRIC, kShort, 1},
    {TAG_SAMPLES, kShort, 1},    {TAG_XRES, kRational, 1},     {TAG_YRES, kRational, 1},
    {TAG_PLANAR, kShort, 1},     {TAG_RESUNIT, kShort, 1},     {TAG_TILEWIDTH, kShort, 1},
    {TAG_TILELENGTH, kShort, 1}, {TAG_TILEOFFSETS, kLong, 0},  {TAG_TILECOUNTS, kLong, 0},
    {TAG_JPEGPROC, kShort, 1},   {TAG_JPEGRESTART, kShort, 1}, {TAG_JPEGQ, kLong, 0},
    {TAG_JPEGDC, kLong, 0},      {TAG_JPEGAC, kLong, 0},       {TAG_ORIENTATION, kShort, 1},
};

// JPEGProc values: the earlier layout of this system's files wrote 0; TIFF 6.0 section 22
// has 1 for baseline sequential coding, which this layout writes.
inline constexpr uint16_t kJpegProcEarlier = 0;
inline constexpr uint16_t kJpegProcBaseline = 1;
// Positions of the TileOffsets and TileByteCounts entries in the writer's order.
inline constexpr int kTileOffsetsEntry = 13;
// Both positions must agree with kEntries and with the sequence of entry calls in WriteJtifHeader,
// because WriteJtifTrailer patches a single tile's values at offsets derived from them.
inline constexpr int kTileCountsEntry = 14;
// File offset of the value field of entry i.
constexpr int64_t EntryValueAt(int i) {
    // 10 covers the 8-byte file header and the 2-byte entry count; the last 8 skip the entry's own
    // tag, type and count. Entry 13 gives 10 + 156 + 8 = 174, entry 14 gives 186.
    return 10 + 12 * int64_t(i) + 8;
}
// Denominator of a resolution that is not a whole number.
inline constexpr uint32_t kResolutionDenominator = 10000;

// ReferenceBlackWhite values of a YCbCr file.
const uint32_t kRefBlackWhite[6] = {0, 255, 128, 255, 128, 255};

// Photometric interpretation by colour space 0..3, samples per pixel by pixel format 0..2.
const uint16_t kPhotometric[4] = {6, 0, 2, 5};
const uint16_t kSamplesPerPixel[3] = {3, 1, 4};

// Bytes are pushed one by one, low byte first, so the file is little-endian whatever the host's
// byte order; the casts drop bits above the low 16.
void Put16(std::vector<uint8_t> &b, unsigned v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// A resolution as a RATIONAL (TIFF 6.0 section 2): numerator and denominator.
void PutRational(std::vector<uint8_t> &b, double v) {
    // The range tests must precede the cast, as converting a double outside the uint32_t range is
    // undefined. A NaN fails the first test. 72.0 is whole and becomes 72/1.
    const bool whole = v >= 0 && v < 4294967295.0 && v == double(uint32_t(v));
    const double scaled = v * kResolutionDenominator + 0.5;
    // 72.5 scales to 725000.5 and is stored as 725000/10000. Negative values, NaN and products too
    // large for 32 bits get numerator 0, while the denominator stays non-zero.
    const uint32_t num = whole                                 ? uint32_t(v)
                         : scaled > 0 && scaled < 4294967295.0 ? uint32_t(scaled)
                                                               : 0;
    Put32(b, num);
    Put32(b, whole ? 1 : kResolutionDenominator);
}
uint16_t Get16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t *p) {
    return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16;
}

// A specification is 16 counts, one per code length, followed by as many symbol bytes as the
// counts add up to. Counts summing to 12 give 28 bytes.
uint32_t SpecSize(const uint8_t *spec) {
    uint32_t s = 16;
    for (int i = 0; i < 16; ++i)
        s += spec[i];
    return s;
}

// Formats outside 0..2 count as three samples, so the table lookup stays within its bounds.
int SamplesOf(const CodecParams &p) {
    return p.pixelFormat >= 0 && p.pixelFormat <= 2 ? kSamplesPerPixel[p.pixelFormat] : 3;
}

// Tile arrays as little-endian bytes.
std::vector<uint8_t> ArrayBytes(const uint32_t *a, uint32_t t) {
    // A null array yields t zeros, so the space for the tile arrays can be laid down before their
    // values exist.
    std::vector<uint8_t> b;
    b.reserve(size_t(t) * 4);
    for (uint32_t i = 0; i < t; ++i)
        Put32(b, a ? a[i] : 0);
    return b;
}

} // namespace

// Each part starts where the one before it ends, so a changed size moves all that follow. For n =
// 3, 24 entries, DC tables of 28 bytes and AC tables of 178: A = 302, R = 332, Q = 348, DCB = 552,
// ACB = 648, T = 1194.
JtifLayout ComputeJtifLayout(const CodecParams &params, int n, int entries) {
    JtifLayout l{};
    l.A = 10 + 12 * uint32_t(entries) + 4;
    // With 24 entries, the six 4-byte reference values follow the 2-byte sample depths. 10 * n
    // equals 2 * n + 24 for n = 3 alone; with another n the size check in WriteJtifHeader refuses
    // the header.
    l.R = entries == 24 ? l.A + 10 * uint32_t(n) : l.A + 2 * uint32_t(n);
    l.Q = l.R + 16;
    // 68 is a 4-byte offset plus a 64-byte table per component.
    l.DCB = l.Q + 68 * uint32_t(n);
    l.ACB = l.DCB + 4 * uint32_t(n);
    for (int i = 0; i < n; ++i)
        l.ACB += SpecSize(params.dcTables[i]);
    l.T = l.ACB + 4 * uint32_t(n);
    for (int i = 0; i < n; ++i)
        l.T += SpecSize(params.acTables[i]);
    return l;
}

// Needs job.geo and job.rowOrderFlag set beforehand. The bytes are collected in one vector whose
// index equals the file offset, which is what lets entries point to blocks appended later.
int WriteJtifHeader(const CodecParams &params) {
    CodecJobState &job = Job();
    const int n = SamplesOf(params);
    const bool ycc = params.colorSpace == 0;
    const int e = ycc ? 24 : 21;
    const uint32_t t = params.tileCount;
    const JtifLayout l = ComputeJtifLayout(params, n, e);
    // Units 0..2 are stored as 1..3 and the reader subtracts the 1 again; larger values fall back
    // to 1.
    const uint16_t resUnit = params.densityUnits <= 2 ? uint16_t(params.densityUnits + 1) : 1;
    const uint16_t photometric =
        params.colorSpace >= 0 && params.colorSpace <= 3 ? kPhotometric[params.colorSpace] : 6;

    std::vector<uint8_t> b;
    b.reserve(l.T);
    b.push_back('I');
    b.push_back('I');
    Put16(b, 42);
    Put32(b, 8);
    Put16(b, unsigned(e));
    // A SHORT is passed as a 32-bit value: in little-endian order its two bytes come first in the
    // value field, where TIFF expects them, and the rest is zero.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        Put16(b, tag);
        Put16(b, type);
        Put32(b, count);
        Put32(b, value);
    };
    entry(TAG_NEWSUBFILE, kLong, 1, 0);
    entry(TAG_WIDTH, kLong, 1, params.width);
    entry(TAG_LENGTH, kLong, 1, params.height);
    entry(TAG_BITS, kShort, uint32_t(n), l.A);
    entry(TAG_COMPRESSION, kLong, 1, 6);
    entry(TAG_PHOTOMETRIC, kShort, 1, photometric);
    entry(TAG_SAMPLES, kShort, 1, uint32_t(n));
    entry(TAG_XRES, kRational, 1, l.R);
    entry(TAG_YRES, kRational, 1, l.R + 8);
    entry(TAG_PLANAR, kShort, 1, 1);
    entry(TAG_RESUNIT, kShort, 1, resUnit);
    // The tiles' real size (whole multiples of 16 pixels, TIFF 6.0 section 15); one tile's
    // offset and byte count sit in their entries, as every TIFF reader takes a single value.
    entry(TAG_TILEWIDTH, kShort, 1, job.geo.TWr);
    entry(TAG_TILELENGTH, kShort, 1, job.geo.THr);
    // With several tiles, the offsets array starts at T, the byte counts at T + 4 * t, and the
    // header ends at T + 8 * t. With one tile no arrays are written, so T is both the end of the
    // header and the value stored; its byte count stays 0 until WriteJtifTrailer.
    entry(TAG_TILEOFFSETS, kLong, t, l.T);
    entry(TAG_TILECOUNTS, kLong, t, t == 1 ? 0 : l.T + 4 * t);
    entry(TAG_JPEGPROC, kShort, 1, kJpegProcBaseline);
    entry(TAG_JPEGRESTART, kShort, 1, params.restartInterval);
    entry(TAG_JPEGQ, kLong, uint32_t(n), l.Q);
    entry(TAG_JPEGDC, kLong, uint32_t(n), l.DCB);
    entry(TAG_JPEGAC, kLong, uint32_t(n), l.ACB);
    entry(TAG_ORIENTATION, kShort, 1, job.rowOrderFlag ? 3 : 1);
    if (ycc) {
        entry(TAG_528, kShort, 1, 2);
        // Two SHORTs share the value field, horizontal factor first: factors 2 and 1 give the
        // bytes 2, 0, 1, 0.
        entry(TAG_SUBSAMPLING, kShort, 2,
              uint32_t(params.hSampling[0]) | uint32_t(params.vSampling[0]) << 16);
        entry(TAG_REFBW, kLong, 6, l.A + 2 * uint32_t(n));
    }
    Put32(b, 0); // no next IFD
    for (int i = 0; i < n; ++i)
        Put16(b, 8);
    if (ycc)
        for (uint32_t v : kRefBlackWhite)
            Put32(b, v);
    PutRational(b, params.xDensity);
    PutRational(b, params.yDensity);
    // Per kind: the n offsets, then the n tables of components 0..n-1 without gaps.
    uint32_t at = l.Q + 4 * uint32_t(n);
    // For Q = 348 and n = 3 the tables start at 360, 424 and 488 and end at 552, which is DCB.
    for (int i = 0; i < n; ++i, at += 64)
        Put32(b, at);
    for (int i = 0; i < n; ++i)
        b.insert(b.end(), params.quantTables[i], params.quantTables[i] + 64);
    const uint8_t *const *kinds[2] = {params.dcTables, params.acTables};
    for (auto tables : kinds) {
        // The current size is the file offset of the offset list about to be written, and the
        // first table follows its n entries. From 552 with three 28-byte tables the offsets are
        // 564, 592 and 620.
        at = uint32_t(b.size()) + 4 * uint32_t(n);
        for (int i = 0; i < n; ++i) {
            Put32(b, at);
            at += SpecSize(tables[i]);
        }
        for (int i = 0; i < n; ++i)
            b.insert(b.end(), tables[i], tables[i] + SpecSize(tables[i]));
    }
    // The entries already hold offsets from the computed layout, so a mismatch would make them
    // point at the wrong bytes. The test runs before anything is output.
    if (b.size() != l.T)
        return IMG_ERR_FORMAT;
    if (t > 1) {
        std::vector<uint8_t> offs = ArrayBytes(params.tileOffsets, t);
        std::vector<uint8_t> counts = ArrayBytes(params.tileByteCounts, t);
        b.insert(b.end(), offs.begin(), offs.end());
        b.insert(b.end(), counts.begin(), counts.end());
    }
    // The write goes to the current position, so the stream must still be at 0 for the stored
    // offsets to be true file offsets.
    return OutputWrite(b.data(), -1, uint32_t(b.size()));
}

// Recomputes the layout instead of keeping it from WriteJtifHeader, so it must get a record with
// the same tables, formats and tile count. It belongs after the last tile, when both arrays hold
// their final values.
int WriteJtifTrailer(const CodecParams &params) {
    const int n = SamplesOf(params);
    const int e = params.colorSpace == 0 ? 24 : 21;
    const uint32_t t = params.tileCount;
    const JtifLayout l = ComputeJtifLayout(params, n, e);
    std::vector<uint8_t> offs = ArrayBytes(params.tileOffsets, t);
    std::vector<uint8_t> counts = ArrayBytes(params.tileByteCounts, t);
    // One tile: the values go into the value fields of the two entries.
    const int64_t offsAt = t == 1 ? EntryValueAt(kTileOffsetsEntry) : int64_t(l.T);
    // Several tiles: the counts start right where the offsets end, so the second write continues
    // the first. One tile: the next entry's tag, type and count lie between the two values, which
    // is why they are written separately.
    const int64_t countsAt = t == 1 ? EntryValueAt(kTileCountsEntry) : int64_t(l.T) + 4 * int64_t(t);
    if (int rc = OutputWrite(offs.data(), offsAt, uint32_t(offs.size())))
        return rc;
    return OutputWrite(counts.data(), countsAt, uint32_t(counts.size()));
}

namespace {

// Kinds of the blocks the reader notes for reading in file order.
enum BlockKind {
    BLOCK_BITS,
    BLOCK_XRES,
    BLOCK_YRES,
    BLOCK_TILEOFFSETS,
    BLOCK_TILECOUNTS,
    BLOCK_REFBW,
    // The order offsets Q, DC, AC and then tables Q, DC, AC matters: the reader turns a tag into
    // an offsets kind, and that into a table kind, by adding differences.
    BLOCK_QOFFSETS,
    BLOCK_DCOFFSETS,
    BLOCK_ACOFFSETS,
    BLOCK_QTABLE,
    BLOCK_DCTABLE,
    BLOCK_ACTABLE,
};

// A referenced block: its file offset, kind and component (for tables).
struct NotedBlock {
    uint32_t offset; // where the block starts in the file
    BlockKind kind;  // what it holds
    int component;   // component of a table block
    uint32_t order;  // order in which it was noted
};

// Reads a Huffman specification at the current position into slot (size limit bytes).
int ReadSpec(uint8_t *slot, uint32_t offset, int maxSize) {
    // The 16 counts must be read first, since they tell how many symbol bytes follow.
    if (int rc = InputRead(slot, offset, 16))
        return rc;
    uint32_t s = SpecSize(slot);
    // The size is checked before the symbols are read, because the counts can claim up to 16 + 16
    // * 255 = 4096 bytes, far more than a slot holds. A size of 16 means a table without symbols.
    if (s > uint32_t(maxSize) || s == 16)
        return IMG_ERR_FORMAT;
    return InputRead(slot + 16, -1, s - 16);
}

} // namespace

// Works in two passes: the directory entries in sequence, then the blocks they refer to. Fields
// are stored as they are met, so after an error the record and the job may be partly filled.
int ReadJtifHeader(CodecParams *params) {
    CodecJobState &job = Job();
    CodecParams &p = *params;
    uint8_t head[10];
    if (int rc = InputRead(head, 0, 10))
        return rc;
    static const uint8_t kHeader[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    if (std::memcmp(head, kHeader, 8) != 0)
        return IMG_ERR_FORMAT;
    const unsigned entries = Get16(head + 8);
    // 20 is the length of kEntries without the final Orientation entry.
    if (entries < 20)
        return IMG_ERR_FORMAT;

    std::vector<NotedBlock> blocks;
    // Index of the next entry expected from kEntries; it advances on a match alone.
    int k = 0;
    uint32_t counts[3] = {}; // file counts of the three JPEG table fields
    uint32_t tileOffsetCount = 0, tileCountCount = 0;
    uint32_t tileOffsetValue = 0, tileCountValue = 0; // the entries' value fields
    int samples = 3;
    bool haveWidth = false, haveLength = false;
    bool tiffLayout = false; // JPEGProc 1: rational resolutions, one tile's values in entries
    for (unsigned i = 0; i < entries; ++i) {
        uint8_t en[12];
        if (int rc = InputRead(en, -1, 12))
            return rc;
        const uint16_t tag = Get16(en), type = Get16(en + 2);
        const uint32_t count = Get32(en + 4), value = Get32(en + 8);
        const uint16_t shortValue = uint16_t(value & 0xFFFF);
        // Just the next expected tag is matched. A listed tag that is repeated or comes out of
        // turn falls through to the second switch and is skipped; if an expected one is missing, k
        // stops there and the test after the loop rejects the file.
        if (k < 21 && tag == kEntries[k].tag) {
            if (type != kEntries[k].type)
                return IMG_ERR_FORMAT;
            if (kEntries[k].count != 0 && count != kEntries[k].count)
                return IMG_ERR_FORMAT;
            switch (tag) {
            case TAG_NEWSUBFILE:
                if (value != 0)
                    return IMG_ERR_FORMAT;
                break;
            case TAG_WIDTH:
            case TAG_LENGTH:
                // The record takes 16-bit dimensions, so a larger value is refused instead of
                // being cut off by the cast.
                if (value > 0xFFFF)
                    return IMG_ERR_FORMAT;
                (tag == TAG_WIDTH ? p.width : p.height) = uint16_t(value);
                (tag == TAG_WIDTH ? haveWidth : haveLength) = true;
                break;
            case TAG_COMPRESSION:
                if (value != 6)
                    return IMG_ERR_FORMAT;
                break;
            case TAG_PLANAR:
                if (shortValue != 1)
                    return IMG_ERR_FORMAT;
                break;
            case TAG_JPEGPROC:
                if (shortValue != kJpegProcEarlier && shortValue != kJpegProcBaseline)
                    return IMG_ERR_FORMAT;
                // This entry comes after the resolution and tile entries, so how to read those is
                // not known when they are met. Their interpretation waits until the loop has
                // ended.
                tiffLayout = shortValue == kJpegProcBaseline;
                break;
            case TAG_PHOTOMETRIC:
                switch (shortValue) {
                case 6:
                    p.colorSpace = 0;
                    break;
                case 0:
                case 1:
                    p.colorSpace = 1;
                    break;
                case 2:
                    p.colorSpace = 2;
                    break;
                case 5:
                    p.colorSpace = 3;
                    break;
                default:
                    return IMG_ERR_FORMAT;
                }
                break;
            case TAG_SAMPLES:
                switch (shortValue) {
                case 3:
                    p.pixelFormat = 0;
                    break;
                case 1:
                    p.pixelFormat = 1;
                    break;
                case 4:
                    p.pixelFormat = 2;
                    break;
                default:
                    return IMG_ERR_FORMAT;
                }
                samples = shortValue;
                break;
            case TAG_ORIENTATION:
                // The writer's values 1 and 3 read back as the flag they came from; 1, 2, 5 and 6
                // clear it and any other value sets it.
                job.rowOrderFlag =
                    !(shortValue == 1 || shortValue == 2 || shortValue == 5 || shortValue == 6);
                break;
            case TAG_RESUNIT:
                // An unknown unit is not an error and leaves densityUnits as it was.
                if (shortValue >= 1 && shortValue <= 3)
                    p.densityUnits = uint16_t(shortValue - 1);
                break;
            case TAG_TILEWIDTH:
                p.tileWidth = shortValue;
                break;
            case TAG_TILELENGTH:
                p.tileHeight = shortValue;
                // Width, height and tile width are already set here, as kEntries puts them
                // earlier. A height that is no multiple of 8 passes if a tile spans the image in
                // either direction: 65535 passes, while 100 fails for 1000-pixel-wide tiles in a
                // 3000 x 2000 image.
                if (shortValue % 8 != 0 && p.tileWidth < p.width && shortValue < p.height)
                    return IMG_ERR_FORMAT;
                break;
            case TAG_JPEGRESTART:
                p.restartInterval = shortValue;
                break;
            case TAG_BITS:
                blocks.push_back({value, BLOCK_BITS, 0, 0});
                break;
            case TAG_XRES:
                blocks.push_back({value, BLOCK_XRES, 0, 0});
                break;
            case TAG_YRES:
                blocks.push_back({value, BLOCK_YRES, 0, 0});
                break;
            case TAG_TILEOFFSETS:
                tileOffsetCount = count;
                tileOffsetValue = value;
                blocks.push_back({value, BLOCK_TILEOFFSETS, 0, 0});
                break;
            case TAG_TILECOUNTS:
                tileCountCount = count;
                tileCountValue = value;
                blocks.push_back({value, BLOCK_TILECOUNTS, 0, 0});
                break;
            case TAG_JPEGQ:
            case TAG_JPEGDC:
            case TAG_JPEGAC: {
                // The three tags are consecutive, 519 to 521, so kind is 0, 1 or 2 and selects
                // both the count slot and the block kind.
                int kind = tag - TAG_JPEGQ;
                counts[kind] = count;
                blocks.push_back({value, BlockKind(BLOCK_QOFFSETS + kind), 0, 0});
                break;
            }
            default:
                break;
            }
            ++k;
            continue;
        }
        switch (tag) {
        case TAG_528:
            if (type != kShort || count != 1 || shortValue != 2)
                return IMG_ERR_FORMAT;
            break;
        case TAG_529:
            return IMG_ERR_FORMAT;
        case TAG_SUBSAMPLING: {
            uint16_t h = shortValue, v = uint16_t(value >> 16);
            auto ok = [](uint16_t f) { return f == 1 || f == 2 || f == 4; };
            if (type != kShort || count != 2 || !ok(h) || !ok(v))
                return IMG_ERR_FORMAT;
            // The file stores a single pair of factors, which goes to component 0; the other two
            // get 1. Without this entry the record's sampling is left untouched.
            p.hSampling[0] = h;
            p.hSampling[1] = p.hSampling[2] = 1;
            p.vSampling[0] = v;
            p.vSampling[1] = p.vSampling[2] = 1;
            break;
        }
        case TAG_REFBW:
            if (type != kLong || count != 6)
                return IMG_ERR_FORMAT;
            blocks.push_back({value, BLOCK_REFBW, 0, 0});
            break;
        default:
            break; // any other field is skipped
        }
    }
    if (k < 20 || !haveWidth || !haveLength)
        return IMG_ERR_FORMAT;
    // Every table field lists one table per sample, and there are slots for three.
    if (samples > 3)
        return IMG_ERR_FORMAT;
    // With at most three samples, the reads below fit their buffers: 2 * samples bytes in bits[6]
    // and 4 * samples in offs[12].
    for (uint32_t c : counts)
        if (c != uint32_t(samples))
            return IMG_ERR_FORMAT;
    job.componentCount = samples;

    // The tile arrays: as many entries as the tiles of the image, in both fields.
    if (p.width == 0 || p.height == 0 || p.tileWidth == 0 || p.tileHeight == 0)
        return IMG_ERR_FORMAT;
    // Rounds up: width 1000 with tiles of 256 gives 1255 / 256 = 4. Both factors are at most
    // 65535, so their product fits 32 bits.
    const uint32_t across = p.tileWidth >= p.width ? 1 : (p.width + p.tileWidth - 1u) / p.tileWidth;
    const uint32_t down =
        p.tileHeight >= p.height ? 1 : (p.height + p.tileHeight - 1u) / p.tileHeight;
    // The count from the file must equal the one derived from the dimensions before it sizes any
    // allocation.
    const uint32_t t = tileCountCount;
    if (t != across * down || tileOffsetCount != t)
        return IMG_ERR_FORMAT;
    if (!job.tileByteCountsBlock.Allocate(size_t(t) * 4) ||
        !job.tileOffsetsBlock.Allocate(size_t(t) * 4))
        return IMG_ERR_MEMORY;
    job.tileCount = t;
    p.tileCount = t;
    // The record borrows this memory; the job's blocks own it, so the pointers last as long as
    // those blocks keep their storage.
    p.tileByteCounts = reinterpret_cast<uint32_t *>(job.tileByteCountsBlock.data());
    p.tileOffsets = reinterpret_cast<uint32_t *>(job.tileOffsetsBlock.data());
    // Tiles are whole multiples of 16 pixels in this layout (PlanBands codes them so).
    job.tilesOf16 = tiffLayout;
    if (tiffLayout && t == 1) {
        // A single value sits in its entry (TIFF 6.0 section 2): no block to read.
        p.tileOffsets[0] = tileOffsetValue;
        p.tileByteCounts[0] = tileCountValue;
        // Here the value fields hold the tile's offset and byte count themselves. Left in the
        // list, they would be taken for positions of arrays and overwrite the two values just
        // stored.
        blocks.erase(std::remove_if(blocks.begin(), blocks.end(),
                                    [](const NotedBlock &b) {
                                        return b.kind == BLOCK_TILEOFFSETS ||
                                               b.kind == BLOCK_TILECOUNTS;
                                    }),
                     blocks.end());
    }

    // The noted blocks, lowest offset first; table offsets add blocks as they are read.
    uint8_t *dcSlots[3] = {job.dcStore[0], job.dcStore[1], job.dcStore[2]};
    uint8_t *acSlots[3] = {job.acStore[0], job.acStore[1], job.acStore[2]};
    // A heap ordered by offset (ties by the order noted), so that any number of blocks is
    // taken in ascending order in n log n steps.
    auto later = [](const NotedBlock &a, const NotedBlock &b) {
        // The standard heap keeps its greatest element in front, so the comparison is reversed to
        // bring the lowest offset there.
        return a.offset != b.offset ? a.offset > b.offset : a.order > b.order;
    };
    // Numbering follows the removal above, so the numbers run without gaps and the table blocks
    // added later continue from noted, keeping ties distinct.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i].order = uint32_t(i);
    uint32_t noted = uint32_t(blocks.size());
    std::make_heap(blocks.begin(), blocks.end(), later);
    // The loop ends because just the three offsets kinds add blocks, and the table blocks they add
    // bring no more. A table lying before its offset list is still read, by going back to it.
    while (!blocks.empty()) {
        std::pop_heap(blocks.begin(), blocks.end(), later);
        // A copy is needed: the element is removed next, and adding table blocks may move the
        // vector's storage.
        const NotedBlock blk = blocks.back();
        blocks.pop_back();
        switch (blk.kind) {
        case BLOCK_BITS: {
            uint8_t bits[6];
            if (int rc = InputRead(bits, blk.offset, 2 * uint32_t(samples)))
                return rc;
            break;
        }
        case BLOCK_XRES:
        case BLOCK_YRES: {
            uint8_t d[8];
            if (int rc = InputRead(d, blk.offset, 8))
                return rc;
            double &density = blk.kind == BLOCK_XRES ? p.xDensity : p.yDensity;
            if (tiffLayout) {
                const uint32_t num = Get32(d), den = Get32(d + 4);
                density = den != 0 ? double(num) / den : 0.0;
            } else {
                std::memcpy(&density, d, 8); // the earlier layout: the bytes of a double
            }
            break;
        }
        case BLOCK_TILEOFFSETS:
        case BLOCK_TILECOUNTS: {
            uint32_t *dst = blk.kind == BLOCK_TILEOFFSETS ? p.tileOffsets : p.tileByteCounts;
            uint8_t four[4];
            for (uint32_t i = 0; i < t; ++i) {
                // The first read goes to the block's start and the rest continue from there. Get32
                // assembles each value, so the result does not depend on the host's byte order.
                if (int rc = InputRead(four, i == 0 ? int64_t(blk.offset) : -1, 4))
                    return rc;
                dst[i] = Get32(four);
            }
            break;
        }
        case BLOCK_REFBW: {
            uint8_t v[24];
            if (int rc = InputRead(v, blk.offset, 24))
                return rc;
            for (int i = 0; i < 6; ++i)
                if (Get32(v + 4 * i) != kRefBlackWhite[i])
                    return IMG_ERR_FORMAT;
            break;
        }
        case BLOCK_QOFFSETS:
        case BLOCK_DCOFFSETS:
        case BLOCK_ACOFFSETS: {
            uint8_t offs[12];
            if (int rc = InputRead(offs, blk.offset, 4 * uint32_t(samples)))
                return rc;
            BlockKind table = BlockKind(BLOCK_QTABLE + (blk.kind - BLOCK_QOFFSETS));
            for (int i = 0; i < samples; ++i) {
                blocks.push_back({Get32(offs + 4 * i), table, i, noted++});
                std::push_heap(blocks.begin(), blocks.end(), later);
            }
            break;
        }
        case BLOCK_QTABLE:
            if (int rc = InputRead(job.quantStore[blk.component], blk.offset, 64))
                return rc;
            break;
        case BLOCK_DCTABLE:
            // 28 is 16 counts plus the 12 symbols a baseline DC table can have; 178 below is 16
            // plus 162 for AC.
            if (int rc = ReadSpec(dcSlots[blk.component], blk.offset, 28))
                return rc;
            break;
        case BLOCK_ACTABLE:
            if (int rc = ReadSpec(acSlots[blk.component], blk.offset, 178))
                return rc;
            break;
        }
    }
    // Entries past the sample count are set to null so that no pointer from an earlier use of the
    // record remains.
    for (int i = 0; i < 4; ++i) {
        p.quantTables[i] = i < samples ? job.quantStore[i] : nullptr;
        p.dcTables[i] = i < samples ? dcSlots[i] : nullptr;
        p.acTables[i] = i < samples ? acSlots[i] : nullptr;
    }
    // A third component's Huffman tables must equal one of the first two.
    if (samples == 3) {
        const int kinds[2] = {TABLE_DC, TABLE_AC};
        const uint8_t **ptrs[2] = {p.dcTables, p.acTables};
        for (int j = 0; j < 2; ++j) {
            int count = 3, rep[3];
            int rc = MergeTables(&count, kinds[j], ptrs[j], rep);
            if (rc != 0 || count > 2)
                return IMG_ERR_FORMAT;
            // The third component is pointed at the table that stands for it, so at most two
            // distinct tables of each kind stay in use.
            ptrs[j][2] = ptrs[j][rep[2]];
        }
    }
    return 0;
}

} // namespace kivo::codec
