#pragma once
// Small fixtures for the GIF, TIFF, detection and conversion tests: images in memory, a picture
// of an image as RGB rows, and byte-level builders of GIF and TIFF files that use the simplest
// legal coding, so the files do not depend on our own encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_desc.h"
#include "support/test_support.h"

namespace kvfix {

using kivo::ImageDesc;

// Allocates a zeroed memory image; the caller frees it with ImageFree.
inline void MakeImage(ImageDesc *d, int32_t w, int32_t h, int bits, uint8_t rowOrigin = 2) {
    *d = ImageDesc{};
    ASSERT_GE(kivo::ImageSetGeometry(d, w, h, bits), 0);
    d->rowOrigin = rowOrigin;
    ASSERT_EQ(kivo::ImageAllocate(d, 0), kivo::IMG_OK);
}

// Owns an image's storage for the length of a test.
struct ImageHolder {
    ImageDesc d;
    ~ImageHolder() {
        kivo::ImageUnlock(&d);
        kivo::ImageFree(&d);
    }
};

inline std::vector<uint8_t> GetRow(ImageDesc *d, int32_t r) {
    std::vector<uint8_t> row(size_t(d->bytesPerRow));
    kivo::ImageLock(d);
    EXPECT_EQ(kivo::ImageGetRow(d, row.data(), r, d->bytesPerRow), d->bytesPerRow);
    kivo::ImageUnlock(d);
    return row;
}

inline void PutRow(ImageDesc *d, int32_t r, const std::vector<uint8_t> &row) {
    std::vector<uint8_t> full(size_t(d->bytesPerRow), 0);
    std::memcpy(full.data(), row.data(), std::min(full.size(), row.size()));
    kivo::ImageLock(d);
    EXPECT_EQ(kivo::ImagePutRow(d, full.data(), r, d->bytesPerRow), d->bytesPerRow);
    kivo::ImageUnlock(d);
}

// Pixel x of a stored row as a palette index (up to 8 bits).
inline int IndexAt(const std::vector<uint8_t> &row, int32_t x, int bits) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    return (row[size_t(x / perByte)] >> shift) & ((1 << bits) - 1);
}

// The picture an image shows, top row first, as RGB (palette looked up; 16-bit pixels are
// 5-5-5 words widened by x 8 with 7 added when non-zero).
inline kvtest::Rgb ImageToRgb(ImageDesc *d) {
    kvtest::Rgb out;
    out.width = d->width;
    out.height = d->height;
    out.pixels.assign(size_t(d->width) * d->height * 3, 0);
    for (int32_t y = 0; y < d->height; ++y) {
        const int32_t r = kivo::RowZeroIsTop(*d) ? y : d->height - 1 - y;
        std::vector<uint8_t> row = GetRow(d, r);
        for (int32_t x = 0; x < d->width; ++x) {
            uint8_t *o = out.at(x, y);
            const int bits = d->bitsPerPixel;
            if (bits <= 8) {
                const kivo::PaletteEntry &e = d->palette[IndexAt(row, x, bits)];
                o[0] = e.red, o[1] = e.green, o[2] = e.blue;
            } else if (bits == 16) {
                const int v = row[2 * x] | row[2 * x + 1] << 8;
                auto widen = [](int f) { return uint8_t(f ? f * 8 | 7 : 0); };
                uint8_t f0 = widen(v & 31), f1 = widen(v >> 5 & 31), f2 = widen(v >> 10 & 31);
                o[0] = d->colorOrder ? f2 : f0, o[1] = f1, o[2] = d->colorOrder ? f0 : f2;
            } else {
                const uint8_t *p = &row[size_t(x) * (bits / 8)];
                o[0] = d->colorOrder ? p[2] : p[0], o[1] = p[1], o[2] = d->colorOrder ? p[0] : p[2];
            }
        }
    }
    return out;
}

// Number of pixels where two pictures differ (sizes must match).
inline int64_t DiffCount(const kvtest::Rgb &a, const kvtest::Rgb &b) {
    if (a.width != b.width || a.height != b.height)
        return -1;
    int64_t n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            n += std::memcmp(a.at(x, y), b.at(x, y), 3) != 0;
    return n;
}

// Where two pictures first differ, for failure messages.
inline std::string FirstDiff(const kvtest::Rgb &a, const kvtest::Rgb &b) {
    if (a.width != b.width || a.height != b.height)
        return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::memcmp(a.at(x, y), b.at(x, y), 3) != 0)
                return "at (" + std::to_string(x) + ", " + std::to_string(y) +
                       "): " + std::to_string(a.at(x, y)[0]) + " " + std::to_string(a.at(x, y)[1]) +
                       " " + std::to_string(a.at(x, y)[2]) + " against " +
                       std::to_string(b.at(x, y)[0]) + " " + std::to_string(b.at(x, y)[1]) + " " +
                       std::to_string(b.at(x, y)[2]);
    return "same";
}

