// The image window: creation by reading a file or taking an image, the paint rule (scaling,
// row order, depths, pixel formats), "Show size", the emulated 256-colour display with the
// reduced copy, the image commands, windows that fit the screen and KV FILE...
#include "image_test_support.h"

#include "formats/formats.h"
#include "ui/app.h"
#include "ui/app_state.h"
#include "ui/image_commands.h"
#include "ui/image_paint.h"
#include "ui/image_window.h"
#include "ui/main_window.h"
#include "ui/resources.h"
#include "ui/win/dialog.h"
#include "ui/win/help_viewer.h"
#include "ui/win/message_box.h"
#include "ui/win/message_loop.h"
#include "ui/win/palette.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

using namespace kivo;
using namespace kivo::ui;

namespace {

using namespace kvtest;

// PaintGeometryFor is plain arithmetic, so this test opens no window and needs no fixture.
TEST(PaintGeometry, ScalesByWholeRepeatsAndPatterns) {
    // 100 x 50 in 300 x 100: every column three times, every row twice.
    PaintGeometry g = PaintGeometryFor(100, 50, 300, 100);
    EXPECT_EQ(g.shownWidth, 300);
    EXPECT_EQ(g.shownHeight, 100);
    for (int x = 0; x < 300; x++)
        ASSERT_EQ(g.columnOf[size_t(x)], x / 3) << x;
    for (int r : g.rowRepeat)
        ASSERT_EQ(r, 2);
    // A client 101 wide is painted 104 wide; the columns past the shown width repeat the last.
    g = PaintGeometryFor(101, 10, 101, 10);
    // The display width is the client width rounded up to a multiple of four, 101 to 104. Cut to
    // 1/256 steps, the scale 104 / 101 becomes 263 / 256, and 101 columns at that scale make 103
    // whole ones.
    EXPECT_EQ(g.displayWidth, 104);
    EXPECT_EQ(g.shownWidth, 103);
    // Column 103 is the last of the 104 painted and lies past the shown 0 to 102, so it takes
    // source column 100, the last of 101.
    EXPECT_EQ(g.columnOf[103], 100);
    // Three rows in 100 fill only 99 (the scale is cut to 1/256 steps): 33 copies each.
    g = PaintGeometryFor(200, 3, 100, 100);
    // 100 / 3 is cut to 8533 / 256. Three rows at that scale come to 99.99, which is cut to 99.
    EXPECT_EQ(g.shownHeight, 99);
    EXPECT_EQ(g.rowRepeat, (std::vector<int32_t>{33, 33, 33}));
}

TEST_F(ImageWindowTest, StretchesEveryColumnThreeTimesAndEveryRowTwice) {
    ImageWindow *w = Open(MakeImage(100, 50, 24), 300, 100);
    ASSERT_TRUE(w);
    QImage s = Shot(w);
    ImageDesc *d = w->Image();
    // Whole-number division maps a screen pixel back to its source: (299, 99) comes from (99, 49),
    // the last pixel of the picture. The colours are read from the window's own image, because the
    // window has taken it over.
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 300; x++)
            ASSERT_EQ(s.pixel(x, y), ExpectedColor(*d, x / 3, y / 2)) << x << "," << y;
}

TEST_F(ImageWindowTest, ShowSizeReportsTheScreenWidthRoundedToFour) {
    ImageWindow *w = Open(MakeImage(101, 50, 8), 101, 50);
    ASSERT_TRUE(w);
    // The command works as a switch: sent once it gives two captions, sent again it takes them
    // away. Both checks follow a Shot, so they look at a window that has been painted since the
    // command.
    w->Send(win::WM_COMMAND, CMD_SHOW_SIZE);
    Shot(w);
    ASSERT_EQ(w->SizeCaptions().size(), 2u);
    EXPECT_EQ(w->SizeCaptions()[0], "File: 101 x 50");
    // The file line keeps the true 101 columns, while the screen line gives the padded width of
    // 104.
    EXPECT_EQ(w->SizeCaptions()[1], "Screen: 104 x 50");
    w->Send(win::WM_COMMAND, CMD_SHOW_SIZE);
    Shot(w);
    EXPECT_TRUE(w->SizeCaptions().empty());
}

