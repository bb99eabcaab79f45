// Capture Window: the rectangle of two corners, the rubber band drawn by inversion, a capture
// to a file of the dialog's type (checked by a peer) and to the clipboard, dragged either way.
#include "commands_support.h"

#include "ui/capture_command.h"
#include "ui/file_dialogs.h"
#include "ui/resources.h"
#include "ui/win/screen_source.h"

#include "ui/app_state.h"
#include "ui/win/palette.h"

#include "formats/file_info.h"
#include "host/file.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>

using namespace kivo;
using namespace kivo::ui;
using kvtest::AcceptFileDialog;
using kvtest::ScopedDialogs;

namespace {

// Tries both diagonals in both directions. The size is the plain difference of the corners, 50 -
// 10 = 40 by 50 - 20 = 30, so the lower right corner itself lies outside the rectangle. Two equal
// corners give an empty rectangle at that point, not one pixel.
TEST(CaptureRect, IsTheSameWhicheverWayItIsDragged) {
    const QRect r(10, 20, 40, 30);
    for (auto [a, b] : {std::pair{QPoint(10, 20), QPoint(50, 50)},
                        {QPoint(50, 50), QPoint(10, 20)},
                        {QPoint(50, 20), QPoint(10, 50)},
                        {QPoint(10, 50), QPoint(50, 20)}})
        EXPECT_EQ(CaptureRect(a, b), r) << a.x() << "," << a.y();
    EXPECT_EQ(CaptureRect(QPoint(5, 5), QPoint(5, 5)), QRect(5, 5, 0, 0));
}

TEST(WidgetScreenSource, ReadsStripsAndBlackOutside) {
    QImage shot(4, 2, QImage::Format_RGB888);
    // Red encodes the column and green the row, so a strip read from the wrong place shows in its
    // values.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            shot.setPixelColor(x, y, QColor(10 * x, 100 + y, 200));
    win::WidgetScreenSource s(shot);
    uint8_t row[5 * 3];
    // Five pixels from x = -1 on row 1: the first lies left of the image and is black, the other
    // four are columns 0 to 3 with green 100 + 1 = 101.
    ASSERT_TRUE(s.ReadStrip(-1, 1, 5, row));
    const uint8_t want[] = {0, 0, 0, 0, 101, 200, 10, 101, 200, 20, 101, 200, 30, 101, 200};
    EXPECT_EQ(std::vector<uint8_t>(row, row + 15), std::vector<uint8_t>(want, want + 15));
    ASSERT_TRUE(s.ReadStrip(0, 2, 2, row)); // below the window
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), std::vector<uint8_t>(6, 0));
    uint8_t pal[768];
    // A source made without the palette flag has no system palette to give.
    EXPECT_FALSE(s.SystemPalette(pal));
}

TEST(WidgetScreenSource, OnAPaletteDisplayGivesSystemIndices) {
    const auto &system = win::SystemPaletteColors();
    QImage shot(3, 1, QImage::Format_RGB888);
    shot.setPixelColor(0, 0, QColor(system[0]));     // a system colour itself
    shot.setPixelColor(1, 0, QColor(system[255]));   // another
    shot.setPixelColor(2, 0, QColor(250, 250, 249)); // near white
    win::WidgetScreenSource s(shot, true);
    EXPECT_EQ(s.BitsPerPixel(), 8);
    uint8_t row[4];
    ASSERT_TRUE(s.ReadStrip(0, 0, 4, row));
    // Compared with the index NearestSystemIndex picks rather than with 0, so the check holds even
    // if the same colour stands at several indices.
    EXPECT_EQ(row[0],
              win::NearestSystemIndex(qRed(system[0]), qGreen(system[0]), qBlue(system[0])));
    // Compares the colours behind the indices, not the indices, for the same reason.
    EXPECT_EQ(QColor(system[row[1]]), QColor(system[255]));
    EXPECT_EQ(row[2], win::NearestSystemIndex(250, 250, 249));
    EXPECT_EQ(row[3], 0); // beyond the window
    uint8_t pal[768];
    ASSERT_TRUE(s.SystemPalette(pal));
    // The palette is 256 packed triples in the order red, green, blue, so entry 255 takes bytes
    // 765 to 767.
    EXPECT_EQ(pal[3 * 255], qRed(system[255]));
    EXPECT_EQ(pal[3 * 255 + 2], qBlue(system[255]));
}

