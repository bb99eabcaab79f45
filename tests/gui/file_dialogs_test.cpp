// The file-name dialogs driven by control id: the name helpers, the templates, the accept rules
// (directory split, blank names, refused names, sizes, the replace question), the type and
// depth buttons, the QFactor button and the palette choice, browsing with the directory put
// back, and the destinations of "SaveDecomp" and "CaptureVGA".
#include "dialog_test_driver.h"
#include "gui_support.h"

#include "ui/app_state.h"
#include "ui/dialog_templates.h"
#include "ui/file_dialogs.h"

#include <QDir>
#include <QLabel>

#include <cstring>
#include <filesystem>
#include <memory>

using namespace kivo::ui;
using namespace kivo::win;
using kvtest::Click;
using kvtest::Text;

namespace {

// Marks a result the dialog never writes: still there after Accept means the dialog stayed.
constexpr uint16_t UNTOUCHED = 77;

// A folder with a subfolder PICS and a file EXIST.TGA, as the current directory, with the
// default profile and recorded message boxes (questions answered No unless a test says Yes).
class FileDialogTest : public ::testing::Test {
protected:
    // Fills gFileRequest the way a command does before it opens a dialog: the caption, the
    // suggested name, type, depth and size go in, and the dialog's answer comes back in the same
    // object.
    void SetUp() override {
        ReadProfileSettings(&gProfile);
        // Follows the reading of the profile, where the default comes from.
        gCurrentQFactor = gProfile.defaultQFactor;
        std::filesystem::create_directory(dir_.path() / "PICS");
        // The second level lets a test go down and come back up without reaching the starting
        // folder.
        std::filesystem::create_directory(dir_.path() / "PICS" / "DEEP");
        kvtest::MakeFile(dir_.file("EXIST.TGA"), 10);
        cwd_ = std::make_unique<kvtest::ScopedCwd>(dir_.path().string());
        // Read back after the change and not taken from dir_, because the system may report a
        // temporary folder under a resolved path.
        here_ = QDir::currentPath().toStdString();
        gFileRequest = FileRequest{};
        gFileRequest.caption = "Convert";
        gFileRequest.name = "SUNSET.TGA";
        gFileRequest.type = FT_TGA;
        gFileRequest.bitsPerPixel = 24;
        gFileRequest.width = 640;
        gFileRequest.height = 480;
        gFileRequest.result = UNTOUCHED;
    }
    void TearDown() override {
        // Whatever a dialog did, the directory is the one before it.
        EXPECT_EQ(QDir::currentPath().toStdString(), here_);
        // The process leaves the folder before dir_ goes away with the fixture.
        cwd_.reset();
    }

    kvtest::ScopedConfigHome home_;
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::ScopedCwd> cwd_;
    std::string here_; // the current directory as the dialogs see it
    // Questions get No, so a test that expects a file to be replaced sets up a recorder of its
    // own.
    kvtest::ScopedMessageBoxes boxes_{false};
};

} // namespace

TEST_F(FileDialogTest, NameHelpers) {
    // A value other than the usual BMP shows that the extension is looked up in the profile. The
    // next SetUp reads the profile again, so the change ends with this test.
    std::strcpy(gProfile.extension[PG_BMP], "DIB");
    struct Case {
        const char *name;
        int type;
        const char *expected;
    } names[] = {
        {"SUNSET.TGA", FT_KIVO, "SUNSET.CMP"},
        {"", FT_KIVO, "*.CMP"},
        {"*.*", FT_TIF, "*.TIF"},
        {"archive.tar.tga", FT_PCX, "archive.tar.PCX"}, // cut at the last "."
        {"noext", FT_GIF, "noext.GIF"},
        {"x.tga", 99, "x."},
        {"x.tga", FT_BMP, "x.DIB"},     // the extension comes from the profile
        {"x.tga", FT_BMP_OS2, "x.DIB"}, // an OS/2 bitmap is a BMP file
        {"x.tga", FT_JFIF, "x.JFI"},
        {"out.d/name", FT_TGA, "out.d/name.TGA"}, // a "." of the directory stays
    };
    // What follows the last dot of the last path part is exchanged for the type's extension. An
    // empty name counts as a star, and the unknown type 99 has no extension, which leaves the bare
    // dot of "x.".
    for (const Case &c : names)
        EXPECT_EQ(NameForType(c.name, c.type), c.expected) << c.name << " " << c.type;

    // The name and the extension of the pattern are handled apart, and a wildcard in one of them
    // takes that whole part from the source. "NEW.*" with SUNSET.TGA gives NEW.TGA, and "?X.CMP"
    // gives SUNSET.CMP with the X gone. A source without an extension adds no dot, and the slash
    // is added only where the directory lacks one.
    struct Target {
        const char *dir, *name, *source, *expected;
    } targets[] = {
        {"/out", "*.CMP", "SUNSET.TGA", "/out/SUNSET.CMP"},
        {"/out/", "NEW.*", "SUNSET.TGA", "/out/NEW.TGA"},
        {"/out", "PLAIN.BMP", "SUNSET.TGA", "/out/PLAIN.BMP"},
        {"/out", "*.*", "a.b.tga", "/out/a.b.tga"},
        {"/out", "?X.CMP", "SUNSET.TGA", "/out/SUNSET.CMP"},
        {"/out", "*.*", "README", "/out/README"},
    };
    for (const Target &t : targets)
        EXPECT_EQ(TargetPath(t.dir, t.name, t.source), t.expected) << t.name << " " << t.source;
}