TEST_F(ImageWindowTest, TopDownAndBottomUpImagesLookAlike) {
    // One palette depth and one true-colour depth, each stored in both row orders and shown at
    // twice its size.
    for (int bits : {8, 24}) {
        ImageWindow *a = Open(MakeImage(40, 30, bits, false), 80, 60);
        ImageWindow *b = Open(MakeImage(40, 30, bits, true), 80, 60);
        ASSERT_TRUE(a && b);
        QImage sa = Shot(a), sb = Shot(b);
        EXPECT_EQ(sa, sb) << bits;
        // Comparing the two shots alone would also pass if both were upside down. This pins the
        // direction: screen row 59 is source row 59 / 2 = 29, the bottom row of the picture.
        EXPECT_EQ(sa.pixel(0, 59), ExpectedColor(*a->Image(), 0, 29)) << bits;
    }
}

TEST_F(ImageWindowTest, EveryDepthPaintsItsColoursInBothPixelFormats) {
    struct Case {
        int bits;       // depth
        int colorOrder; // channel order of deep pixels
    };
    // Channel order 0 is tried with 24 bits alone; the other depths run with order 1.
    for (Case c : {Case{1, 1}, Case{2, 1}, Case{4, 1}, Case{8, 1}, Case{16, 1}, Case{24, 1},
                   Case{24, 0}, Case{32, 1}}) {
        for (bool rgb : {false, true}) {
            // The two flags are set opposite to each other, so the display offers exactly one
            // format in each round. This comes before Open so that the window is created under
            // that format.
            gDisplay.pixelFormatBgr = !rgb;
            gDisplay.pixelFormatRgb = rgb;
            ImageWindow *w = Open(MakeImage(16, 8, c.bits, false, c.colorOrder), 16, 8);
            ASSERT_TRUE(w);
            QImage s = Shot(w);
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 16; x++) {
                    // ExpectedColor gives the colour with red and blue in their places. The swap
                    // below is applied to depths above 8, since palette images must look the same
                    // in both formats.
                    QRgb e = ExpectedColor(*w->Image(), x, y);
                    // The RGB format swaps red and blue of true-colour lines only.
                    if (rgb && c.bits > 8)
                        e = qRgb(qBlue(e), qGreen(e), qRed(e));
                    ASSERT_EQ(s.pixel(x, y), e) << c.bits << " order " << c.colorOrder << " rgb "
                                                << rgb << " at " << x << "," << y;
                }
            // The window goes at the end of each round, so the sixteen rounds do not pile up
            // windows.
            w->DestroyWindow();
        }
    }
}

TEST_F(ImageWindowTest, DeepImageOnAPaletteDisplayIsTheOptimisedCopyAndSaveWarns) {
    struct Case {
        bool palette;   // emulated 8-bit display
        bool optimized; // shown through the reduced copy
    };
    // The same 24-bit picture is opened on both displays. The second round resets gDisplay to its
    // defaults, otherwise the palette settings of the first would carry over.
    for (Case c : {Case{true, true}, Case{false, false}}) {
        if (c.palette)
            PaletteDisplay();
        else
            gDisplay = win::DisplayInfo{};
        // Boxes of the previous round must go, because the check on the warning below looks at the
        // first box in the list.
        boxes_.clear();
        ImageWindow *w = Open(MakeImage(64, 32, 24), 64, 32);
        ASSERT_TRUE(w);
        // On the palette display the window holds an 8-bit copy in place of the 24-bit picture;
        // elsewhere it keeps the picture at its own depth.
        EXPECT_EQ((w->Image()->flags & IMG_OPTIMIZED) != 0, c.optimized);
        EXPECT_EQ(w->Image()->bitsPerPixel, c.optimized ? 8 : 24);
        QImage s = Shot(w);
        if (c.palette) {
            // The copy's palette is realised in the foreground: each pixel shows its palette
            // colour, or, for the entries that found no free system entry, the nearest colour
            // of the system palette.
            const auto &sys = win::SystemPaletteColors();
            // Squared distance in RGB. The largest value is 3 * 255 * 255 = 195075, well inside an
            // int, and no root is needed to compare distances.
            auto dist = [](QRgb a, QRgb b) {
                int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
                return dr * dr + dg * dg + db * db;
            };
            ImageDesc *d = w->Image();
            // One buffer serves every row. The copy has 8 bits per pixel, so byte x of a row is
            // the palette index of pixel x.
            std::vector<uint8_t> row(size_t(d->bytesPerRow));
            int exact = 0;
            for (int y = 0; y < 32; y++) {
                ASSERT_GT(ImageGetRow(d, row.data(), y, d->bytesPerRow), 0);
                for (int x = 0; x < 64; x++) {
                    win::PaletteEntryRgb e;
                    ASSERT_EQ(win::GetPaletteEntries(d->paletteHandle, row[size_t(x)], 1, &e), 1);
                    QRgb want = qRgb(e.red, e.green, e.blue), shown = s.pixel(x, y);
                    // The search for the smallest distance starts from the first system colour and
                    // then runs over the whole system palette.
                    int best = dist(want, sys[0]);
                    for (QRgb q : sys)
                        best = std::min(best, dist(want, q));
                    // The distances are compared, not the colours, because two system colours can
                    // be equally near and either one is a right answer.
                    ASSERT_TRUE(shown == want || dist(shown, want) == best) << x << "," << y;
                    exact += shown == want;
                }
            }
            // More than 1536 of the 2048 pixels must show their exact colour. Without this bound a
            // picture made up of nearest colours alone would pass the loop above.
            EXPECT_GT(exact, 64 * 32 * 3 / 4);
        }
        win::SetDialogRunHook([](win::Dialog &) {}); // the Save dialog is cancelled
        w->Send(win::WM_COMMAND, CMD_SAVE);
        // The test for an empty list comes first, as front() may not be called on one. In the
        // true-colour round no box may have been shown at all.
        const bool warned = !boxes_.empty() && boxes_.front() == kOptimizedCopyText;
        EXPECT_EQ(warned, c.optimized);
        w->DestroyWindow();
    }
}