// Puts three small files in the folder before the window opens, so that its list starts with a
// known count.
class CaptureTest : public kvtest::CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        for (const char *n : {"A.TGA", "B.BMP", "C.GIF"})
            kvtest::MakeFile(File(n), 10);
        Open();
    }
    // The mouse message at (x, y) as the overlay hands it on.
    void Mouse(unsigned msg, int x, int y) {
        // Packs y into the upper 16 bits and x into the lower ones: (700, 20) becomes 20 * 65536 +
        // 700 = 1311420. A negative x would spill into the y half, so callers keep to coordinates
        // inside the window.
        win_->Send(msg, 0, win::LPARAM(x) | (win::LPARAM(y) << 16));
    }
    // Arms the capture and drags from a to b.
    void Drag(QPoint a, QPoint b) {
        Command(CMD_CAPTURE);
        // An assertion in a helper leaves only the helper; it keeps the mouse messages from being
        // sent to a window that is not capturing.
        ASSERT_TRUE(win_->Capture().armed);
        Mouse(win::WM_LBUTTONDOWN, a.x(), a.y());
        Mouse(win::WM_MOUSEMOVE, (a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
        Mouse(win::WM_MOUSEMOVE, b.x(), b.y());
        Mouse(win::WM_LBUTTONUP, b.x(), b.y());
        // Letting go of the button disarms the capture by itself, so this is checked before
        // Deliver runs.
        EXPECT_FALSE(win_->Capture().armed);
        Deliver();
    }
    // The main window's client area as it is rendered now.
    QImage Rendered() const { return win::WidgetScreenSource(win_->Client()).Snapshot(); }
    std::string Dir() const { return dir_.path().string() + "/"; }
    // The group check boxes beside the list: a part of the window no capture changes.
    const QRect area_{740, 40, 90, 150};
};

TEST_F(CaptureTest, ToAFileDraggedEitherWayGivesTheSamePicture) {
    if (!kvtest::HavePil())
        GTEST_SKIP() << "PIL not installed";
    // The reference is rendered before a drag starts, while no band is on the screen.
    const QImage before = Rendered().copy(area_);
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "LR.TGA", FT_TGA, 24, FR_TO_FILE));
    // The far corner is the top left plus the full size, (740 + 90, 40 + 150) = (830, 190),
    // because the rectangle leaves its lower right corner out.
    Drag(area_.topLeft(), area_.topLeft() + QPoint(area_.width(), area_.height()));
    dialogs.SetAnswer(AcceptFileDialog(Dir(), "RL.BMP", FT_BMP, 24, FR_TO_FILE));
    Drag(area_.topLeft() + QPoint(area_.width(), area_.height()), area_.topLeft());
    EXPECT_EQ(dialogs.Captions(), (std::vector<std::string>{"Capture", "Capture"}));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Copied to file", "Copied to file"}));

    kvtest::Rgb lr, rl, want;
    ASSERT_TRUE(kvtest::PilDecode(File("LR.TGA"), &lr));
    ASSERT_TRUE(kvtest::PilDecode(File("RL.BMP"), &rl));
    want.width = before.width();
    want.height = before.height();
    for (int y = 0; y < want.height; y++)
        for (int x = 0; x < want.width; x++) {
            QColor c = before.pixelColor(x, y);
            want.pixels.insert(want.pixels.end(),
                               {uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())});
        }
    // A difference of zero also shows that no trace of the inverted band got into the files.
    EXPECT_EQ(kvtest::MaxDifference(lr, want), 0);
    EXPECT_EQ(kvtest::MaxDifference(rl, want), 0);
    // The new files are listed: the list was refilled.
    EXPECT_EQ(win_->FileList()->Count(), 5);
}

TEST_F(CaptureTest, ToTheClipboardAsAnImage) {
    const QImage before = Rendered().copy(area_);
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "", 0, 0, FR_TO_SCREEN));
    // QRect::bottomRight() is the last pixel inside, here (829, 189), so one is added each way to
    // reach the excluded corner (830, 190).
    Drag(area_.bottomRight() + QPoint(1, 1), area_.topLeft());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Copied to clipboard"});
    const QImage clip = QGuiApplication::clipboard()->image();
    ASSERT_EQ(clip.size(), area_.size());
    // QImage equality also looks at the format, hence the conversion before comparing.
    EXPECT_EQ(clip.convertToFormat(QImage::Format_RGB888), before);
    EXPECT_FALSE(host::FileExists(File("*.*")));
}

