// kvtool's threads for one picture (--threads): every output byte the same as with one thread,
// for one file and for batches with -j, and failures that keep their codes and leave nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "interop/cli_tool.h"

using clitest::Result;
using clitest::Tool;

namespace {

class CliThreads : public ::testing::Test {
protected:
    void SetUp() override {
        KV_REQUIRE_KVTOOL();
        // Tall enough for many bands and wide enough that a band row is no small write.
        clitest::WriteTga(File("colour.tga"), kvtest::TestPicture(1203, 1009, 7));
        WriteGreyTga(File("grey.tga"), 997, 1201);
    }
    std::string File(const std::string &name) const { return dir_.file(name); }
    std::string Folder(const std::string &name) const {
        std::filesystem::create_directories(dir_.file(name));
        return dir_.file(name);
    }
    // An uncompressed 8-bit grey TGA file (image type 3) of a diagonal ramp with some noise.
    static void WriteGreyTga(const std::string &path, int width, int height) {
        std::vector<uint8_t> b(18, 0);
        b[2] = 3;
        b[12] = uint8_t(width);
        b[13] = uint8_t(width >> 8);
        b[14] = uint8_t(height);
        b[15] = uint8_t(height >> 8);
        b[16] = 8;
        uint32_t noise = 12345;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                noise = noise * 1103515245u + 12345u;
                b.push_back(uint8_t((x + 2 * y) / 7 + ((noise >> 16) & 15)));
            }
        kvtest::WriteFileBytes(path, b);
    }
    kvtest::TempDir dir_;
};

// Runs one command on one file with --threads 1 and with other counts (and without the
// option, which gives one file every processor) and expects the same bytes from each.
TEST_F(CliThreads, OneFileWithThreadsWritesTheBytesOfOneThread) {
    ASSERT_EQ(Tool({"compress", "--quiet", "-t", "jfif", File("colour.tga"), File("c.jpg")}).status,
              0);
    ASSERT_EQ(Tool({"compress", "--quiet", "-t", "jfif", File("grey.tga"), File("g.jpg")}).status,
              0);
    // The same coded picture in a JTIF file (far larger than one output buffer, so its last
    // fields are written back into the IFD after the coded data) decodes to the same pixels.
    ASSERT_EQ(Tool({"compress", "--quiet", "-t", "jtif", File("colour.tga"), File("c.tif")}).status,
              0);
    ASSERT_GT(std::filesystem::file_size(File("c.tif")), 65536u);
    ASSERT_EQ(Tool({"decompress", "--quiet", File("c.jpg"), File("from_jfif.tga")}).status, 0);
    Result back = Tool({"decompress", "--quiet", File("c.tif"), File("from_jtif.tga")});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(kvtest::ReadFileBytes(File("from_jtif.tga")) ==
                kvtest::ReadFileBytes(File("from_jfif.tga")));
    struct Case {
        std::vector<std::string> args; // the command and its options
        std::string source;            // the file it works on
        std::string extension;         // of the output
    };
    const Case cases[] = {
        {{"compress", "-t", "jfif", "-q", "30"}, "colour.tga", ".jpg"},
        {{"compress", "-t", "k_jfif"}, "colour.tga", ".jpg"},
        {{"compress", "-t", "jtif"}, "colour.tga", ".tif"},
        {{"compress", "-t", "kivo", "-q", "QS"}, "colour.tga", ".cmp"},
        {{"compress", "-t", "jfif"}, "grey.tga", ".jpg"},
        {{"decompress", "-t", "tga"}, "c.jpg", ".tga"},
        {{"decompress", "-t", "bmp", "-b", "8"}, "c.jpg", ".bmp"},
        {{"decompress", "-t", "tif"}, "c.jpg", ".tif"},
        {{"decompress", "-t", "bmp"}, "c.tif", ".bmp"},
        {{"decompress", "-t", "tga", "-b", "8"}, "g.jpg", ".tga"},
        {{"convert", "-t", "bmp"}, "c.jpg", ".bmp"},
    };
    const std::vector<std::vector<std::string>> threadOptions = {
        {"--threads", "2"}, {"--threads", "7"}, {"--threads=64"}, {}};
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        auto run = [&](const std::vector<std::string> &threads, const std::string &out) {
            std::vector<std::string> args = c.args;
            args.push_back("--quiet");
            args.insert(args.end(), threads.begin(), threads.end());
            args.insert(args.end(), {File(c.source), out});
            return Tool(args);
        };
        std::string one = File("one" + std::to_string(n) + c.extension);
        Result r = run({"--threads", "1"}, one);
        ASSERT_EQ(r.status, 0) << c.args[0] << " " << c.source << ": " << r.err;
        const std::vector<uint8_t> expected = kvtest::ReadFileBytes(one);
        ASSERT_GT(expected.size(), 1000u);
        for (const auto &threads : threadOptions) {
            std::string many = File("many" + std::to_string(n) + c.extension);
            r = run(threads, many);
            ASSERT_EQ(r.status, 0) << c.args[0] << " " << c.source << ": " << r.err;
            EXPECT_TRUE(kvtest::ReadFileBytes(many) == expected)
                << c.args[0] << " " << c.args[2] << " " << c.source << " with "
                << (threads.empty() ? "the default" : threads.back()) << " threads";
        }
    }
}

