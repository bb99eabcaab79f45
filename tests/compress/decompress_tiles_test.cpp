// The decompress driver on JTIF files of several tiles: with threads the tiles of a band are
// decoded side by side, each read by positioned reads on the driver's file handle, and every
// output, a cut file's included, is byte for byte the output of one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/decode_tiles.h"
#include "codec/workers.h"
#include "compress/compress.h"
#include "support/test_support.h"

namespace {

using namespace kivo;

constexpr int kWidth = 600, kHeight = 360; // the last tile column is narrower

std::vector<uint8_t> gStream;       // what the encoder wrote
std::vector<uint8_t> gBuffer(8192); // the buffer handed to the encoder
size_t gAt = 0;                     // stream position of the next byte
int Write(uint8_t **buffer, int64_t position, uint16_t *length, uint16_t) {
    if (position != -1)
        gAt = size_t(position);
    if (gStream.size() < gAt + *length)
        gStream.resize(gAt + *length);
    if (*length)
        std::memcpy(gStream.data() + gAt, gBuffer.data(), *length);
    gAt += *length;
    *buffer = gBuffer.data();
    *length = uint16_t(gBuffer.size());
    return 0;
}

// A JTIF file of square tiles of a noisy picture, coded through the codec in one band.
std::vector<uint8_t> TiledJtif(int h, int tile, int restartInterval) {
    std::vector<uint8_t> px(size_t(kWidth) * kHeight * 3);
    std::mt19937 rng(7);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i / 3 % kWidth / 3 + i / 3 / kWidth + (i % 3) * 50 + rng() % 40);
    gStream.clear();
    gAt = 0;
    CodecParams p;
    ResetCodecParams(&p);
    p.streamType = STREAM_JTIF;
    p.width = kWidth;
    p.height = kHeight;
    p.hSampling[0] = uint16_t(h);
    p.tileWidth = p.tileHeight = uint16_t(tile);
    p.restartInterval = uint16_t(restartInterval);
    p.memoryBudget = px.size();
    p.writeCallback = Write;
    SetCodecComponents(3);
    SetCodecRowOrderFlag(false);
    if (EncoderInit(&p) != 0)
        return {};
    std::vector<const uint8_t *> rows(kHeight);
    for (int y = 0; y < kHeight; ++y)
        rows[y] = &px[size_t(y) * kWidth * 3];
    BandRect r{0, 0, kWidth - 1, kHeight - 1};
    while (!BandFinished(r))
        if (EncodeBand(rows.data() + r.top, &r) != 0)
            return {};
    return gStream;
}

struct TileFile {
    const char *name;
    int h;        // horizontal sampling of luminance: 1 JTIF, 2 K_JTIF
    int tile;     // tile width and height
    int restarts; // restart interval
    double kept;  // fraction of the file kept
};

class DecompressTilesThreads : public ::testing::TestWithParam<TileFile> {};

TEST_P(DecompressTilesThreads, EveryOutputIsTheOutputOfOneThread) {
    const TileFile &tf = GetParam();
    kvtest::TempDir dir;
    std::vector<uint8_t> file = TiledJtif(tf.h, tf.tile, tf.restarts);
    ASSERT_FALSE(file.empty());
    file.resize(size_t(file.size() * tf.kept));
    const std::string in = dir.file("t.jti");
    kvtest::WriteFileBytes(in, file);
    const int expected = tf.kept < 1 ? IMG_ERR_READ : IMG_OK;
    // 24-bit TGA written by the driver, 24-bit BMP through the streaming writer's callbacks.
    using Decompress = int (*)(const char *, const char *, int);
    const struct {
        const char *ext;
        Decompress run;
        int code;
    } outputs[] = {{"tga", DecompressToTga, 2}, {"bmp", DecompressToBmp, 24}};
    for (const auto &o : outputs) {
        const std::string oneName = dir.file(std::string("one.") + o.ext);
        codec::SetCodecThreads(1);
        ASSERT_EQ(o.run(in.c_str(), oneName.c_str(), o.code), expected) << o.ext;
        const std::vector<uint8_t> one = kvtest::ReadFileBytes(oneName);
        ASSERT_FALSE(one.empty());
        for (int threads : {2, 4, 15}) {
            const std::string manyName = dir.file(std::string("many.") + o.ext);
            const uint64_t before = codec::TilesDecodedSideBySide();
            codec::SetCodecThreads(threads);
            const int rc = o.run(in.c_str(), manyName.c_str(), o.code);
            codec::SetCodecThreads(1);
            EXPECT_EQ(rc, expected) << o.ext << ", " << threads << " threads";
            EXPECT_GT(codec::TilesDecodedSideBySide(), before) << o.ext << ", " << threads;
            EXPECT_TRUE(kvtest::ReadFileBytes(manyName) == one) << o.ext << ", " << threads;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecompressTilesThreads,
    ::testing::Values(TileFile{"kJtif64", 2, 64, 0, 1}, TileFile{"jtif48Restarts", 1, 48, 5, 1},
                      TileFile{"cut", 2, 64, 0, 0.55}, TileFile{"cutRestarts", 1, 48, 3, 0.7}),
    [](const ::testing::TestParamInfo<TileFile> &info) { return std::string(info.param.name); });

} // namespace