TEST_F(ImageWindowTest, ReadingFailuresCloseTheWindowAndLeaveTheCode) {
    kvtest::TempDir dir;
    // A hundred equal bytes make a file that can be opened but is not a picture, which separates
    // the format error from the open error.
    kvtest::WriteFileBytes(dir.file("junk.tga"), std::vector<uint8_t>(100, 0x55));
    struct Case {
        std::string path; // the file
        int16_t mode;     // creation mode
        int16_t result;   // the code left in the parameters
    };
    for (const Case &c : {Case{dir.file("missing.tga"), IMAGE_MODE_READ, IMG_ERR_OPEN},
                          Case{dir.file("junk.tga"), IMAGE_MODE_READ, IMG_ERR_FORMAT},
                          Case{dir.file("junk.tga"), 5, IMG_ERR_FORMAT}}) {
        // The parameters outlive the failed call. The returned pointer is null, so the reason
        // reaches the caller through p.result.
        ImageWindowParams p;
        p.path = c.path;
        p.mode = c.mode;
        // The windows are counted before the call and compared afterwards, so a half-made window
        // left behind by a failure would show up.
        const size_t before = win::WindowsOfClass("BitmapClass").size();
        EXPECT_EQ(CreateImageWindow(&p, 0, 0, 100, 100), nullptr) << c.path;
        EXPECT_EQ(p.result, c.result) << c.path;
        EXPECT_EQ(win::WindowsOfClass("BitmapClass").size(), before);
    }
}

TEST_F(ImageWindowTest, ReadsTheFileAndIsTitledByItsName) {
    kvtest::TempDir dir;
    auto image = MakeImage(32, 20, 24);
    ASSERT_EQ(WriteTgaFile(dir.file("sunset.tga").c_str(), image.get(), 24), 1);
    // The picture is on disk now, so its contents can be released before the window reads them
    // back. The descriptor itself still belongs to the unique_ptr.
    ImageFree(image.get());
    ImageWindowParams p;
    p.path = dir.file("sunset.tga");
    int ow, oh;
    // CreateImageWindow takes the outer size. This call turns the wanted client size of 32 x 20
    // into the frame that surrounds it.
    ImageWindowFrameSize(32, 20, &ow, &oh);
    ImageWindow *w = CreateImageWindow(&p, 0, 0, ow, oh);
    ASSERT_TRUE(w);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(w->windowTitle(), "sunset.tga");
    EXPECT_EQ(w->Image()->fileName, "sunset.tga");
    // The window opens with the picture's own size as its client area.
    EXPECT_EQ(w->Client()->size(), QSize(32, 20));
    // The pixels have been written and read back at 24 bits, so they are held against the test
    // pattern itself and must match exactly.
    QImage s = Shot(w);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(s.pixel(x, y), PixelColor(x, y));
}

