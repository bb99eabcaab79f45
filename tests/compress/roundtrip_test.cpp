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
    for (bool topDown : {false, true}) {
        const std::string src = dir.file("src.tga"), cmp = dir.file("out.cmp"),
                          back = dir.file("back.tga");
        kvtest::WriteTgaByHand(src, pic, 24, false, topDown);
        ASSERT_EQ(CompressTga(src.c_str(), cmp.c_str(), c.type, c.qFactor, 0), IMG_OK) << c.type;
        ASSERT_EQ(DecompressToTga(cmp.c_str(), back.c_str(), 2), IMG_OK) << c.type;
        Rgb out;
        ASSERT_TRUE(kvtest::ReadOurs(back, &out));
        ASSERT_EQ(out.width, 64);
        ASSERT_EQ(out.height, 48);
        EXPECT_GE(kvtest::Psnr(pic, out), c.minPsnr) << c.type << " topDown " << topDown;
    }
}

INSTANTIATE_TEST_SUITE_P(Types, TgaRoundTrip,
                         ::testing::Values(TypeCase{COMP_KIVO, 20, 28}, TypeCase{COMP_JFIF, 25, 28},
                                           TypeCase{COMP_JTIF, 25, 28},
                                           TypeCase{COMP_K_JFIF, 25, 27},
                                           TypeCase{COMP_K_JTIF, 25, 27}));

} // namespace
