#pragma once
// Helpers for the BMP, TGA and PCX peer tests: our reading of a file as RGB, and the comparison
// with ImageMagick's reading of the same file.
#include <gtest/gtest.h>

#include <string>

#include "formats/bmp_test_image.h"
#include "formats/formats.h"
#include "support/test_support.h"

namespace kvtest {

// Reads path with reader; returns the reader's code and, on success, the picture and depth.
inline int ReadOurs(Reader reader, const std::string &path, Rgb *out, int *bits = nullptr) {
    TestImage img;
    int rc = reader(path.c_str(), img.get(), kivo::IMG_LOAD, kivo::IMG_STORAGE_NORMAL, 0, 0);
    if (rc == kivo::IMG_OK) {
        *out = ImageToRgb(img.get());
        if (bits)
            *bits = img->bitsPerPixel;
    }
    return rc;
}

// ImageMagick widens a 5-bit field by repeating its top bits; our 16-bit images widen by x 8
// with 7 added when not 0. Turns ImageMagick's reading of 5-bit channels into ours.
inline void ApplyFiveBitRule(Rgb *peer) {
    for (uint8_t &v : peer->pixels) {
        uint8_t f = v >> 3;
        v = f ? uint8_t(f << 3 | 7) : 0;
    }
}

// Bit-field channels of k bits scale to 8 bits by (v x 255 + m / 2) / m (m = 2^k - 1), where
// ImageMagick repeats the top bits. Turns its reading of red, green, blue channels of the given
// widths into ours.
inline void ApplyScaleRule(Rgb *peer, const int widths[3]) {
    for (size_t i = 0; i < peer->pixels.size(); ++i) {
        int k = widths[i % 3];
        uint32_t m = (1u << k) - 1;
        uint32_t f = peer->pixels[i] >> (8 - k);
        peer->pixels[i] = uint8_t((f * 255 + m / 2) / m);
    }
}

// How our reading of a file relates to ImageMagick's.
enum PeerRule {
    SAME_PIXELS = 0, // exactly equal
    FIVE_BIT = 1,    // a 16-bit 5-5-5 image: fields widened by x 8, 7 added when not 0
    SCALED_565 = 2,  // 5-6-5 bit fields scaled by rounding
};

// ImageMagick's reading of path as RGB, top row first. -auto-orient applies the row order
// that ImageMagick only records for TGA files (it keeps their rows in file order otherwise).
inline bool MagickDecodeUpright(const std::string &path, Rgb *img) {
    TempDir tmp;
    std::string out = tmp.file("decoded.ppm");
    if (RunProgram({"convert", path + "[0]", "-auto-orient", "-depth", "8", "ppm:" + out}) != 0)
        return false;
    return ReadPnm(out, img);
}

// A netpbm converter's reading of path (the converter writes PNM to standard output).
inline bool NetpbmDecode(const std::string &tool, const std::string &path, Rgb *img) {
    TempDir tmp;
    std::string bytes;
    if (!HaveProgram(tool) || RunProgram({tool, path}, &bytes) != 0)
        return false;
    std::string out = tmp.file("decoded.pnm");
    WriteFileBytes(out, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return ReadPnm(out, img);
}

// Expects our picture to equal the peer's picture, under the rule.
inline void ExpectSamePicture(const std::string &path, const Rgb &ours, Rgb peer,
                              PeerRule rule = SAME_PIXELS) {
    if (rule == FIVE_BIT)
        ApplyFiveBitRule(&peer);
    if (rule == SCALED_565) {
        const int widths[3] = {5, 6, 5};
        ApplyScaleRule(&peer, widths);
    }
    EXPECT_EQ(ours.width, peer.width) << path;
    EXPECT_EQ(ours.height, peer.height) << path;
    long at = FirstDifference(ours, peer);
    EXPECT_EQ(at, -1) << path << ": first difference at pixel (" << (at % std::max(1, ours.width))
                      << ", " << (at / std::max(1, ours.width)) << ")";
}

// Expects our picture to equal ImageMagick's reading of path under the rule. Returns false
// (after a failure) when ImageMagick cannot read the file.
inline bool ExpectSameAsMagick(const std::string &path, const Rgb &ours,
                               PeerRule rule = SAME_PIXELS) {
    Rgb peer;
    if (!MagickDecodeUpright(path, &peer)) {
        ADD_FAILURE() << "ImageMagick cannot read " << path;
        return false;
    }
    ExpectSamePicture(path, ours, peer, rule);
    return true;
}

// Runs a peer program; its argument "OUT" (or, inside an argument, the text OUT) is replaced by
// out, and when it has none its standard output is written to out.
inline void MakeWithPeer(std::vector<std::string> argv, const std::string &out) {
    bool toStdout = true;
    for (std::string &a : argv) {
        size_t at = a.find("OUT");
        if (at != std::string::npos) {
            a.replace(at, 3, out);
            toStdout = false;
        }
    }
    std::string bytes;
    ASSERT_EQ(RunProgram(argv, &bytes), 0) << argv[0];
    if (toStdout)
        WriteFileBytes(out, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Writes a deterministic odd-sized source picture as PPM and returns its path.
inline std::string SourcePpm(const TempDir &dir, int w = 37, int h = 23) {
    std::string p = dir.file("source.ppm");
    WritePpm(p, TestPicture(w, h, 3));
    return p;
}

} // namespace kvtest