// ---- GIF files ----

// Codes written least significant bit first, as GIF data sub-blocks want them.
class LsbBitWriter {
public:
    void Put(int code, int width) {
        acc_ |= uint32_t(code) << n_;
        n_ += width;
        while (n_ >= 8) {
            bytes.push_back(uint8_t(acc_));
            acc_ >>= 8;
            n_ -= 8;
        }
    }
    void Flush() {
        if (n_ > 0)
            bytes.push_back(uint8_t(acc_));
        acc_ = 0;
        n_ = 0;
    }
    std::vector<uint8_t> bytes;

private:
    uint32_t acc_ = 0;
    int n_ = 0;
};

// LZW data of the simplest legal form: every value a literal code, with a clear code often
// enough that the code width never grows.
inline std::vector<uint8_t> GifLiteralCodes(const std::vector<uint8_t> &values, int minCodeSize) {
    const int clear = 1 << minCodeSize, width = minCodeSize + 1;
    const int run = clear - 2; // literals after a clear that keep the width
    LsbBitWriter w;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i % size_t(run) == 0)
            w.Put(clear, width);
        w.Put(values[i], width);
    }
    w.Put(clear + 1, width);
    w.Flush();
    return w.bytes;
}

// Sub-blocks of at most 255 bytes, then the terminator.
inline void AppendSubBlocks(std::vector<uint8_t> *out, const std::vector<uint8_t> &data) {
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min<size_t>(255, data.size() - i);
        out->push_back(uint8_t(n));
        out->insert(out->end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out->push_back(0);
}

inline void Le16(std::vector<uint8_t> *o, uint32_t v) {
    o->push_back(uint8_t(v));
    o->push_back(uint8_t(v >> 8));
}

// What a hand-built GIF holds.
struct GifSpec {
    int32_t width = 4, height = 3;
    int globalBits = 8; // global table of 2^bits entries; 0: none
    int localBits = 0;  // local table of 2^bits entries; 0: none
    bool interlaced = false;
    bool extensions = false; // a graphic control and a comment extension before the image
    int minCodeSize = 8;
    std::vector<uint8_t> values; // pixel values in stream order
    int globalColorSeed = 1;     // palette entry i = (i * seed, i * 2, 255 - i) mod 256
    int localColorSeed = 7;
    bool truncateData = false; // cut the file inside the LZW data
};

inline void AppendTable(std::vector<uint8_t> *o, int bits, int seed) {
    for (int i = 0; i < (1 << bits); ++i) {
        o->push_back(uint8_t(i * seed));
        o->push_back(uint8_t(i * 2));
        o->push_back(uint8_t(255 - i));
    }
}

inline std::vector<uint8_t> BuildGif(const GifSpec &s) {
    std::vector<uint8_t> o = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(&o, uint32_t(s.width));
    Le16(&o, uint32_t(s.height));
    o.push_back(uint8_t(s.globalBits ? 0x80 | 0x70 | (s.globalBits - 1) : 0x70));
    o.push_back(0);
    o.push_back(0);
    if (s.globalBits)
        AppendTable(&o, s.globalBits, s.globalColorSeed);
    if (s.extensions) {
        const uint8_t gce[] = {'!', 0xF9, 4, 1, 0, 0, 3, 0};
        o.insert(o.end(), gce, gce + sizeof gce);
        const uint8_t comment[] = {'!', 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0};
        o.insert(o.end(), comment, comment + sizeof comment);
    }
    o.push_back(',');
    Le16(&o, 0);
    Le16(&o, 0);
    Le16(&o, uint32_t(s.width));
    Le16(&o, uint32_t(s.height));
    uint8_t flags = s.interlaced ? 0x40 : 0;
    if (s.localBits)
        flags |= 0x80 | (s.localBits - 1);
    o.push_back(flags);
    if (s.localBits)
        AppendTable(&o, s.localBits, s.localColorSeed);
    o.push_back(uint8_t(s.minCodeSize));
    std::vector<uint8_t> data = GifLiteralCodes(s.values, s.minCodeSize);
    if (s.truncateData) {
        data.resize(data.size() / 2);
        o.push_back(uint8_t(std::min<size_t>(255, data.size() + 10))); // a block cut short
        o.insert(o.end(), data.begin(), data.end());
        return o;
    }
    AppendSubBlocks(&o, data);
    o.push_back(';');
    return o;
}

// ---- TIFF files ----

// A TIFF file built entry by entry, in either byte order; values that do not fit an entry's
// field go to an area after the directory.
class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian) : be_(bigEndian) {}

    // An entry whose values are 16-bit (type 3) or 32-bit (type 4) numbers.
    void Entry(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
        entries_.push_back({tag, type, std::move(values)});
    }
    void Short(uint16_t tag, uint32_t v) { Entry(tag, 3, {v}); }
    void Long(uint16_t tag, uint32_t v) { Entry(tag, 4, {v}); }

    // Pixel data strips, placed after the extra area; StripOffsets refer to them.
    std::vector<std::vector<uint8_t>> strips;
    uint16_t offsetsType = 4; // type of StripOffsets
    uint16_t countsType = 4;  // type of StripByteCounts
    bool writeCounts = true;  // write StripByteCounts

    std::vector<uint8_t> Build() const {
        std::vector<Item> all = entries_;
        // Offsets are known once the layout is: compute the data start first.
        const size_t n = all.size() + (strips.empty() ? 0 : 1 + (writeCounts ? 1 : 0));
        const size_t dirEnd = 8 + 2 + 12 * n + 4;
        size_t extra = 0;
        auto valueBytes = [](const Item &e) { return e.values.size() * (e.type == 3 ? 2 : 4); };
        for (const Item &e : all)
            if (valueBytes(e) > 4)
                extra += valueBytes(e);
        const size_t tableBytes =
            strips.size() * ((offsetsType == 3 ? 2 : 4) + (countsType == 3 ? 2 : 4));
        size_t dataStart = dirEnd + extra + (strips.size() > 1 ? tableBytes : 0);
        if (!strips.empty()) {
            std::vector<uint32_t> offs, counts;
            size_t at = dataStart;
            for (const auto &s : strips) {
                offs.push_back(uint32_t(at));
                counts.push_back(uint32_t(s.size()));
                at += s.size();
            }
            all.push_back({273, offsetsType, offs});
            if (writeCounts)
                all.push_back({279, countsType, counts});
        }
        std::sort(all.begin(), all.end(),
                  [](const Item &a, const Item &b) { return a.tag < b.tag; });

        std::vector<uint8_t> o(8, 0);
        o[0] = o[1] = be_ ? 'M' : 'I';
        Put16(&o, 2, 42);
        Put32(&o, 4, 8);
        o.resize(dirEnd, 0);
        Put16(&o, 8, uint32_t(all.size()));
        size_t area = dirEnd;
        for (size_t i = 0; i < all.size(); ++i) {
            const Item &e = all[i];
            size_t p = 10 + 12 * i;
            Put16(&o, p, e.tag);
            Put16(&o, p + 2, e.type);
            Put32(&o, p + 4, uint32_t(e.values.size()));
            size_t at = p + 8;
            if (valueBytes(e) > 4) {
                Put32(&o, at, uint32_t(area));
                at = area;
                area += valueBytes(e);
                if (o.size() < area)
                    o.resize(area, 0);
            }
            for (uint32_t v : e.values) {
                if (e.type == 3) {
                    Put16(&o, at, v);
                    at += 2;
                } else {
                    Put32(&o, at, v);
                    at += 4;
                }
            }
        }
        o.resize(std::max(o.size(), dataStart), 0);
        for (const auto &s : strips)
            o.insert(o.end(), s.begin(), s.end());
        return o;
    }

