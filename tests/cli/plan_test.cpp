// From the command line to the batch: sources, targets, formats and the usage errors of the
// forms SRC DST and SRC... -d DIR.
#include <gtest/gtest.h>

#include "cli/plan.h"
#include "image/image_desc.h"
#include "support/test_support.h"

using namespace kivo;
using namespace kivo::cli;

namespace {

// A 2 x 2 uncompressed 24-bit TGA file.
void WriteTinyTga(const std::string &path) {
    // An 18-byte header and 2 x 2 pixels of 3 bytes. Everything is filled with grey first, and the
    // loop then clears the header, so that the fields not set below are zero.
    std::vector<uint8_t> b(18 + 12, 0x80);
    for (int i = 0; i < 18; ++i)
        b[i] = 0;
    b[2] = 2;  // true colour
    // Sizes are 16-bit little-endian, so setting the low byte is enough for small values; bytes 13
    // and 15 stay zero.
    b[12] = 2; // width
    b[14] = 2; // height
    b[16] = 24;
    kvtest::WriteFileBytes(path, b);
}

// The start of a KIVO file: magic and a 2 x 2 size.
void WriteTinyKivo(const std::string &path) {
    // Enough for planning to recognise the format, but there is no picture data behind it, so this
    // file is for tests that plan and do not decode.
    std::vector<uint8_t> b(40, 0);
    b[0] = 'K', b[1] = 'I', b[2] = 'V', b[3] = 'O';
    b[16] = 2;
    b[18] = 2;
    kvtest::WriteFileBytes(path, b);
}

// Fields other than the command and files keep their defaults, so a test sets just the options it
// is about.
ToolOptions Options(Command command, std::vector<std::string> files) {
    ToolOptions o;
    o.command = command;
    o.files = std::move(files);
    return o;
}

// The test creates none of these files: with SRC DST the output type comes from the target's name
// or from -t. The target is kept as typed, "b.Bmp", although its extension is matched in any case.
TEST(Plan, SourceAndTargetTakeTheFormatFromTheName) {
    std::vector<Job> jobs;
    std::string err;
    ASSERT_TRUE(PlanJobs(Options(Command::Convert, {"a.tga", "b.Bmp"}), &jobs, &err)) << err;
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].source, "a.tga");
    EXPECT_EQ(jobs[0].target, "b.Bmp");
    EXPECT_EQ(jobs[0].outType, FILE_BMP);

    // The name "b.bmp" alone means FILE_BMP; --os2 turns that choice into FILE_BMP_OS2.
    ToolOptions o = Options(Command::Convert, {"a.tga", "b.bmp"});
    o.os2 = true;
    ASSERT_TRUE(PlanJobs(o, &jobs, &err)) << err;
    EXPECT_EQ(jobs[0].outType, FILE_BMP_OS2);

    // -t wins over the name.
    o = Options(Command::Decompress, {"a.cmp", "b.bmp"});
    o.format = "gif";
    ASSERT_TRUE(PlanJobs(o, &jobs, &err)) << err;
    EXPECT_EQ(jobs[0].outType, FILE_GIF);

    ASSERT_TRUE(PlanJobs(Options(Command::Compress, {"a.tga", "a.jpeg"}), &jobs, &err)) << err;
    EXPECT_EQ(jobs[0].compressedCode, 1);
}

// A folder target takes the source's file name without its folder, and the extension of the output
// type replaces the one after the last dot: "pics/sun.set.tga" gives "sun.set.CMP" directly in the
// folder.
TEST(Plan, FolderOutputsAreNamedForTheirType) {
    kvtest::TempDir dir;
    std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    std::vector<Job> jobs;
    std::string err;

    ToolOptions o = Options(Command::Compress, {"pics/sun.set.tga", "moon.bmp"});
    o.outDir = out;
    ASSERT_TRUE(PlanJobs(o, &jobs, &err)) << err;
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].target, out + "/sun.set.CMP"); // KIVO without -t
    EXPECT_EQ(jobs[1].target, out + "/moon.CMP");
    EXPECT_EQ(jobs[0].compressedCode, 0);

    // An existing folder as the last name works as -d.
    o = Options(Command::Decompress, {"a.jfi", "b.cmp", out + "/"});
    ASSERT_TRUE(PlanJobs(o, &jobs, &err)) << err;
    // The vector still held the two jobs of the plan before, so a count of 2 shows that planning
    // replaces its contents and does not append.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].target, out + "/a.TGA"); // TGA without -t
    EXPECT_EQ(jobs[1].outType, FILE_TGA);

    o = Options(Command::Convert, {"a.tga"});
    o.outDir = out;
    o.format = "bmp";
    o.os2 = true;
    ASSERT_TRUE(PlanJobs(o, &jobs, &err)) << err;
    // Both BMP types share one extension, so the OS/2 choice shows in outType and not in the name.
    EXPECT_EQ(jobs[0].target, out + "/a.BMP");
    EXPECT_EQ(jobs[0].outType, FILE_BMP_OS2);
}

