// The main window's commands on the selected files that need no image window: the common
// frame, Convert, Compress, Decompress to a file, Information, Copy, Rename and Delete.
#include "commands_support.h"

#include "ui/app_state.h"
#include "ui/file_dialogs.h"
#include "ui/main_commands.h"
#include "ui/resources.h"
#include "ui/settings_dialogs.h"

#include "compress/compress.h"
#include "formats/file_info.h"
#include "host/file.h"
#include "host/hooks.h"
#include "ui/win/escape_poll.h"

#include <QApplication>
#include <QKeyEvent>

using namespace kivo;
using namespace kivo::ui;
using kvtest::AcceptFileDialog;
using kvtest::ScopedDialogs;

namespace {

// Adds to the common fixture what these tests share: making a readable picture, naming the folder
// as the dialogs do, and reading a file back whole for comparison.
class FileCommands : public kvtest::CommandsTest {
protected:
    // A 24-bit TGA picture of that size.
    void Tga(const std::string &name, int w = 32, int h = 24, uint32_t seed = 1) {
        kvtest::WriteTga24(File(name), kvtest::TestPicture(w, h, seed));
    }
    // The folder, with the "/" the dialogs end a directory with.
    std::string Dir() const { return dir_.path().string() + "/"; }
    std::vector<uint8_t> Bytes(const std::string &name) const {
        return kvtest::ReadFileBytes(File(name));
    }
};

TEST_F(FileCommands, EveryCommandWantsASelection) {
    kvtest::MakeFile(File("A.TGA"), 10);
    Open();
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "B.TGA"));
    // Nothing is selected, so each of the eight commands must stop with the same message and hand
    // the focus back to the file list. The id is printed with a failure to tell which command it
    // was.
    for (int id : {CMD_LOAD, CMD_CONVERT, CMD_COMPRESS, CMD_DECOMPRESS, CMD_INFORMATION, CMD_COPY,
                   CMD_RENAME, CMD_DELETE}) {
        Command(id);
        ASSERT_FALSE(Boxes().empty()) << id;
        EXPECT_EQ(Boxes().back(), "Please select image(s)") << id;
        EXPECT_EQ(QApplication::focusWidget(), win_->FileList()) << id;
    }
    EXPECT_EQ(Boxes().size(), 8u);
    // No dialog ran although an accepting answer was ready, so the selection is checked before a
    // dialog opens.
    EXPECT_TRUE(dialogs.Run().empty());
    EXPECT_TRUE(host::FileExists(File("A.TGA")));
}

TEST_F(FileCommands, CopyOntoAnExistingFileAsksAndCopiesNothingOnNo) {
    // Two full blocks and a rest of 30000 - 20480 = 9520 bytes, so the copy has to deal with a
    // short last block.
    kvtest::MakeFile(File("SRC.TGA"), 30000); // three blocks of 10240 bytes
    kvtest::MakeFile(File("DST.TGA"), 5);
    Open();
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "DST.TGA"));
    Select({"SRC.TGA"});
    Command(CMD_COPY);
    ASSERT_EQ(dialogs.Captions(), std::vector<std::string>{"Copy Selected Files"});
    // The boxes answer No until SetAnswer(true), so the question is followed by the failure
    // message and the five bytes of the target stay.
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"Replace " + File("DST.TGA") + "?", "Copy FAILED"}));
    EXPECT_EQ(Bytes("DST.TGA").size(), 5u);

    boxes_.SetAnswer(true);
    Select({"SRC.TGA"});
    Command(CMD_COPY);
    EXPECT_EQ(Boxes().back(), "Copied File OK");
    EXPECT_EQ(Bytes("DST.TGA"), Bytes("SRC.TGA"));
    // A copy that worked also drops the selection and empties the status line, which is why the
    // file is selected anew before each command.
    EXPECT_EQ(win_->FileList()->SelectedCount(), 0);
    EXPECT_EQ(win_->Status(), "");
}

