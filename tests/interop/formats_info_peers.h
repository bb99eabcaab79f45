#pragma once
// Helpers for the GIF, TIFF, detection and conversion tests against peer programs: running a
// peer to make a file, reading a file with our reader into a picture, and comparing with the
// picture ImageMagick decodes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/convert.h"
#include "formats/formats.h"
#include "formats/gif_tiff_fixtures.h"
#include "support/test_support.h"

namespace kvpeer {

// Runs a peer program; fails the test (with its error output) when it does not succeed.
inline bool Make(const std::vector<std::string> &argv) {
    std::string out, err;
    int rc = kvtest::RunProgram(argv, &out, &err);
    EXPECT_EQ(rc, 0) << argv[0] << " failed: " << err;
    return rc == 0;
}

// Writes the test picture of the given size as a PPM file in dir and returns its path.
inline std::string SourcePicture(const kvtest::TempDir &dir, int w, int h, uint32_t seed) {
    std::string p = dir.file("src" + std::to_string(w) + "x" + std::to_string(h) + ".ppm");
    EXPECT_TRUE(kvtest::WritePpm(p, kvtest::TestPicture(w, h, seed)));
    return p;
}

// The Python interpreter that has PIL, or empty.
inline std::string PilPython() {
    for (const char *p : {"/usr/bin/python3", "python3"}) {
        if (kvtest::RunProgram({p, "-c", "import PIL"}) == 0)
            return p;
    }
    return {};
}

// PIL's decoding of any file as RGB rows (top first), for formats where ImageMagick is not a
// trustworthy oracle (TGA origins, 1-bit PCX, TIFF min-is-white). False when PIL cannot.
inline bool PilDecode(const std::string &path, kvtest::Rgb *img) {
    const std::string py = PilPython();
    if (py.empty())
        return false;
    kvtest::TempDir tmp;
    const std::string out = tmp.file("pil.ppm");
    if (kvtest::RunProgram({py, "-c",
                            "import sys\nfrom PIL import Image\n"
                            "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])",
                            path, out}) != 0)
        return false;
    return kvtest::ReadPnm(out, img);
}

// Reads a file with our reader of `type` into a picture; false (with the code) when it fails.
inline bool ReadOurs(const std::string &path, int type, kvtest::Rgb *pic, int *bits = nullptr,
                     int *rc = nullptr) {
    kivo::ImageReaderFn reader = kivo::ReaderForType(type);
    kvfix::ImageHolder h;
    int r = reader(path.c_str(), &h.d, kivo::IMG_LOAD, 0, 0, 0);
    if (rc)
        *rc = r;
    if (r != kivo::IMG_OK)
        return false;
    if (bits)
        *bits = h.d.bitsPerPixel;
    *pic = kvfix::ImageToRgb(&h.d);
    return true;
}

// Expects our reading of the file to give exactly ImageMagick's pixels.
inline void ExpectSameAsMagick(const std::string &path, int type, const std::string &what) {
    kvtest::Rgb ours, theirs;
    int rc = 0;
    ASSERT_TRUE(ReadOurs(path, type, &ours, nullptr, &rc)) << what << ": our reader gave " << rc;
    ASSERT_TRUE(kvtest::MagickDecode(path, &theirs)) << what;
    EXPECT_EQ(kvfix::DiffCount(ours, theirs), 0) << what << " " << kvfix::FirstDiff(ours, theirs);
}

// ImageMagick's decoding of a palette TIFF turned to the rule this system follows: each 16-bit
// colour-map value gives its high byte (ImageMagick rounds value / 257 instead). The map comes
// from tiffinfo -c, so the expected pixels are computed from the file itself.
inline bool MagickDecodeTiffHighBytes(const std::string &path, kvtest::Rgb *img) {
    if (!kvtest::MagickDecode(path, img))
        return false;
    std::string text;
    if (!kvtest::HaveProgram("tiffinfo") ||
        kvtest::RunProgram({"tiffinfo", "-c", path}, &text) != 0)
        return false;
    size_t at = text.find("Color Map:");
    if (at == std::string::npos)
        return true; // no colour map: nothing to turn
    std::istringstream lines(text.substr(at));
    std::string line;
    std::getline(lines, line);
    std::map<uint32_t, uint32_t> turn; // rounded colour -> high-byte colour
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        unsigned index = 0, v[3];
        char colon = 0;
        if (!(f >> index >> colon >> v[0] >> v[1] >> v[2]) || colon != ':')
            break;
        // ImageMagick's scaling of 16-bit values to 8 may round or cut: both are looked up.
        uint32_t rounded = 0, cut = 0, high = 0;
        for (unsigned c : v) {
            rounded = rounded << 8 | uint32_t((c + 128) / 257);
            cut = cut << 8 | uint32_t(c / 257);
            high = high << 8 | (c >> 8);
        }
        turn.emplace(rounded, high);
        turn.emplace(cut, high);
    }
    for (size_t i = 0; i + 2 < img->pixels.size(); i += 3) {
        uint32_t c = uint32_t(img->pixels[i]) << 16 | img->pixels[i + 1] << 8 | img->pixels[i + 2];
        auto it = turn.find(c);
        if (it == turn.end())
            continue;
        img->pixels[i] = uint8_t(it->second >> 16);
        img->pixels[i + 1] = uint8_t(it->second >> 8);
        img->pixels[i + 2] = uint8_t(it->second);
    }
    return true;
}

// Expects our reading of a TIFF file to give ImageMagick's pixels, colour maps taken by their
// high bytes.
inline void ExpectSameAsMagickTiff(const std::string &path, const std::string &what) {
    kvtest::Rgb ours, theirs;
    int rc = 0;
    ASSERT_TRUE(ReadOurs(path, kivo::FILE_TIFF, &ours, nullptr, &rc))
        << what << ": our reader gave " << rc;
    ASSERT_TRUE(MagickDecodeTiffHighBytes(path, &theirs)) << what;
    EXPECT_EQ(kvfix::DiffCount(ours, theirs), 0) << what << " " << kvfix::FirstDiff(ours, theirs);
}

// Number of distinct colours in a picture.
inline size_t ColourCount(const kvtest::Rgb &p) {
    std::vector<bool> seen(1 << 24);
    size_t n = 0;
    for (size_t i = 0; i + 2 < p.pixels.size(); i += 3) {
        uint32_t c = uint32_t(p.pixels[i]) << 16 | p.pixels[i + 1] << 8 | p.pixels[i + 2];
        if (!seen[c]) {
            seen[c] = true;
            ++n;
        }
    }
    return n;
}

} // namespace kvpeer
