#pragma once
// Shared pieces of the tests that run the built kvtool program: finding it, running it, and
// writing source pictures as plain TGA files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace clitest {

// The kvtool program of the build under test.
inline std::string Kvtool() {
    const char *dir = std::getenv("KV_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/bin/kvtool";
}

// What one run printed and returned.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs kvtool with the arguments (no shell).
inline Result Tool(std::vector<std::string> args) {
    args.insert(args.begin(), Kvtool());
    Result r;
    r.status = kvtest::RunProgram(args, &r.out, &r.err);
    return r;
}

// Writes an uncompressed 24-bit TGA file, bottom row first (descriptor 0), as most programs do.
inline void WriteTga(const std::string &path, const kvtest::Rgb &img) {
    std::vector<uint8_t> b(18, 0);
    b[2] = 2; // true colour
    b[12] = uint8_t(img.width);
    b[13] = uint8_t(img.width >> 8);
    b[14] = uint8_t(img.height);
    b[15] = uint8_t(img.height >> 8);
    b[16] = 24;
    b.reserve(18 + size_t(img.width) * img.height * 3);
    for (int y = img.height - 1; y >= 0; --y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t *p = img.at(x, y);
            b.push_back(p[2]);
            b.push_back(p[1]);
            b.push_back(p[0]);
        }
    kvtest::WriteFileBytes(path, b);
}

// Reads an uncompressed TGA file (colour-mapped 8-bit with 24-bit entries, grey 8-bit, true
// colour 16, 24 or 32 bits) in either row order, after TGA 2.0 section "Image Descriptor". The
// peers installed here disagree on TGA files (ImageMagick turns some upside down, tgatoppm
// refuses 16 bits), so the tests read them by the format's own rules.
inline bool ReadTga(const std::string &path, kvtest::Rgb *img) {
    std::vector<uint8_t> f = kvtest::ReadFileBytes(path);
    if (f.size() < 18)
        return false;
    int idLength = f[0], mapType = f[1], type = f[2];
    int mapLength = f[5] | f[6] << 8, mapBits = f[7];
    int w = f[12] | f[13] << 8, h = f[14] | f[15] << 8, bits = f[16];
    bool topDown = (f[17] & 0x20) != 0;
    size_t map = 18 + size_t(idLength);
    size_t data = map + (mapType == 1 ? size_t(mapLength) * ((mapBits + 7) / 8) : 0);
    size_t bpp = size_t((bits + 7) / 8);
    if (!(type == 1 || type == 2 || type == 3) || (type == 1 && (bits != 8 || mapBits != 24)) ||
        data + size_t(w) * h * bpp > f.size())
        return false;
    img->width = w;
    img->height = h;
    img->channels = 3;
    img->pixels.assign(size_t(w) * h * 3, 0);
    for (int row = 0; row < h; ++row) {
        int y = topDown ? row : h - 1 - row;
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &f[data + (size_t(row) * w + x) * bpp];
            uint8_t *q = img->at(x, y);
            if (type == 1) {
                const uint8_t *e = &f[map + size_t(p[0]) * 3];
                q[0] = e[2], q[1] = e[1], q[2] = e[0];
            } else if (type == 3) {
                q[0] = q[1] = q[2] = p[0];
            } else if (bits == 16) {
                int v = p[0] | p[1] << 8;
                // 5-bit fields widened by repeating their top bits.
                auto widen = [](int c) { return uint8_t(c << 3 | c >> 2); };
                q[0] = widen(v >> 10 & 31), q[1] = widen(v >> 5 & 31), q[2] = widen(v & 31);
            } else {
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
        }
    }
    return true;
}

// Reads a picture file into RGB rows: TGA files as above, the rest by ImageMagick. False when
// it cannot be read.
inline bool DecodePicture(const std::string &path, kvtest::Rgb *img) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char &c : ext)
        c = char(tolower(c));
    return ext == ".tga" ? ReadTga(path, img) : kvtest::MagickDecode(path, img);
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(const std::string &dir) {
    std::vector<std::string> v;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// Fails the test when kvtool has not been built (the build makes it before these tests).
#define KV_REQUIRE_KVTOOL()                                                                        \
    do {                                                                                           \
        if (!std::filesystem::exists(clitest::Kvtool()))                                           \
            FAIL() << "kvtool not built at " << clitest::Kvtool();                                 \
    } while (0)

} // namespace clitest