TEST_F(FileCommands, CopyOfSeveralFilesByPatternIsSilent) {
    kvtest::MakeFile(File("A.TGA"), 100);
    kvtest::MakeFile(File("B.TGA"), 200);
    std::filesystem::create_directory(dir_.path() / "out");
    Open();
    // The pattern keeps each file's base name and changes the extension, so A.TGA goes to
    // out/A.BAK and B.TGA to out/B.BAK.
    ScopedDialogs dialogs(AcceptFileDialog(Dir() + "out/", "*.BAK"));
    Select({"A.TGA", "B.TGA"});
    Command(CMD_COPY);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(kvtest::ReadFileBytes(File("out/A.BAK")), Bytes("A.TGA"));
    EXPECT_EQ(kvtest::ReadFileBytes(File("out/B.BAK")), Bytes("B.TGA"));
}

TEST_F(FileCommands, AFailedCopyLeavesNoTarget) {
    kvtest::MakeFile(File("SELF.TGA"), 100);
    struct Case {
        std::string source, target;
        int rc;
    } cases[] = {
        {File("MISSING.TGA"), File("T1.TGA"), IMG_ERR_OPEN},
        {"/proc/self/mem", File("T2.TGA"), IMG_ERR_WRITE}, // its first read fails
        {File("SELF.TGA"), File("NODIR/T3.TGA"), IMG_ERR_CREATE},
        {File("SELF.TGA"), File("./SELF.TGA"), IMG_ERR_CREATE}, // onto itself, after Yes
    };
    // Yes to the replace question lets the copy onto itself get past the question, so that the
    // refusal comes from the copy.
    boxes_.SetAnswer(true);
    for (const Case &c : cases) {
        EXPECT_EQ(CopyOneFile(nullptr, c.source, c.target), c.rc) << c.target;
        // The last target is the source under another spelling, so it has to exist still; the
        // other targets must not be left behind, not even after the read error that comes once the
        // source is open.
        if (c.target != File("./SELF.TGA")) {
            EXPECT_FALSE(host::FileExists(c.target)) << c.target;
        }
    }
    // The full size shows that the copy onto itself did not truncate the file.
    EXPECT_EQ(Bytes("SELF.TGA").size(), 100u);
}

TEST_F(FileCommands, RenameNeverLandsOnAnotherFile) {
    for (const char *n : {"A.TGA", "B.TGA", "C.TGA"})
        kvtest::MakeFile(File(n), 10);
    kvtest::MakeFile(File("B.BAK"), 3);
    Open();
    // One name for several files: the first file gets it, the others stay.
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "X.TGA"));
    // Both files would become X.TGA. A.TGA takes the name, and by the time C.TGA has its turn the
    // name is in use, so C.TGA keeps its own. The dialog appears once, with the first file in its
    // caption.
    Select({"A.TGA", "C.TGA"});
    Command(CMD_RENAME);
    ASSERT_EQ(dialogs.Captions(), std::vector<std::string>{"Rename A.TGA to:"});
    EXPECT_TRUE(host::FileExists(File("X.TGA")));
    EXPECT_FALSE(host::FileExists(File("A.TGA")));
    EXPECT_TRUE(host::FileExists(File("C.TGA")));
    // A pattern renames each file unless its new name is taken.
    dialogs.SetAnswer(AcceptFileDialog(Dir(), "*.BAK"));
    // B.BAK exists already with 3 bytes, so B.TGA is skipped without a message, while C.TGA still
    // becomes C.BAK: a taken name does not end the command.
    Select({"B.TGA", "C.TGA"});
    Command(CMD_RENAME);
    EXPECT_TRUE(host::FileExists(File("B.TGA")));
    EXPECT_EQ(Bytes("B.BAK").size(), 3u);
    EXPECT_TRUE(host::FileExists(File("C.BAK")));
    EXPECT_FALSE(host::FileExists(File("C.TGA")));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(FileCommands, DeleteAsksForEachFile) {
    for (const char *n : {"A.TGA", "B.TGA"})
        kvtest::MakeFile(File(n), 10);
    Open();
    // The No for A.TGA does not end the command, as B.TGA is asked about too.
    Select({"A.TGA", "B.TGA"});
    Command(CMD_DELETE);
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Delete A.TGA?", "Delete B.TGA?"}));
    EXPECT_EQ(win_->FileList()->Count(), 2);
    boxes_.SetAnswer(true);
    Select({"B.TGA"});
    Command(CMD_DELETE);
    EXPECT_FALSE(host::FileExists(File("B.TGA")));
    EXPECT_TRUE(host::FileExists(File("A.TGA")));
    EXPECT_EQ(win_->FileList()->Count(), 1); // the list was refilled
}

