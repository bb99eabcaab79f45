#include "ui/win/screen_source.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

namespace kivo::win {

WidgetScreenSource::WidgetScreenSource(QWidget *widget) {
    // grab() renders at the device pixel ratio; captures count the widget's own pixels.
    QImage shot = widget->grab().toImage();
    if (shot.size() != widget->size())
        shot = shot.scaled(widget->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    snapshot_ = shot.convertToFormat(QImage::Format_RGB888);
}

WidgetScreenSource::WidgetScreenSource(QImage snapshot)
    : snapshot_(snapshot.convertToFormat(QImage::Format_RGB888)) {}

bool WidgetScreenSource::SystemPalette(uint8_t *) {
    return false;
}

bool WidgetScreenSource::ReadStrip(int x, int y, int width, uint8_t *out) {
    if (width <= 0)
        return true;
    std::memset(out, 0, size_t(width) * 3); // what lies outside the window reads as black
    if (y < 0 || y >= snapshot_.height())
        return true;
    const int from = std::max(x, 0), to = std::min(x + width, snapshot_.width());
    if (from < to)
        std::memcpy(out + size_t(from - x) * 3, snapshot_.constScanLine(y) + size_t(from) * 3,
                    size_t(to - from) * 3);
    return true;
}

} // namespace kivo::win
