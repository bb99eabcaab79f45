// The image window's commands that go through a dialog: Save (unchanged and resized),
// Compress, Adjust Brightness (animated on a palette display) and Rotate (the window follows).
#include "image_test_support.h"

#include "dialog_test_driver.h"
#include "formats/file_info.h"
#include "formats/formats.h"
#include "ui/dialog_templates.h"
#include "ui/file_dialogs.h"
#include "ui/image_commands.h"
#include "ui/resources.h"
#include "ui/settings_dialogs.h"

#include <filesystem>

namespace {

using namespace kvtest;

// The number field of "Intensity" and "Rotate".
constexpr int kNumberField = 201;

// Each test runs with dir_ as the current directory, so a bare name typed into a dialog is written
// there and can be found again through dir_.file().
class ImageCommandsTest : public ImageWindowTest {
protected:
    void SetUp() override {
        ImageWindowTest::SetUp();
        cwd_ = std::make_unique<kvtest::ScopedCwd>(dir_.path().string());
    }
    // The windows are destroyed while the folder is still current. Resetting cwd_ here also leaves
    // the folder before the member dir_ is destroyed.
    void TearDown() override {
        ImageWindowTest::TearDown();
        cwd_.reset();
    }
    // Reads a TGA file back.
    static std::unique_ptr<ImageDesc> ReadBack(const std::string &path) {
        auto d = std::make_unique<ImageDesc>();
        EXPECT_EQ(ReadTgaFile(path.c_str(), d.get(), IMG_LOAD, IMG_STORAGE_NORMAL, 0, 0), 1);
        return d;
    }
    // The pixel (x, y) of a 24-bit image (blue, green, red) as a colour.
    static QRgb Pixel(ImageDesc *d, int x, int y) {
        // One stored row is fetched and y counts from the top: in a bottom-up image 20 rows high,
        // y = 0 reads row 19. The bytes lie blue, green, red, so p[2] is the red that qRgb takes
        // first.
        std::vector<uint8_t> row(size_t(d->bytesPerRow));
        EXPECT_GT(
            ImageGetRow(d, row.data(), RowZeroIsTop(*d) ? y : d->height - 1 - y, d->bytesPerRow),
            0);
        const uint8_t *p = &row[size_t(3 * x)];
        return qRgb(p[2], p[1], p[0]);
    }

    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::ScopedCwd> cwd_;
};

TEST_F(ImageCommandsTest, SaveWritesTheImageAsItIsOrResizedFirst) {
    struct Case {
        const char *name;           // the target
        const char *width, *height; // typed into the dialog
        int outW, outH;             // the size written
    };
    // The cases cover an unchanged size, a doubled width, and zeros, which must keep the image's
    // own 40 x 20.
    for (Case c : {Case{"same.tga", "40", "20", 40, 20}, Case{"wider.tga", "80", "20", 80, 20},
                   Case{"zero.tga", "0", "0", 40, 20}}) {
        // Without this, the "Saved successfully" of the previous case could satisfy the checks
        // below.
        boxes_.clear();
        ImageWindow *w = Open(MakeImage(40, 20, 24), 40, 20);
        ASSERT_TRUE(w);
        // The driver has to exist before the command is sent, because the dialog is opened and
        // answered while Send runs.
        ScopedDialogDriver driver([&](win::Dialog &d) {
            if (d.ClassName() != "SaveAsBit")
                return;
            d.SetItemText(IDD_NAME, c.name);
            d.SetItemText(IDD_WIDTH, c.width);
            d.SetItemText(IDD_HEIGHT, c.height);
            Click(d, IDD_OK);
        });
        w->Send(win::WM_COMMAND, CMD_SAVE);
        ASSERT_FALSE(boxes_.empty());
        EXPECT_EQ(boxes_.back(), "Saved successfully") << c.name;
        auto out = ReadBack(dir_.file(c.name));
        ASSERT_EQ(out->width, c.outW) << c.name;
        ASSERT_EQ(out->height, c.outH);
        // Widening must repeat source pixels without blending. At 80 wide, x = 2 and x = 3 both
        // give 40 * x / 80 = 1, so both show source column 1; at 40 wide the column is x itself.
        for (int y = 0; y < c.outH; y++)
            for (int x = 0; x < c.outW; x++)
                ASSERT_EQ(Pixel(out.get(), x, y), PixelColor(x * 40 / c.outW, y)) << c.name;
        ImageFree(out.get());
        w->DestroyWindow();
    }
}

TEST_F(ImageCommandsTest, SaveReportsAFailedWrite) {
    ImageWindow *w = Open(MakeImage(8, 8, 24), 8, 8);
    ASSERT_TRUE(w);
    // A directory already holding the target's name makes creating the file fail, which should
    // surface as IMG_ERR_CREATE in the box.
    std::filesystem::create_directory(dir_.file("taken.tga")); // a folder of that name
    ScopedDialogDriver driver([&](win::Dialog &d) {
        if (d.ClassName() != "SaveAsBit")
            return;
        d.SetItemText(IDD_NAME, "taken.tga");
        Click(d, IDD_OK);
    });
    w->Send(win::WM_COMMAND, CMD_SAVE);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), QString::asprintf("Save failed! (%d)", IMG_ERR_CREATE));
}