TEST_F(FileCommands, CompressOfTwoFilesSuggestsCmpAndReportsNothing) {
    Tga("ONE.TGA", 40, 30, 1);
    Tga("TWO.TGA", 24, 16, 2);
    Open();
    std::string suggested;
    // The suggested name has to be read while the dialog is up, before the accepting answer puts
    // its own name into gFileRequest.
    ScopedDialogs dialogs([&](win::Dialog &d) {
        suggested = gFileRequest.name;
        AcceptFileDialog(Dir(), "*.CMP")(d);
    });
    Select({"ONE.TGA", "TWO.TGA"});
    Command(CMD_COMPRESS);
    EXPECT_EQ(suggested, "*.CMP");
    EXPECT_EQ(dialogs.Captions(), std::vector<std::string>{"Compress Selected Files"});
    EXPECT_TRUE(Boxes().empty());
    for (const char *n : {"ONE.CMP", "TWO.CMP"}) {
        // Reads the type from the written file, so a wrong format under the right extension would
        // be noticed.
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(File(n).c_str(), &info), IMG_OK) << n;
        EXPECT_EQ(info.fileType, FT_KIVO) << n;
    }
    EXPECT_EQ(win_->Status(), "");
    // Two sources and two compressed files.
    EXPECT_EQ(win_->FileList()->Count(), 4); // refilled
}

TEST_F(FileCommands, CompressOfOneFileReportsItsSizesAndRatio) {
    Tga("PIC.TGA", 64, 48);
    Open();
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "PIC.JFI"));
    // The report shows these global settings, as JFIF and 50 in texts 204 and 205.
    gCurrentQFactor.typeFlags = QF_JFIF;
    gCurrentQFactor.value = 50;
    Select({"PIC.TGA"});
    Command(CMD_COMPRESS);
    ASSERT_EQ(dialogs.Captions(),
              (std::vector<std::string>{"Compress Selected Files", "Compression Data"}));
    // Run 0 is the file dialog and run 1 the report, which appears because a single file was
    // compressed.
    const auto &texts = dialogs.Run()[1].texts;
    const int64_t source = host::FileSizeOf(File("PIC.TGA"));
    const int64_t packed = host::FileSizeOf(File("PIC.JFI"));
    ASSERT_GT(packed, 0);
    // The ratio is an integer in tenths, printed as quotient and remainder by ten: 33 would read
    // "3.3 : 1".
    const int32_t ratio = CompressionRatioTenths(source, packed);
    EXPECT_EQ(texts.at(201), "PIC.JFI");
    EXPECT_EQ(texts.at(202), std::to_string(source));
    EXPECT_EQ(texts.at(203), std::to_string(packed));
    EXPECT_EQ(texts.at(204), "JFIF");
    EXPECT_EQ(texts.at(205), "50");
    EXPECT_EQ(texts.at(207),
              std::to_string(ratio / 10) + "." + std::to_string(ratio % 10) + " : 1");
    EXPECT_TRUE(Boxes().empty());
}

TEST(CompressionReport, ComesFromTheFileSizesAndTheClock) {
    kvtest::TempDir dir;
    kvtest::MakeFile(dir.file("src"), 1000);
    kvtest::MakeFile(dir.file("dst"), 300);
    gCurrentQFactor.typeFlags = QF_JTIF;
    gCurrentQFactor.value = 120;
    // Start and end in the same hundredth: 0.0 seconds; 1000 to 300 bytes: 3.3.
    CompressionReport r = CompressionReportFor(dir.file("src"), dir.file("dst"), 4711, 4711);
    EXPECT_EQ(r.sourceSize, 1000);
    EXPECT_EQ(r.compressedSize, 300);
    EXPECT_EQ(r.ratioTenths, 33);
    EXPECT_EQ(r.elapsed, 0);
    EXPECT_EQ(r.typeCode, 2);
    EXPECT_EQ(r.qFactor, 120);
    EXPECT_EQ(r.name, "dst");
    // Across midnight.
    EXPECT_EQ(CompressionReportFor(dir.file("src"), dir.file("dst"), 8639990, 15).elapsed, 25);
}

