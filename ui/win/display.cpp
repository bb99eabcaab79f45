/*
 * Fills a display description from Qt's primary screen and style, keeping the struct's defaults
 * where either is missing. An environment variable can replace the depth before the palette fields
 * are derived from it.
 */
#include "ui/win/display.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <cstdlib>

namespace kivo::win {

DisplayInfo ReadDisplayInfo() {
    DisplayInfo d;
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        QRect g = s->geometry();
        d.screenWidth = int16_t(std::clamp(g.width(), 1, 32767));
        d.screenHeight = int16_t(std::clamp(g.height(), 1, 32767));
        d.bitsPerPixel = int16_t(s->depth());
    }
    if (const char *bits = std::getenv("KV_DISPLAY_BITS")) {
        // Text that is no number gives 0, fails the range check and leaves the depth unchanged.
        int b = std::atoi(bits);
        if (b >= 1 && b <= 32)
            d.bitsPerPixel = int16_t(b);
    }
    d.paletteDevice = d.bitsPerPixel <= 8;
    // A depth of 8 gives 1 << 8 = 256 entries; 24 gives 0.
    d.paletteSize = d.paletteDevice ? int16_t(1 << d.bitsPerPixel) : 0;
    if (QStyle *st = QApplication::style()) {
        d.captionHeight = int16_t(std::max(st->pixelMetric(QStyle::PM_TitleBarHeight), 16));
        d.frameWidth = int16_t(std::max(st->pixelMetric(QStyle::PM_DefaultFrameWidth), 1));
    }
    d.mousePresent = true;
    d.pixelFormatBgr = true;
    d.pixelFormatRgb = false;
    return d;
}

} // namespace kivo::win
