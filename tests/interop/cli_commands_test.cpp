// kvtool's subcommands on small files: info lines, conversions, compressions and
// decompressions checked by their pixels (read back by ImageMagick and the JPEG tools), the
// extension rules, exit statuses and error lines, and the help texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/gif_tiff_fixtures.h"
#include "interop/cli_tool.h"

using clitest::Result;
using clitest::Tool;

namespace {

// Source pictures are this size (a multiple of the coding unit either way).
constexpr int W = 64;
// The expected info lines spell this size out as "64x48", so a new W or H means changing those
// strings too. The pixel data of a 24-bit file is 64 * 48 * 3 = 9216 bytes.
constexpr int H = 48;

// GoogleTest builds a new fixture object for each test, so a test starts with src.tga and the
// files it makes itself. The tests that compare a whole directory listing rely on this.
class CliCommands : public ::testing::Test {
protected:
    // The requirement checks come before any file is written. The picture must exist before
    // WriteTga stores it as the source of the conversions.
    void SetUp() override {
        KV_REQUIRE_KVTOOL();
        KV_REQUIRE_PROGRAM("convert");
        picture_ = kvtest::TestPicture(W, H, 7);
        src_ = dir_.file("src.tga");
        clitest::WriteTga(src_, picture_);
    }
    // Builds a path and creates nothing, so tests also use it for names that must not exist, such
    // as nofile.tga or nodir/x.bmp.
    std::string File(const std::string &name) const { return dir_.file(name); }
    // The PSNR of a file (read by ImageMagick) against the source picture.
    double PsnrOf(const std::string &path) const {
        kvtest::Rgb img;
        // A file that cannot be read gives -1, below every possible minimum in the tables. A
        // minimum of 0 therefore still fails when ImageMagick rejects the file.
        if (!kvtest::MagickDecode(path, &img))
            return -1;
        return kvtest::Psnr(picture_, img);
    }
    // Runs kvtool and expects success.
    void Ok(const std::vector<std::string> &args) const {
        // An ASSERT in here returns from Ok, not from the test that called it, so the test goes on
        // after a failed command and may report follow-up failures. Anything on the error stream
        // counts as a failure, even with status 0.
        Result r = Tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err, "");
    }
    // kvtool's info line of a file.
    std::string Info(const std::string &path) const { return Tool({"info", path}).out; }

    kvtest::TempDir dir_;
    // The reference is the picture in memory, not src.tga read back, so a fault in reading the
    // source shows up as a lower PSNR as well.
    kvtest::Rgb picture_;
    std::string src_;
};

// The size as decimal text, ready to be joined into an expected line. file_size throws when the
// file is missing, which ends the test as failed.
std::string Size(const std::string &path) {
    return std::to_string(std::filesystem::file_size(path));
}

TEST_F(CliCommands, InfoLinesOfEveryFormat) {
    Ok({"convert", src_, File("b.bmp")});
    Ok({"convert", "-b", "8", src_, File("p.pcx")});
    Ok({"convert", src_, File("g.gif")});
    Ok({"convert", src_, File("t.tif")});
    // Without -t the extension of the output decides the type: .cmp gives KIVO, .jpg gives JFIF
    // and .jti gives JTIF, as the table below expects.
    Ok({"compress", "--quiet", src_, File("k.cmp")});
    Ok({"compress", "--quiet", "-q", "50", src_, File("j.jpg")});
    Ok({"compress", "--quiet", src_, File("jt.jti")});
    struct Case {
        const char *name;
        const char *format;
        int bits;
    };
    // The names must match the files made above. The compressed files are expected to report 24
    // bits like their source, while GIF and the PCX written with -b 8 report 8.
    const Case cases[] = {
        {"src.tga", "TGA", 24}, {"b.bmp", "BMP", 24},   {"p.pcx", "PCX", 8},
        {"g.gif", "GIF", 8},    {"t.tif", "TIF", 24},   {"k.cmp", "KIVO", 24},
        {"j.jpg", "JFIF", 24},  {"jt.jti", "JTIF", 24},
    };
    // All eight files go into a single info call, so the test also fixes that the lines come out
    // in the order of the arguments.
    std::vector<std::string> args = {"info"};
    std::string want;
    for (const Case &c : cases) {
        args.push_back(File(c.name));
        want += File(c.name) + ": " + c.format + " 64x48 " + std::to_string(c.bits) + "-bit " +
                Size(File(c.name)) + " bytes\n";
    }
    Result r = Tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
}

