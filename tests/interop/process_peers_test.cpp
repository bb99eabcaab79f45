// The processing routines against ImageMagick: the reduced display copy's error beside
// ImageMagick's own 256-colour reduction, and quarter turns and doubling against ImageMagick's
// rotation and pixel replication of a picture it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "image/image_desc.h"
#include "process/display_copy.h"
#include "process/resample.h"
#include "process/rotate.h"
#include "support/test_support.h"

namespace {

using kivo::ImageDesc;

// A 24-bit red-green-blue image holding the picture, row 0 at the top.
struct Picture {
    ImageDesc desc;
    explicit Picture(const kvtest::Rgb &rgb) {
        EXPECT_EQ(kivo::ImageSetGeometry(&desc, rgb.width, rgb.height, 24), 0);
        EXPECT_EQ(kivo::ImageAllocate(&desc, 0), 1);
        desc.colorOrder = 0;
        kivo::ImageLock(&desc);
        for (int y = 0; y < rgb.height; ++y)
            EXPECT_EQ(kivo::ImagePutRow(&desc, rgb.at(0, y), y, rgb.width * 3), rgb.width * 3);
        kivo::ImageUnlock(&desc);
    }
    ~Picture() { kivo::ImageFree(&desc); }
};

// The pixels of an image as red-green-blue rows, top first (24-bit images in red-green-blue
// order, or 8-bit images through their palette).
kvtest::Rgb ToRgb(ImageDesc *d) {
    kvtest::Rgb out;
    out.width = d->width;
    out.height = d->height;
    out.pixels.resize(size_t(d->width) * d->height * 3);
    std::vector<uint8_t> row(size_t(d->bytesPerRow));
    kivo::ImageLock(d);
    for (int r = 0; r < d->height; ++r) {
        EXPECT_EQ(kivo::ImageGetRow(d, row.data(), r, d->bytesPerRow), d->bytesPerRow);
        const int y = kivo::RowZeroIsTop(*d) ? r : d->height - 1 - r;
        for (int x = 0; x < d->width; ++x) {
            uint8_t *p = out.at(x, y);
            if (d->bitsPerPixel == 8) {
                const kivo::PaletteEntry &e = d->palette[row[size_t(x)]];
                p[0] = e.red, p[1] = e.green, p[2] = e.blue;
            } else {
                p[0] = row[3 * size_t(x)], p[1] = row[3 * size_t(x) + 1],
                p[2] = row[3 * size_t(x) + 2];
            }
        }
    }
    kivo::ImageUnlock(d);
    return out;
}

double MeanError(const kvtest::Rgb &a, const kvtest::Rgb &b) {
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

// ImageMagick's built-in rose picture (70 x 46), written by ImageMagick as a PPM file.
bool MagickRose(const kvtest::TempDir &dir, kvtest::Rgb *rgb) {
    const std::string path = dir.file("rose.ppm");
    return kvtest::RunProgram({"convert", "rose:", path}) == 0 && kvtest::ReadPnm(path, rgb);
}

// ImageMagick applied to a picture: convert in.ppm <args> out.ppm.
bool Magick(const kvtest::TempDir &dir, const kvtest::Rgb &in, const std::vector<std::string> &args,
            kvtest::Rgb *out) {
    const std::string a = dir.file("in.ppm"), b = dir.file("out.ppm");
    if (!kvtest::WritePpm(a, in))
        return false;
    std::vector<std::string> argv = {"convert", a};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(b);
    return kvtest::RunProgram(argv) == 0 && kvtest::ReadPnm(b, out);
}

TEST(ProcessPeers, DisplayCopyErrorIsCloseToImageMagicksReduction) {
    KV_REQUIRE_PROGRAM("convert");
    KV_REQUIRE_CORPUS(corpus);
    kvtest::TempDir dir;
    kvtest::Rgb photo;
    ASSERT_TRUE(kvtest::ReadPnm((corpus / "jpeg" / "testorig.ppm").string(), &photo));
    Picture src(photo);
    ImageDesc copy;
    ASSERT_EQ(kivo::MakeDisplayCopy(&src.desc, &copy), 1);
    const double ours = MeanError(photo, ToRgb(&copy));
    kivo::ImageFree(&copy);

    kvtest::Rgb magick;
    ASSERT_TRUE(Magick(dir, photo, {"-colors", "256", "+dither"}, &magick));
    const double theirs = MeanError(photo, magick);
    std::printf("testorig.ppm mean channel error: display copy %.3f, ImageMagick %.3f\n", ours,
                theirs);
    EXPECT_LT(ours, 2.0 * theirs + 1.0);
}

TEST(ProcessPeers, QuarterAndHalfTurnsMatchImageMagicksRotation) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    kvtest::Rgb rose;
    ASSERT_TRUE(MagickRose(dir, &rose));
    // The rose as it is (70 x 46) and cropped to odd sides (69 x 45): an odd side is turned onto
    // an even canvas whose spare column and row, at the right and bottom, stay black.
    kvtest::Rgb odd;
    ASSERT_TRUE(Magick(dir, rose, {"-crop", "69x45+0+0", "+repage"}, &odd));
    ASSERT_EQ(odd.width, 69);
    ASSERT_EQ(odd.height, 45);

    struct Turn {
        int degrees;
        const char *magick; // ImageMagick turns clockwise for positive angles
    };
    const Turn turns[] = {{90, "-90"}, {180, "180"}, {270, "90"}, {-90, "90"}};
    for (const kvtest::Rgb *picture : {&rose, &odd})
        for (const Turn &t : turns) {
            Picture src(*picture);
            ASSERT_EQ(kivo::RotateImage(&src.desc, t.degrees, 1), 1);
            const kvtest::Rgb ours = ToRgb(&src.desc);
            kvtest::Rgb theirs;
            ASSERT_TRUE(Magick(dir, *picture, {"-rotate", t.magick}, &theirs));
            const std::string what = std::to_string(picture->width) + "x" +
                                     std::to_string(picture->height) + " by " +
                                     std::to_string(t.degrees);
            ASSERT_EQ(ours.width, theirs.width + theirs.width % 2) << what;
            ASSERT_EQ(ours.height, theirs.height + theirs.height % 2) << what;
            for (int y = 0; y < ours.height; ++y)
                for (int x = 0; x < ours.width; ++x) {
                    const bool inside = x < theirs.width && y < theirs.height;
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(ours.at(x, y)[c], inside ? theirs.at(x, y)[c] : 0)
                            << what << " at " << x << "," << y;
                }
        }
}

TEST(ProcessPeers, DoublingMatchesImageMagicksPixelReplication) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    kvtest::Rgb rose;
    ASSERT_TRUE(MagickRose(dir, &rose));
    Picture src(rose);
    ASSERT_EQ(kivo::ImageResize(&src.desc, 2 * rose.width, 2 * rose.height), 1);
    kvtest::Rgb theirs;
    ASSERT_TRUE(Magick(dir, rose, {"-sample", "200%"}, &theirs));
    const kvtest::Rgb ours = ToRgb(&src.desc);
    EXPECT_EQ(ours.width, theirs.width);
    EXPECT_EQ(ours.height, theirs.height);
    EXPECT_EQ(ours.pixels, theirs.pixels);
}

} // namespace
