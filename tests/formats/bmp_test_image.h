#pragma once
// Helpers for the BMP, TGA and PCX tests: images built in memory, pictures read back as RGB,
// and little-endian byte building for hand-made file fixtures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "image/image_desc.h"
#include "support/test_support.h"

namespace kvtest {

// Appends little-endian fields to a byte vector.
struct Bytes {
    std::vector<uint8_t> v;
    Bytes &u8(uint32_t x) {
        v.push_back(uint8_t(x));
        return *this;
    }
    Bytes &u16(uint32_t x) { return u8(x).u8(x >> 8); }
    Bytes &u32(uint32_t x) { return u16(x).u16(x >> 16); }
    Bytes &raw(const std::vector<uint8_t> &b) {
        v.insert(v.end(), b.begin(), b.end());
        return *this;
    }
    Bytes &zeros(size_t n) {
        v.insert(v.end(), n, 0);
        return *this;
    }
    size_t size() const { return v.size(); }
};

// Owns an image's storage for a test.
struct TestImage {
    kivo::ImageDesc d;
    TestImage() = default;
    ~TestImage() { kivo::ImageFree(&d); }
    TestImage(const TestImage &) = delete;
    TestImage &operator=(const TestImage &) = delete;
    kivo::ImageDesc *operator->() { return &d; }
    kivo::ImageDesc *get() { return &d; }
};

// Makes a memory image of the given geometry whose rows are `rows` (each bytesPerRow long or
// shorter, zero-padded), stored row 0 first.
inline void MakeImage(kivo::ImageDesc *d, int32_t w, int32_t h, int bits,
                      const std::vector<std::vector<uint8_t>> &rows, uint8_t rowOrigin = 2,
                      uint8_t colorOrder = 1) {
    (void)kivo::ImageSetGeometry(d, w, h, bits);
    d->rowOrigin = rowOrigin;
    d->colorOrder = colorOrder;
    ASSERT_EQ(kivo::ImageAllocate(d, 0), kivo::IMG_OK);
    kivo::ImageLock(d);
    for (int32_t r = 0; r < h && r < int32_t(rows.size()); ++r) {
        std::vector<uint8_t> row(size_t(d->bytesPerRow), 0);
        std::memcpy(row.data(), rows[r].data(), std::min(row.size(), rows[r].size()));
        ASSERT_EQ(kivo::ImagePutRow(d, row.data(), r, d->bytesPerRow), d->bytesPerRow);
    }
    kivo::ImageUnlock(d);
}

// A deterministic 24-bit image (blue, green, red when colorOrder is 1).
inline void MakeTestPicture24(kivo::ImageDesc *d, int32_t w, int32_t h, uint8_t rowOrigin = 2,
                              uint8_t colorOrder = 1, int bits = 24) {
    Rgb pic = TestPicture(w, h, 7);
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
    const int bpp = bits / 8;
    for (int32_t r = 0; r < h; ++r) {
        int32_t y = (rowOrigin == 2 || rowOrigin == 3) ? r : h - 1 - r;
        rows[r].assign(size_t(w) * bpp, 0);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t *p = pic.at(x, y);
            uint8_t *q = &rows[r][size_t(x) * bpp];
            q[0] = colorOrder ? p[2] : p[0];
            q[1] = p[1];
            q[2] = colorOrder ? p[0] : p[2];
        }
    }
    MakeImage(d, w, h, bits, rows, rowOrigin, colorOrder);
}