TEST_F(ImageWindowTest, BigPicturesOpenInTheLargestWindowOfTheirProportionsThatFits) {
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // An area 800 wide, for instance, gives a picture of 2400 x 800.
    const int iw = area.width() * 3, ih = area.width(); // 3 : 1, wider than the screen
    auto image = std::make_unique<ImageDesc>();
    ASSERT_GT(ImageSetGeometry(image.get(), iw, ih, 8), 0);
    // No pixels are filled in, because this test looks at sizes and positions and not at colours.
    ASSERT_EQ(ImageAllocate(image.get(), 0), 1);
    ImageWindow *w = Open(std::move(image));
    ASSERT_TRUE(w);
    QApplication::processEvents();
    EXPECT_LE(w->width(), area.width());
    EXPECT_LE(w->height(), area.height());
    QSize c = w->Client()->size();
    // The client area has whole pixels, so the ratio can miss 3 slightly; 0.1 leaves room for
    // that.
    EXPECT_NEAR(double(c.width()) / c.height(), 3.0, 0.1);
    // A cascaded window keeps its place and fits from there.
    auto second = std::make_unique<ImageDesc>();
    ASSERT_GT(ImageSetGeometry(second.get(), iw, ih, 8), 0);
    ASSERT_EQ(ImageAllocate(second.get(), 0), 1);
    ImageWindowParams p;
    p.mode = IMAGE_MODE_TAKE;
    p.image = std::move(second);
    int ow, oh;
    // The frame asked for is that of the full picture, far wider than the screen.
    // CreateImageWindow has to reduce it.
    ImageWindowFrameSize(iw, ih, &ow, &oh);
    const QPoint at = area.topLeft() + QPoint(40, 40);
    ImageWindow *cascaded = CreateImageWindow(&p, at.x(), at.y(), ow, oh);
    ASSERT_TRUE(cascaded);
    QApplication::processEvents();
    EXPECT_EQ(cascaded->pos(), at);
    EXPECT_LE(cascaded->geometry().right(), area.right());
    // The window starts 40 pixels in and may not be moved back, so it has to come out narrower
    // than the first one.
    EXPECT_LT(cascaded->Client()->width(), c.width());
}

TEST_F(ImageWindowTest, FlipAndReverseTurnThePicture) {
    struct Case {
        int command;                    // Flip or Reverse
        std::function<QPoint(int, int)> // where (x, y) of the picture shows afterwards
            moved;
    };
    // In a picture of 20 x 10, Flip takes (3, 0) to (3, 9) and Reverse takes it to (16, 0).
    for (const Case &c : {Case{CMD_FLIP, [](int x, int y) { return QPoint(x, 9 - y); }},
                          Case{CMD_REVERSE, [](int x, int y) { return QPoint(19 - x, y); }}}) {
        ImageWindow *w = Open(MakeImage(20, 10, 24), 20, 10);
        ASSERT_TRUE(w);
        w->Send(win::WM_COMMAND, win::WPARAM(c.command));
        QImage s = Shot(w);
        // The loop runs over the source pixels and looks each one up at its new place. Each
        // mapping is one to one, so all 200 screen pixels get checked.
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 20; x++)
                ASSERT_EQ(s.pixel(c.moved(x, y)), PixelColor(x, y)) << c.command;
        w->DestroyWindow();
    }
}

TEST_F(ImageWindowTest, ImageAcceleratorsGoToTheActiveImageWindow) {
    kvtest::ScopedConfigHome home;
    kvtest::TempDir dir;
    kvtest::ScopedCwd cwd(dir.path().string());
    // The profile is read after the temporary configuration home is in place, so settings of the
    // user running the test stay out of it.
    ReadProfileSettings(&gProfile);
    QPointer<MainWindow> main = new MainWindow(gDisplay);
    // The filter is built for the main window and its accelerator table, yet the keys below are
    // typed into the image window and must act there.
    win::MessageFilter filter(main, &AccelTableResource(), {});
    main->show();
    ImageWindow *w = Open(MakeImage(20, 10, 24), 20, 10);
    ASSERT_TRUE(w);
    w->Client()->setFocus();
    QTest::keyClick(w->Client(), Qt::Key_F, Qt::ControlModifier); // Flip
    QImage s = Shot(w);
    // After a flip the top left pixel of the picture stands in the bottom row, 9 of 0 to 9.
    EXPECT_EQ(s.pixel(0, 9), PixelColor(0, 0));
    QTest::keyClick(w->Client(), Qt::Key_Z, Qt::ControlModifier); // Show size
    Shot(w);
    EXPECT_EQ(w->SizeCaptions().size(), 2u);
    w->DestroyWindow();
    QApplication::processEvents();
    // A QPointer watches an object without owning it, so the main window has to be deleted by
    // hand.
    delete main.data();
}

