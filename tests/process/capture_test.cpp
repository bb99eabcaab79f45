/*
 * Captures rectangles from a simulated display whose every pixel follows from its coordinates, so
 * the expected image can be computed and not stored. CaptureScreen finds the display through a
 * global screen source: a source must be installed before the call, and ScreenScope takes it away
 * again when the test or helper ends. The display can be told to refuse its palette or one row,
 * which drives the failure paths, and after those the image must own neither memory nor a swap
 * file.
 */
#include "process/capture.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/screen_source.h"
#include "process/process_support.h"

namespace {

using kivo::CaptureScreen;
using ptest::Storage;

// A fake display of 64 x 48 pixels. Palette displays show pixel (x, y) = (x + 3 y) mod 256,
// packed at their depth; true-colour displays show (x, y, x + y).
class FakeScreen : public kivo::host::ScreenSource {
public:
    explicit FakeScreen(int bits) : bits_(bits) {}
    int BitsPerPixel() const override { return bits_; }
    // Red rises, green falls and blue rises at half speed, so exchanged channels show up: entry 3
    // is (3, 252, 1).
    bool SystemPalette(uint8_t rgb[256 * 3]) override {
        if (!hasPalette)
            return false;
        for (int i = 0; i < 256; ++i) {
            rgb[3 * i] = uint8_t(i);
            rgb[3 * i + 1] = uint8_t(255 - i);
            rgb[3 * i + 2] = uint8_t(i / 2);
        }
        return true;
    }
    bool ReadStrip(int x, int y, int width, uint8_t *out) override {
        // Counted before the failure check, so a refused row counts too and a value of 0 proves
        // the display was not read.
        ++strips;
        if (failAt >= 0 && y == failAt)
            return false;
        for (int i = 0; i < width; ++i) {
            const int px = x + i;
            // A capture may reach past the display; such pixels are delivered as 0, and the strip
            // is still complete.
            const bool inside = px >= 0 && px < 64 && y >= 0 && y < 48;
            if (bits_ > 8) {
                out[3 * i] = inside ? uint8_t(px) : 0;
                out[3 * i + 1] = inside ? uint8_t(y) : 0;
                out[3 * i + 2] = inside ? uint8_t(px + y) : 0;
            } else {
                // The mask keeps the value within the depth: at 4 bits, x = 14 and y = 1 give 17,
                // which is shown as 1.
                const unsigned v = inside ? unsigned(px + 3 * y) & ((1u << bits_) - 1) : 0;
                const int bit = i * bits_;
                uint8_t &b = out[bit / 8];
                // The leftmost pixel takes the highest bits. At 4 bits, pixel 0 has shift 4 and
                // pixel 1 shift 0 in the same byte. Only the pixel's own field is cleared before
                // the new value goes in, so neighbours already written survive.
                const int shift = 8 - bits_ - bit % 8;
                b = uint8_t((b & ~(((1u << bits_) - 1) << shift)) | v << shift);
            }
        }
        return true;
    }
    bool hasPalette = true; // the display has a system palette
    int strips = 0;         // strips read
    int failAt = -1;        // row whose strip cannot be read, -1 none

private:
    int bits_;
};

// Installs a screen source for one test.
struct ScreenScope {
    explicit ScreenScope(kivo::host::ScreenSource *s) { kivo::host::SetScreenSource(s); }
    // Resets to no source at all, not to the previous one, so scopes must not be nested: the end
    // of an inner one would leave the outer without a display.
    ~ScreenScope() { kivo::host::SetScreenSource(nullptr); }
};

// Captures a rectangle of `screen` into `d` with the screen installed for the call.
int CaptureFrom(FakeScreen &screen, kivo::ImageDesc *d, int32_t x, int32_t y, int32_t w,
                int32_t h) {
    // The source is gone once this returns, so callers read the captured pixels without any
    // display installed.
    ScreenScope scope(&screen);
    return CaptureScreen(d, x, y, w, h, screen.BitsPerPixel());
}

class CaptureStorage : public ::testing::TestWithParam<Storage> {
protected:
    ptest::ScopedTmp tmp_;
};

TEST_P(CaptureStorage, PaletteDisplayGivesAnEightBitImageWithTheSystemPalette) {
    FakeScreen screen(8);
    ScreenScope scope(&screen);
    ptest::TestImage img;
    // The system palette delivers three bytes per colour and has nothing for this fourth one; the
    // mark shows whether the capture overwrites it.
    img.desc.palette[3].reserved = 0x5A;
    int rc;
    if (GetParam() == Storage::Swap) {
        // Ten rows of at least 10 bytes exceed 40 bytes, while a single row fits. The budget ends
        // with this block, so reading the image back is not limited.
        ptest::MemoryBudget tight(40); // the image is refused; its row buffer is had
        rc = CaptureScreen(&img.desc, 5, 7, 10, 10, 8);
        // Without this check the swap case could pass by quietly capturing into memory.
        ASSERT_NE(img.desc.flags & kivo::IMG_SWAPFILE, 0);
    } else {
        rc = CaptureScreen(&img.desc, 5, 7, 10, 10, 8);
    }
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(img.desc.width, 10);
    EXPECT_EQ(img.desc.height, 10);
    EXPECT_EQ(img.desc.bitsPerPixel, 8);
    EXPECT_EQ(img.desc.rowOrigin, 2);
    EXPECT_EQ(img.desc.colorOrder, 0);
    EXPECT_EQ(img.desc.palette[3].red, 3);
    EXPECT_EQ(img.desc.palette[3].green, 252);
    EXPECT_EQ(img.desc.palette[3].blue, 1);
    EXPECT_EQ(img.desc.palette[3].reserved, 0x5A); // left as it was
    EXPECT_EQ(img.desc.palette[200].green, 55);
    const std::vector<uint8_t> rows = ptest::ReadAll(&img.desc);
    // Image row 0 is display row 7, the top of the rectangle. Values run from 5 + 21 = 26 to 14 +
    // 48 = 62, so the modulo of the display never comes into play.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            ASSERT_EQ(ptest::PixelAt(rows, img.desc, c, r), unsigned(5 + c + 3 * (7 + r)))
                << r << "," << c;
    EXPECT_EQ(kivo::BlockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, CaptureStorage, ::testing::Values(Storage::Memory, Storage::Swap),
                         [](const auto &info) { return ptest::StorageName(info.param); });

TEST(Capture, TrueColourAndPackedDisplays) {
    FakeScreen trueColour(32);
    ptest::TestImage rgb;
    // Columns 60 to 65 straddle the right edge at 64: four pixels are real and two are black. A
    // 32-bit display still yields a 24-bit image.
    ASSERT_EQ(CaptureFrom(trueColour, &rgb.desc, 60, 2, 6, 3), 1);
    ASSERT_EQ(rgb.desc.bitsPerPixel, 24);
    const std::vector<uint8_t> rgbRows = ptest::ReadAll(&rgb.desc);
    // Red, green, blue; pixels beyond the window's right edge are 0.
    EXPECT_EQ(std::vector<int>(rgbRows.begin(), rgbRows.begin() + 18),
              (std::vector<int>{60, 2, 62, 61, 2, 63, 62, 2, 64, 63, 2, 65, 0, 0, 0, 0, 0, 0}));

    // A true-colour display without a system palette still captures; the palette stays.
    FakeScreen noPalette(24);
    noPalette.hasPalette = false;
    ptest::TestImage kept;
    kept.desc.palette[1].red = 9;
    ASSERT_EQ(CaptureFrom(noPalette, &kept.desc, 1, 1, 2, 2), 1);
    EXPECT_EQ(kept.desc.palette[1].red, 9);
    EXPECT_EQ(ptest::ReadAll(&kept.desc)[0], 1);

    // Row 1 shows 3, 4, 5, 6, 7. Five pixels of 4 bits fill two bytes and the upper half of a
    // third, whose lower half is padding and is not compared.
    FakeScreen nibbles(4);
    ptest::TestImage packed;
    ASSERT_EQ(CaptureFrom(nibbles, &packed.desc, 0, 1, 5, 2), 1);
    ASSERT_EQ(packed.desc.bitsPerPixel, 4);
    const std::vector<uint8_t> rows = ptest::ReadAll(&packed.desc);
    EXPECT_EQ(rows[0], 0x34);
    EXPECT_EQ(rows[1], 0x56);
    EXPECT_EQ(rows[2] >> 4, 7);
}

TEST(Capture, EmptyAndFailedCaptures) {
    ptest::TestImage img;
    // This has to run before the scope below installs a display.
    EXPECT_EQ(CaptureScreen(&img.desc, 0, 0, 10, 10, 8), 0) << "no screen source";
    EXPECT_EQ(img.desc.flags & (kivo::IMG_MEMORY | kivo::IMG_SWAPFILE), 0);

    FakeScreen screen(8);
    ScreenScope scope(&screen);
    ptest::TestImage empty;
    // An empty rectangle counts as success, and the display is not asked for a single row.
    EXPECT_EQ(CaptureScreen(&empty.desc, 0, 0, 10, 0, 8), 1);
    EXPECT_EQ(empty.desc.height, 0);
    EXPECT_EQ(screen.strips, 0);

    // Unlike a true-colour display, where a missing palette is harmless, an 8-bit capture would
    // hold indices with no colours to give them meaning, so it fails.
    screen.hasPalette = false; // a palette display whose palette cannot be read
    ptest::TestImage noPalette;
    EXPECT_EQ(CaptureScreen(&noPalette.desc, 0, 0, 10, 10, 8), 0);
    EXPECT_EQ(noPalette.desc.flags & (kivo::IMG_MEMORY | kivo::IMG_SWAPFILE), 0);
    screen.hasPalette = true;

    // Row 4 lies in the middle of the rectangle, so the capture breaks off part way and must give
    // back whatever storage it had obtained.
    screen.failAt = 4;
    ptest::TestImage broken;
    EXPECT_EQ(CaptureScreen(&broken.desc, 0, 0, 10, 10, 8), 0);
    EXPECT_EQ(broken.desc.flags & (kivo::IMG_MEMORY | kivo::IMG_SWAPFILE), 0);

    ptest::TestImage odd;
    // The failing row is still set, yet the type error and not 0 is expected: an unsupported depth
    // is reported as such.
    EXPECT_EQ(CaptureScreen(&odd.desc, 0, 0, 10, 10, 3), kivo::IMG_ERR_TYPE);
    EXPECT_EQ(kivo::BlockCount(), 0);
}

TEST(Capture, NoRowBufferFailsWithMinusOne) {
    FakeScreen screen(8);
    ScreenScope scope(&screen);
    ptest::ScopedTmp tmp;
    ptest::TestImage img;
    // Even with a swap file possible for the pixels, the row buffer needs memory. Its refusal
    // gives the memory error, distinct from the 0 of a failed display read.
    ptest::MemoryBudget none(0);
    EXPECT_EQ(CaptureScreen(&img.desc, 0, 0, 10, 10, 8), kivo::IMG_ERR_MEMORY);
    EXPECT_EQ(img.desc.flags & (kivo::IMG_MEMORY | kivo::IMG_SWAPFILE), 0);
}

} // namespace
