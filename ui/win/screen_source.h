#pragma once
// The screen source of KV's capture: a snapshot of what a window's client area shows, taken
// when the source is made, read strip by strip by CaptureScreen. Today's desktops do not let a
// program read the whole screen, so the capture reads the window's own rendering: in true
// colour (red, green, blue bytes), or on a display described as one of 256 colours as the
// indices of the (emulated) system palette nearest to each pixel, with that palette.
#include "host/screen_source.h"

#include <QImage>

#include <cstdint>
#include <unordered_map>

class QWidget;

namespace kivo::win {

class WidgetScreenSource : public host::ScreenSource {
public:
    // Renders the widget (and its children) into the snapshot; with paletteDisplay the strips
    // are 8-bit system palette indices.
    explicit WidgetScreenSource(QWidget *widget, bool paletteDisplay = false);
    // A snapshot given as it is (for tests).
    explicit WidgetScreenSource(QImage snapshot, bool paletteDisplay = false);

    int BitsPerPixel() const override { return palette_ ? 8 : 24; }
    // The system palette of a palette display; a true-colour rendering has none.
    bool SystemPalette(uint8_t rgb[256 * 3]) override;
    bool ReadStrip(int x, int y, int width, uint8_t *out) override;

    const QImage &Snapshot() const { return snapshot_; }

private:
    QImage snapshot_;      // the rendering, Format_RGB888, in the widget's pixels
    bool palette_ = false; // strips are system palette indices
    std::unordered_map<uint32_t, uint8_t> nearest_; // system index of each colour seen
};

// Installs a source into host:: for the length of a scope and removes it afterwards.
class ScopedScreenSource {
public:
    explicit ScopedScreenSource(host::ScreenSource *source) { host::SetScreenSource(source); }
    ~ScopedScreenSource() { host::SetScreenSource(nullptr); }
    ScopedScreenSource(const ScopedScreenSource &) = delete;
    ScopedScreenSource &operator=(const ScopedScreenSource &) = delete;
};

} // namespace kivo::win