TEST_F(CliCommands, ConvertKeepsThePicture) {
    struct Case {
        std::vector<std::string> options;
        const char *name;
        const char *info; // the info line after the name
        double minPsnr;   // 99: identical; 0: only that the peer reads it
    };
    // An empty option list tests the default depth of a format: 24 bits for BMP and TIF, 8 for GIF
    // and PCX. The bars follow the loss: 99 where all 24 bits are kept, 34 at 16 bits, 28 with at
    // most 256 colours.
    const Case cases[] = {
        {{"-t", "tga"}, "o.tga", "TGA 64x48 24-bit", 99},
        {{"-b", "32"}, "o32.tga", "TGA 64x48 32-bit", 99},
        {{"-b", "16"}, "o16.tga", "TGA 64x48 16-bit", 34},
        {{}, "o.bmp", "BMP 64x48 24-bit", 99},
        {{"--os2"}, "os2.bmp", "BMP 64x48 24-bit", 99},
        {{"-b", "8"}, "o8.bmp", "BMP 64x48 8-bit", 28},
        {{}, "o.tif", "TIF 64x48 24-bit", 99},
        {{"-b", "8"}, "o8.tif", "TIF 64x48 8-bit", 28},
        {{}, "o.gif", "GIF 64x48 8-bit", 28},
        {{}, "o.pcx", "PCX 64x48 8-bit", 28},
        {{"-b", "4"}, "o4.pcx", "PCX 64x48 4-bit", 0},
    };
    for (const Case &c : cases) {
        // The options go between the command and the two file names, for example: convert -b 16
        // src.tga o16.tga.
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(src_);
        args.push_back(File(c.name));
        Ok(args);
        EXPECT_EQ(Info(File(c.name)),
                  File(c.name) + ": " + c.info + " " + Size(File(c.name)) + " bytes\n");
        double psnr = PsnrOf(File(c.name));
        EXPECT_GE(psnr, c.minPsnr) << c.name;
    }
    // The OS/2 layout has the 12-byte core header.
    std::vector<uint8_t> os2 = kvtest::ReadFileBytes(File("os2.bmp"));
    // The BMP file header takes 14 bytes and the next header starts with its own size in 4 bytes,
    // low byte first. So byte 14 tells the layouts apart: 12 for the OS/2 core header, 40 for the
    // Windows info header. The size check has to come before the indexing.
    ASSERT_GT(os2.size(), 18u);
    EXPECT_EQ(os2[14], 12);
    EXPECT_EQ(kvtest::ReadFileBytes(File("o.bmp"))[14], 40);
}

TEST_F(CliCommands, ConvertResizes) {
    Ok({"convert", "-s", "32x24", src_, File("small.bmp")});
    EXPECT_EQ(Info(File("small.bmp")),
              File("small.bmp") + ": BMP 32x24 24-bit " + Size(File("small.bmp")) + " bytes\n");
    // Upright and the same picture as ImageMagick's reduction.
    ASSERT_TRUE(kvtest::WritePpm(File("src.ppm"), picture_));
    // The "!" makes ImageMagick use exactly 32x24 whatever the proportions. It reads the PPM and
    // not src.tga, so the reference does not depend on the TGA file.
    ASSERT_EQ(
        kvtest::RunProgram({"convert", File("src.ppm"), "-resize", "32x24!", File("ref.ppm")}), 0);
    kvtest::Rgb ref, ours;
    ASSERT_TRUE(kvtest::ReadPnm(File("ref.ppm"), &ref));
    ASSERT_TRUE(kvtest::MagickDecode(File("small.bmp"), &ours));
    // The two programs need not reduce with the same filter, so the results are compared for
    // likeness, not for equality.
    EXPECT_GE(kvtest::Psnr(ref, ours), 20);
}