TEST_F(FileDialogTest, TemplatesAsLaidOut) {
    struct Case {
        SaveAsKind kind;
        const char *name, *caption;
        int w, h;
        const char *okText;
    } cases[] = {
        {SA_SAVE_AS_BIT, "SaveAsBit", "Save Bitmap", 210, 182, "&Save"},
        {SA_SAVE_AS_COMP, "SaveAsComp", "Compress", 170, 172, "Com&press"},
        {SA_COPY_FILE, "CopyFile", "Copy File", 150, 160, "&Copy"},
        {SA_RENAME_FILE, "RenameFile", "Rename File", 150, 83, "&Rename"},
    };
    gFileRequest.caption.clear(); // the template's own caption stays
    struct Decomp {
        SaveDecompKind kind;
        const char *name, *caption;
        int w, h;
        const char *okText, *screenText, *nameLabel;
    } decomps[] = {
        {SD_SAVE_DECOMP, "SaveDecomp", "Decompress Bitmap", 210, 170, "&Decompress", "&Screen",
         "Save File &Name:"},
        {SD_CAPTURE_VGA, "CaptureVGA", "Capture Screen", 210, 165, "Ca&pture", "Clip&board",
         "Capture File &Name:"},
    };
    for (const Decomp &c : decomps) {
        // The driver only looks and clicks nothing, so each dialog is left unanswered and its
        // result is not examined.
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            EXPECT_EQ(d.ClassName(), c.name);
            EXPECT_EQ(d.windowTitle().toStdString(), c.caption);
            // Template sizes are in dialog units, which scale with the font. Taking the base from
            // the dialog's own font keeps the expected pixels right whatever font the machine has.
            DialogBase base = DialogBaseUnits(d.font());
            EXPECT_EQ(d.size(), DialogUnitsToPixels(0, 0, c.w, c.h, base).size()) << c.name;
            EXPECT_EQ(Text(d, IDD_OK), c.okText);
            EXPECT_EQ(Text(d, IDD_FILE), "&File");
            EXPECT_EQ(Text(d, IDD_SCREEN), c.screenText);
            bool labelled = false;
            // The buddy link is what makes the label's Alt key move the focus to the name field,
            // so the text alone would not be enough.
            for (QLabel *l : d.findChildren<QLabel *>())
                labelled = labelled || (l->text() == c.nameLabel && l->buddy() == d.Control(201));
            EXPECT_TRUE(labelled) << c.name;
            // Both templates must offer the same type buttons, with the first and last depth
            // button and the OS/2 box standing for the rest.
            for (int id : {220, 224, 226, 228, 229, 233, 241, 252})
                EXPECT_NE(d.Control(id), nullptr) << c.name << " " << id;
        });
        SaveDecompDlg(nullptr, c.kind);
    }
    for (const Case &c : cases) {
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            EXPECT_EQ(d.ClassName(), c.name);
            EXPECT_EQ(d.windowTitle().toStdString(), c.caption);
            DialogBase base = DialogBaseUnits(d.font());
            EXPECT_EQ(d.size(), DialogUnitsToPixels(0, 0, c.w, c.h, base).size()) << c.name;
            EXPECT_EQ(Text(d, IDD_OK), c.okText);
            EXPECT_EQ(Text(d, IDD_CANCEL), "&Cancel");
            EXPECT_EQ(Text(d, IDD_NAME), "SUNSET.TGA");
            EXPECT_EQ(Text(d, IDD_DIRECTORY), here_);
            // Renaming stays in one folder and so has no directory list, and only SaveAsBit offers
            // the type buttons. Comparing two truth values checks presence and absence in one
            // line.
            EXPECT_EQ(d.Control(IDD_DIRLIST) != nullptr, c.kind != SA_RENAME_FILE) << c.name;
            EXPECT_EQ(d.Control(IDD_TGA) != nullptr, c.kind == SA_SAVE_AS_BIT) << c.name;
        });
        SaveAsDlg(nullptr, c.kind);
    }
    // "SaveAsBit" in detail: the name field's place, the labels that name their controls.
    kvtest::ScopedDialogDriver drive([&](Dialog &d) {
        DialogBase base = DialogBaseUnits(d.font());
        EXPECT_EQ(d.Control(IDD_NAME)->geometry(), DialogUnitsToPixels(14, 46, 100, 12, base));
        EXPECT_EQ(d.Control(IDD_DIRLIST)->geometry(), DialogUnitsToPixels(14, 72, 70, 76, base));
        // Only the corner is compared here, so the width and height of the directory text are left
        // open.
        EXPECT_EQ(d.Control(IDD_DIRECTORY)->geometry().topLeft(),
                  DialogUnitsToPixels(14, 20, 0, 0, base).topLeft());
        // The ids are written as text so that id and label fit one table of strings; atoi turns
        // them back into numbers.
        const char *texts[][2] = {{"220", "T&GA"}, {"224", "&TIF"}, {"226", "&PCX"},
                                  {"228", "&GIF"}, {"229", "&BMP"}, {"236", "32"},
                                  {"238", "24"},   {"239", "4"},    {"252", "OS/2 Format"}};
        for (auto &t : texts)
            EXPECT_EQ(Text(d, std::atoi(t[0])), t[1]);
        for (QLabel *l : d.findChildren<QLabel *>()) {
            if (l->text() == "Save File &Name:") {
                EXPECT_EQ(l->buddy(), d.Control(IDD_NAME));
            }
            if (l->text() == "&Directories:") {
                EXPECT_EQ(l->buddy(), d.Control(IDD_DIRLIST));
            }
        }
        EXPECT_EQ(d.windowTitle(), "Convert"); // the command's caption
    });
    // The caption was cleared for the loops above. Setting it again shows that a caption in the
    // request wins over the template's "Save Bitmap".
    gFileRequest.caption = "Convert";
    SaveAsDlg(nullptr, SA_SAVE_AS_BIT);
}

