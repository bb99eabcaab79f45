#pragma once
// Fixtures of the compression tests: source files of every format made from a test picture,
// decoded outputs turned back into upright RGB pictures, and the KIVO header fields of a file.
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "formats/formats.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "image/image_desc.h"
#include "support/test_support.h"

namespace kvtest {

// An image in memory holding the picture at `bits` (8: grey ramp when grey, else a 3-3-2
// palette; 16: 5-5-5; 24; 32), top row first, channels blue, green, red.
inline bool MakeImage(const Rgb &pic, int bits, kivo::ImageDesc *img, bool grey = false) {
    *img = kivo::ImageDesc{};
    if (kivo::ImageSetGeometry(img, pic.width, pic.height, bits) < 0)
        return false;
    if (kivo::ImageAllocate(img, 0) < 0)
        return false;
    if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            kivo::PaletteEntry &e = img->palette[i];
            if (grey) {
                e.red = e.green = e.blue = uint8_t(i);
            } else {
                e.red = uint8_t((i >> 5) * 255 / 7);
                e.green = uint8_t(((i >> 2) & 7) * 255 / 7);
                e.blue = uint8_t((i & 3) * 255 / 3);
            }
        }
        if (grey)
            img->flags |= kivo::IMG_GRAY;
    }
    std::vector<uint8_t> row(size_t(img->bytesPerRow), 0);
    for (int y = 0; y < pic.height; ++y) {
        for (int x = 0; x < pic.width; ++x) {
            const uint8_t *p = pic.at(x, y);
            switch (bits) {
            case 8:
                row[x] = grey ? uint8_t((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8)
                              : uint8_t((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
                break;
            case 16: {
                const unsigned w = (p[2] >> 3) | (p[1] >> 3) << 5 | (p[0] >> 3) << 10;
                row[2 * x] = uint8_t(w);
                row[2 * x + 1] = uint8_t(w >> 8);
                break;
            }
            default: {
                const int n = bits / 8;
                row[n * x] = p[2];
                row[n * x + 1] = p[1];
                row[n * x + 2] = p[0];
                if (n == 4)
                    row[n * x + 3] = 255;
            }
            }
        }
        if (kivo::ImagePutRow(img, row.data(), y, img->bytesPerRow) < 0)
            return false;
    }
    return true;
}

// The image as an upright RGB picture (any depth, either row order, either channel order).
inline Rgb ImageToRgb(kivo::ImageDesc *img) {
    Rgb out;
    out.width = img->width;
    out.height = img->height;
    out.pixels.assign(size_t(out.width) * out.height * 3, 0);
    std::vector<uint8_t> row(size_t(img->bytesPerRow) + 4, 0);
    for (int r = 0; r < img->height; ++r) {
        if (kivo::ImageGetRow(img, row.data(), r, img->bytesPerRow) < 0)
            continue;
        const int y = kivo::RowZeroIsTop(*img) ? r : img->height - 1 - r;
        for (int x = 0; x < img->width; ++x) {
            uint8_t *q = out.at(x, y);
            const int bits = img->bitsPerPixel;
            if (bits <= 8) {
                const int per = 8 / bits;
                const int idx = (row[x / per] >> (8 - bits * (x % per + 1))) & ((1 << bits) - 1);
                q[0] = img->palette[idx].red;
                q[1] = img->palette[idx].green;
                q[2] = img->palette[idx].blue;
            } else if (bits == 16) {
                const unsigned w = row[2 * x] | row[2 * x + 1] << 8;
                q[0] = uint8_t(((w >> 10) & 31) << 3);
                q[1] = uint8_t(((w >> 5) & 31) << 3);
                q[2] = uint8_t((w & 31) << 3);
            } else {
                const uint8_t *p = &row[size_t(bits / 8) * x];
                const bool bgr = img->colorOrder == 1;
                q[0] = bgr ? p[2] : p[0];
                q[1] = p[1];
                q[2] = bgr ? p[0] : p[2];
            }
        }
    }
    return out;
}

// Reads a file of any bitmap format with this system's readers into an upright RGB picture.
inline bool ReadOurs(const std::string &path, Rgb *out) {
    using Reader = int (*)(const char *, kivo::ImageDesc *, int, int, int, int);
    for (Reader r :
         {Reader(kivo::ReadTgaFile), Reader(kivo::ReadBmpFile), Reader(kivo::ReadPcxFile),
          Reader(kivo::ReadTiffFile), Reader(kivo::ReadGifFile)}) {
        kivo::ImageDesc img;
        if (r(path.c_str(), &img, kivo::IMG_LOAD, 0, 0, 0) != kivo::IMG_OK)
            continue;
        *out = ImageToRgb(&img);
        kivo::ImageFree(&img);
        return true;
    }
    return false;
}

// Writes a TGA file by hand: 16, 24 or 32 bits, or 8-bit grey (each pixel's green level) or, when
// mapped, 8-bit colour-mapped (the 3-3-2 palette of MakeImage, 24-bit entries), plain or
// run-length (raw packets only, which every reader must take), bottom row first unless topDown.
inline void WriteTgaByHand(const std::string &path, const Rgb &pic, int bits, bool rle,
                           bool topDown, bool mapped = false) {
    std::vector<uint8_t> f(18, 0);
    f[2] = uint8_t(bits == 8 ? (mapped ? (rle ? 9 : 1) : (rle ? 11 : 3)) : (rle ? 10 : 2));
    if (mapped) {
        f[1] = 1;  // a colour map
        f[6] = 1;  // of 256 entries
        f[7] = 24; // of 24 bits: blue, green, red
        for (int i = 0; i < 256; ++i) {
            f.push_back(uint8_t((i & 3) * 255 / 3));
            f.push_back(uint8_t(((i >> 2) & 7) * 255 / 7));
            f.push_back(uint8_t((i >> 5) * 255 / 7));
        }
    }
    f[12] = uint8_t(pic.width);
    f[13] = uint8_t(pic.width >> 8);
    f[14] = uint8_t(pic.height);
    f[15] = uint8_t(pic.height >> 8);
    f[16] = uint8_t(bits);
    f[17] = uint8_t((topDown ? 0x20 : 0) | (bits == 32 ? 8 : 0));
    const int n = (bits + 7) / 8;
    for (int r = 0; r < pic.height; ++r) {
        const int y = topDown ? r : pic.height - 1 - r;
        for (int x = 0; x < pic.width; ++x) {
            if (rle && x % 128 == 0)
                f.push_back(uint8_t(std::min(128, pic.width - x) - 1));
            const uint8_t *p = pic.at(x, y);
            if (n == 1) {
                f.push_back(mapped ? uint8_t((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6)
                                   : p[1]);
            } else if (n == 2) {
                const unsigned w = (p[2] >> 3) | (p[1] >> 3) << 5 | (p[0] >> 3) << 10;
                f.push_back(uint8_t(w));
                f.push_back(uint8_t(w >> 8));
            } else {
                f.push_back(p[2]);
                f.push_back(p[1]);
                f.push_back(p[0]);
                if (n == 4)
                    f.push_back(255);
            }
        }
    }
    WriteFileBytes(path, f);
}

// An Escape poll for host::SetEscapePoll that reports the key from its n-th call on, n being
// what EscapeCountdown() was set to.
inline int &EscapeCountdown() {
    static int calls = 0;
    return calls;
}
inline bool EscapeAfterCountdown() {
    return --EscapeCountdown() <= 0;
}

// The KIVO header fields of a compressed file.
struct KivoFields {
    uint8_t mapType = 0;    // colour-map type
    uint8_t flags = 0;      // image type and flag bits
    uint16_t width = 0;     // width
    uint16_t height = 0;    // rows coded
    uint8_t depth = 0;      // pixel depth
    uint8_t descriptor = 0; // descriptor
    uint16_t q = 0;         // quantisation factor
};
inline bool ReadKivoFields(const std::string &path, KivoFields *k) {
    std::vector<uint8_t> b = ReadFileBytes(path);
    if (b.size() < 24 || std::memcmp(b.data(), "KIVO", 4) != 0)
        return false;
    k->mapType = b[5];
    k->flags = b[6];
    k->width = uint16_t(b[16] | b[17] << 8);
    k->height = uint16_t(b[18] | b[19] << 8);
    k->depth = b[20];
    k->descriptor = b[21];
    k->q = uint16_t(b[22] | b[23] << 8);
    return true;
}

// FNV-1a over a byte vector: the checksum that pins a file's bytes.
inline uint64_t Checksum(const std::vector<uint8_t> &bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Runs work while this process's files may grow to `limit` bytes (past it a write is short, or
// fails with EFBIG rather than raising SIGXFSZ); the limit is lifted again after.
inline int WithFileSizeLimit(int64_t limit, const std::function<int()> &work) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    const rlim_t before = r.rlim_cur;
    r.rlim_cur = rlim_t(limit);
    setrlimit(RLIMIT_FSIZE, &r);
    const int rc = work();
    r.rlim_cur = before;
    setrlimit(RLIMIT_FSIZE, &r);
    return rc;
}

} // namespace kvtest