TEST_F(CliCommands, CompressedFilesHoldThePicture) {
    struct Case {
        const char *type;
        const char *qfactor;
        double minPsnr;
        bool peerReads; // a JPEG file that ImageMagick reads itself
    };
    // At the same QFactor 30 the k_ types have a bar of 26 instead of 30. CompressOptions shows
    // that k_jfif stores its luma at 2x1 sampling, which leaves the colour at half the horizontal
    // resolution.
    const Case cases[] = {
        {"kivo", "PQ2", 32, false}, {"kivo", "SQT", 24, false}, {"jfif", "30", 30, true},
        {"k_jfif", "30", 26, true}, {"jtif", "30", 30, false},  {"k_jtif", "30", 26, false},
    };
    for (const Case &c : cases) {
        // The packed file gets a name like jfif-30.out. That extension names no format, so -t has
        // to supply the type.
        std::string name = std::string(c.type) + "-" + c.qfactor;
        std::string packed = File(name + ".out"), back = File(name + ".tga");
        // Tool is called directly, without --quiet, because the report in r.out is checked below
        // and Ok does not hand back the output.
        Result r = Tool({"compress", "-t", c.type, "-q", c.qfactor, src_, packed});
        ASSERT_EQ(r.status, 0) << c.type << ": " << r.err;
        // The report line names the files, type, QFactor and sizes.
        std::string type = c.type;
        // The report shows the type in capitals, so k_jfif is expected as K_JFIF; toupper leaves
        // the underscore alone.
        for (char &ch : type)
            ch = char(toupper(ch));
        // A find result of 0 means that the report starts with this text. The ratio itself is left
        // open.
        EXPECT_EQ(r.out.find(src_ + " -> " + packed + ": " + type + " QFactor " + c.qfactor + ", " +
                             Size(src_) + " -> " + Size(packed) + " bytes, ratio "),
                  0u)
            << r.out;
        // The .out name gives no hint of the type, so decompress has to recognise it from the
        // contents.
        Ok({"decompress", packed, back});
        EXPECT_GE(PsnrOf(back), c.minPsnr) << name;
        if (c.peerReads) {
            EXPECT_GE(PsnrOf(packed), c.minPsnr) << name << " read by ImageMagick";
        }
    }
}

// GIF files of 17 to 128 colours (ImageMagick writes tables of 5 to 7 bits for them) load as
// 8-bit images, so they compress like 8-bit ones; a 4-bit table is still refused.
TEST_F(CliCommands, GifFilesOfFiveToSevenBitTablesCompress) {
    // 4 lies just below the limit and 5 just above it, while 7 is the largest table under 8 bits.
    for (const int bits : {4, 5, 7}) {
        kvfix::GifSpec s;
        s.width = 40, s.height = 24, s.globalBits = bits;
        // The values cycle through the whole table. At 7 bits the 40 * 24 = 960 pixels run through
        // the 128 entries seven and a half times, so the highest index is used too.
        for (int i = 0; i < s.width * s.height; ++i)
            s.values.push_back(uint8_t(i % (1 << bits)));
        const std::string gif = File("t" + std::to_string(bits) + ".gif");
        kvtest::WriteFileBytes(gif, kvfix::BuildGif(s));
        Result r = Tool({"compress", "--quiet", "-t", "jfif", gif, File("t.jpg")});
        // A refusal is expected for 4 bits, so the status is compared here instead of going
        // through Ok.
        EXPECT_EQ(r.status, bits < 5 ? 1 : 0) << bits << ": " << r.err;
    }
}

// The sampling byte of the first component in a JPEG stream's start of frame.
int LumaSampling(const std::vector<uint8_t> &f) {
    // The sampling byte lies 11 bytes after the marker's start: marker 2, length 2, precision 1,
    // height 2, width 2, component count 1, component id 1. The bound is written as i + 12 so that
    // a short or empty vector cannot make an unsigned subtraction wrap. The search looks for the
    // baseline marker C0.
    for (size_t i = 0; i + 12 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xC0)
            return f[i + 11];
    // No marker found. -1 equals no sampling byte, so the comparison in the caller fails.
    return -1;
}

