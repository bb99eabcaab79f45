#include "codec/jfif_reader.h"

#include "codec/ext_frame.h"
#include "codec/input.h"
#include "codec/job_state.h"
#include "image/return_codes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kivo::codec {

namespace {

// Marker codes (ITU-T T.81 Table B.1).
constexpr uint8_t kSOF0 = 0xC0;  // baseline DCT frame
constexpr uint8_t kSOF1 = 0xC1;  // extended sequential DCT frame, Huffman coding
constexpr uint8_t kSOF2 = 0xC2;  // progressive DCT frame, Huffman coding
constexpr uint8_t kRST0 = 0xD0;  // first restart marker
constexpr uint8_t kRST7 = 0xD7;  // last restart marker
constexpr uint8_t kAPP14 = 0xEE; // application segment 14 (Adobe)
constexpr uint8_t kDHT = 0xC4;   // Huffman tables
constexpr uint8_t kSOI = 0xD8;   // start of image
constexpr uint8_t kEOI = 0xD9;   // end of image
constexpr uint8_t kSOS = 0xDA;   // start of scan
constexpr uint8_t kDQT = 0xDB;   // quantisation tables
constexpr uint8_t kDNL = 0xDC;   // number of lines
constexpr uint8_t kDRI = 0xDD;   // restart interval
constexpr uint8_t kAPP0 = 0xE0;  // first application segment
constexpr uint8_t kAPP15 = 0xEF; // last application segment
constexpr uint8_t kCOM = 0xFE;   // comment

// Largest payloads the parser accepts (length field minus 2) of DQT (four 16-bit tables), SOF
// (four components) and SOS (four components).
constexpr int kMaxDqt = 4 * 129;
constexpr int kMaxSof = 6 + 3 * kExtMaxComponents;
constexpr int kMaxSos = 4 + 2 * kExtMaxComponents;
// Bytes of one DQT table entry group: the precision and number byte, then 64 values of 8 or
// 16 bits (ITU-T T.81 B.2.4.1).
constexpr int kDqtGroup8 = 65;
constexpr int kDqtGroup16 = 129;
// Bytes of the Adobe identification at the start of an APP14 segment: "Adobe", version, two
// flag words and the colour transform.
constexpr int kAdobeBytes = 12;
// Bytes of the JFIF identification block at the start of an APP0 segment.
constexpr int kJfifIdBytes = 14;
// Most values a DC and an AC table slot holds.
constexpr int kMaxDcValues = 12;
constexpr int kMaxAcValues = 162;
// Length of this system's comment texts (without the terminating zero).
constexpr size_t kCommentLength = sizeof(kCommentBottomUp) - 1;

thread_local JfifComment lastComment = JfifComment::None;

inline unsigned Be16(const uint8_t *p) {
    return unsigned(p[0]) << 8 | p[1];
}

// State of one header parse.
struct Parse {
    CodecParams *params;        // the record being filled
    CodecJobState &job;         // table storage and selectors
    bool lookForJfif = false;   // the stream began with SOI and APP0 or DQT
    bool jfifSeen = false;      // the JFIF identification has been read
    bool sofSeen = false;       // a frame header has been read
    int tableSegments = 0;      // DQT and DHT segments read
    bool quantDefined[4] = {};  // quantisation slots the stream has defined
    bool dcDefined[2] = {};     // DC slots the stream has defined
    bool acDefined[2] = {};     // AC slots the stream has defined
    bool baselineTables = true; // every Huffman table 0 and 1 fits the baseline slots
    bool betweenScans = false;  // reading the segments after a scan of the extended decoder
};

// Reads the 16-bit length field of a segment and gives the payload length L = length - 2.
int ReadLength(int *payload) {
    uint8_t b[2];
    if (const int rc = InputRead(b, -1, 2); rc != 0)
        return rc;
    const int length = int(Be16(b));
    if (length < 2)
        return IMG_ERR_FORMAT;
    *payload = length - 2;
    return 0;
}

// Reads a payload of a DRI, DNL or SOS segment: a stream that ends inside it is a segment
// shorter than its length field.
int ReadShortSegment(uint8_t *dest, int count) {
    const int rc = InputRead(dest, -1, uint32_t(count));
    return rc == IMG_ERR_NOBUFFER ? IMG_ERR_MARKER : rc;
}

// Hands the next remaining bytes of a segment to the marker callback piece by piece as they
// arrive, or skips them without one. The first bytes are also copied to capture (up to
// captureSize) so that the caller can look at them.
int DeliverSegment(const CodecParams &params, uint8_t marker, uint32_t remaining,
                   uint8_t *capture = nullptr, size_t captureSize = 0) {
    const uint16_t total = static_cast<uint16_t>(remaining);
    size_t captured = 0;
    if (!params.readMarkerCallback && !capture)
        return InputSkip(remaining);
    while (remaining > 0) {
        const uint8_t *piece = nullptr;
        uint32_t count = remaining;
        bool end = false;
        if (const int rc = InputNext(&piece, &count, &end); rc != 0)
            return rc;
        if (count == 0)
            return IMG_ERR_NOBUFFER;
        if (captured < captureSize) {
            const size_t k = std::min<size_t>(count, captureSize - captured);
            std::memcpy(capture + captured, piece, k);
            captured += k;
        }
        if (params.readMarkerCallback) {
            const uint8_t *at = piece;
            if (const int rc = params.readMarkerCallback(marker, total, uint16_t(count), &at);
                rc != 0)
                return rc;
        }
        remaining -= count;
    }
    return 0;
}

// APPn: the JFIF identification of the first APP0 (in a stream that began with SOI and APP0 or
// DQT) gives the densities; everything else goes to the marker callback or is skipped.
int ReadAppSegment(Parse &ps, uint8_t marker, int payload) {
    if (marker == kAPP14 && payload >= kAdobeBytes) {
        // Adobe (T.872 6.5.3): its colour transform tells RGB from YCbCr and CMYK from YCCK.
        uint8_t id[kAdobeBytes];
        if (const int rc = DeliverSegment(*ps.params, marker, uint32_t(payload), id, sizeof id);
            rc != 0)
            return rc;
        if (std::memcmp(id, "Adobe", 5) == 0)
            Ext().adobeTransform = id[11];
        return 0;
    }
    if (marker != kAPP0 || !ps.lookForJfif || ps.jfifSeen || payload < kJfifIdBytes)
        return DeliverSegment(*ps.params, marker, uint32_t(payload));
    uint8_t id[kJfifIdBytes];
    if (const int rc = InputRead(id, -1, kJfifIdBytes); rc != 0)
        return rc;
    if (std::memcmp(id, "JFIF", 5) != 0) {
        // Another APP0 (an extension segment): its first bytes go out as one piece.
        if (ps.params->readMarkerCallback) {
            const uint8_t *at = id;
            if (const int rc =
                    ps.params->readMarkerCallback(marker, uint16_t(payload), kJfifIdBytes, &at);
                rc != 0)
                return rc;
        }
        return DeliverSegment(*ps.params, marker, uint32_t(payload - kJfifIdBytes));
    }
    ps.jfifSeen = true;
    if (id[5] != 1)
        return IMG_ERR_FORMAT; // major version other than 1
    ps.params->densityUnits = id[7];
    ps.params->xDensity = double(Be16(id + 8));
    ps.params->yDensity = double(Be16(id + 10));
    // id[12], id[13]: thumbnail width and height; the thumbnail is the rest of the segment.
    return DeliverSegment(*ps.params, marker, uint32_t(payload - kJfifIdBytes));
}

// COM: to the marker callback or skipped; this system's comment sets the row order.
int ReadComment(Parse &ps, int payload) {
    uint8_t text[kCommentLength + 1] = {};
    if (const int rc = DeliverSegment(*ps.params, kCOM, uint32_t(payload), text, sizeof text);
        rc != 0)
        return rc;
    const bool ours = payload == int(kCommentLength) ||
                      (payload == int(kCommentLength) + 1 && text[kCommentLength] == 0);
    if (ours && lastComment == JfifComment::None) {
        if (std::memcmp(text, kCommentBottomUp, kCommentLength) == 0)
            lastComment = JfifComment::BottomUp;
        else if (std::memcmp(text, kCommentTopDown, kCommentLength) == 0)
            lastComment = JfifComment::TopDown;
    }
    return 0;
}

// DQT (ITU-T T.81 B.2.4.1): tables 0..3 of 8-bit or 16-bit values, in zig-zag order as
// stored. 16-bit tables (extended frames) keep their values for the extended decoder; the
// baseline store takes them when every value fits a byte.
int ReadDqt(Parse &ps, int payload) {
    if (payload > kMaxDqt)
        return IMG_ERR_FORMAT;
    uint8_t data[kMaxDqt];
    if (const int rc = InputRead(data, -1, uint32_t(payload)); rc != 0)
        return rc;
    ExtFrame &ext = Ext();
    int tables = 0, first = -1;
    for (int at = 0; at < payload; ++tables) {
        const int precision = data[at] >> 4, number = data[at] & 15;
        const int group = precision == 0 ? kDqtGroup8 : kDqtGroup16;
        if (precision > 1 || number > 3 || at + group > payload)
            return IMG_ERR_FORMAT;
        bool wide = false;
        for (int k = 0; k < 64; ++k) {
            const uint8_t *v = data + at + 1 + (precision ? 2 * k : k);
            const unsigned value = precision ? Be16(v) : *v;
            ext.quant[number][k] = uint16_t(value);
            wide = wide || value > 255;
            ps.job.quantStore[number][k] = uint8_t(value > 255 ? 255 : value);
        }
        ext.quantWide[number] = wide;
        ps.quantDefined[number] = true;
        if (first < 0)
            first = number;
        at += group;
    }
    // A lone table also serves components that select table 1, unless the stream has defined
    // table 1 itself (before this one).
    if (tables == 1 && !ps.quantDefined[1]) {
        std::memcpy(ps.job.quantStore[1], ps.job.quantStore[first], 64);
        std::memcpy(ext.quant[1], ext.quant[first], sizeof ext.quant[1]);
        ext.quantWide[1] = ext.quantWide[first];
    }
    return 0;
}

// DHT (ITU-T T.81 B.2.4.2): DC and AC tables 0..3, each stored as 16 counts and values. The
// baseline store takes tables 0 and 1; the extended decoder's store takes all four.
int ReadDht(Parse &ps, int payload) {
    std::vector<uint8_t> data(static_cast<size_t>(payload));
    if (const int rc = InputRead(data.data(), -1, uint32_t(payload)); rc != 0)
        return rc;
    ExtFrame &ext = Ext();
    for (int at = 0; at < payload;) {
        if (payload - at < 17)
            return IMG_ERR_FORMAT;
        const uint8_t classNumber = data[size_t(at)];
        const uint8_t *spec = data.data() + at + 1;
        int values = 0;
        for (int i = 0; i < 16; ++i)
            values += spec[i];
        if (at + 17 + values > payload || values > 256)
            return IMG_ERR_FORMAT;
        const int tableClass = classNumber >> 4; // 0 DC, 1 AC
        const int number = classNumber & 15;
        if (tableClass > 1 || number > 3)
            return IMG_ERR_FORMAT;
        uint8_t(*extStore)[kExtHuffBytes] = tableClass ? ext.acSpec : ext.dcSpec;
        bool *extDefined = tableClass ? ext.acDefined : ext.dcDefined;
        std::memset(extStore[number], 0, kExtHuffBytes);
        std::memcpy(extStore[number], spec, size_t(16 + values));
        extDefined[number] = true;
        if (number == 0 && !extDefined[1])
            std::memcpy(extStore[1], extStore[0], kExtHuffBytes);
        const size_t size = tableClass ? sizeof ps.job.acStore[0] : sizeof ps.job.dcStore[0];
        if (number <= 1 && values <= (tableClass ? kMaxAcValues : kMaxDcValues)) {
            uint8_t *slot = tableClass ? ps.job.acStore[number] : ps.job.dcStore[number];
            std::memset(slot, 0, size);
            std::memcpy(slot, spec, size_t(16 + values));
            bool *defined = tableClass ? ps.acDefined : ps.dcDefined;
            defined[number] = true;
            // A definition of table 0 also serves components that select table 1, unless the
            // stream has defined table 1 itself.
            if (number == 0 && !defined[1])
                std::memcpy(tableClass ? ps.job.acStore[1] : ps.job.dcStore[1], slot, size);
        } else if (number <= 1) {
            ps.baselineTables = false; // more values than the baseline slots hold
        }
        at += 17 + values;
    }
    return 0;
}

// SOF0, SOF1, SOF2 (ITU-T T.81 B.2.2): size, components with sampling factors and table
// numbers. 8-bit samples only; 12-bit frames are refused.
int ReadSof(Parse &ps, uint8_t marker, int payload) {
    if (payload > kMaxSof || payload < 6)
        return IMG_ERR_FORMAT;
    uint8_t data[kMaxSof];
    if (const int rc = InputRead(data, -1, uint32_t(payload)); rc != 0)
        return rc;
    const int count = data[5];
    if (data[0] != 8 || count < 1 || count > kExtMaxComponents || count == 2 ||
        payload < 6 + 3 * count)
        return IMG_ERR_FORMAT;
    ExtFrame &ext = Ext();
    ext.sof = marker - kSOF0;
    ext.precision = data[0];
    ext.height = Be16(data + 1);
    ext.width = Be16(data + 3);
    ext.count = count;
    ext.hMax = ext.vMax = 1;
    CodecParams &p = *ps.params;
    p.height = static_cast<uint16_t>(ext.height);
    p.width = static_cast<uint16_t>(ext.width);
    for (int k = 0; k < count; ++k) {
        const uint8_t *c = data + 6 + 3 * k; // identifier, sampling, quantisation table
        ExtComponent &e = ext.comp[k];
        e = ExtComponent{};
        e.id = c[0];
        e.h = uint8_t(c[1] >> 4);
        e.v = uint8_t(c[1] & 15);
        e.tq = c[2];
        if (e.h < 1 || e.h > 4 || e.v < 1 || e.v > 4 || e.tq > 3)
            return IMG_ERR_FORMAT; // no such factor or table slot
        ext.hMax = std::max<int>(ext.hMax, e.h);
        ext.vMax = std::max<int>(ext.vMax, e.v);
        if (k < 3) {
            p.hSampling[k] = e.h;
            p.vSampling[k] = e.v;
            ps.job.quantNumber[k] = e.tq;
        }
    }
    if (count == 1) {
        // A scan of one component is not interleaved (ITU-T T.81 A.2.2): each MCU is one block
        // whatever sampling factors the frame names, so the picture is decoded as 1 x 1.
        for (int k = 0; k < 3; ++k)
            p.hSampling[k] = p.vSampling[k] = 1;
        ext.comp[0].h = ext.comp[0].v = 1;
        ext.hMax = ext.vMax = 1;
    }
    SetCodecComponents(count == 1 ? 1 : 3);
    SetCodecFullChroma(p.hSampling[0] == 1 && p.hSampling[1] == 1 && p.hSampling[2] == 1);
    ps.sofSeen = true;
    return 0;
}

// SOS (ITU-T T.81 B.2.3): the scan's components, tables, spectral selection and successive
// approximation, for the baseline path and the extended decoder.
int ReadScanHeader(Parse &ps, int payload) {
    if (payload > kMaxSos)
        return IMG_ERR_FORMAT;
    uint8_t data[kMaxSos];
    if (const int rc = ReadShortSegment(data, payload); rc != 0)
        return rc;
    if (payload < 1)
        return IMG_ERR_MARKER;
    ExtFrame &ext = Ext();
    const int count = data[0];
    if (!ps.sofSeen || count < 1 || count > ext.count)
        return IMG_ERR_FORMAT;
    if (payload < 4 + 2 * count)
        return IMG_ERR_MARKER;
    ExtScan scan;
    scan.count = count;
    for (int k = 0; k < count; ++k) {
        const uint8_t id = data[1 + 2 * k], selectors = data[2 + 2 * k];
        int index = -1;
        for (int c = 0; c < ext.count; ++c)
            if (ext.comp[c].id == id)
                index = c;
        if (index < 0 || (k > 0 && index <= scan.index[k - 1]))
            return IMG_ERR_FORMAT; // no such component, or not in frame order (B.2.3)
        if ((selectors >> 4) > 3 || (selectors & 15) > 3)
            return IMG_ERR_FORMAT;
        scan.index[k] = index;
        ext.comp[index].td = uint8_t(selectors >> 4);
        ext.comp[index].ta = uint8_t(selectors & 15);
        if (k < 3) {
            ps.job.dcNumber[k] = uint8_t(std::min(selectors >> 4, 1));
            ps.job.acNumber[k] = uint8_t(std::min(selectors & 15, 1));
        }
    }
    const uint8_t *tail = data + 1 + 2 * count;
    scan.ss = tail[0];
    scan.se = tail[1];
    scan.ah = tail[2] >> 4;
    scan.al = tail[2] & 15;
    ext.scan = scan;
    return 0;
}

// True when the baseline path decodes the stream: one interleaved scan of every component
// of a grey or YCbCr frame in 1 x 1, 2 x 1 or 2 x 2 sampling with 8-bit tables 0 and 1, as a
// sequential frame (T.81 4.4 and 4.5; SOF1 decodes as SOF0 when its tables fit).
bool BaselineCovers(const Parse &ps) {
    const ExtFrame &ext = Ext();
    if (ext.sof == 2 || !ps.baselineTables || ext.scan.count != ext.count)
        return false;
    if (ext.scan.ss != 0 || ext.scan.se != 63 || ext.scan.ah != 0 || ext.scan.al != 0)
        return false;
    for (int c = 0; c < ext.count; ++c) {
        const ExtComponent &e = ext.comp[c];
        if (e.td > 1 || e.ta > 1 || ext.quantWide[e.tq])
            return false;
    }
    if (ext.count == 1)
        return true;
    if (ext.count != 3 || ColourOf(ext) != ExtColour::YCbCr)
        return false;
    const ExtComponent &y = ext.comp[0];
    const bool lumaOk = (y.h == 1 && y.v == 1) || (y.h == 2 && y.v == 1) || (y.h == 2 && y.v == 2);
    return lumaOk && ext.comp[1].h == 1 && ext.comp[1].v == 1 && ext.comp[2].h == 1 &&
           ext.comp[2].v == 1;
}

// DRI and DNL: one 16-bit value.
int ReadValueSegment(int payload, uint16_t *value) {
    if (payload < 2)
        return IMG_ERR_MARKER;
    uint8_t data[2];
    if (const int rc = ReadShortSegment(data, 2); rc != 0)
        return rc;
    *value = static_cast<uint16_t>(Be16(data));
    const int rc = InputSkip(uint64_t(payload - 2));
    return rc == IMG_ERR_NOBUFFER ? IMG_ERR_MARKER : rc;
}

// Points every component at its tables: by the numbers the frame and scan headers gave when at
// least two table segments were read, otherwise component k keeps slot k (the chroma
// components sharing Huffman slot 1).
void BindTables(Parse &ps) {
    CodecParams &p = *ps.params;
    CodecJobState &job = ps.job;
    for (int k = 0; k < 4; ++k) {
        if (ps.tableSegments >= 2) {
            p.quantTables[k] = job.quantStore[job.quantNumber[k]];
            p.dcTables[k] = job.dcStore[job.dcNumber[k]];
            p.acTables[k] = job.acStore[job.acNumber[k]];
        } else {
            p.quantTables[k] = job.quantStore[k];
            p.dcTables[k] = job.dcStore[std::min(k, 1)];
            p.acTables[k] = job.acStore[std::min(k, 1)];
        }
    }
}

// Reads the next marker into m[1] (m[0] = 0xFF). Bytes that are not a marker (a damaged file,
// padding some writers leave between segments) are skipped as libjpeg skips them: everything
// up to the next 0xFF, then fill bytes 0xFF, and 0xFF 0x00 pairs (T.81 B.1.1.2).
// With `read` false, m already holds the next two bytes.
int NextMarker(uint8_t *m, bool read = true) {
    if (const int rc = read ? InputRead(m, -1, 2) : 0; rc != 0)
        return rc;
    while (m[0] != 0xFF || m[1] == 0xFF || m[1] == 0) {
        m[0] = m[1] == 0 ? 0 : m[1];
        if (const int rc = InputRead(m + 1, -1, 1); rc != 0)
            return rc;
    }
    return 0;
}

// What ReadSegment found.
enum class SegmentEnd {
    More, // go on with the next marker
    Scan, // a scan header was read: its entropy-coded data starts at the input position
    Eoi,  // the end of the image
};

// Reads the segment of one marker (T.81 B.2.4, B.2.2, B.2.3).
int ReadSegment(Parse &ps, uint8_t marker, SegmentEnd *end) {
    *end = SegmentEnd::More;
    if (marker == kEOI) {
        *end = SegmentEnd::Eoi;
        return 0;
    }
    if (marker == kSOI || (marker >= kRST0 && marker <= kRST7 && ps.betweenScans))
        return 0; // no segment (a restart marker after a scan is left over)
    int payload = 0;
    if (const int lrc = ReadLength(&payload); lrc != 0)
        return marker == kSOS || marker == kDRI || marker == kDNL
                   ? (lrc == IMG_ERR_NOBUFFER ? IMG_ERR_MARKER : lrc)
                   : lrc;
    if (marker >= kAPP0 && marker <= kAPP15)
        return ReadAppSegment(ps, marker, payload);
    switch (marker) {
    case kCOM:
        return ReadComment(ps, payload);
    case kDQT:
        ++ps.tableSegments;
        return ReadDqt(ps, payload);
    case kDHT:
        ++ps.tableSegments;
        return ReadDht(ps, payload);
    case kSOF0:
    case kSOF1:
    case kSOF2:
        if (ps.sofSeen)
            return IMG_ERR_FORMAT; // one frame per image
        return ReadSof(ps, marker, payload);
    case kDRI:
        return ReadValueSegment(payload, &ps.params->restartInterval);
    case kDNL:
        return ReadValueSegment(payload, &ps.params->height);
    case kSOS:
        *end = SegmentEnd::Scan;
        return ReadScanHeader(ps, payload);
    default:
        return IMG_ERR_FORMAT; // other frame types, arithmetic coding, RSTn, reserved
    }
}

int ParseSegments(Parse &ps) {
    uint8_t m[2];
    if (const int rc = InputRead(m, -1, 2); rc != 0)
        return rc;
    if (m[0] == 0xFF && m[1] == kSOI) {
        if (const int rc = InputRead(m, -1, 2); rc != 0)
            return rc;
        ps.lookForJfif = m[0] == 0xFF && (m[1] == kAPP0 || m[1] == kDQT);
        // Stray bytes or fill before the first segment.
        if (const int rc = NextMarker(m, false); rc != 0)
            return rc;
    } else if (!(m[0] == 0xFF && m[1] == kCOM)) {
        return IMG_ERR_FORMAT;
    }
    for (;;) {
        SegmentEnd end = SegmentEnd::More;
        if (const int rc = ReadSegment(ps, m[1], &end); rc != 0)
            return rc;
        if (end == SegmentEnd::Eoi)
            return 0; // no scan: the init fails on the missing tables
        if (end == SegmentEnd::Scan)
            return 0;
        if (const int rc = NextMarker(m); rc != 0)
            return rc;
    }
}

} // namespace