TEST_F(FileDialogTest, AcceptSplitsChecksAndAsks) {
    const std::string longName(256, 'a');
    // A typed path comes back split. PICS/OUT.TGA gives the directory with its closing slash,
    // while a bare name gives the shown directory without one; TargetPath takes both forms.
    struct Case {
        std::string typed;     // the name field
        bool replace;          // the answer to the replace question
        uint16_t result;       // UNTOUCHED when the dialog stays
        std::string directory; // directory returned
        std::string name;      // name returned
        const char *box;       // the message shown, or null
    } cases[] = {
        {here_ + "/PICS/OUT.TGA", false, 1, here_ + "/PICS/", "OUT.TGA", nullptr},
        {"OUT.TGA", false, 1, here_, "OUT.TGA", nullptr},
        {" \t ", false, 1, here_, "*.*", nullptr},
        {"PICS/OUT.TGA", false, 1, here_ + "/PICS/", "OUT.TGA", nullptr}, // from the shown dir
        {"LONGNAME1.TIFF", false, 1, here_, "LONGNAME1.TIFF", nullptr},   // not held to 8.3
        {"with blank.tga", false, 1, here_, "with blank.tga", nullptr},
        {longName, false, UNTOUCHED, "", "", "Invalid filename"},
        {"PICS/..", false, UNTOUCHED, "", "", "Invalid filename"},
        {"EXIST.TGA", false, UNTOUCHED, "", "", "File Exists, Replace? (y/n)"},
        {"EXIST.TGA", true, 1, here_, "EXIST.TGA", "File Exists, Replace? (y/n)"},
        {"PICS", false, 1, here_, "PICS", nullptr}, // a directory is not a file to replace
    };
    for (const Case &c : cases) {
        // A recorder for each case starts its count at zero and gives that case's answer to the
        // replace question.
        kvtest::ScopedMessageBoxes boxes(c.replace);
        gFileRequest.result = UNTOUCHED;
        // The case before may have returned a directory, and a dialog opens in the directory it is
        // given, so relative names would otherwise start from the wrong place.
        gFileRequest.directory.clear();
        int end = -1;
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            d.SetItemText(IDD_NAME, QString::fromStdString(c.typed));
            Click(d, IDD_OK);
            // A blank name is replaced in the field itself, so the text can be read there after
            // the click.
            if (c.name == "*.*") {
                EXPECT_EQ(Text(d, IDD_NAME), "*.*"); // shown
            }
        });
        end = SaveAsDlg(nullptr, SA_SAVE_AS_BIT);
        EXPECT_EQ(gFileRequest.result, c.result) << c.typed;
        // A dialog that refuses the name is still open when the driver returns. It then ends with
        // 0 and leaves result at UNTOUCHED, so the two checks go together.
        EXPECT_EQ(end, c.result == 1 ? 1 : 0) << c.typed;
        // After a refusal the request's directory and name carry no answer, so they are compared
        // only on success.
        if (c.result == 1) {
            EXPECT_EQ(gFileRequest.directory, c.directory) << c.typed;
            EXPECT_EQ(gFileRequest.name, c.name) << c.typed;
        }
        ASSERT_EQ(boxes.Shown().size(), c.box ? 1u : 0u) << c.typed;
        if (c.box) {
            EXPECT_EQ(boxes.Shown()[0].text.toStdString(), c.box);
            // The caption follows the kind of box: the replace question contains a question mark,
            // "Invalid filename" does not.
            EXPECT_EQ(boxes.Shown()[0].caption, std::strchr(c.box, '?') ? "Question" : "Message");
        }
        EXPECT_EQ(QDir::currentPath().toStdString(), here_);
    }
}