// Without -t and without a target name, convert has to look into each source to choose its output
// type. That is why these sources are real files, unlike the bare names in the tests above.
TEST(Plan, ConvertIntoAFolderKeepsEachFilesFormat) {
    kvtest::TempDir dir;
    WriteTinyTga(dir.file("pic.tga"));
    WriteTinyKivo(dir.file("other.cmp"));
    kvtest::WriteFileBytes(dir.file("junk.txt"), {'h', 'i'});
    std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    ToolOptions o = Options(Command::Convert,
                            {dir.file("pic.tga"), dir.file("other.cmp"), dir.file("junk.txt")});
    o.outDir = out;
    std::vector<Job> jobs;
    std::string err;
    // The plan as a whole succeeds although junk.txt is no picture, so one bad source does not
    // stop the others in a batch.
    ASSERT_TRUE(PlanJobs(o, &jobs, &err)) << err;
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].outType, FILE_TGA);
    EXPECT_EQ(jobs[0].target, out + "/pic.TGA");
    // A compressed source is decompressed to TGA.
    EXPECT_EQ(jobs[1].outType, FILE_TGA);
    EXPECT_EQ(jobs[1].target, out + "/other.TGA");
    // An unreadable file gets no target; its job reports why.
    EXPECT_EQ(jobs[2].outType, 0);
    EXPECT_EQ(jobs[2].target, "");
}

// Clashes are found on the finished target names, not on the sources. "x/a.tga" and "y/a.bmp"
// differ in folder and extension, but both become a.JFI in the output folder. The clashing pair
// need not be neighbours in the list, and the same source given twice clashes with itself.
TEST(Plan, TwoSourcesWritingOneOutputAreRefusedNamingBoth) {
    kvtest::TempDir dir;
    struct Case {
        Command command;
        std::vector<std::string> files;
        std::string format;
        const char *reason;
    };
    const Case cases[] = {
        {Command::Compress,
         {"x/a.tga", "b.tga", "y/a.bmp"},
         "jfif",
         "x/a.tga and y/a.bmp would both write "},
        {Command::Compress, {"a.tga", "a.tga"}, "", "a.tga and a.tga would both write "},
        {Command::Decompress,
         {"sunset.cmp", "sunset.jpg"},
         "",
         "sunset.cmp and sunset.jpg would both write "},
    };
    for (const Case &c : cases) {
        ToolOptions o = Options(c.command, c.files);
        o.outDir = dir.path().string();
        o.format = c.format;
        std::vector<Job> jobs;
        std::string err;
        EXPECT_FALSE(PlanJobs(o, &jobs, &err));
        // The reason stops before the target's path, because that lies in a temporary folder whose
        // name is not known when the table is written.
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
    // Different names: planned.
    ToolOptions o = Options(Command::Compress, {"x/a.tga", "b.tga", "y/c.bmp"});
    o.outDir = dir.path().string();
    std::vector<Job> jobs;
    std::string err;
    EXPECT_TRUE(PlanJobs(o, &jobs, &err)) << err;
    EXPECT_EQ(jobs.size(), 3u);
}

// Creating the folder has to come after the checks that can refuse the plan; otherwise a mistyped
// command would leave empty folders behind. Missing parents are made too, here both "new" and
// "deeper".
TEST(Plan, AMissingTargetFolderIsMadeOnlyWhenThePlanHolds) {
    kvtest::TempDir dir;
    ToolOptions o = Options(Command::Compress, {"a.tga"});
    o.outDir = dir.file("new/deeper");
    std::vector<Job> jobs;
    std::string err;
    ASSERT_TRUE(PlanJobs(o, &jobs, &err)) << err;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("new/deeper")));
    EXPECT_EQ(jobs[0].target, dir.file("new/deeper/a.CMP"));
    // A plan refused for another reason makes nothing.
    o = Options(Command::Compress, {"a.tga", "a.bmp"});
    // Both sources would become a.CMP, so the plan is refused for the clash and the folder must
    // not appear.
    o.outDir = dir.file("never");
    EXPECT_FALSE(PlanJobs(o, &jobs, &err));
    EXPECT_FALSE(std::filesystem::exists(dir.file("never")));
    // A file in the way is no folder.
    kvtest::WriteFileBytes(dir.file("plain"), {1});
    o = Options(Command::Compress, {"a.tga"});
    o.outDir = dir.file("plain");
    EXPECT_FALSE(PlanJobs(o, &jobs, &err));
    EXPECT_NE(err.find("not a folder"), std::string::npos) << err;
}