TEST_F(FileCommands, CompressOfAFourBitFileAloneSaysSoAndReportsNothing) {
    ASSERT_EQ(kvtest::WriteWithLibrary(File("FOUR.BMP"), kvtest::TestPicture(16, 8), FT_BMP, 4), 1);
    Open();
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "FOUR.CMP"));
    Select({"FOUR.BMP"});
    Command(CMD_COMPRESS);
    // Only the file dialog is listed, so no report follows the refusal.
    EXPECT_EQ(dialogs.Captions(), std::vector<std::string>{"Compress Selected Files"});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"KIVOView does not currently support\ncompressing "
                                                "images with less than \n8 bits per pixel."});
    EXPECT_FALSE(host::FileExists(File("FOUR.CMP")));
}

TEST_F(FileCommands, CompressFailuresAndCancel) {
    Tga("PIC.TGA");
    // Makes a valid compressed file that then serves as an unsuitable source.
    ASSERT_EQ(CompressTga(File("PIC.TGA").c_str(), File("PIC.CMP").c_str(), 0, -2, 0), IMG_OK);
    Open();
    // A compressed file is no source: reported as a failure of its kind.
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "AGAIN.CMP"));
    Select({"PIC.CMP"});
    Command(CMD_COMPRESS);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Compression FAILED! (RC=-9)"});
    // Cancelled: said once, and no file is compressed.
    dialogs.SetAnswer([](win::Dialog &d) { d.EndDialog(0); });
    // A result left over from an accepted dialog; the cancel has to win over it, or the command
    // would go on with the old request.
    gFileRequest.result = 1;
    Select({"PIC.TGA", "PIC.CMP"});
    Command(CMD_COMPRESS);
    EXPECT_EQ(Boxes().back(), "Compression canceled");
    // One message from the failure above and one for the cancel, although two files were selected.
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_FALSE(host::FileExists(File("AGAIN.CMP")));
}

// Compressing or decompressing a file onto its own name (which the dialog lets the user confirm
// as an existing file) would empty the source before it is read: refused, the source intact.
TEST_F(FileCommands, AnOutputOntoItsOwnSourceIsRefusedAndTheSourceKept) {
    Tga("PIC.TGA", 40, 24);
    ASSERT_EQ(CompressTga(File("PIC.TGA").c_str(), File("PIC.CMP").c_str(), 0, -2, 0), IMG_OK);
    Open();
    // One row for each command that writes an output, with the type, depth and result its dialog
    // answers with.
    struct Case {
        const char *source;
        int command;
        int type, bits, result;
        const char *box; // what is said; nullptr: nothing (Convert reports no result)
    } cases[] = {
        {"PIC.TGA", CMD_COMPRESS, 0, 0, 1, "Compression FAILED! (RC=-14)"},
        {"PIC.CMP", CMD_DECOMPRESS, FT_TGA, 24, FR_TO_FILE, "Decompress FAILED!"},
        {"PIC.CMP", CMD_CONVERT, FT_TGA, 24, 1, nullptr},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> before = Bytes(c.source);
        // The dialog answers with the source's own name in the same folder, so source and target
        // are one file.
        ScopedDialogs dialogs(AcceptFileDialog(Dir(), c.source, c.type, c.bits, c.result));
        // The boxes pile up over the three cases, so the count is taken before each command and
        // may grow by one at most, or by none for Convert.
        const size_t shown = Boxes().size();
        Select({c.source});
        Command(c.command);
        ASSERT_EQ(Boxes().size(), shown + (c.box ? 1 : 0)) << c.source;
        if (c.box) {
            EXPECT_EQ(Boxes().back(), c.box) << c.source;
        }
        // Compares the whole content, as a source rewritten at the same length would pass a check
        // of the size.
        EXPECT_EQ(Bytes(c.source), before) << c.source << " " << c.command;
    }
}

