// The command line: accepted forms, and the usage errors that give exit status 2.
#include <gtest/gtest.h>

#include "cli/options.h"

using namespace kivo::cli;

namespace {

// Cuts a line at spaces into the arguments of a command line, without a program name in front. An
// empty line gives an empty vector, which is how the "no command given" case is made. No argument
// made here can be empty or contain a space.
std::vector<std::string> Split(const std::string &line) {
    std::vector<std::string> v;
    std::string w;
    for (char c : line) {
        if (c == ' ') {
            // Several spaces in a row must not produce empty arguments, which the parser would see
            // as words.
            if (!w.empty())
                v.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    // The last word has no space after it, so the loop has not stored it yet.
    if (!w.empty())
        v.push_back(w);
    return v;
}

// The lines mix the accepted spellings: a value joined to a short option (-b8), in the next word
// (-j 3) or after an equals sign (--memory-limit=2M), and options before the command, between the
// files and after them.
TEST(Options, ReadsEveryOptionOfEachCommand) {
    ToolOptions o;
    std::string err;
    ASSERT_TRUE(ParseCommandLine(
        Split("convert -t bmp -b8 -s 320x200 --os2 -j 3 --threads 6 a.tga b.bmp"), &o, &err))
        << err;
    EXPECT_EQ(o.command, Command::Convert);
    EXPECT_EQ(o.format, "bmp");
    EXPECT_EQ(o.bits, 8);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 200);
    EXPECT_TRUE(o.os2);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.threads, 6);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.tga", "b.bmp"}));

    // The same options object is parsed into again. The exact file list expected below holds only
    // if each parse starts afresh and drops a.tga and b.bmp from the first line.
    ASSERT_TRUE(ParseCommandLine(
        Split("--quiet compress -t k_jfif -q SQT --palette --memory-limit=2M x.tga -d out"), &o,
        &err))
        << err;
    EXPECT_EQ(o.command, Command::Compress);
    EXPECT_TRUE(o.quiet);
    // Presets are negative and 0 is a valid number, so no value of qfactor could mean "not given";
    // the flag says it instead. The memory limit has a flag for the same reason, as 0 is an
    // accepted byte count.
    EXPECT_TRUE(o.qfactorGiven);
    EXPECT_EQ(o.qfactor, -7);
    EXPECT_TRUE(o.palette);
    EXPECT_TRUE(o.memoryLimitGiven);
    EXPECT_EQ(o.memoryLimit, 2u << 20);
    EXPECT_EQ(o.outDir, "out");
    EXPECT_EQ(o.files, (std::vector<std::string>{"x.tga"}));

    // After "--" names that look like options are files.
    ASSERT_TRUE(ParseCommandLine(Split("info --progress -- -odd.tga"), &o, &err)) << err;
    EXPECT_TRUE(o.progress);
    EXPECT_EQ(o.files, (std::vector<std::string>{"-odd.tga"}));
}

// Help and version succeed where the same line without them would be a usage error: "--help" has
// no command and "decompress -h" has no files. A command that was named is still recorded.
TEST(Options, HelpAndVersionNeedNoFiles) {
    ToolOptions o;
    std::string err;
    ASSERT_TRUE(ParseCommandLine(Split("--help"), &o, &err));
    EXPECT_TRUE(o.help);
    EXPECT_EQ(o.command, Command::None);
    ASSERT_TRUE(ParseCommandLine(Split("decompress -h"), &o, &err));
    EXPECT_TRUE(o.help);
    EXPECT_EQ(o.command, Command::Decompress);
    ASSERT_TRUE(ParseCommandLine(Split("--version"), &o, &err));
    EXPECT_TRUE(o.version);
}

// Some rows fail on the value and others on the pairing of option and command: -q 50 is well
// formed, but convert does not take it. In "--threads a.jpg b.tga" the option takes the next word
// as its value, so the complaint is about the number and not about a missing file.
TEST(Options, UsageErrorsNameTheirReason) {
    struct Case {
        const char *line;
        const char *reason;
    };
    const Case cases[] = {
        {"", "no command given"},
        {"resize a.tga b.tga", "unknown command 'resize'"},
        {"convert -x a.tga b.tga", "unknown option '-x'"},
        {"convert a.tga b.tga -t", "-t needs a value"},
        {"convert -b abc a.tga b.tga", "-b needs a depth"},
        {"convert -b 0 a.tga b.tga", "-b needs a depth"},
        {"info -j 0 a.tga", "-j needs a number"},
        {"decompress --threads 0 a.jpg b.tga", "--threads needs a number of threads from 1"},
        {"decompress --threads=257 a.jpg b.tga", "--threads needs a number of threads from 1"},
        {"decompress --threads a.jpg b.tga", "--threads needs a number of threads from 1"},
        {"convert -s 320 a.tga b.tga", "-s needs WIDTHxHEIGHT"},
        {"convert -s 0x200 a.tga b.tga", "-s needs WIDTHxHEIGHT"},
        {"convert -s 70000x2 a.tga b.tga", "-s needs WIDTHxHEIGHT"},
        {"compress -q best a.tga b.cmp", "-q needs a number or a preset code"},
        {"info --memory-limit 12X a.tga", "--memory-limit needs a number"},
        {"convert -q 50 a.tga b.tga", "option -q does not apply to convert"},
        {"decompress -s 2x2 a.cmp b.tga", "option -s does not apply to decompress"},
        {"decompress --palette a.cmp b.tga", "option --palette does not apply to decompress"},
        {"compress -b 8 a.tga b.cmp", "option -b does not apply to compress"},
        {"info -t tga a.tga", "option -t does not apply to info"},
        {"convert --os2=1 a.tga b.bmp", "option --os2 takes no value"},
        {"compress", "no files given to compress"},
    };
    for (const Case &c : cases) {
        ToolOptions o;
        std::string err;
        EXPECT_FALSE(ParseCommandLine(Split(c.line), &o, &err)) << c.line;
        // Only a part of the message is compared, so the text around the reason may change without
        // breaking the test.
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.line << " gave: " << err;
    }
}

// Preset codes are read in any case and map to -1 down to -9, the same values that plain negative
// numbers give: "QFS" and "-3" both yield -3. Trailing characters and empty text are refused.
TEST(Options, QFactorNumbersAndPresetCodes) {
    struct Case {
        const char *text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"PQ1", true, -1},
        {"pq2", true, -2},
        {"QFS", true, -3},
        {"QMS", true, -4},
        {"qs", true, -5},
        {"SQS", true, -6},
        {"SQT", true, -7},
        {"MCQ", true, -8},
        {"MC", true, -9},
        {"0", true, 0},
        {"255", true, 255},
        {"-3", true, -3},
        // Out-of-range numbers are the library's to refuse (-21), as in KV.
        {"300", true, 300},
        {"PQ3", false, 0},
        {"", false, 0},
        {"12a", false, 0},
    };
    for (const Case &c : cases) {
        // The start value matches no row, so a call that reports success without storing a result
        // is caught.
        int v = 12345;
        EXPECT_EQ(ParseQFactor(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Options, ByteCountsWithSuffixes) {
    struct Case {
        const char *text;
        bool ok;
        uint64_t bytes;
    };
    // Suffixes are powers of 1024 in either case, so "3m" is 3 x 1048576 = 3145728. The last two
    // rows overflow 64 bits in different ways: the twenty nines are too large as digits alone,
    // while 17179869184 is 2^34 and fits until G multiplies it by 2^30, giving 2^64, one more than
    // the largest value.
    const Case cases[] = {
        {"0", true, 0},
        {"1000", true, 1000},
        {"64K", true, 65536},
        {"3m", true, 3u << 20},
        {"2G", true, 2ull << 30},
        {"-1", false, 0},
        {"K", false, 0},
        {"5KB", false, 0},
        {"99999999999999999999", false, 0},
        {"17179869184G", false, 0},
    };
    for (const Case &c : cases) {
        // Starting from 7 makes the row "0" meaningful: the zero must really be written.
        uint64_t b = 7;
        EXPECT_EQ(ParseByteCount(c.text, &b), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(b, c.bytes) << c.text;
        }
    }
}

} // namespace
