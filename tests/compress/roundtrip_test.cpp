// Whole compress and decompress jobs through the entry points: every compressed type from a TGA
// source back to a TGA file, upright, close to the source.
#include <gtest/gtest.h>

#include "compress/compress.h"
#include "compress_fixtures.h"

namespace {

using namespace kivo;
using kvtest::Rgb;

struct TypeCase {
    int type;       // compressed type
    int qFactor;    // QFactor
    double minPsnr; // floor for the decoded picture against the source
};

class TgaRoundTrip : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TgaRoundTrip, DecodesUprightNearTheSource) {
    const TypeCase c = GetParam();
    kvtest::TempDir dir;
    const Rgb pic = kvtest::TestPicture(64, 48, 3);
    // Every TGA layout the driver reads directly or through the source image: 16, 24 and 32 bits,
    // plain and run-length, either row order.
    for (int bits : {16, 24, 32}) {
        for (bool rle : {false, true}) {
            for (bool topDown : {false, true}) {
                const std::string what = "type " + std::to_string(c.type) + " bits " +
                                         std::to_string(bits) + (rle ? " rle" : "") +
                                         (topDown ? " top-down" : " bottom-up");
                const std::string src = dir.file("src.tga"), cmp = dir.file("out.cmp"),
                                  back = dir.file("back.tga");
                kvtest::WriteTgaByHand(src, pic, bits, rle, topDown);
                ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), c.type, c.qFactor, 0), IMG_OK)
                    << what;
                ASSERT_EQ(DecompressToTga(cmp.c_str(), back.c_str(), 2), IMG_OK) << what;
                Rgb out;
                ASSERT_TRUE(kvtest::ReadOurs(back, &out)) << what;
                ASSERT_EQ(out.width, 64);
                ASSERT_EQ(out.height, 48);
                // 16-bit sources lose the low three bits of every channel first.
                EXPECT_GE(kvtest::Psnr(pic, out), c.minPsnr - (bits == 16 ? 2 : 0)) << what;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, TgaRoundTrip,
                         ::testing::Values(TypeCase{COMP_KIVO, 20, 28}, TypeCase{COMP_JFIF, 25, 28},
                                           TypeCase{COMP_JTIF, 25, 28},
                                           TypeCase{COMP_K_JFIF, 25, 27},
                                           TypeCase{COMP_K_JTIF, 25, 27}));

} // namespace