// Pairs of type and depth that have no decompression code must give -1, such as a 4-bit TGA or a
// 16-bit TIFF. The OS/2 codes cannot be had by adding 100 to the Windows ones: 8 bits is 5 for
// Windows and 108 for OS/2.
TEST(DecompressCode, FollowsTheTypeAndDepth) {
    struct Case {
        int type, bits, code;
    } cases[] = {
        {FT_TGA, 8, 0},       {FT_TGA, 16, 1},       {FT_TGA, 24, 2},  {FT_TGA, 32, 3},
        {FT_PCX, 8, 9},       {FT_GIF, 8, 10},       {FT_TIF, 8, 7},   {FT_TIF, 24, 8},
        {FT_BMP, 4, 4},       {FT_BMP, 8, 5},        {FT_BMP, 24, 24}, {FT_BMP_OS2, 4, 104},
        {FT_BMP_OS2, 8, 108}, {FT_BMP_OS2, 24, 124}, {FT_TGA, 4, -1},  {FT_TIF, 16, -1},
        {FT_KIVO, 24, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecompressCode(c.type, c.bits), c.code) << c.type << " " << c.bits;
}

TEST_F(FileCommands, DecompressToAnOs2BitmapOfEightBits) {
    Tga("PIC.TGA", 40, 24);
    ASSERT_EQ(CompressTga(File("PIC.TGA").c_str(), File("PIC.CMP").c_str(), 0, -2, 0), IMG_OK);
    Open();
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "OS2.BMP", FT_BMP_OS2, 8, FR_TO_FILE));
    Select({"PIC.CMP"});
    Command(CMD_DECOMPRESS);
    EXPECT_EQ(dialogs.Captions(), std::vector<std::string>{"Decompress Selected Files"});
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Decompress successfull"});
    // The OS/2 core header (12 bytes) with 8 bits per pixel.
    std::vector<uint8_t> b = Bytes("OS2.BMP");
    // The file header takes 14 bytes, so the core header's size field is at offset 14 and its bit
    // count at 14 + 10 = 24. More than 26 bytes are needed for both headers to be there.
    ASSERT_GT(b.size(), 26u);
    EXPECT_EQ(b[14], 12);
    EXPECT_EQ(b[24], 8);
    // The same pixels as the Windows form of the same decompression, by a peer.
    if (!kvtest::HavePil())
        GTEST_SKIP() << "PIL not installed";
    // Code 5 is the 8-bit Windows bitmap of the code table, so only the header form differs from
    // the file the command wrote.
    ASSERT_EQ(DecompressToBmp(File("PIC.CMP").c_str(), File("WIN.BMP").c_str(), 5), IMG_OK);
    kvtest::Rgb os2, win;
    ASSERT_TRUE(kvtest::PilDecode(File("OS2.BMP"), &os2));
    ASSERT_TRUE(kvtest::PilDecode(File("WIN.BMP"), &win));
    EXPECT_EQ(os2.width, 40);
    EXPECT_EQ(os2.height, 24);
    // Equal decoded colours mean that the palette and the order of rows are right in both header
    // forms.
    EXPECT_EQ(kvtest::MaxDifference(os2, win), 0);
}

TEST_F(FileCommands, DecompressOfSeveralFilesIsSilentAndAFailureOfOneIsSaid) {
    Tga("A.TGA", 16, 16, 1);
    Tga("B.TGA", 16, 16, 2);
    for (const char *n : {"A", "B"})
        ASSERT_EQ(CompressTga(File(std::string(n) + ".TGA").c_str(),
                              File(std::string(n) + ".CMP").c_str(), 0, -2, 0),
                  IMG_OK);
    Open();
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "*.PCX", FT_PCX, 8, FR_TO_FILE));
    // With two files selected there is no success message, so the written files themselves are
    // checked.
    Select({"A.CMP", "B.CMP"});
    Command(CMD_DECOMPRESS);
    EXPECT_TRUE(Boxes().empty());
    for (const char *n : {"A.PCX", "B.PCX"}) {
        ImageFileInfo info;
        EXPECT_EQ(GetImageFileInfo(File(n).c_str(), &info), IMG_OK) << n;
        EXPECT_EQ(info.fileType, FT_PCX) << n;
    }
    // A bitmap file does not decompress.
    dialogs.SetAnswer(AcceptFileDialog(Dir(), "X.TGA", FT_TGA, 24, FR_TO_FILE));
    Select({"A.TGA"});
    Command(CMD_DECOMPRESS);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Decompress FAILED!"});
}

