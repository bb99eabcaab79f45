#include "ui/win/screen_source.h"

#include "ui/win/palette.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

namespace kivo::win {

WidgetScreenSource::WidgetScreenSource(QWidget *widget, bool paletteDisplay)
    : palette_(paletteDisplay) {
    // grab() renders at the device pixel ratio; captures count the widget's own pixels.
    QImage shot = widget->grab().toImage();
    if (shot.size() != widget->size())
        shot = shot.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    snapshot_ = shot.convertToFormat(QImage::Format_RGB888);
}

WidgetScreenSource::WidgetScreenSource(QImage snapshot, bool paletteDisplay)
    : snapshot_(snapshot.convertToFormat(QImage::Format_RGB888)), palette_(paletteDisplay) {}

bool WidgetScreenSource::SystemPalette(uint8_t *rgb) {
    if (!palette_)
        return false;
    const auto &colors = SystemPaletteColors();
    for (int i = 0; i < SYSTEM_PALETTE_SIZE; i++) {
        rgb[3 * i] = uint8_t(qRed(colors[size_t(i)]));
        rgb[3 * i + 1] = uint8_t(qGreen(colors[size_t(i)]));
        rgb[3 * i + 2] = uint8_t(qBlue(colors[size_t(i)]));
    }
    return true;
}

bool WidgetScreenSource::ReadStrip(int x, int y, int width, uint8_t *out) {
    if (width <= 0)
        return true;
    const size_t pixel = palette_ ? 1 : 3;
    std::memset(out, 0, size_t(width) * pixel); // what lies outside the window reads as 0
    if (y < 0 || y >= snapshot_.height())
        return true;
    const int from = std::max(x, 0), to = std::min(x + width, snapshot_.width());
    if (from >= to)
        return true;
    const uint8_t *rgb = snapshot_.constScanLine(y) + size_t(from) * 3;
    if (!palette_) {
        std::memcpy(out + size_t(from - x) * 3, rgb, size_t(to - from) * 3);
        return true;
    }
    // A palette display shows each pixel as the nearest system colour. The rendering holds few
    // distinct colours, so each is looked up once.
    for (int i = from; i < to; i++, rgb += 3) {
        const uint32_t key = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        auto it = nearest_.find(key);
        if (it == nearest_.end())
            it = nearest_.emplace(key, uint8_t(NearestSystemIndex(rgb[0], rgb[1], rgb[2]))).first;
        out[i - x] = it->second;
    }
    return true;
}

} // namespace kivo::win
