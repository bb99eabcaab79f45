#include "codec/jfif_writer.h"

#include "codec/job_state.h"
#include "codec/output.h"
#include "image/return_codes.h"

#include <cstring>
#include <vector>

namespace kivo::codec {

namespace {

// A marker segment being assembled: 0xFF, the code, the big-endian length, the payload.
class Segment {
public:
    explicit Segment(uint8_t marker) : bytes_{0xFF, marker, 0, 0} {}
    void Byte(unsigned v) { bytes_.push_back(uint8_t(v)); }
    void Word(unsigned v) {
        Byte(v >> 8);
        Byte(v & 0xFF);
    }
    void Bytes(const uint8_t *p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    // Fills in the length field (it counts itself and the payload) and writes the segment.
    int Write() {
        size_t len = bytes_.size() - 2;
        if (len > 0xFFFF)
            return IMG_ERR_FORMAT;
        bytes_[2] = uint8_t(len >> 8);
        bytes_[3] = uint8_t(len & 0xFF);
        return OutputWrite(bytes_.data(), -1, uint32_t(bytes_.size()));
    }

private:
    std::vector<uint8_t> bytes_; // marker, length and payload
};

// Converts a density to the 16-bit field by truncation.
unsigned DensityField(double d) {
    if (!(d > 0.0))
        return 0;
    if (d >= 65535.0)
        return 65535;
    return unsigned(d);
}

// Copies n bytes offered by a marker callback, filling with zeros what it did not supply, so a
// segment never goes out without its data.
void CopyOffered(Segment &seg, const uint8_t *data, unsigned available, size_t n) {
    size_t have = data ? (available < n ? available : n) : 0;
    seg.Bytes(data, have);
    seg.Zeros(n - have);
}

// Size of a Huffman specification: the 16 counts and the values they add up to.
size_t SpecSize(const uint8_t *spec) {
    size_t s = 16;
    for (int i = 0; i < 16; ++i)
        s += spec[i];
    return s;
}

} // namespace

int WriteJfifHeader(const CodecParams &params) {
    CodecJobState &job = Job();
    const int n = job.componentCount;
    if (n != 1 && n != 3)
        return IMG_ERR_COLORSPACE;
    static const uint8_t kSoi[2] = {0xFF, 0xD8};
    if (int rc = OutputWrite(kSoi, -1, 2))
        return rc;

    // APP0: the JFIF identification block, and a thumbnail when the marker callback gives one.
    {
        unsigned tw = 0, th = 0;
        const uint8_t *thumb = nullptr;
        uint16_t avail = 0;
        if (params.writeMarkerCallback) {
            uint16_t len = 0;
            if (int rc = params.writeMarkerCallback(0xE0, &len, &avail, &thumb))
                return rc;
            tw = len >> 8;
            th = len & 0xFF;
        }
        Segment seg(0xE0);
        static const uint8_t kIdent[5] = {'J', 'F', 'I', 'F', 0};
        seg.Bytes(kIdent, 5);
        seg.Byte(1); // version 1.00
        seg.Byte(0);
        seg.Byte(params.densityUnits & 0xFF);
        seg.Word(DensityField(params.xDensity));
        seg.Word(DensityField(params.yDensity));
        seg.Byte(tw);
        seg.Byte(th);
        if (tw * th != 0)
            CopyOffered(seg, thumb, avail, size_t(3) * tw * th);
        if (int rc = seg.Write())
            return rc;
    }

    // COM: the comment text with its terminating zero, telling the row order.
    {
        Segment seg(0xFE);
        const char *text = job.rowOrderFlag ? kCommentBottomUp : kCommentTopDown;
        seg.Bytes(reinterpret_cast<const uint8_t *>(text), sizeof kCommentTopDown);
        if (int rc = seg.Write())
            return rc;
    }

    // DQT: every distinct quantisation table of the coded components, by slot number.
    int quantTables = 0, dcTables = 0, acTables = 0;
    for (int c = 0; c < n; ++c) {
        quantTables = job.quantSlot[c] + 1 > quantTables ? job.quantSlot[c] + 1 : quantTables;
        dcTables = job.dcSlot[c] + 1 > dcTables ? job.dcSlot[c] + 1 : dcTables;
        acTables = job.acSlot[c] + 1 > acTables ? job.acSlot[c] + 1 : acTables;
    }
    {
        Segment seg(0xDB);
        for (int t = 0; t < quantTables; ++t) {
            seg.Byte(t); // precision 8 bits, table number t
            seg.Bytes(job.encQuantSlots[t], 64);
        }
        if (int rc = seg.Write())
            return rc;
    }

    if (params.restartInterval != 0) {
        Segment seg(0xDD);
        seg.Word(params.restartInterval);
        if (int rc = seg.Write())
            return rc;
    }

    // APP1 and COM supplied by the marker callback.
    if (params.writeMarkerCallback) {
        for (uint16_t marker : {uint16_t(0xE1), uint16_t(0xFE)}) {
            uint16_t len = 0, avail = 0;
            const uint8_t *data = nullptr;
            if (int rc = params.writeMarkerCallback(marker, &len, &avail, &data))
                return rc;
            if (len < 2)
                continue;
            Segment seg{uint8_t(marker)};
            CopyOffered(seg, data, avail, size_t(len) - 2);
            if (int rc = seg.Write())
                return rc;
        }
    }

    // DHT: the distinct DC tables, then the distinct AC tables, each by first use.
    {
        Segment seg(0xC4);
        for (int t = 0; t < dcTables; ++t) {
            for (int c = 0; c < n; ++c) {
                if (job.dcSlot[c] == t) {
                    seg.Byte(0x00 | t);
                    seg.Bytes(params.dcTables[c], SpecSize(params.dcTables[c]));
                    break;
                }
            }
        }
        for (int t = 0; t < acTables; ++t) {
            for (int c = 0; c < n; ++c) {
                if (job.acSlot[c] == t) {
                    seg.Byte(0x10 | t);
                    seg.Bytes(params.acTables[c], SpecSize(params.acTables[c]));
                    break;
                }
            }
        }
        if (int rc = seg.Write())
            return rc;
    }

    {
        Segment seg(0xC0);
        seg.Byte(8);
        seg.Word(params.height);
        seg.Word(params.width);
        seg.Byte(n);
        for (int c = 0; c < n; ++c) {
            seg.Byte(c + 1);
            seg.Byte(params.hSampling[c] * 16 + params.vSampling[c]);
            seg.Byte(job.quantSlot[c]);
        }
        if (int rc = seg.Write())
            return rc;
    }

    {
        Segment seg(0xDA);
        seg.Byte(n);
        for (int c = 0; c < n; ++c) {
            seg.Byte(c + 1);
            seg.Byte(job.dcSlot[c] * 16 + job.acSlot[c]);
        }
        seg.Byte(0);  // spectral start
        seg.Byte(63); // spectral end
        seg.Byte(0);  // successive approximation
        return seg.Write();
    }
}

int WriteEoi() {
    static const uint8_t kEoi[2] = {0xFF, 0xD9};
    return OutputWrite(kEoi, -1, 2);
}

} // namespace kivo::codec