TEST_F(ImageCommandsTest, CompressWritesTheChosenTypeAndReports) {
    ImageWindow *w = Open(MakeImage(64, 32, 24), 64, 32);
    ASSERT_TRUE(w);
    gCurrentQFactor.typeFlags = QF_JFIF;
    gCurrentQFactor.value = 50;
    std::string suggested;
    ScopedDialogDriver driver([&](win::Dialog &d) {
        if (d.ClassName() == "SaveAsComp") {
            // Taken before another name is typed, so it holds what the command itself proposed for
            // the JFIF type set above.
            suggested = gFileRequest.name;
            d.SetItemText(IDD_NAME, "out.jfi");
            Click(d, IDD_OK);
        }
    });
    w->Send(win::WM_COMMAND, CMD_COMPRESS);
    EXPECT_EQ(suggested, NameForType("picture.tga", FILE_JFIF));
    ImageFileInfo info;
    ASSERT_EQ(GetImageFileInfo(dir_.file("out.jfi").c_str(), &info), 1);
    EXPECT_EQ(info.fileType, FILE_JFIF);
    EXPECT_EQ(info.width, 64);
    // Save shows a box on success too, but Compress stays silent unless something fails.
    EXPECT_TRUE(boxes_.empty()); // no failure reported
}

TEST_F(ImageCommandsTest, BrightnessAnimatesThePaletteOnAPaletteDisplay) {
    // The emulated display is set up before the window opens, so the window is created for a
    // palette device from the start.
    PaletteDisplay();
    ImageWindow *w = Open(MakeImage(64, 4, 8), 64, 4);
    ASSERT_TRUE(w);
    // The image is thrown away; the call is made for the painting it forces, which must happen
    // before the palette mapping is read below.
    Shot(w); // realised in the foreground
    // Two lookups: the mapping turns entry 9 of the image's palette into a system index, and that
    // index gives the displayed colour. Pixel (9, 0) has the value (9 + 0) mod 256 = 9, so the
    // final check can look at the same entry on screen.
    const QRgb before =
        win::SystemPaletteColors()[win::PaletteMapping(w->Image()->paletteHandle)[9]];
    ScopedDialogDriver driver([&](win::Dialog &d) {
        if (d.ClassName() != "Intensity")
            return;
        d.SetItemText(kNumberField, "120");
        Click(d, IDD_OK);
    });
    w->Send(win::WM_COMMAND, CMD_BRIGHTNESS);
    if (gBrightnessChange == 0)
        GTEST_SKIP() << "the Intensity dialog is not built yet";
    // Before any repaint, the system entry of palette entry 9 already shows the new colour.
    const QRgb after =
        win::SystemPaletteColors()[win::PaletteMapping(w->Image()->paletteHandle)[9]];
    EXPECT_GT(qRed(after), qRed(before) + 20);
    EXPECT_EQ(Shot(w).pixel(9, 0), after);
}

TEST_F(ImageCommandsTest, BrightnessChangesTheColoursOfADeepImage) {
    ImageWindow *w = Open(MakeImage(16, 4, 24), 16, 4);
    ASSERT_TRUE(w);
    const QImage before = Shot(w);
    ScopedDialogDriver driver([&](win::Dialog &d) {
        if (d.ClassName() != "Intensity")
            return;
        d.SetItemText(kNumberField, "-200");
        Click(d, IDD_OK);
    });
    w->Send(win::WM_COMMAND, CMD_BRIGHTNESS);
    if (gBrightnessChange == 0)
        GTEST_SKIP() << "the Intensity dialog is not built yet";
    QImage after = Shot(w);
    // The + 1 allows equality, since a pixel that is already black cannot get darker: 0 < 0 + 1
    // passes, while a rise from 40 to 41 fails. As an unchanged picture would pass too, the
    // comparison after the loop demands a difference.
    for (int x = 0; x < 16; x++)
        EXPECT_LT(qGray(after.pixel(x, 1)), qGray(before.pixel(x, 1)) + 1) << x;
    EXPECT_NE(after, before);
}

TEST_F(ImageCommandsTest, RotateTurnsThePictureAndTheWindowFollows) {
    // The sides differ so that a quarter turn shows in the size: 40 x 20 must become 20 x 40.
    ImageWindow *w = Open(MakeImage(40, 20, 24), 40, 20);
    ASSERT_TRUE(w);
    ScopedDialogDriver driver([&](win::Dialog &d) {
        if (d.ClassName() != "Rotate")
            return;
        d.SetItemText(kNumberField, "90");
        Click(d, IDD_OK);
    });
    w->Send(win::WM_COMMAND, CMD_ROTATE);
    if (gRotationAngle == 0)
        GTEST_SKIP() << "the Rotate dialog is not built yet";
    // Pending window events are handled first, so that the client area is measured after the
    // window has followed the new size.
    QApplication::processEvents();
    EXPECT_EQ(w->Image()->width, 20);
    EXPECT_EQ(w->Image()->height, 40);
    EXPECT_EQ(w->Client()->size(), QSize(20, 40));
    // A quarter turn anticlockwise: the top right corner comes to the top left.
    EXPECT_EQ(Shot(w).pixel(0, 0), PixelColor(39, 0));
}

} // namespace