TEST_F(FileDialogTest, WidthAndHeight) {
    // 9999 passes and 10000 is refused with one message box. Text that is not a number, such as
    // "x", does not keep the dialog open.
    struct Case {
        const char *width, *height;
        uint16_t result;
        int16_t w, h;
    } cases[] = {
        {"320", "200", 1, 320, 200},      {"12abc", "x", 1, 12, 0},
        {"9999", "0", 1, 9999, 0},        {"10000", "1", UNTOUCHED, 0, 0},
        {"1", "123456", UNTOUCHED, 0, 0},
    };
    for (const Case &c : cases) {
        kvtest::ScopedMessageBoxes boxes(false);
        gFileRequest.result = UNTOUCHED;
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            EXPECT_EQ(Text(d, IDD_WIDTH), "640");
            EXPECT_EQ(Text(d, IDD_HEIGHT), "480");
            d.SetItemText(IDD_WIDTH, c.width);
            d.SetItemText(IDD_HEIGHT, c.height);
            d.SetItemText(IDD_NAME, "NEW.TGA");
            Click(d, IDD_OK);
        });
        SaveAsDlg(nullptr, SA_SAVE_AS_BIT);
        // The dialog writes both sizes into the request. They are put back because the next round
        // expects 640 and 480 in the fields when it opens.
        gFileRequest.width = 640;
        gFileRequest.height = 480;
        EXPECT_EQ(gFileRequest.result, c.result) << c.width << "x" << c.height;
        EXPECT_EQ(boxes.Shown().size(), c.result == 1 ? 0u : 1u);
    }
    // Without the fields (Copy) width and height read as 0.
    kvtest::ScopedDialogDriver drive([&](Dialog &d) { Click(d, IDD_OK); });
    // The request still holds 640 x 480 from the end of the loop, so the zeros below must have
    // been written by this dialog.
    SaveAsDlg(nullptr, SA_COPY_FILE);
    EXPECT_EQ(gFileRequest.width, 0);
    EXPECT_EQ(gFileRequest.height, 0);
}