// The picture an image shows, top row first, as 8-bit red, green, blue: palette pixels through
// the palette, 16-bit words widened field by field (x 8, 7 added when not 0).
inline Rgb ImageToRgb(kivo::ImageDesc *d) {
    Rgb out;
    out.width = d->width;
    out.height = d->height;
    out.pixels.assign(size_t(d->width) * d->height * 3, 0);
    std::vector<uint8_t> row(size_t(d->bytesPerRow) + 4);
    kivo::ImageLock(d);
    for (int32_t r = 0; r < d->height; ++r) {
        int n = kivo::ImageGetRow(d, row.data(), r, d->bytesPerRow);
        EXPECT_GT(n, 0) << "row " << r;
        int32_t y = kivo::RowZeroIsTop(*d) ? r : d->height - 1 - r;
        for (int32_t x = 0; x < d->width; ++x) {
            uint8_t *o = out.at(x, y);
            int bits = d->bitsPerPixel;
            uint8_t b0, b1, b2;
            if (bits <= 8) {
                int per = 8 / bits;
                int v = (row[x / per] >> ((per - 1 - x % per) * bits)) & ((1 << bits) - 1);
                const kivo::PaletteEntry &e = d->palette[v];
                o[0] = e.red;
                o[1] = e.green;
                o[2] = e.blue;
                continue;
            }
            if (bits == 16) {
                uint32_t w = row[2 * x] | row[2 * x + 1] << 8;
                auto widen = [](uint32_t f) { return uint8_t(f ? f << 3 | 7 : 0); };
                b0 = widen(w & 31);
                b1 = widen((w >> 5) & 31);
                b2 = widen((w >> 10) & 31);
            } else {
                const uint8_t *p = &row[size_t(x) * (bits / 8)];
                b0 = p[0];
                b1 = p[1];
                b2 = p[2];
            }
            o[0] = d->colorOrder ? b2 : b0;
            o[1] = b1;
            o[2] = d->colorOrder ? b0 : b2;
        }
    }
    kivo::ImageUnlock(d);
    return out;
}

// Index of the first differing pixel of two pictures, or -1 when they are equal.
inline long FirstDifference(const Rgb &a, const Rgb &b) {
    if (a.width != b.width || a.height != b.height)
        return 0;
    for (size_t i = 0; i + 2 < a.pixels.size(); i += 3) {
        const uint8_t *p = &a.pixels[i];
        const uint8_t *q = &b.pixels[size_t(i / 3) * b.channels];
        if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2])
            return long(i / 3);
    }
    return -1;
}

// The first n bytes of stored row r of an image.
inline std::vector<uint8_t> StoredRow(kivo::ImageDesc *d, int32_t r, int32_t n) {
    std::vector<uint8_t> b(size_t(d->bytesPerRow));
    kivo::ImageLock(d);
    EXPECT_GT(kivo::ImageGetRow(d, b.data(), r, d->bytesPerRow), 0) << "row " << r;
    kivo::ImageUnlock(d);
    b.resize(size_t(n));
    return b;
}

// A reader of the common signature.
using Reader = int (*)(const char *, kivo::ImageDesc *, int, int, int, int);

// A file a reader must refuse, and the code it must give.
struct Refusal {
    const char *name;
    std::vector<uint8_t> bytes;
    int rc;
};

// Expects the reader to refuse each file with its code, leaving no storage behind, to give -8
// for a null name and -10 for a file that does not exist.
inline void ExpectRefusals(Reader reader, const std::vector<Refusal> &cases, const TempDir &dir) {
    std::string path = dir.file("refused");
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, c.bytes);
        kivo::ImageDesc d;
        EXPECT_EQ(reader(path.c_str(), &d, kivo::IMG_LOAD, 0, 0, 0), c.rc);
        EXPECT_EQ(d.flags & (kivo::IMG_MEMORY | kivo::IMG_SWAPFILE | kivo::IMG_DIRECT), 0);
        kivo::ImageFree(&d);
    }
    kivo::ImageDesc d;
    EXPECT_EQ(reader(nullptr, &d, kivo::IMG_LOAD, 0, 0, 0), kivo::IMG_ERR_NONAME);
    EXPECT_EQ(reader(dir.file("none").c_str(), &d, kivo::IMG_LOAD, 0, 0, 0), kivo::IMG_ERR_OPEN);
}

// Number of open file descriptors of this process.
inline int OpenFileCount() {
    int n = 0;
    for (auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

} // namespace kvtest