// For the JFIF types, whether 0 is allowed depends on the source's depth, so planning has to read
// the source's header and the files must exist. KIVO accepts 0 at 24 bits as well.
TEST(Plan, QFactorZeroForTheJfifTypesTakesOnlyShallowSources) {
    kvtest::TempDir dir;
    WriteTinyTga(dir.file("deep.tga")); // 24 bits
    // One byte per pixel here: an 18-byte header and 2 x 2 grey pixels, again with zero high bytes
    // in the sizes.
    std::vector<uint8_t> grey(18 + 4, 0);
    grey[2] = 3; // grey, 8 bits
    grey[12] = 2;
    grey[14] = 2;
    grey[16] = 8;
    kvtest::WriteFileBytes(dir.file("grey.tga"), grey);
    struct Case {
        std::string format, source;
        bool planned;
    };
    const Case cases[] = {
        {"jfif", "deep.tga", false},
        {"k_jtif", "deep.tga", false},
        {"jfif", "grey.tga", true},
        {"kivo", "deep.tga", true},
    };
    for (const Case &c : cases) {
        // The extension of "o.x" names no type, so the compressed type can come only from the
        // format set on the next line.
        ToolOptions o = Options(Command::Compress, {dir.file(c.source), dir.file("o.x")});
        o.format = c.format;
        o.qfactorGiven = true;
        o.qfactor = 0;
        std::vector<Job> jobs;
        std::string err;
        EXPECT_EQ(PlanJobs(o, &jobs, &err), c.planned) << c.format << " " << c.source;
        if (!c.planned) {
            // The message repeats the type's word as given to -t and the full path of the source,
            // so that in a batch the user can tell which file stopped the plan.
            EXPECT_NE(err.find(dir.file(c.source) + " has 24 bits per pixel; " + c.format +
                               " takes 1..255"),
                      std::string::npos)
                << err;
        }
    }
}

TEST(Plan, UsageErrors) {
    kvtest::TempDir dir;
    struct Case {
        Command command;
        std::vector<std::string> files;
        std::string outDir, format;
        int bits;
        bool os2;
        const char *reason;
    };
    // The number column sits just outside a limit in several rows: 256 is one above the top of
    // 1..255, and -10 is one below the last preset, -9. Values can also be valid elsewhere: -5 is
    // a preset for KIVO but refused for jfif, and 4 bits is a depth PCX has in convert but not in
    // decompress.
    const Case cases[] = {
        {Command::Convert, {"a.tga"}, "", "", 0, false, "convert needs SRC DST"},
        {Command::Convert, {"a.tga", "b.tga", "c.tga"}, "", "", 0, false, "needs SRC DST"},
        {Command::Convert, {"a.tga", ""}, "", "tga", 0, false, "an empty file name"},
        {Command::Info, {"a.tga", ""}, "", "", 0, false, "an empty file name"},
        {Command::Info, {"-", "-"}, "", "", 0, false, "can be read once only"},
        {Command::Convert, {"-", "b.tga"}, dir.path().string(), "", 0, false, "use SRC DST"},
        {Command::Convert, {"a.tga", "b.tga", "-"}, "", "tga", 0, false, "stands for one file"},
        {Command::Convert, {"a.tga"}, "-", "", 0, false, "-d -: standard output"},
        {Command::Compress, {"a.tga", "b.jpg"}, "", "", 256, false, "jfif takes 1..255"},
        {Command::Compress, {"a.tga", "b.cmp"}, "", "", -10, false, "kivo takes 0..255 or a"},
        {Command::Compress, {"a.tga", "b.jpg"}, "", "", -5, false, "presets are for KIVO"},
        {Command::Compress, {"a.tga", "b.jti"}, "", "k_jtif", -1, false, "k_jtif takes 1..255"},
        {Command::Convert,
         {"a.tga", "b.png"},
         "",
         "",
         0,
         false,
         "cannot tell the output format from the name 'b.png'"},
        {Command::Convert, {"a.tga", "b.bmp"}, "", "xyz", 0, false, "unknown format 'xyz'"},
        {Command::Compress,
         {"a.tga", "b.tga"},
         "",
         "",
         0,
         false,
         "cannot tell the compressed type"},
        {Command::Compress,
         {"a.tga", "b.cmp"},
         "",
         "gif",
         0,
         false,
         "unknown compressed type 'gif'"},
        {Command::Convert, {"a.tga", "b.tga"}, "", "", 0, true, "--os2 applies to BMP"},
        {Command::Convert, {"a.tga"}, dir.path().string(), "", 0, true, "--os2 applies to BMP"},
        {Command::Convert,
         {"a.tga", "b.gif"},
         "",
         "",
         24,
         false,
         "convert writes GIF files of 8 bits"},
        {Command::Decompress,
         {"a.cmp", "b.pcx"},
         "",
         "",
         4,
         false,
         "decompress writes PCX files of 8 bits"},
    };
    for (const Case &c : cases) {
        ToolOptions o = Options(c.command, c.files);
        o.outDir = c.outDir;
        o.format = c.format;
        o.bits = c.bits;
        o.os2 = c.os2;
        // For compress the depth column is the QFactor.
        if (c.command == Command::Compress && c.bits) {
            o.bits = 0;
            o.qfactorGiven = true;
            o.qfactor = c.bits;
        }
        std::vector<Job> jobs;
        std::string err;
        EXPECT_FALSE(PlanJobs(o, &jobs, &err)) << c.reason;
        EXPECT_NE(err.find(c.reason), std::string::npos)
            << "wanted: " << c.reason << "\ngot: " << err;
    }
}

} // namespace