TEST_F(FileDialogTest, TypeAndDepthButtons) {
    // A type click checks the depth that fits the suggestion and gives the name its extension.
    struct Click1 {
        int bits;         // suggested depth
        int button;       // type button clicked
        int depth;        // depth button then checked (0: none)
        const char *name; // the name shown
        uint8_t type;     // type returned
        uint8_t outBits;  // depth returned
    } clicks[] = {
        {24, IDD_BMP, IDD_BMP24, "SUNSET.BMP", FT_BMP, 24},
        {1, IDD_BMP, IDD_BMP4, "SUNSET.BMP", FT_BMP, 4},
        {8, IDD_BMP, IDD_BMP8, "SUNSET.BMP", FT_BMP, 8},
        {4, IDD_TGA, IDD_TGA8, "SUNSET.TGA", FT_TGA, 8},
        {16, IDD_TGA, IDD_TGA16, "SUNSET.TGA", FT_TGA, 16},
        {32, IDD_TGA, IDD_TGA32, "SUNSET.TGA", FT_TGA, 32},
        {8, IDD_TGA, IDD_TGA8, "SUNSET.TGA", FT_TGA, 8},
        {2, IDD_TGA, IDD_TGA24, "SUNSET.TGA", FT_TGA, 24},
        {32, IDD_TIF, IDD_TIF24, "SUNSET.TIF", FT_TIF, 24},
        {4, IDD_TIF, IDD_TIF8, "SUNSET.TIF", FT_TIF, 8},
        {24, IDD_PCX, 0, "SUNSET.PCX", FT_PCX, 8},
        {24, IDD_GIF, 0, "SUNSET.GIF", FT_GIF, 8},
    };
    // All nine are checked after each click, which proves that the expected depth is on and that
    // no button of another type's row stayed on with it.
    const int allDepths[] = {233, 234, 235, 236, 237, 238, 239, 240, 241};
    // A depth the type offers is kept. Otherwise a near one is chosen: 1 becomes 4 for BMP, 4
    // becomes 8 for TGA and TIF, 32 becomes 24 for TIF, and the odd 2 becomes 24 for TGA. PCX and
    // GIF have no depth buttons and return 8.
    for (const Click1 &c : clicks) {
        // Depth and name are set again because the accepted dialog before wrote its own answers
        // there. The type may stay as it was, since the click decides it.
        gFileRequest.bitsPerPixel = uint8_t(c.bits);
        gFileRequest.name = "SUNSET.TGA";
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            Click(d, c.button);
            for (int id : allDepths)
                EXPECT_EQ(d.IsButtonChecked(id), id == c.depth) << c.button << " " << id;
            EXPECT_EQ(Text(d, IDD_NAME), c.name);
            // An extension that belongs to no type shows that the returned type comes from the
            // buttons and not from the name.
            d.SetItemText(IDD_NAME, "OUT.X");
            Click(d, IDD_OK);
        });
        EXPECT_EQ(SaveAsDlg(nullptr, SA_SAVE_AS_BIT), 1);
        EXPECT_EQ(gFileRequest.type, c.type) << c.button << " " << c.bits;
        EXPECT_EQ(gFileRequest.bitsPerPixel, c.outBits) << c.button << " " << c.bits;
    }

    // Opening checks the suggestion; a depth of another row moves the type with it; OS/2.
    gFileRequest.type = FT_TGA;
    gFileRequest.bitsPerPixel = 16;
    gFileRequest.name = "SUNSET.TGA";
    kvtest::ScopedDialogDriver drive([&](Dialog &d) {
        EXPECT_TRUE(d.IsButtonChecked(IDD_TGA));
        EXPECT_TRUE(d.IsButtonChecked(IDD_TGA16));
        // Only a depth button is clicked, yet the type, the old depth and the extension of the
        // name must all follow it.
        Click(d, IDD_TIF24);
        EXPECT_TRUE(d.IsButtonChecked(IDD_TIF));
        EXPECT_FALSE(d.IsButtonChecked(IDD_TGA));
        EXPECT_FALSE(d.IsButtonChecked(IDD_TGA16));
        EXPECT_EQ(Text(d, IDD_NAME), "SUNSET.TIF");
        Click(d, IDD_BMP8);
        EXPECT_TRUE(d.IsButtonChecked(IDD_BMP));
        EXPECT_FALSE(d.IsButtonChecked(IDD_TIF24));
        // The box turns FT_BMP into FT_BMP_OS2 in the answer; the depth of 8 and the extension BMP
        // are the same for both.
        Click(d, IDD_OS2);
        Click(d, IDD_OK);
    });
    EXPECT_EQ(SaveAsDlg(nullptr, SA_SAVE_AS_BIT), 1);
    EXPECT_EQ(gFileRequest.type, FT_BMP_OS2);
    EXPECT_EQ(gFileRequest.bitsPerPixel, 8);
    EXPECT_EQ(gFileRequest.name, "SUNSET.BMP");

    // A type the buttons do not offer checks none and comes back as it went in.
    gFileRequest.type = FT_KIVO;
    gFileRequest.bitsPerPixel = 24;
    // This hook replaces the one of drive, which is still in scope. Both destructors only clear
    // the hook, so the order in which they end does no harm.
    kvtest::ScopedDialogDriver none([&](Dialog &d) {
        for (int id : {220, 224, 226, 228, 229})
            EXPECT_FALSE(d.IsButtonChecked(id));
        Click(d, IDD_OK);
    });
    // With no button checked there is nothing to read a type or depth from, so the suggestion must
    // come back unchanged.
    EXPECT_EQ(SaveAsDlg(nullptr, SA_SAVE_AS_BIT), 1);
    EXPECT_EQ(gFileRequest.type, FT_KIVO);
    EXPECT_EQ(gFileRequest.bitsPerPixel, 24);
}

