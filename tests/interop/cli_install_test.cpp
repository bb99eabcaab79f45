// kvtool as installed: the program, its manual page and its bash completion in their places, the
// manual naming every option, and the completion offering subcommands, options and formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "interop/cli_tool.h"

namespace {

namespace fs = std::filesystem;

// The manual page in the sources.
std::string ManualPage() {
    auto bytes = kvtest::ReadFileBytes((kvtest::SourceDir() / "cli" / "kvtool.1").string());
    // Byte for byte, with the roff escapes still in place, so whoever searches the text must
    // escape the words too.
    return std::string(bytes.begin(), bytes.end());
}

// The completion script in the sources.
std::string CompletionScript() {
    // Only the path is returned, because bash itself sources the script.
    return (kvtest::SourceDir() / "cli" / "kvtool.bash").string();
}

TEST(CliInstall, InstallPutsProgramManualAndCompletionInPlace) {
    // The macro ends in FAIL(), which returns from the test body, so nothing below runs without
    // the program.
    KV_REQUIRE_KVTOOL();
    if (!kvtest::HaveProgram("cmake"))
        GTEST_SKIP() << "no cmake to install with";
    kvtest::TempDir prefix;
    const char *build = std::getenv("KV_BUILD_DIR");
    // Kvtool() falls back to "." when KV_BUILD_DIR is unset, so the check above does not prove it
    // set. A null pointer must not reach the std::string arguments below.
    ASSERT_NE(build, nullptr);
    std::string out;
    // --prefix overrides the configured install prefix, so the files land in the temporary folder.
    ASSERT_EQ(
        kvtest::RunProgram({"cmake", "--install", build, "--prefix", prefix.path().string()}, &out),
        0)
        << out;
    struct stat st;
    // This must be an ASSERT: st is uninitialised if stat fails, and the next line reads it.
    ASSERT_EQ(stat(prefix.file("bin/kvtool").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_TRUE(fs::is_regular_file(prefix.file("share/man/man1/kvtool.1")));
    // The installed name drops the source's .bash suffix, since bash-completion looks a script up
    // by the command's name.
    EXPECT_TRUE(fs::is_regular_file(prefix.file("share/bash-completion/completions/kvtool")));
    // Only products: no installer under coreutils' name, no test or benchmark programs.
    for (const auto &e : fs::directory_iterator(prefix.file("bin"))) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "kvtool" || name == "KV") << name;
    }
}

TEST(CliInstall, TheManualNamesEveryOptionAndVariable) {
    std::string page = ManualPage();
    // Stops here on an empty page instead of reporting each word below as missing.
    ASSERT_FALSE(page.empty());
    for (std::string word : {"-t",
                             "-b",
                             "-s",
                             "--os2",
                             "-q",
                             "--palette",
                             "-d",
                             "-j",
                             "--progress",
                             "--quiet",
                             "--memory-limit",
                             "--help",
                             "--version",
                             "KV_MEMORY_LIMIT",
                             "TMP",
                             "EXIT STATUS",
                             "cjpeg -quality 75",
                             "info",
                             "convert",
                             "compress",
                             "decompress"}) {
        // roff writes a minus as "\-".
        std::string roff;
        // "--os2" becomes "\-\-os2" and "cjpeg -quality 75" becomes "cjpeg \-quality 75"; words
        // without a minus, such as "EXIT STATUS", stay as they are.
        for (char c : word)
            roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(page.find(roff), std::string::npos) << word;
    }
    if (kvtest::HaveProgram("man")) {
        std::string err;
        std::string text;
        // -l makes man format this path as a local file rather than look up an installed page.
        // Warnings arrive on standard error, hence the separate strings.
        EXPECT_EQ(kvtest::RunProgram({"man", "--warnings", "-l",
                                      (kvtest::SourceDir() / "cli" / "kvtool.1").string()},
                                     &text, &err),
                  0);
        EXPECT_EQ(err, "") << "the page renders without warnings";
        EXPECT_NE(text.find("KVTOOL(1)"), std::string::npos);
    }
}

TEST(CliInstall, CompletionOffersSubcommandsOptionsAndFormats) {
    if (!kvtest::HaveProgram("bash"))
        GTEST_SKIP() << "no bash";
    struct Case {
        std::string words; // the command line, the last word being completed
        // The candidates in the order offered, joined by single spaces.
        std::string offered;
    };
    // The same "-t " expects different formats after compress and decompress, so the completion
    // has to look at the subcommand as well as the previous word.
    const Case cases[] = {
        {"kvtool co", "convert compress"},
        {"kvtool dec", "decompress"},
        {"kvtool compress -t ", "kivo jfif jtif k_jfif k_jtif"},
        {"kvtool convert -t t", "tif tga"},
        {"kvtool decompress -t ", "pcx gif tif tga bmp"},
        {"kvtool compress -q P", "PQ1 PQ2"},
        {"kvtool compress --p", "--palette --progress"},
        {"kvtool convert --o", "--os2"},
        {"kvtool info --q", "--quiet"},
    };
    for (const Case &c : cases) {
        // A trailing space means a new, still empty word is being completed, and bash would drop
        // it without the explicit ''. So "kvtool compress -t " gives four words and COMP_CWORD 3,
        // while "kvtool co" gives two and COMP_CWORD 1.
        std::string script = "source " + CompletionScript() + "; COMP_WORDS=(" + c.words +
                             (c.words.back() == ' ' ? "''" : "") +
                             "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kvtool; echo "
                             "\"${COMPREPLY[*]}\"";
        std::string out;
        ASSERT_EQ(kvtest::RunProgram({"bash", "-c", script}, &out), 0) << c.words;
        // The newline is echo's. Equality makes an extra candidate or another order fail too.
        EXPECT_EQ(out, c.offered + "\n") << c.words;
    }
}

} // namespace