int ParseJfifHeader(CodecParams *params) {
    CodecJobState &job = Job();
    // Tables and selectors start empty for every stream, so that nothing of an earlier job is
    // taken for a table this stream does not define.
    std::memset(job.quantStore, 0, sizeof job.quantStore);
    std::memset(job.dcStore, 0, sizeof job.dcStore);
    std::memset(job.acStore, 0, sizeof job.acStore);
    std::memset(job.quantNumber, 0, sizeof job.quantNumber);
    std::memset(job.dcNumber, 0, sizeof job.dcNumber);
    std::memset(job.acNumber, 0, sizeof job.acNumber);
    lastComment = JfifComment::None;
    ExtFrame &ext = Ext();
    ext = ExtFrame{};
    Parse ps{params, job};
    const int rc = ParseSegments(ps);
    SetCodecRowOrderFlag(lastComment == JfifComment::BottomUp);
    if (rc != 0)
        return rc;
    ext.restartInterval = params->restartInterval;
    if (ps.sofSeen && ext.scan.count > 0 && !BaselineCovers(ps)) {
        ext.active = true;
        return ScanTablesDefined() ? 0 : IMG_ERR_FORMAT;
    }
    BindTables(ps);
    return 0;
}

bool ScanTablesDefined() {
    const ExtFrame &ext = Ext();
    const ExtScan &scan = ext.scan;
    for (int i = 0; i < scan.count; ++i) {
        const ExtComponent &c = ext.comp[scan.index[i]];
        if (scan.ss == 0 && scan.ah == 0 && !ext.dcDefined[c.td])
            return false;
        if (scan.se > 0 && !ext.acDefined[c.ta])
            return false;
    }
    return true;
}

int ParseToNextScan(uint8_t marker, bool *scanFound) {
    ExtFrame &ext = Ext();
    CodecParams record;
    record.restartInterval = ext.restartInterval;
    record.height = uint16_t(ext.height);
    Parse ps{&record, Job()};
    ps.sofSeen = true;
    ps.betweenScans = true;
    *scanFound = false;
    if (marker == 0xFF) {
        // Fill bytes ended the scan: the marker follows them.
        uint8_t m[2] = {0xFF, 0xFF};
        if (const int rc = NextMarker(m, false); rc != 0)
            return rc;
        marker = m[1];
    }
    for (;;) {
        SegmentEnd end = SegmentEnd::More;
        if (const int rc = ReadSegment(ps, marker, &end); rc != 0)
            return rc;
        ext.restartInterval = record.restartInterval;
        if (end == SegmentEnd::Eoi)
            return 0;
        if (end == SegmentEnd::Scan) {
            *scanFound = true;
            return ScanTablesDefined() ? 0 : IMG_ERR_FORMAT;
        }
        uint8_t m[2];
        if (const int rc = NextMarker(m); rc != 0)
            return rc;
        marker = m[1];
    }
}

JfifComment LastJfifComment() {
    return lastComment;
}

} // namespace kivo::codec
