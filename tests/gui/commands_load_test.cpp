// Load and decompression to the screen: the image windows they open, where and how large, and
// the files dropped on the main window.
#include "commands_support.h"

#include "ui/app_state.h"
#include "ui/file_dialogs.h"
#include "ui/image_window.h"
#include "ui/resources.h"

#include "compress/compress.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

using namespace kivo;
using namespace kivo::ui;
using kvtest::AcceptFileDialog;
using kvtest::ScopedDialogs;

namespace {

// The base fixture supplies the folder, the window and the recorded message boxes; this one adds a
// maker of picture files and a view of the windows a command opened.
class LoadTest : public kvtest::CommandsTest {
protected:
    // The name is taken inside the fixture's folder. Files made before Open are listed by it;
    // files made later need another FillFileList before Select can find them.
    void Tga(const std::string &name, int w, int h, uint32_t seed = 1) {
        kvtest::WriteTga24(File(name), kvtest::TestPicture(w, h, seed));
    }
    // The image windows open, by title.
    std::map<std::string, win::Window *> ImageWindows() const {
        // Windows that share a title collapse into one entry, so the size of the map counts
        // distinct titles, not windows.
        std::map<std::string, win::Window *> out;
        for (win::Window *w : win::WindowsOfClass("BitmapClass"))
            out[w->windowTitle().toStdString()] = w;
        return out;
    }
};

TEST_F(LoadTest, ThreeFilesOpenCascadedFromTheCorner) {
    Tga("A.TGA", 40, 30, 1);
    Tga("B.TGA", 50, 20, 2);
    ASSERT_EQ(kvtest::WriteWithLibrary(File("C.BMP"), kvtest::TestPicture(30, 30, 3), FT_BMP, 24),
              1);
    Open();
    Select({"A.TGA", "B.TGA", "C.BMP"});
    Command(CMD_LOAD);
    Deliver();
    auto windows = ImageWindows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(win_->ImageWindowCount(), 3);
    // Each window is expected 20 pixels right of and below the one before it: 0, 20, 40.
    const std::pair<const char *, QPoint> places[] = {
        {"A.TGA", {0, 0}}, {"B.TGA", {20, 20}}, {"C.BMP", {40, 40}}};
    for (const auto &[name, at] : places) {
        ASSERT_TRUE(windows.count(name)) << name;
        EXPECT_EQ(windows[name]->frameGeometry().topLeft(), at) << name;
    }
    // A finished load leaves no line selected and no text in the status line.
    EXPECT_EQ(win_->FileList()->SelectedCount(), 0);
    EXPECT_EQ(win_->Status(), "");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(LoadTest, CompressedFilesOpenDecompressedTitledByTheirNames) {
    Tga("PIC.TGA", 48, 32);
    const struct {
        const char *name;
        int type;
    } kinds[] = {{"PIC.CMP", 0}, {"PIC.JFI", 1}, {"PIC.JTI", 2}};
    // The third field of CompressTga picks the kind of file written, so one source picture yields
    // all three inputs.
    for (const auto &k : kinds)
        ASSERT_EQ(CompressTga(File("PIC.TGA").c_str(), File(k.name).c_str(), k.type, 50, 0),
                  IMG_OK);
    Open();
    Select({"PIC.CMP", "PIC.JFI", "PIC.JTI"});
    Command(CMD_LOAD);
    Deliver();
    auto windows = ImageWindows();
    for (const auto &k : kinds) {
        ASSERT_TRUE(windows.count(k.name)) << k.name;
        // The list holds plain Window pointers; the decoded image is reached only through
        // ImageWindow, and the two asserts stop the test before a null pointer is used.
        auto *iw = dynamic_cast<ImageWindow *>(windows[k.name]);
        ASSERT_NE(iw, nullptr);
        ASSERT_NE(iw->Image(), nullptr);
        EXPECT_EQ(iw->Image()->width, 48) << k.name;
        EXPECT_EQ(iw->Image()->height, 32) << k.name;
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(LoadTest, DecompressToTheScreenOpensAtTheCornerSizedToTheImage) {
    Tga("PIC.TGA", 120, 90);
    ASSERT_EQ(CompressTga(File("PIC.TGA").c_str(), File("PIC.JFI").c_str(), 1, 60, 0), IMG_OK);
    Open();
    // The answer must be in place before the command is sent, because the dialog opens while the
    // command runs. FR_TO_SCREEN ends up in gFileRequest.result and selects the destination.
    ScopedDialogs dialogs(
        AcceptFileDialog(dir_.path().string() + "/", "PIC.TGA", FT_TGA, 24, FR_TO_SCREEN));
    Select({"PIC.JFI"});
    Command(CMD_DECOMPRESS);
    Deliver();
    auto windows = ImageWindows();
    ASSERT_TRUE(windows.count(" Decompress"));
    // Its outer size is the image's (the picture fills what the frame leaves).
    EXPECT_EQ(windows[" Decompress"]->frameGeometry().topLeft(), QPoint(0, 0));
    // width() and height() leave out the window frame, so they fall below 120 and 90 by its
    // thickness and are equal where there is no frame.
    EXPECT_LE(windows[" Decompress"]->width(), 120);
    EXPECT_LE(windows[" Decompress"]->height(), 90);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(LoadTest, AFailedDecompressionAndALowDepthDisplayAreSaid) {
    Open();
    // A file that claims to be KIVO but is cut short.
    Tga("PIC.TGA", 32, 32);
    ASSERT_EQ(CompressTga(File("PIC.TGA").c_str(), File("CUT.CMP").c_str(), 0, -2, 0), IMG_OK);
    std::vector<uint8_t> bytes = kvtest::ReadFileBytes(File("CUT.CMP"));
    // Keeping the first 30 bytes leaves the start as the compressor wrote it, so the failure comes
    // from the data that is gone.
    bytes.resize(30);
    kvtest::WriteFileBytes(File("CUT.CMP"), bytes);
    // Both files were made after Open had listed the folder; without this second listing Select
    // would not find them.
    win_->FillFileList();
    Select({"CUT.CMP"});
    Command(CMD_LOAD);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Decompression FAILED!"});
    EXPECT_TRUE(ImageWindows().empty());

    // The depth changes after the window was opened, so the refusal has to come from a check made
    // when the command runs. SetUp puts 24 back for the next test.
    gDisplay.bitsPerPixel = 4;
    Select({"PIC.TGA"});
    Command(CMD_LOAD);
    // Boxes keeps everything shown since the test began, so the new message is the second one, at
    // index 1.
    ASSERT_EQ(Boxes().size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the message and leaves the rest open.
    EXPECT_EQ(Boxes()[1].rfind("Your video card will not support 256 colors.\n", 0), 0u);
    EXPECT_TRUE(ImageWindows().empty());
}

TEST_F(LoadTest, DroppedFilesLoad) {
    std::filesystem::create_directory(dir_.path() / "elsewhere");
    kvtest::WriteTga24(File("elsewhere/FAR.TGA"), kvtest::TestPicture(20, 10));
    Open();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(File("elsewhere/FAR.TGA")))});
    // The enter event goes first, as in a real drag. Both events only point to data, which must
    // therefore outlive both sends.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(win_, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(win_, &drop);
    Deliver();
    auto windows = ImageWindows();
    ASSERT_TRUE(windows.count("FAR.TGA"));
    EXPECT_EQ(std::filesystem::current_path(), dir_.path()); // a file does not change directory
}

} // namespace