TEST_F(CaptureTest, TheBandInvertsWhatItCoversAndGoesAgain) {
    const QImage before = Rendered();
    ScopedDialogs dialogs([](win::Dialog &d) { d.EndDialog(0); });
    dialogs.SetAnswer(AcceptFileDialog(Dir(), "", 0, 0, FR_TO_SCREEN));
    Command(CMD_CAPTURE);
    Mouse(win::WM_LBUTTONDOWN, 700, 20);
    Mouse(win::WM_MOUSEMOVE, 800, 120);
    // Rendered with the button still down, when the band spans (700, 20) to (800, 120). The point
    // (750, 20) is on its top edge and (750, 70) in its middle.
    const QImage during = Rendered();
    // A point on the band's top edge is the inverse of what lies under it; inside it is not
    // touched.
    const QColor on = during.pixelColor(750, 20), under = before.pixelColor(750, 20);
    EXPECT_EQ(on.red(), 255 - under.red());
    EXPECT_EQ(on.green(), 255 - under.green());
    EXPECT_EQ(on.blue(), 255 - under.blue());
    EXPECT_EQ(during.pixelColor(750, 70), before.pixelColor(750, 70));
    Mouse(win::WM_LBUTTONUP, 800, 120);
    Deliver();
    // Inverting twice restores a pixel, so the whole window must match its first rendering; a band
    // drawn once too often or too seldom would leave a visible line.
    EXPECT_EQ(Rendered(), before);
}

TEST_F(CaptureTest, CancelledOrOfAnInvalidType) {
    ScopedDialogs dialogs([](win::Dialog &d) { d.EndDialog(0); });
    gFileRequest.result = FR_TO_FILE; // left from an earlier dialog: a cancel clears it
    Command(CMD_CAPTURE);
    EXPECT_FALSE(win_->Capture().armed);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Capture cancelled"});
    // A type no writer takes (KIVO).
    dialogs.SetAnswer(AcceptFileDialog(Dir(), "X.CMP", FT_KIVO, 24, FR_TO_FILE));
    // The type is turned down only after the drag, which still arms and disarms as usual. The list
    // of boxes keeps growing through the test, so the expected list repeats the earlier cancel
    // message.
    Drag(QPoint(10, 10), QPoint(30, 30));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Capture cancelled", "Invalid file type",
                                                 "Capture failed. RC = 0"}));
    EXPECT_FALSE(host::FileExists(File("X.CMP")));
    // A rectangle of no area cannot go to the clipboard.
    dialogs.SetAnswer(AcceptFileDialog(Dir(), "", 0, 0, FR_TO_SCREEN));
    // Both corners have x = 10, so the rectangle is 0 wide and 30 high.
    Drag(QPoint(10, 10), QPoint(10, 40));
    EXPECT_EQ(Boxes().back(), "Can not create bitmap!");
}

TEST_F(CaptureTest, OnA256ColourDisplayTheFileHoldsSystemColours) {
    if (!kvtest::HavePil())
        GTEST_SKIP() << "PIL not installed";
    gDisplay.bitsPerPixel = 8;
    gDisplay.paletteDevice = true;
    const QImage before = Rendered().copy(area_);
    // Calls the capture directly, without dialog or drag, after gDisplay has been switched to 8
    // bits with a palette.
    ASSERT_EQ(CaptureToFile(*win_, area_, File("PAL.BMP"), FT_BMP, 8), 1);
    ImageFileInfo info;
    ASSERT_EQ(GetImageFileInfo(File("PAL.BMP").c_str(), &info), 1);
    EXPECT_EQ(info.bitsPerPixel, 8);
    kvtest::Rgb got;
    ASSERT_TRUE(kvtest::PilDecode(File("PAL.BMP"), &got));
    ASSERT_EQ(got.width, area_.width());
    ASSERT_EQ(got.height, area_.height());
    const auto &system = win::SystemPaletteColors();
    for (int y = 0; y < got.height; y++)
        for (int x = 0; x < got.width; x++) {
            const QColor c = before.pixelColor(x, y);
            // The reference holds the full colours, so each pixel is mapped to its nearest system
            // colour first; that colour is what the file should decode to.
            const QRgb want = system[size_t(win::NearestSystemIndex(c.red(), c.green(), c.blue()))];
            const uint8_t *p = got.at(x, y);
            // Asserts instead of expecting, so a wrong picture stops at its first bad pixel rather
            // than reporting up to 90 * 150 = 13500 of them.
            ASSERT_EQ(QColor(p[0], p[1], p[2]), QColor(want)) << x << "," << y;
        }
}

TEST_F(CaptureTest, EscapeEndsAnArmedCapture) {
    ScopedDialogs dialogs(AcceptFileDialog(Dir(), "", 0, 0, FR_TO_SCREEN));
    Command(CMD_CAPTURE);
    ASSERT_TRUE(win_->Capture().armed);
    CancelCapture(*win_);
    EXPECT_FALSE(win_->Capture().armed);
    // A complete press and release after the cancel must go unnoticed; a capture still armed would
    // lead to a message box.
    Mouse(win::WM_LBUTTONDOWN, 10, 10);
    Mouse(win::WM_LBUTTONUP, 40, 40);
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