TEST_F(FileDialogTest, CompressDialogQFactorAndPalette) {
    gCurrentQFactor = QFactorSetting{-2, {'P', 'Q', '2', 0}, 25, QF_KIVO, 0};
    gFileRequest.name = "SUNSET.CMP";
    // The order matters: the first round leaves JTIF 60 in the global setting, and the second
    // round expects to find it in the label when the dialog opens.
    for (bool palette : {true, false}) {
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            // The click on the QFactor button below opens a second dialog inside the first, and
            // the same driver runs again for it. The early return keeps the checks for the outer
            // dialog from being applied to the inner one.
            if (d.ClassName() == "QFactor") { // the nested QFactor dialog: JTIF at 60
                Click(d, 202);
                for (int box = 203; box <= 210; box++)
                    if (d.IsButtonChecked(box))
                        Click(d, box); // a checked preset box would win over the number
                d.SetItemText(215, "60");
                Click(d, IDD_OK);
                return;
            }
            EXPECT_EQ(Text(d, IDD_QFACTOR), palette ? "QFactor: KIVO PQ2" : "QFactor: JTIF 60");
            Click(d, IDD_QFACTOR);
            // The text written after an accepted QFactor dialog carries the ampersand, while the
            // one set at opening does not; the comparison is exact.
            EXPECT_EQ(Text(d, IDD_QFACTOR), "&QFactor: JTIF 60");
            EXPECT_EQ(Text(d, IDD_NAME), "SUNSET.JTI"); // the JTIF group's extension
            if (palette)
                Click(d, IDD_SAVEPAL);
            Click(d, IDD_OK);
        });
        EXPECT_EQ(SaveAsDlg(nullptr, SA_SAVE_AS_COMP), 1);
        // The second round must return 0 although the request still holds 1 from the first, so the
        // box starts unchecked and its state is written either way.
        EXPECT_EQ(gFileRequest.paletteChoice, palette ? 1 : 0);
        EXPECT_EQ(gFileRequest.name, "SUNSET.JTI");
        EXPECT_EQ(gCurrentQFactor.value, 60);
        EXPECT_EQ(gCurrentQFactor.typeFlags, QF_JTIF);
        // The accepted name now ends in JTI; it is put back so that the change of extension can be
        // seen again.
        gFileRequest.name = "SUNSET.CMP";
    }
    // A cancelled QFactor dialog leaves the label and the name.
    gCurrentQFactor = QFactorSetting{-2, {'P', 'Q', '2', 0}, 25, QF_KIVO, 0};
    kvtest::ScopedDialogDriver drive([&](Dialog &d) {
        if (d.ClassName() == "QFactor") {
            // Cancels only the inner dialog. The outer one goes on and is cancelled separately
            // after its label and name were checked.
            Click(d, IDD_CANCEL);
            return;
        }
        Click(d, IDD_QFACTOR);
        EXPECT_EQ(Text(d, IDD_QFACTOR), "QFactor: KIVO PQ2");
        EXPECT_EQ(Text(d, IDD_NAME), "SUNSET.CMP");
        Click(d, IDD_CANCEL);
    });
    EXPECT_EQ(SaveAsDlg(nullptr, SA_SAVE_AS_COMP), 0);
    EXPECT_EQ(gFileRequest.result, 0);
}

