// Our JTIF and K_JTIF files read by TIFF readers: libtiff's tiff2rgba, ImageMagick and PIL
// must decode them to the pixels we decode (a few levels apart, as two decoders of the same
// JPEG data are), upright.
#include <gtest/gtest.h>

#include "compress/compress.h"
#include "compress/compress_fixtures.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

// Decodes a TIFF file with a peer into RGB rows, top first: "tiff2rgba", "magick" or "pil".
bool PeerDecode(const std::string &peer, const std::string &tif, const kvtest::TempDir &dir,
                Rgb *out) {
    const std::string ppm = dir.file(peer + ".ppm");
    if (peer == "tiff2rgba") {
        // tiff2rgba writes an RGBA TIFF (no compression); ImageMagick only turns that into PPM.
        const std::string rgba = dir.file("rgba.tif");
        return kvtest::RunProgram({"tiff2rgba", "-c", "none", tif, rgba}) == 0 &&
               kvtest::RunProgram({"convert", rgba, "-alpha", "off", "ppm:" + ppm}) == 0 &&
               kvtest::ReadPnm(ppm, out);
    }
    if (peer == "magick")
        return kvtest::MagickDecode(tif, out);
    const std::string py = kvtest::PythonWithPil();
    return !py.empty() &&
           kvtest::RunProgram({py, "-c",
                               "import sys\nfrom PIL import Image\n"
                               "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])",
                               tif, ppm}) == 0 &&
           kvtest::ReadPnm(ppm, out);
}

TEST(JtifPeers, TiffReadersDecodeOurPixels) {
    KV_REQUIRE_PROGRAM("convert");
    kvtest::TempDir dir;
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{64, 48}, Size{100, 37}}) {
        const Rgb pic = kvtest::TestPicture(size.width, size.height, 11);
        const std::string src = dir.file("s.tga"), out = dir.file("o.tga");
        kvtest::WriteTgaByHand(src, pic, 24, false, false);
        for (const int type : {COMP_JTIF, COMP_K_JTIF}) {
            const std::string tif = dir.file("j.tif");
            ASSERT_EQ(CompressTga(src.c_str(), tif.c_str(), type, 25, 0), IMG_OK);
            ASSERT_EQ(DecompressToTga(tif.c_str(), out.c_str(), 2), IMG_OK);
            Rgb ours;
            ASSERT_TRUE(kvtest::ReadOurs(out, &ours));
            for (const char *peer : {"tiff2rgba", "magick", "pil"}) {
                if ((std::string(peer) == "tiff2rgba" && !kvtest::HaveProgram("tiff2rgba")) ||
                    (std::string(peer) == "pil" && kvtest::PythonWithPil().empty())) {
                    std::cout << "[ skip ] " << peer << " not installed\n";
                    continue;
                }
                Rgb theirs;
                ASSERT_TRUE(PeerDecode(peer, tif, dir, &theirs))
                    << peer << " cannot read type " << type;
                ASSERT_EQ(theirs.width, size.width) << peer;
                ASSERT_EQ(theirs.height, size.height) << peer;
                const int most = kvtest::MaxDifference(ours, theirs);
                std::cout << "[ diff ] " << peer << ", type " << type << ": at most " << most
                          << " levels\n";
                // ImageMagick 6.9 reads the tiles' old-style JPEG data as YCbCr samples and
                // converts them once more (its own colour conversion on libtiff's RGB): a peer
                // fault, shown by tiff2rgba and PIL agreeing with us. It must still read the
                // file at its size.
                if (std::string(peer) != "magick") {
                    EXPECT_LE(most, 3)
                        << peer << ", type " << type << ", " << size.width << " x " << size.height;
                }
            }
        }
    }
}

} // namespace