TEST_F(FileCommands, ConvertAsksOnceAndAsksAboutANewSizeForSeveralFiles) {
    kvtest::MakeFile(File("0JUNK.TGA"), 7); // not recognised: said, and no dialog for it
    Tga("A.TGA", 30, 20, 1);
    Tga("B.TGA", 20, 30, 2);
    Open();
    // Several files share one request, so it opens with a pattern for the name and with width 0 in
    // place of a size. The new size is put in after the accepting answer but before the dialog
    // call returns to the command.
    ScopedDialogs dialogs([&](win::Dialog &d) {
        EXPECT_EQ(gFileRequest.name, "*.TGA");
        EXPECT_EQ(gFileRequest.width, 0);
        AcceptFileDialog(Dir(), "*.BMP", FT_BMP, 24)(d);
        gFileRequest.width = 10;
        gFileRequest.height = 12;
    });
    Select({"0JUNK.TGA", "A.TGA", "B.TGA"});
    Command(CMD_CONVERT);
    EXPECT_EQ(dialogs.Captions(), std::vector<std::string>{"Convert Selected Files"});
    // The junk file is reported first and does not stop the command. The question about the size
    // follows, and its No leaves both pictures unconverted.
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"Conversion canceled",
                                        "Convert all files to\nspecified width and height?"}));
    EXPECT_FALSE(host::FileExists(File("A.BMP"))); // No ends the command

    boxes_.SetAnswer(true);
    Select({"A.TGA", "B.TGA"});
    Command(CMD_CONVERT);
    // The sources are 30 by 20 and 20 by 30, so 10 by 12 shows that both were resized, without
    // keeping their proportions.
    for (const char *n : {"A.BMP", "B.BMP"}) {
        ImageFileInfo info;
        ASSERT_EQ(GetImageFileInfo(File(n).c_str(), &info), IMG_OK) << n;
        EXPECT_EQ(info.width, 10) << n;
        EXPECT_EQ(info.height, 12) << n;
        EXPECT_EQ(info.bitsPerPixel, 24) << n;
    }
}

TEST_F(FileCommands, ConvertOfOneFileKeepsItsPixels) {
    if (!kvtest::HavePil())
        GTEST_SKIP() << "PIL not installed";
    const kvtest::Rgb picture = kvtest::TestPicture(33, 17);
    kvtest::WriteTga24(File("PIC.TGA"), picture);
    Open();
    // A single file opens the dialog with its own name and size. The answer leaves width and
    // height as they are, so the picture is not resized and its pixels can be compared exactly.
    ScopedDialogs dialogs([&](win::Dialog &d) {
        EXPECT_EQ(gFileRequest.name, "PIC.TGA");
        EXPECT_EQ(gFileRequest.width, 33);
        EXPECT_EQ(gFileRequest.height, 17);
        AcceptFileDialog(Dir(), "PIC.TIF", FT_TIF, 24)(d);
    });
    Select({"PIC.TGA"});
    Command(CMD_CONVERT);
    kvtest::Rgb tif;
    ASSERT_TRUE(kvtest::PilDecode(File("PIC.TIF"), &tif));
    EXPECT_EQ(kvtest::MaxDifference(tif, picture), 0);
}

TEST_F(FileCommands, InformationShowsEachFileOrSaysItIsUnknown) {
    Tga("PIC.TGA", 30, 20);
    kvtest::MakeFile(File("JUNK.TGA"), 7);
    Open();
    ScopedDialogs dialogs(AcceptFileDialog("", ""));
    Select({"PIC.TGA", "JUNK.TGA"});
    Command(CMD_INFORMATION);
    // The unknown file gets a box in place of a dialog, and the known one is still shown.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Unknown bitmap type\n"});
    ASSERT_EQ(dialogs.Captions(), std::vector<std::string>{"File Information"});
    const auto &t = dialogs.Run()[0].texts;
    EXPECT_EQ(t.at(201), "TGA");
    EXPECT_EQ(t.at(202), "PIC.TGA");
    EXPECT_EQ(t.at(203), "30");
    EXPECT_EQ(t.at(204), "20");
    EXPECT_EQ(t.at(205), "24");
    // The size of the pixel data in bytes: 30 * 20 pixels of 3 bytes each.
    EXPECT_EQ(t.at(206), "1800");
}