private:
    struct Item {
        uint16_t tag;
        uint16_t type;
        std::vector<uint32_t> values;
    };
    void Put16(std::vector<uint8_t> *o, size_t p, uint32_t v) const {
        (*o)[p] = uint8_t(be_ ? v >> 8 : v);
        (*o)[p + 1] = uint8_t(be_ ? v : v >> 8);
    }
    void Put32(std::vector<uint8_t> *o, size_t p, uint32_t v) const {
        if (be_) {
            Put16(o, p, v >> 16);
            Put16(o, p + 2, v & 0xFFFF);
        } else {
            Put16(o, p, v & 0xFFFF);
            Put16(o, p + 2, v >> 16);
        }
    }
    bool be_;
    std::vector<Item> entries_;
};

// Codes written most significant bit first, as TIFF LZW wants them.
class MsbBitWriter {
public:
    void Put(int code, int width) {
        acc_ = acc_ << width | uint32_t(code);
        n_ += width;
        while (n_ >= 8) {
            bytes.push_back(uint8_t(acc_ >> (n_ - 8)));
            n_ -= 8;
        }
    }
    void Flush() {
        if (n_ > 0)
            bytes.push_back(uint8_t(acc_ << (8 - n_)));
        n_ = 0;
    }
    std::vector<uint8_t> bytes;

private:
    uint32_t acc_ = 0;
    int n_ = 0;
};

// TIFF LZW data in which every byte is a literal 9-bit code, with a clear code every 250
// codes so the width stays 9.
inline std::vector<uint8_t> TiffLiteralLzw(const std::vector<uint8_t> &data) {
    MsbBitWriter w;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 250 == 0)
            w.Put(256, 9);
        w.Put(data[i], 9);
    }
    w.Put(257, 9);
    w.Flush();
    return w.bytes;
}

} // namespace kvfix
