#include "codec/jfif_reader.h"

#include "codec/input.h"
#include "codec/job_state.h"
#include "image/return_codes.h"

#include <algorithm>
#include <cstring>

namespace kivo::codec {

namespace {

// Marker codes (ITU-T T.81 Table B.1).
constexpr uint8_t kSOF0 = 0xC0;  // baseline DCT frame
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

// Largest payloads the parser accepts (length field minus 2) of DQT (four tables), DHT (two DC
// and two AC tables of the largest sizes), SOF (three components) and SOS.
constexpr int kMaxDqt = 260;
constexpr int kMaxDht = 416;
constexpr int kMaxSof = 17;
constexpr int kMaxSos = 12;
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
    CodecParams *params;       // the record being filled
    CodecJobState &job;        // table storage and selectors
    bool lookForJfif = false;  // the stream began with SOI and APP0 or DQT
    bool jfifSeen = false;     // the JFIF identification has been read
    bool sofSeen = false;      // a frame header has been read
    int tableSegments = 0;     // DQT and DHT segments read
    bool quantDefined[4] = {}; // quantisation slots the stream has defined
    bool dcDefined[2] = {};    // DC slots the stream has defined
    bool acDefined[2] = {};    // AC slots the stream has defined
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

// DQT (ITU-T T.81 B.2.4.1): 8-bit tables only, numbers 0..3, in zig-zag order as stored.
int ReadDqt(Parse &ps, int payload) {
    if (payload > kMaxDqt || payload % 65 != 0)
        return IMG_ERR_FORMAT;
    uint8_t data[kMaxDqt];
    if (const int rc = InputRead(data, -1, uint32_t(payload)); rc != 0)
        return rc;
    for (int at = 0; at < payload; at += 65) {
        const uint8_t number = data[at]; // precision (high nibble) must be 0
        if (number > 3)
            return IMG_ERR_FORMAT;
        std::memcpy(ps.job.quantStore[number], data + at + 1, 64);
        ps.quantDefined[number] = true;
    }
    // A lone table also serves components that select table 1, unless the stream has defined
    // table 1 itself (before this one).
    if (payload == 65 && !ps.quantDefined[1])
        std::memcpy(ps.job.quantStore[1], data + 1, 64);
    return 0;
}

// DHT (ITU-T T.81 B.2.4.2): DC and AC tables 0 and 1, each stored as 16 counts and values.
int ReadDht(Parse &ps, int payload) {
    if (payload > kMaxDht)
        return IMG_ERR_FORMAT;
    uint8_t data[kMaxDht];
    if (const int rc = InputRead(data, -1, uint32_t(payload)); rc != 0)
        return rc;
    for (int at = 0; at < payload;) {
        if (payload - at < 17)
            return IMG_ERR_FORMAT;
        const uint8_t classNumber = data[at];
        const uint8_t *spec = data + at + 1;
        int values = 0;
        for (int i = 0; i < 16; ++i)
            values += spec[i];
        if (at + 17 + values > payload)
            return IMG_ERR_FORMAT;
        const int tableClass = classNumber >> 4; // 0 DC, 1 AC
        const int number = classNumber & 15;
        if (tableClass > 1 || number > 1)
            return IMG_ERR_FORMAT;
        const size_t size = tableClass ? sizeof ps.job.acStore[0] : sizeof ps.job.dcStore[0];
        if (values > (tableClass ? kMaxAcValues : kMaxDcValues))
            return IMG_ERR_FORMAT; // more values than the table can hold
        uint8_t *slot = tableClass ? ps.job.acStore[number] : ps.job.dcStore[number];
        std::memset(slot, 0, size);
        std::memcpy(slot, spec, size_t(16 + values));
        bool *defined = tableClass ? ps.acDefined : ps.dcDefined;
        defined[number] = true;
        // A definition of table 0 also serves components that select table 1, unless the
        // stream has defined table 1 itself.
        if (number == 0 && !defined[1])
            std::memcpy(tableClass ? ps.job.acStore[1] : ps.job.dcStore[1], slot, size);
        at += 17 + values;
    }
    return 0;
}

// SOF0 (ITU-T T.81 B.2.2): size, components with sampling factors and table numbers.
int ReadSof(Parse &ps, int payload) {
    if (payload > kMaxSof)
        return IMG_ERR_FORMAT;
    uint8_t data[kMaxSof];
    if (const int rc = InputRead(data, -1, uint32_t(payload)); rc != 0)
        return rc;
    if (payload < 6)
        return IMG_ERR_FORMAT;
    const int count = data[5];
    if ((count != 1 && count != 3) || payload < 6 + 3 * count)
        return IMG_ERR_FORMAT;
    CodecParams &p = *ps.params;
    p.height = static_cast<uint16_t>(Be16(data + 1)); // data[0], the precision, is not looked at
    p.width = static_cast<uint16_t>(Be16(data + 3));
    for (int k = 0; k < count; ++k) {
        const uint8_t *c = data + 6 + 3 * k; // identifier, sampling, quantisation table
        p.hSampling[k] = c[1] >> 4;
        p.vSampling[k] = c[1] & 15;
        if (c[2] > 3)
            return IMG_ERR_FORMAT; // no such table slot
        ps.job.quantNumber[k] = c[2];
    }
    if (count == 1) {
        // A scan of one component is not interleaved (ITU-T T.81 A.2.2): each MCU is one block
        // whatever sampling factors the frame names, so the picture is decoded as 1 x 1.
        for (int k = 0; k < 3; ++k)
            p.hSampling[k] = p.vSampling[k] = 1;
    }
    SetCodecComponents(count);
    SetCodecFullChroma(p.hSampling[0] == 1 && p.hSampling[1] == 1 && p.hSampling[2] == 1);
    ps.sofSeen = true;
    return 0;
}

// SOS (ITU-T T.81 B.2.3): one scan over every component of the frame.
int ReadSos(Parse &ps, int payload) {
    if (payload > kMaxSos)
        return IMG_ERR_FORMAT;
    uint8_t data[kMaxSos];
    if (const int rc = ReadShortSegment(data, payload); rc != 0)
        return rc;
    if (payload < 1)
        return IMG_ERR_MARKER;
    const int count = data[0];
    if (!ps.sofSeen || count != CodecComponents())
        return IMG_ERR_FORMAT;
    if (payload < 1 + 2 * count)
        return IMG_ERR_MARKER;
    for (int k = 0; k < count; ++k) {
        const uint8_t selectors = data[2 + 2 * k]; // after the component identifier
        if ((selectors >> 4) > 1 || (selectors & 15) > 1)
            return IMG_ERR_FORMAT; // baseline has Huffman tables 0 and 1 only
        ps.job.dcNumber[k] = selectors >> 4;
        ps.job.acNumber[k] = selectors & 15;
    }
    // The spectral selection and successive approximation bytes are not looked at.
    return 0;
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

int ParseSegments(Parse &ps) {
    uint8_t m[2];
    if (const int rc = InputRead(m, -1, 2); rc != 0)
        return rc;
    if (m[0] == 0xFF && m[1] == kSOI) {
        if (const int rc = InputRead(m, -1, 2); rc != 0)
            return rc;
        ps.lookForJfif = m[0] == 0xFF && (m[1] == kAPP0 || m[1] == kDQT);
    } else if (!(m[0] == 0xFF && m[1] == kCOM)) {
        return IMG_ERR_FORMAT;
    }
    for (;;) {
        if (m[0] != 0xFF)
            return IMG_ERR_FORMAT;
        const uint8_t marker = m[1];
        if (marker == kEOI)
            return 0; // no scan: the init fails on the missing tables
        int rc = 0;
        if (marker != kSOI) {
            int payload = 0;
            if (const int lrc = ReadLength(&payload); lrc != 0)
                return marker == kSOS || marker == kDRI || marker == kDNL
                           ? (lrc == IMG_ERR_NOBUFFER ? IMG_ERR_MARKER : lrc)
                           : lrc;
            if (marker >= kAPP0 && marker <= kAPP15) {
                rc = ReadAppSegment(ps, marker, payload);
            } else if (marker == kCOM) {
                rc = ReadComment(ps, payload);
            } else if (marker == kDQT) {
                rc = ReadDqt(ps, payload);
                ++ps.tableSegments;
            } else if (marker == kDHT) {
                rc = ReadDht(ps, payload);
                ++ps.tableSegments;
            } else if (marker == kSOF0) {
                rc = ReadSof(ps, payload);
            } else if (marker == kDRI) {
                rc = ReadValueSegment(payload, &ps.params->restartInterval);
            } else if (marker == kDNL) {
                rc = ReadValueSegment(payload, &ps.params->height);
            } else if (marker == kSOS) {
                return ReadSos(ps, payload);
            } else {
                return IMG_ERR_FORMAT; // other frame types, arithmetic coding, RSTn, reserved
            }
        }
        if (rc != 0)
            return rc;
        if (const int nrc = InputRead(m, -1, 2); nrc != 0)
            return nrc;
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
    Parse ps{params, job};
    const int rc = ParseSegments(ps);
    SetCodecRowOrderFlag(lastComment == JfifComment::BottomUp);
    if (rc != 0)
        return rc;
    BindTables(ps);
    return 0;
}

JfifComment LastJfifComment() {
    return lastComment;
}

} // namespace kivo::codec