TEST(ProgressText, NamesTheFileAndItsRows) {
    EXPECT_EQ(ProgressText("Compressing ", "SUN.TGA", 120, 480),
              "Compressing SUN.TGA (row 120 of 480)");
    // With a total of 0 the part about the rows is left out.
    EXPECT_EQ(ProgressText("Decompressing ", "SUN.CMP", 0, 0), "Decompressing SUN.CMP");
    // A row beyond the total is held at the total, so 500 of 480 reads as 480.
    EXPECT_EQ(ProgressText("Compressing ", "SUN.TGA", 500, 480),
              "Compressing SUN.TGA (row 480 of 480)");
}

} // namespace

namespace {

// The status line at every poll of the running job, and the window it is read from.
std::vector<std::string> *gPolledStatus = nullptr;
// Both are globals because the escape hook is a plain function that can carry no state of its own;
// they must be set before the hook is installed.
kivo::ui::MainWindow *gPolledWindow = nullptr;

// Stands in for the usual poll during a job. It passes the key state on unchanged, so Escape still
// cancels while the status line is being recorded.
bool RecordingPoll() {
    const bool escape = win::PollEscapeKey();
    gPolledStatus->push_back(gPolledWindow->Status());
    return escape;
}

TEST_F(FileCommands, CompressionAndDecompressionShowTheirRowsAndEscapeCancels) {
    Tga("BIG.TGA", 4096, 256); // wide rows: several bands in the driver's memory budget
    Open();
    std::vector<std::string> polled;
    gPolledStatus = &polled;
    gPolledWindow = win_.data();
    // The hook is process-wide, so it is taken out again with nullptr once the last job has run;
    // otherwise it would go on writing to a local vector that is gone.
    host::SetEscapePoll(&RecordingPoll);
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "BIG.CMP"));
    Select({"BIG.TGA"});
    Command(CMD_COMPRESS);
    ASSERT_GT(polled.size(), 2u);
    // Rows rise from poll to poll, and the line names the file and its height.
    bool between = false;
    for (const std::string &s : polled) {
        // rfind with position 0 can match only at the start of the string, which makes this a test
        // for the prefix.
        ASSERT_EQ(s.rfind("Compressing BIG.TGA (row ", 0), 0u) << s;
        EXPECT_NE(s.find(" of 256)"), std::string::npos) << s;
        // Set once a poll has seen a row strictly between 0 and 256, which a job that updates its
        // line only at the start and the end would never show.
        between |= s != "Compressing BIG.TGA (row 0 of 256)" &&
                   s != "Compressing BIG.TGA (row 256 of 256)";
    }
    EXPECT_TRUE(between);
    // The progress text must not outlive the job.
    EXPECT_EQ(win_->Status(), "");
    ASSERT_EQ(dialogs.Captions().size(), 2u); // the file dialog and the report

    // Decompression counts the rows of its output.
    polled.clear();
    dialogs.SetAnswer(AcceptFileDialog(Dir(), "BACK.TGA", FT_TGA, 24, FR_TO_FILE));
    Select({"BIG.CMP"});
    Command(CMD_DECOMPRESS);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Decompress successfull"});
    ASSERT_GT(polled.size(), 2u);
    // Looks at a poll from the middle of the run, when the row count is sure to be part of the
    // text.
    EXPECT_EQ(polled[polled.size() / 2].rfind("Decompressing BIG.CMP (row ", 0), 0u);
    EXPECT_NE(polled.back().find(" of 256)"), std::string::npos) << polled.back();

    // Escape typed while it runs ends the compression with -29.
    polled.clear();
    // Posted before the command starts, so the key waits in the event queue until the running job
    // polls for it. Qt takes ownership of the event and deletes it.
    QCoreApplication::postEvent(win_->FileList(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    Select({"BIG.TGA"});
    Command(CMD_COMPRESS);
    host::SetEscapePoll(nullptr);
    EXPECT_EQ(Boxes().back(), "Compression FAILED! (RC=-29)");
    // Two polls at most: the job stops near its beginning instead of finishing its rows and
    // reporting the cancel afterwards.
    EXPECT_LE(polled.size(), 2u);
}

} // namespace