TEST_F(FileDialogTest, BrowsingMovesTheListAndTheDirectoryComesBack) {
    // Opens a line by making it current and sending the list's double-click notice, so no mouse
    // position is needed. The assert inside ends only this helper.
    auto openLine = [](Dialog &d, const char *line) {
        auto *list = d.ControlAs<ListBox>(IDD_DIRLIST);
        auto found = list->findItems(line, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << line;
        list->setCurrentItem(found[0]);
        d.Send(WM_COMMAND, IDD_DIRLIST, LBN_DBLCLK);
    };
    // Both ways of closing are tried, because the directory has to come back after Ok as well as
    // after Cancel.
    for (int ok : {1, 0}) {
        // The accepted round returns the PICS folder. Left there, the next dialog would open in it
        // and list DEEP where PICS is expected.
        gFileRequest.directory.clear();
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            auto *list = d.ControlAs<ListBox>(IDD_DIRLIST);
            // EXIST.TGA is not among the lines: the list holds the parent and the subfolders only.
            ASSERT_EQ(list->Count(), 2);
            EXPECT_EQ(list->Text(0), "[..]");
            EXPECT_EQ(list->Text(1), "[PICS]");
            d.SetItemText(IDD_NAME, "TYPED.TGA");
            openLine(d, "[PICS]");
            EXPECT_EQ(gFileRequest.name, "TYPED.TGA"); // what was typed goes into the request
            EXPECT_EQ(Text(d, IDD_DIRECTORY), here_ + "/PICS");
            // Browsing really changes the directory of the process, so without the dialog putting
            // it back every later relative path would be resolved in the wrong folder.
            EXPECT_EQ(QDir::currentPath().toStdString(), here_ + "/PICS");
            openLine(d, "[DEEP]");
            // Going into DEEP and back up ends in PICS, not in the starting folder, so one step up
            // undoes exactly one step down.
            openLine(d, "[..]");
            EXPECT_EQ(Text(d, IDD_DIRECTORY), here_ + "/PICS");
            EXPECT_EQ(list->Text(1), "[DEEP]");
            Click(d, ok ? IDD_OK : IDD_CANCEL);
        });
        EXPECT_EQ(SaveAsDlg(nullptr, SA_COPY_FILE), ok);
        EXPECT_EQ(QDir::currentPath().toStdString(), here_);
        if (ok) {
            EXPECT_EQ(gFileRequest.directory, here_ + "/PICS");
            // The name has no wildcard, so the source "X" plays no part. TYPED.TGA has come
            // through all three moves, and the directory and name join to the full path.
            EXPECT_EQ(TargetPath(gFileRequest.directory, gFileRequest.name, "X"),
                      here_ + "/PICS/TYPED.TGA");
        }
    }
    // A directory given in the request is listed first; the close request cancels too.
    gFileRequest.directory = here_ + "/PICS";
    gFileRequest.result = UNTOUCHED;
    kvtest::ScopedDialogDriver drive([&](Dialog &d) {
        EXPECT_EQ(Text(d, IDD_DIRECTORY), here_ + "/PICS");
        d.Send(WM_CLOSE);
    });
    EXPECT_EQ(SaveAsDlg(nullptr, SA_SAVE_AS_BIT), 0);
    // The close request writes 0 over UNTOUCHED, which tells a cancelled dialog from one that was
    // left open.
    EXPECT_EQ(gFileRequest.result, 0);
}