TEST_F(ImageWindowTest, HelpCommandsShowTheirTopics) {
    gHelpPath = (kvtest::SourceDir() / "ui/resources/KIVOHELP.HLP").string();
    std::vector<win::HelpTopic> topics;
    ASSERT_TRUE(win::ReadHelpFile(gHelpPath, &topics));
    // The expected titles are looked up in the help file by context number. A context without a
    // topic gives an empty string.
    auto title = [&](int context) {
        for (const win::HelpTopic &t : topics)
            if (t.context == context)
                return t.title;
        return QString();
    };
    ImageWindow *w = Open(MakeImage(8, 8, 8));
    ASSERT_TRUE(w);
    struct Case {
        int command; // the menu command
        int context; // the topic it shows
    };
    for (Case c : {Case{CMD_HELP, HC_BITMAP}, Case{CMD_HELP_KEYS, HC_KEYS},
                   Case{CMD_ABOUT, HC_ABOUT}, Case{CMD_HELP_HELP, win::HELP_ON_HELP_CONTEXT}}) {
        w->Send(win::WM_COMMAND, win::WPARAM(c.command));
        // An empty title has to stop the test here, because contains() is true for an empty string
        // and the next check would then prove nothing.
        ASSERT_FALSE(title(c.context).isEmpty()) << c.context;
        EXPECT_TRUE(win::HelpWindowTitle().contains(title(c.context)))
            << c.command << ": " << win::HelpWindowTitle().toStdString();
    }
    // Closing the image window closes its help.
    w->DestroyWindow();
    EXPECT_TRUE(win::HelpWindowTitle().isEmpty());
}

TEST_F(ImageWindowTest, CompressRefusesImagesUnderEightBits) {
    ImageWindow *w = Open(MakeImage(16, 8, 4), 16, 8);
    ASSERT_TRUE(w);
    bool asked = false;
    // The hook stands in for the running dialog and notes that one was started. At 4 bits the
    // refusal has to come before that.
    win::SetDialogRunHook([&](win::Dialog &) { asked = true; });
    w->Send(win::WM_COMMAND, CMD_COMPRESS);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], kCompressDepthText);
    EXPECT_FALSE(asked);
}

TEST_F(ImageWindowTest, DestroyingTellsTheMainWindow) {
    kvtest::ScopedConfigHome home;
    kvtest::TempDir dir;
    kvtest::ScopedCwd cwd(dir.path().string());
    ReadProfileSettings(&gProfile);
    QPointer<MainWindow> main = new MainWindow(gDisplay);
    int reported = 0;
    main->SetImageDestroyedHook([&](MainWindow &) { reported++; });
    ImageWindow *w = Open(MakeImage(8, 8, 8));
    ASSERT_TRUE(w);
    // Open is not told about the main window here, yet the count includes the new image window.
    EXPECT_EQ(main->ImageWindowCount(), 1);
    w->Send(win::WM_COMMAND, CMD_EXIT);
    // Two rounds of events are run, so that a message posted during the first can be delivered in
    // the second before the report is counted.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(main->ImageWindowCount(), 0);
    delete main.data();
}

TEST_F(ImageWindowTest, FilesOnTheCommandLineOpenCascadedAndFailuresAreNamed) {
    kvtest::TempDir dir;
    kvtest::ScopedCwd cwd(dir.path().string());
    auto image = MakeImage(30, 20, 8);
    ASSERT_EQ(WriteTgaFile("one.tga", image.get(), 8), 1);
    ASSERT_EQ(WriteTgaFile("two.tga", image.get(), 8), 1);
    ImageFree(image.get());
    // The missing file stands in the middle to show that the files after it are still opened.
    OpenFilesInImageWindows({"one.tga", "missing.tga", "two.tga"});
    std::vector<win::Window *> shown = win::WindowsOfClass("BitmapClass");
    ASSERT_EQ(shown.size(), 2u);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].contains("missing.tga")) << boxes_[0].toStdString();
    // The windows are looked up by title, so the test does not depend on the order in which
    // WindowsOfClass returns them.
    std::map<QString, QPoint> at;
    for (win::Window *w : shown)
        at[w->windowTitle()] = w->pos();
    EXPECT_EQ(at["one.tga"], QPoint(0, 0));
    // One step of the cascade is 20 pixels each way. The missing file takes up no step, otherwise
    // this window would stand at (40, 40).
    EXPECT_EQ(at["two.tga"], QPoint(20, 20));
    // A display of fewer than 8 bits shows nothing, as Load does.
    for (win::Window *w : shown)
        w->DestroyWindow();
    gDisplay.bitsPerPixel = 4;
    boxes_.clear();
    // The file exists and could be opened before, so the refusal comes from the depth of the
    // display. It is reported in one box.
    OpenFilesInImageWindows({"one.tga"});
    EXPECT_TRUE(win::WindowsOfClass("BitmapClass").empty());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].startsWith("Your video card will not support 256 colors."));
}

} // namespace
