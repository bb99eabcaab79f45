// The main window as a desktop window: its controls follow its size, a listing cut short by
// the file table says so, a double click on a line loads it, a folder dropped on the window
// becomes the current directory.
#include "commands_support.h"

#include "ui/app.h"
#include "ui/app_state.h"
#include "ui/resources.h"
#include "ui/win/menus.h"

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace kivo;
using namespace kivo::ui;

namespace {

// Adds nothing to the base; it gives these tests a suite name of their own.
class WindowTest : public kvtest::CommandsTest {};

TEST_F(WindowTest, ControlsFollowTheWindowSize) {
    Open();
    // The start size (1024 x 614): W' = 724, H' = 504.
    EXPECT_EQ(win_->Control(IDC_FILELIST)->geometry(), QRect(16, 30, 724, 504));
    struct Size {
        int w, h;
    } sizes[] = {{900, 600}, {1200, 700}, {400, 330}};
    for (const Size &s : sizes) {
        win_->resize(s.w, s.h);
        QCoreApplication::processEvents();
        // Checked first, since the positions below mean nothing if the window did not take the
        // size asked for.
        ASSERT_EQ(win_->size(), QSize(s.w, s.h));
        // The file list gets what is left after 300 pixels of width and 110 of height. At 900 x
        // 600 that is 600 x 490, which puts the directory list at x = 718 with a height of 310. At
        // 400 x 330 the directory list is still 40 high.
        const int w = s.w - 300, h = s.h - 110;
        EXPECT_EQ(win_->Control(IDC_FILELIST)->geometry(), QRect(16, 30, w, h)) << s.w;
        EXPECT_EQ(win_->Control(IDC_DIRLIST)->geometry(), QRect(w + 118, 210, 160, h - 180)) << s.w;
        EXPECT_EQ(win_->Control(IDC_STATUS)->geometry(), QRect(16, h + 40, 300, 20)) << s.w;
        EXPECT_EQ(win_->Control(IDC_CURDIR)->geometry(), QRect(158, 6, w, 20)) << s.w;
        EXPECT_EQ(win_->Control(IDC_MATCH)->geometry(), QRect(w + 118, 58, 160, 30)) << s.w;
        EXPECT_EQ(win_->Control(IDC_JTIF)->geometry(), QRect(w + 26, 206, 60, 16)) << s.w;
    }
    // Never smaller than the size that keeps the directory list.
    win_->resize(200, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(win_->size(), QSize(400, 330));
}

TEST_F(WindowTest, AListingCutShortSaysHowManyFilesThereAre) {
    // Odd numbers become TGA and even ones BMP, 301 of each, so all of them together pass the
    // limit of 500 lines and one group alone stays below it.
    for (int i = 0; i < 602; i++)
        kvtest::MakeFile(File("F" + std::to_string(1000 + i) + (i % 2 ? ".TGA" : ".BMP")));
    Open();
    EXPECT_EQ(win_->FileList()->Count(), 500);
    EXPECT_EQ(win_->Status(), "500 of 602 files shown");
    // Only the TGA group: 301 files, all listed.
    for (int id = IDC_PCX; id <= IDC_JTIF; id++)
        win_->CheckButton(id, false);
    // The listing is filled again by hand, as the expectations below are about a fresh one; it
    // also has to clear the earlier status text.
    win_->FillFileList();
    EXPECT_EQ(win_->FileList()->Count(), 301);
    EXPECT_EQ(win_->Status(), "");
}

TEST_F(WindowTest, DoubleClickOnALineLoadsIt) {
    kvtest::MakeFile(File("A.TGA"), 10);
    Open();
    int loads = 0;
    // A counter takes the place of the real command, because the file was not written as a
    // picture. It has to follow Open, which installs the program's own commands.
    win_->SetCommand(CMD_LOAD, [&](MainWindow &) { loads++; });
    // A Qt item view receives its mouse events on the viewport, not on the list widget itself.
    QWidget *viewport = win_->FileList()->viewport();
    const QRect line = win_->FileList()->visualRect(win_->FileList()->model()->index(0, 0));
    // A real double click starts with a plain click. Sending both shows that the pair leaves the
    // line selected and loads once, not twice.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, line.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, line.center());
    Deliver();
    ASSERT_EQ(win_->FileList()->SelectedCount(), 1);
    EXPECT_EQ(loads, 1);
}

TEST_F(WindowTest, AFolderDroppedBecomesTheCurrentDirectory) {
    std::filesystem::create_directory(dir_.path() / "pics");
    kvtest::MakeFile(File("pics/SUN.TGA"), 10);
    kvtest::MakeFile(File("TOP.TGA"), 10);
    Open();
    // Only TOP.TGA counts; the folder pics is no line of the file list.
    ASSERT_EQ(win_->FileList()->Count(), 1);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(File("pics")))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(win_, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(win_, &drop);
    // The drop changes the directory of the whole process; TearDown puts the earlier one back.
    EXPECT_EQ(std::filesystem::current_path(), dir_.path() / "pics");
    EXPECT_EQ(win_->GetItemText(IDC_CURDIR, -1), File("pics"));
    ASSERT_EQ(win_->FileList()->Count(), 1);
    // The count was 1 before the drop too, so the name is what proves that the new folder was
    // listed.
    EXPECT_STREQ(win_->Table()[0].name, "SUN.TGA");
    // Text is not a drop.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent refused(QPoint(100, 100), Qt::CopyAction, &text, Qt::LeftButton, {});
    // Cleared by hand, so that an accepted state afterwards could come only from the window.
    refused.setAccepted(false);
    QApplication::sendEvent(win_, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

} // namespace

namespace {

TEST(HelpFile, IsBesideTheProgramOrInTheInstalledDataFolder) {
    kvtest::TempDir prefix;
    std::filesystem::create_directories(prefix.path() / "bin");
    std::filesystem::create_directories(prefix.path() / "share/kivoview");
    // The program file itself is never created; the lookup works from its path alone.
    const std::string program = prefix.file("bin/KV");
    // Neither: the name beside the program, which the help window reports as missing.
    EXPECT_EQ(HelpFilePath(program), prefix.file("bin/KIVOHELP.HLP"));
    // Installed: bin/../share/kivoview.
    kvtest::MakeFile(prefix.file("share/kivoview/KIVOHELP.HLP"), 10);
    // The result is compared as text, so the bin/.. in the middle has to stay unresolved.
    EXPECT_EQ(HelpFilePath(program), prefix.file("bin/../share/kivoview/KIVOHELP.HLP"));
    // In the build folder the copy beside the program wins.
    kvtest::MakeFile(prefix.file("bin/KIVOHELP.HLP"), 10);
    // Both copies exist by now, which is what makes this a test of precedence.
    EXPECT_EQ(HelpFilePath(program), prefix.file("bin/KIVOHELP.HLP"));
}

} // namespace

namespace {

TEST_F(WindowTest, EveryMenuItemIsAvailableButTheAveragePaletteOnTrueColour) {
    const int ids[] = {CMD_LOAD,        CMD_CONVERT, CMD_COMPRESS,       CMD_DECOMPRESS,
                       CMD_INFORMATION, CMD_RENAME,  CMD_COPY,           CMD_DELETE,
                       CMD_EXIT,        CMD_VIDEO,   CMD_QFACTOR,        CMD_CAPTURE,
                       CMD_PROFILE,     CMD_HELP,    CMD_HELP_KEYS,      CMD_HELP_INDEX,
                       CMD_HELP_HELP,   CMD_ABOUT,   CMD_AVERAGE_PALETTE};
    for (int bits : {8, 24}) {
        // Set before Open, because the window is built from gDisplay.
        gDisplay.bitsPerPixel = int16_t(bits);
        Open();
        win_->GetMenu()->Initialise();
        for (int id : ids) {
            // At 8 bits every listed item must be enabled; at 24 only the average palette is grey.
            const bool grey = id == CMD_AVERAGE_PALETTE && bits > 8;
            EXPECT_EQ(win_->GetMenu()->IsItemEnabled(id), !grey) << id << " at " << bits;
        }
        // Makes room for the window of the next round. win_ turns null by itself, so TearDown does
        // not delete the last one again.
        delete win_.data();
    }
}

} // namespace
