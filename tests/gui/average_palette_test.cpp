// The average palette: made from the palettes of the open images, followed when an image
// window closes, deep images left out, and switched off again.
#include "image_test_support.h"

#include "ui/app.h"
#include "ui/average_palette.h"
#include "ui/main_window.h"
#include "ui/resources.h"

#include <QPointer>

#include <array>
#include <cstdlib>

namespace {

using namespace kvtest;

// An 8-bit picture whose 256 colours all lie near one hue.
std::unique_ptr<ImageDesc> TintedImage(int red, int green, int blue) {
    // The 64 by 4 size gives 256 pixels, as many as the palette has entries.
    auto d = MakeImage(64, 4, 8);
    // Each channel climbs by one for every eight entries, 31 steps in total, so TintedImage(0, 0,
    // 200) runs from blue 200 with red and green 0 up to blue 231 with red and green 31. A start
    // above 224 is clipped at 255.
    for (int v = 0; v < 256; v++)
        d->palette[v] = {uint8_t(std::min(255, blue + v / 8)),
                         uint8_t(std::min(255, green + v / 8)), uint8_t(std::min(255, red + v / 8)),
                         0};
    return d;
}

// Copies the shared table by value, so a result can still be compared after the palette is
// recomputed or freed. With no table the copy stays all zero.
std::array<PaletteEntry, 256> Table() {
    std::array<PaletteEntry, 256> t{};
    if (const PaletteEntry *p = AveragePaletteTable())
        std::copy(p, p + 256, t.begin());
    return t;
}

// Compares the three colour channels only; the fourth member of an entry plays no part.
bool Same(const std::array<PaletteEntry, 256> &a, const std::array<PaletteEntry, 256> &b) {
    for (size_t i = 0; i < 256; i++)
        if (a[i].red != b[i].red || a[i].green != b[i].green || a[i].blue != b[i].blue)
            return false;
    return true;
}

class AveragePaletteTest : public ImageWindowTest {
protected:
    void SetUp() override {
        ImageWindowTest::SetUp();
        // The variable has to be in place while StartKv runs and is removed straight afterwards.
        // The assertion on gDisplay.paletteDevice stops the test if the start did not yield a
        // palette display.
        setenv("KV_DISPLAY_BITS", "8", 1);
        cwd_ = std::make_unique<kvtest::ScopedCwd>(dir_.path().string());
        main_ = StartKv("/x/KV");
        unsetenv("KV_DISPLAY_BITS");
        ASSERT_TRUE(main_);
        ASSERT_TRUE(gDisplay.paletteDevice);
    }
    void TearDown() override {
        ImageWindowTest::TearDown();
        delete main_.data();
        // The table and its switch are globals that outlive the fixture, so they are reset here
        // for the next test.
        FreeAveragePalette();
        gUseAveragePalette = false;
        cwd_.reset();
    }
    // The table the images alone would give.
    std::array<PaletteEntry, 256> TableOf(std::unique_ptr<ImageDesc> image) {
        // The image must be the only one open, and its window is destroyed before returning, so
        // that it adds nothing to tables computed later.
        ImageWindow *w = Open(std::move(image));
        EXPECT_EQ(ComputeAveragePalette(), 1);
        std::array<PaletteEntry, 256> t = Table();
        w->DestroyWindow();
        QApplication::processEvents();
        return t;
    }

    kvtest::ScopedConfigHome home_;
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::ScopedCwd> cwd_;
    QPointer<MainWindow> main_;
};

TEST_F(AveragePaletteTest, ClosingAnImageRecomputesThePaletteFromTheOthers) {
    const auto blueAlone = TableOf(TintedImage(0, 0, 200));
    ImageWindow *red = Open(TintedImage(200, 0, 0));
    ImageWindow *blue = Open(TintedImage(0, 0, 200));
    UseAveragePaletteCommand(*main_);
    EXPECT_TRUE(gUseAveragePalette);
    for (ImageWindow *w : {red, blue})
        EXPECT_TRUE(w->Image()->flags & IMG_SYSPALETTE);
    // Shows that red did change the table; without this the equality after closing red would prove
    // nothing.
    EXPECT_FALSE(Same(Table(), blueAlone));
    red->Send(win::WM_COMMAND, CMD_EXIT);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(Same(Table(), blueAlone));
    // The remaining window shows its picture through the new table.
    QApplication::setActiveWindow(blue);
    QImage s = Shot(blue);
    QColor c = s.pixelColor(0, 0);
    // Accepts blue from 177 to 223, since an averaged palette need not hold the exact colour.
    EXPECT_LT(std::abs(c.blue() - 200), 24) << c.name().toStdString();
    EXPECT_LT(c.red(), 40);
}

TEST_F(AveragePaletteTest, DeepImagesContributeNothing) {
    const auto tintedAlone = TableOf(TintedImage(0, 180, 0));
    gDisplay = win::DisplayInfo{}; // deep images are kept only on true-colour displays
    Open(TintedImage(0, 180, 0));
    Open(MakeImage(32, 32, 24));
    // The deep image must not make the computation fail either: the result is still 1.
    ASSERT_EQ(ComputeAveragePalette(), 1);
    EXPECT_TRUE(Same(Table(), tintedAlone));
}

TEST_F(AveragePaletteTest, SwitchingOffGivesEveryImageItsOwnPaletteBack) {
    ImageWindow *a = Open(TintedImage(200, 0, 0), 64, 4);
    // Taken before the average palette is used, as the reference for the restored picture.
    const QImage own = Shot(a);
    ImageWindow *b = Open(TintedImage(0, 200, 0), 64, 4);
    // The same command switches on and off, so two calls end where they began.
    UseAveragePaletteCommand(*main_);
    UseAveragePaletteCommand(*main_);
    EXPECT_FALSE(gUseAveragePalette);
    for (ImageWindow *w : {a, b})
        EXPECT_FALSE(w->Image()->flags & IMG_SYSPALETTE);
    QApplication::setActiveWindow(a);
    EXPECT_EQ(Shot(a), own);
}

} // namespace