TEST_F(CliCommands, CompressOptions) {
    Ok({"compress", "--quiet", "--palette", src_, File("pal.cmp")});
    Ok({"compress", "--quiet", src_, File("nopal.cmp")});
    std::vector<uint8_t> pal = kvtest::ReadFileBytes(File("pal.cmp"));
    std::vector<uint8_t> nopal = kvtest::ReadFileBytes(File("nopal.cmp"));
    // The size checks stop the test before byte 5 is read from a file that is too short. The bound
    // for the palette file is 768 bytes higher.
    ASSERT_GT(pal.size(), 24u + 768u);
    ASSERT_GT(nopal.size(), 24u);
    EXPECT_EQ(pal[5], 1); // colour-map type: a palette follows
    EXPECT_EQ(nopal[5], 0);

    Ok({"compress", "--quiet", "-t", "jfif", src_, File("j.jfi")});
    Ok({"compress", "--quiet", "-t", "k_jfif", src_, File("kj.jfi")});
    // The high half of the byte is the horizontal factor and the low half the vertical one: 0x11
    // is 1x1, and 0x21 is two samples across and one down.
    EXPECT_EQ(LumaSampling(kvtest::ReadFileBytes(File("j.jfi"))), 0x11);
    EXPECT_EQ(LumaSampling(kvtest::ReadFileBytes(File("kj.jfi"))), 0x21);

    // --quiet drops the report.
    Result r = Tool({"compress", "--quiet", "-q", "PQ1", src_, File("pq1.cmp")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // QFactors the type does not take are usage errors found before any work, naming the
    // valid values: presets exist for KIVO only, QFactors stop at 255, and 0 for the JFIF
    // types needs a source of 8 bits or fewer (this one has 24).
    struct Refused {
        std::vector<std::string> args;
        std::string err;
    };
    // One case for each rule: a preset given to a JFIF type, a value one above the limit of 255,
    // and a 0 that can be judged only by the depth of the source. The last message therefore names
    // the source file.
    const Refused refused[] = {
        {{"-t", "jfif", "-q", "QS"},
         "kvtool: -q: the presets are for KIVO files only; jfif "
         "takes 1..255 (0 for sources of 8 bits or fewer)\n"},
        {{"-t", "kivo", "-q", "256"},
         "kvtool: -q 256: kivo takes 0..255 or a preset (PQ1, PQ2, "
         "QFS, QMS, QS, SQS, SQT, MCQ, MC)\n"},
        {{"-t", "k_jfif", "-q", "0"},
         "kvtool: -q 0: " + src_ +
             " has 24 bits per pixel; k_jfif "
             "takes 1..255 (0 for sources of 8 bits or fewer)\n"},
    };
    for (const Refused &c : refused) {
        std::vector<std::string> args = {"compress"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {src_, File("bad.out")});
        r = Tool(args);
        // Status 2 marks a usage error, as opposed to 1 for a file that fails. The missing bad.out
        // shows that the refusal came before any output was created.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err + "Try 'kvtool --help'.\n");
        EXPECT_FALSE(std::filesystem::exists(File("bad.out")));
    }
}

TEST_F(CliCommands, DecompressToEveryFormatAndDepth) {
    KV_REQUIRE_PROGRAM("convert");
    Ok({"compress", "--quiet", "-q", "20", src_, File("j.jpg")});
    struct Case {
        std::vector<std::string> options;
        const char *name;
        const char *info;
        double minPsnr;
    };
    // Two losses add up here, that of the JPEG file and that of the smaller depth. So the 8-bit
    // cases need 26, where a direct conversion of the source in ConvertKeepsThePicture needs 28.
    const Case cases[] = {
        {{}, "d.tga", "TGA 64x48 24-bit", 30},
        {{"-b", "8"}, "d8.tga", "TGA 64x48 8-bit", 26},
        {{"-b", "16"}, "d16.tga", "TGA 64x48 16-bit", 30},
        {{"-b", "32"}, "d32.tga", "TGA 64x48 32-bit", 30},
        {{}, "d.pcx", "PCX 64x48 8-bit", 26},
        {{}, "d.gif", "GIF 64x48 8-bit", 26},
        {{}, "d.tif", "TIF 64x48 24-bit", 30},
        {{"-b", "8"}, "d8.tif", "TIF 64x48 8-bit", 26},
        {{}, "d.bmp", "BMP 64x48 24-bit", 30},
        {{"-b", "8", "--os2"}, "d8os2.bmp", "BMP 64x48 8-bit", 26},
        {{"-b", "4"}, "d4.bmp", "BMP 64x48 4-bit", 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"decompress"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(File("j.jpg"));
        args.push_back(File(c.name));
        Ok(args);
        EXPECT_EQ(Info(File(c.name)),
                  File(c.name) + ": " + c.info + " " + Size(File(c.name)) + " bytes\n");
        EXPECT_GE(PsnrOf(File(c.name)), c.minPsnr) << c.name;
    }
    // Checks that --os2 still takes effect together with -b 8: byte 14 holds the 12 of the core
    // header.
    EXPECT_EQ(kvtest::ReadFileBytes(File("d8os2.bmp"))[14], 12);
}

TEST_F(CliCommands, DecompressesWhatCjpegWrites) {
    KV_REQUIRE_PROGRAM("cjpeg");
    KV_REQUIRE_PROGRAM("djpeg");
    ASSERT_TRUE(kvtest::WritePpm(File("src.ppm"), picture_));
    // 2x2 halves the colour resolution both ways, 2x1 only across, and 1x1 keeps it whole.
    for (const char *sample : {"2x2", "2x1", "1x1"}) {
        std::string jpg = File(std::string("c") + sample + ".jpg");
        std::string out;
        ASSERT_EQ(kvtest::RunProgram({"cjpeg", "-quality", "85", "-sample", sample, "-outfile", jpg,
                                      File("src.ppm")}),
                  0);
        // -nosmooth makes djpeg repeat the colour samples instead of interpolating between them,
        // which affects the reference for 2x2 and 2x1.
        ASSERT_EQ(
            kvtest::RunProgram({"djpeg", "-nosmooth", "-pnm", "-outfile", File("peer.ppm"), jpg}),
            0);
        Ok({"decompress", jpg, File("ours.tga")});
        kvtest::Rgb peer, ours;
        ASSERT_TRUE(kvtest::ReadPnm(File("peer.ppm"), &peer));
        ASSERT_TRUE(kvtest::MagickDecode(File("ours.tga"), &ours));
        // Both pictures are decoded from the same JPEG file, so the loss made by cjpeg cancels out
        // and the bar of 38 measures the difference between the two decoders.
        EXPECT_GE(kvtest::Psnr(peer, ours), 38) << sample;
    }
}

TEST_F(CliCommands, ConvertDecompressesCompressedSources) {
    Ok({"compress", "--quiet", src_, File("k.cmp")});
    Ok({"convert", File("k.cmp"), File("k.bmp")});
    EXPECT_EQ(Info(File("k.bmp")),
              File("k.bmp") + ": BMP 64x48 24-bit " + Size(File("k.bmp")) + " bytes\n");
    EXPECT_GE(PsnrOf(File("k.bmp")), 30);
    // A resize and a change of depth are each run on a compressed source as well, since these go
    // through decompression first.
    Ok({"convert", "-s", "32x24", File("k.cmp"), File("small.gif")});
    EXPECT_EQ(Info(File("small.gif")),
              File("small.gif") + ": GIF 32x24 8-bit " + Size(File("small.gif")) + " bytes\n");
    Ok({"convert", "-b", "4", File("k.cmp"), File("k4.pcx")});
    EXPECT_EQ(Info(File("k4.pcx")),
              File("k4.pcx") + ": PCX 64x48 4-bit " + Size(File("k4.pcx")) + " bytes\n");
    EXPECT_GE(PsnrOf(File("k4.pcx")), 0); // ImageMagick reads it
    // The intermediate files are gone.
    EXPECT_EQ(clitest::Names(dir_.path().string()),
              (std::vector<std::string>{"k.bmp", "k.cmp", "k4.pcx", "small.gif", "src.tga"}));
}

TEST_F(CliCommands, TheOutputNameChoosesTheFormat) {
    Ok({"compress", "--quiet", src_, File("k.cmp")});
    struct Case {
        const char *command;
        const char *source;
        const char *name;
        const char *format;
    };
    // The same extension can mean different formats: .tif is TIF for convert and decompress but
    // JTIF for compress. The mixed spellings, such as A.Bmp and x.CMP, check that case does not
    // matter.
    const Case cases[] = {
        {"convert", "src.tga", "a.TGA", "TGA"},    {"convert", "src.tga", "a.tiff", "TIF"},
        {"convert", "src.tga", "A.Bmp", "BMP"},    {"convert", "src.tga", "a.PCX", "PCX"},
        {"convert", "src.tga", "a.gif", "GIF"},    {"compress", "src.tga", "x.jpg", "JFIF"},
        {"compress", "src.tga", "x.JPEG", "JFIF"}, {"compress", "src.tga", "x.jfi", "JFIF"},
        {"compress", "src.tga", "x.tif", "JTIF"},  {"compress", "src.tga", "x.TIFF", "JTIF"},
        {"compress", "src.tga", "x.jti", "JTIF"},  {"compress", "src.tga", "x.CMP", "KIVO"},
        {"decompress", "k.cmp", "y.Tif", "TIF"},   {"decompress", "k.cmp", "y.gif", "GIF"},
    };
    for (const Case &c : cases) {
        Ok({c.command, "--quiet", File(c.source), File(c.name)});
        std::string info = Info(File(c.name));
        // The length covers the path, the two characters ": ", the format and one space. The space
        // makes the format match as a whole word and not as the start of a longer one.
        EXPECT_EQ(info.substr(0, File(c.name).size() + 2 + strlen(c.format) + 1),
                  File(c.name) + ": " + c.format + " ")
            << info;
    }
    // k.cmp is no valid source for compress, and a bad source gives status 1. The expected 2 shows
    // that the output name is judged before the source is opened.
    for (const char *command : {"convert", "compress", "decompress"}) {
        Result r = Tool({command, File("k.cmp"), File("out.png")});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_NE(r.err.find("cannot tell the"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(File("out.png")));
    }
}

TEST_F(CliCommands, FailuresNameTheFileTheMeaningAndTheCode) {
    kvtest::WriteFileBytes(File("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    // A 4-bit picture is a valid PCX file but too shallow for compress. It serves the case that
    // expects code -16.
    Ok({"convert", "-b", "4", src_, File("four.pcx")});
    Ok({"compress", "--quiet", "-t", "jfif", src_, File("j.jpg")});
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string missing = File("nofile.tga");
    // /dev/full is a Linux device that opens normally and fails each write with "No space left on
    // device". It has no extension, so -t must name the format. The empty file name also comes
    // with -t, so the error is about the name and not about an unknown format. The last case, with
    // no arguments, runs kvtool bare.
    const Case cases[] = {
        {{"info", missing},
         1,
         "kvtool: " + missing +
             ": The file cannot be opened for reading (-10): No such file or directory\n"},
        {{"info", File("notes.txt")},
         1,
         "kvtool: " + File("notes.txt") + ": The file is not of the expected format (-9)\n"},
        {{"convert", missing, File("x.bmp")},
         1,
         "kvtool: " + missing +
             ": The file cannot be opened for reading (-10): No such file or directory\n"},
        {{"compress", File("j.jpg"), File("x.cmp")},
         1,
         "kvtool: " + File("j.jpg") + ": The file is not of the expected format (-9)\n"},
        {{"compress", File("four.pcx"), File("x.cmp")},
         1,
         "kvtool: " + File("four.pcx") +
             ": The image cannot be used this way (direct access or depth not allowed) (-16)\n"},
        {{"decompress", src_, File("x.bmp")},
         1,
         "kvtool: " + src_ + ": The file is not of the expected format (-9)\n"},
        // An output that cannot be made is named itself, with the system's reason.
        {{"convert", src_, File("nodir/x.bmp")},
         1,
         "kvtool: " + File("nodir/x.bmp") +
             ": The output file cannot be created (-14): No such file or directory\n"},
        {{"convert", "-t", "bmp", src_, "/dev/full"},
         1,
         "kvtool: /dev/full: Fewer bytes were written than requested (disk full or write error) "
         "(-5): No space left on device\n"},
        {{"convert", "-t", "tga", src_, ""},
         2,
         "kvtool: an empty file name\nTry 'kvtool --help'.\n"},
        {{"convert", src_, src_},
         1,
         "kvtool: " + src_ + ": the output " + src_ + " is the source file itself\n"},
        {{"convert", "-t", "xyz", src_, File("x.bmp")},
         2,
         "kvtool: unknown format 'xyz' (pcx, gif, tif, tga, bmp)\nTry 'kvtool --help'.\n"},
        {{"compress", "-t", "zip", src_, File("x.cmp")},
         2,
         "kvtool: unknown compressed type 'zip' (kivo, jfif, jtif, k_jfif, k_jtif)\n"
         "Try 'kvtool --help'.\n"},
        {{},
         2,
         "kvtool: no command given (info, convert, compress, decompress)\n"
         "Try 'kvtool --help'.\n"},
    };
    for (const Case &c : cases) {
        Result r = Tool(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        // The whole text is compared, so a second message or a changed wording fails too.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // The source stays whole, and no output of the failed files is anywhere.
    EXPECT_EQ(kvtest::ReadFileBytes(src_).size(), 18u + W * H * 3);
    // The four names are the source and the files prepared at the top. An x.bmp or x.cmp left by a
    // failed command would show up here.
    EXPECT_EQ(clitest::Names(dir_.path().string()),
              (std::vector<std::string>{"four.pcx", "j.jpg", "notes.txt", "src.tga"}));
    // One bad file of several: the others are done, the status is 1.
    Result r = Tool({"info", src_, missing});
    // The good file comes first and its line must still be printed, while the missing one decides
    // the exit status.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find(src_ + ": TGA 64x48 24-bit"), 0u);
}

TEST_F(CliCommands, HelpExplainsEveryCommandWithExamples) {
    Result r = Tool({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char *word :
         {"info FILE", "convert", "compress", "decompress", "-t FORMAT", "-b BITS", "-s WxH",
          "--os2", "-q QFACTOR", "--palette", "-d DIR", "-j N", "--progress", "--quiet",
          "--memory-limit BYTES", "--version", "Exit status", "Ctrl-C"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // Each search starts one character after the last hit, so the same example is not found again.
    // An example added to or removed from the main help changes the expected count of 4.
    size_t examples = 0;
    for (size_t p = r.out.find("example: kvtool "); p != std::string::npos;
         p = r.out.find("example: kvtool ", p + 1))
        ++examples;
    EXPECT_EQ(examples, 4u);

    struct Case {
        const char *command;
        std::vector<const char *> words;
    };
    // The texts of the single commands are searched for "Example" with a capital, unlike the
    // "example: kvtool " lines of the main help. Each list names options that the command takes,
    // so a renamed option must be changed here too.
    const Case cases[] = {
        {"info", {"FILE: FORMAT WIDTHxHEIGHT BITS-bit SIZE bytes", "Example", "-j N"}},
        {"convert", {"-t FORMAT", "-b BITS", "-s WxH", "--os2", "-d DIR", "Example", "-j N"}},
        {"compress",
         {"-t TYPE", "k_jtif", "-q QFACTOR", "PQ1", "MCQ", "--palette", "Example", "-j N"}},
        {"decompress", {"-t FORMAT", "-b BITS", "--os2", "Example", "Exit status"}},
    };
    for (const Case &c : cases) {
        Result h = Tool({c.command, "--help"});
        EXPECT_EQ(h.status, 0);
        EXPECT_NE(h.out.find(std::string("kvtool ") + c.command), std::string::npos);
        for (const char *w : c.words)
            EXPECT_NE(h.out.find(w), std::string::npos) << c.command << ": " << w;
    }
    r = Tool({"--version"});
    EXPECT_EQ(r.status, 0);
    // With a start position of 0, rfind can match at the very beginning only, so this is a prefix
    // test. The version number after it is left open.
    EXPECT_EQ(r.out.rfind("kvtool ", 0), 0u);
}

} // namespace