TEST_F(FileDialogTest, DecompressAndCaptureDestinations) {
    // The name matters only when the file box is checked. Without it KEEP stays in the request,
    // and EXIST.TGA raises no replace question. With it, wildcards pass only if the command allows
    // patterns. The result joins the destinations as bits, so both boxes give FR_TO_FILE |
    // FR_TO_SCREEN.
    struct Case {
        SaveDecompKind kind;
        bool file, screen;      // the destination boxes left checked
        uint8_t patternAllowed; // from the command
        const char *typed;      // the name field
        uint16_t result;        // UNTOUCHED: stays
        const char *name;       // the name returned
    } cases[] = {
        {SD_CAPTURE_VGA, false, true, 0, "IGNORED.BMP", FR_TO_SCREEN, "KEEP"},
        {SD_CAPTURE_VGA, false, false, 0, "IGNORED.BMP", 0, "KEEP"},
        {SD_CAPTURE_VGA, true, false, 0, "SHOT.BMP", FR_TO_FILE, "SHOT.BMP"},
        {SD_CAPTURE_VGA, true, true, 0, "SHOT.BMP", FR_TO_FILE | FR_TO_SCREEN, "SHOT.BMP"},
        {SD_CAPTURE_VGA, true, false, 0, "*.BMP", UNTOUCHED, ""}, // one file, not a pattern
        {SD_CAPTURE_VGA, true, false, 0, "A?.BMP", UNTOUCHED, ""},
        {SD_SAVE_DECOMP, true, false, 1, "*.BMP", FR_TO_FILE, "*.BMP"},
        {SD_SAVE_DECOMP, true, false, 1, "  ", FR_TO_FILE, "*.*"},
        {SD_SAVE_DECOMP, true, false, 1, "EXIST.TGA", UNTOUCHED, ""}, // replace declined
        {SD_SAVE_DECOMP, false, true, 1, "EXIST.TGA", FR_TO_SCREEN, "KEEP"},
    };
    for (const Case &c : cases) {
        // An unusual name makes it visible whether the dialog wrote the field or left it alone.
        gFileRequest.name = "KEEP";
        gFileRequest.patternAllowed = c.patternAllowed;
        gFileRequest.result = UNTOUCHED;
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            EXPECT_TRUE(d.IsButtonChecked(IDD_FILE));
            EXPECT_FALSE(d.IsButtonChecked(IDD_SCREEN));
            EXPECT_EQ(Text(d, IDD_SCREEN), c.kind == SD_CAPTURE_VGA ? "Clip&board" : "&Screen");
            // The file box starts checked and the screen box unchecked, so a click is needed only
            // where the case differs from that.
            if (!c.file)
                Click(d, IDD_FILE);
            if (c.screen)
                Click(d, IDD_SCREEN);
            d.SetItemText(IDD_NAME, c.typed);
            Click(d, IDD_OK);
        });
        int end = SaveDecompDlg(nullptr, c.kind);
        EXPECT_EQ(gFileRequest.result, c.result) << c.typed;
        // Ok with neither box checked still ends the dialog with 1 while the result is 0, so a
        // caller has to look at the result and not only at the return value.
        EXPECT_EQ(end, c.result == UNTOUCHED ? 0 : 1) << c.typed;
        if (c.result != UNTOUCHED) {
            EXPECT_EQ(gFileRequest.name, c.name) << c.typed;
        }
    }
}

TEST_F(FileDialogTest, DecompressReadsTheDepthButtons) {
    struct Case {
        int depth; // depth button clicked (0: none)
        bool os2;  // "OS/2 Format" clicked
        uint8_t type, bits;
    } cases[] = {
        {IDD_TGA16, false, FT_TGA, 16},  {IDD_TGA32, false, FT_TGA, 32},
        {IDD_TIF24, false, FT_TIF, 24},  {IDD_BMP24, false, FT_BMP, 24},
        {IDD_BMP4, true, FT_BMP_OS2, 4}, {IDD_PCX, false, FT_PCX, 8},
        {IDD_GIF, false, FT_GIF, 8},     {0, false, FT_KIVO, 24},
    };
    for (const Case &c : cases) {
        // Every round starts again from a type that has no button, so that nothing is checked at
        // opening and the answer can come only from this round's clicks.
        gFileRequest.type = FT_KIVO;
        gFileRequest.bitsPerPixel = 24;
        // The name is no pattern and no existing file, so Ok is accepted without a question.
        gFileRequest.name = "OUT.X";
        kvtest::ScopedDialogDriver drive([&](Dialog &d) {
            for (int id : {220, 224, 226, 228, 229, 233, 241})
                EXPECT_FALSE(d.IsButtonChecked(id));
            // A depth button selects its type as well: IDD_TGA16 alone returns FT_TGA with 16. The
            // PCX and GIF entries are type buttons and return 8. With no click at all, FT_KIVO and
            // 24 come back as they went in.
            if (c.depth)
                Click(d, c.depth);
            // Clicked after the depth, which has by then selected BMP; the box then changes the
            // returned type and leaves the depth of 4.
            if (c.os2)
                Click(d, IDD_OS2);
            Click(d, IDD_OK);
        });
        EXPECT_EQ(SaveDecompDlg(nullptr, SD_SAVE_DECOMP), 1);
        EXPECT_EQ(gFileRequest.type, c.type) << c.depth;
        EXPECT_EQ(gFileRequest.bitsPerPixel, c.bits) << c.depth;
    }
}