TEST_F(CliThreads, BatchesWithJobsAndThreadsWriteTheBytesOfOneThread) {
    std::vector<std::string> sources;
    for (int i = 0; i < 5; ++i) {
        sources.push_back(File("p" + std::to_string(i) + ".tga"));
        clitest::WriteTga(sources.back(), kvtest::TestPicture(400 + 48 * i, 300, uint32_t(i)));
    }
    // Compressed on one thread one after the other, then decompressed both ways.
    std::string packed = Folder("packed");
    std::vector<std::string> args = {"compress", "--quiet", "-t", "jfif", "-j", "1"};
    args.insert(args.end(), sources.begin(), sources.end());
    args.insert(args.end(), {"-d", packed});
    ASSERT_EQ(Tool(args).status, 0);
    std::vector<std::string> streams;
    for (const std::string &name : clitest::Names(packed))
        streams.push_back(packed + "/" + name);

    struct Case {
        std::vector<std::string> options;
        const std::vector<std::string> *inputs;
    };
    const Case cases[] = {
        {{"compress", "-t", "k_jfif"}, &sources},
        {{"decompress", "-t", "tga"}, &streams},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        auto run = [&](const std::vector<std::string> &how, const std::string &dir) {
            std::vector<std::string> a = c.options;
            a.push_back("--quiet");
            a.insert(a.end(), how.begin(), how.end());
            a.insert(a.end(), c.inputs->begin(), c.inputs->end());
            a.insert(a.end(), {"-d", dir});
            return Tool(a);
        };
        std::string base = Folder("base" + std::to_string(n));
        ASSERT_EQ(run({"-j", "1", "--threads", "1"}, base).status, 0);
        const std::vector<std::string> names = clitest::Names(base);
        ASSERT_EQ(names.size(), c.inputs->size());
        const std::vector<std::vector<std::string>> ways = {
            {"-j", "3", "--threads", "4"}, {"-j", "1", "--threads", "3"}, {"-j", "4"}};
        for (size_t w = 0; w < ways.size(); ++w) {
            std::string dir = Folder("way" + std::to_string(n) + "_" + std::to_string(w));
            Result r = run(ways[w], dir);
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(clitest::Names(dir), names);
            for (const std::string &name : names)
                EXPECT_TRUE(kvtest::ReadFileBytes(dir + "/" + name) ==
                            kvtest::ReadFileBytes(base + "/" + name))
                    << c.options[0] << " " << name << " with " << ways[w][1] << " jobs";
        }
    }
}

TEST_F(CliThreads, FailuresKeepTheirCodesWithThreads) {
    ASSERT_EQ(Tool({"compress", "--quiet", "-t", "jfif", File("colour.tga"), File("c.jpg")}).status,
              0);
    // The stream cut in the middle of its coded data: the rows before the cut, then -7.
    std::vector<uint8_t> bytes = kvtest::ReadFileBytes(File("c.jpg"));
    bytes.resize(bytes.size() / 2);
    kvtest::WriteFileBytes(File("cut.jpg"), bytes);
    // Not a picture at all.
    kvtest::WriteFileBytes(File("text.jpg"), std::vector<uint8_t>(4000, 'x'));

    struct Case {
        std::vector<std::string> args;
        std::string failure; // the start of the error line, after "kvtool: FILE: "
    };
    const Case cases[] = {
        {{"decompress", File("cut.jpg"), File("out.tga")}, "(-7)"},
        {{"decompress", File("text.jpg"), File("out.tga")}, "(-9)"},
        {{"decompress", File("missing.jpg"), File("out.tga")}, "(-10)"},
        {{"compress", "-t", "jfif", File("text.jpg"), File("out.jpg")}, "(-9)"},
    };
    for (const Case &c : cases) {
        Result one, many;
        for (const char *threads : {"1", "6"}) {
            std::vector<std::string> a = {c.args[0], "--threads", threads};
            a.insert(a.end(), c.args.begin() + 1, c.args.end());
            Result r = Tool(a);
            (threads[0] == '1' ? one : many) = r;
            EXPECT_EQ(r.status, 1) << c.args[1] << " --threads " << threads << ": " << r.err;
            EXPECT_FALSE(std::filesystem::exists(c.args.back())) << c.args[1];
        }
        EXPECT_NE(one.err.find(c.failure), std::string::npos) << one.err;
        EXPECT_EQ(many.err, one.err);
    }
}

} // namespace
