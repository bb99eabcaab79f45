#pragma once
// The screen source of screen capture: what the display shows, as the capture routine needs it.
// KV provides one that reads the main window's rendering; tests provide a fake screen. Without
// an installed source nothing can be captured.
#include <cstdint>

namespace kivo::host {

class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // Bits per pixel of the display: 1, 2, 4 or 8 for a palette display, more for true colour.
    virtual int BitsPerPixel() const = 0;

    // Fills `rgb` with the 256 entries of the system palette, three bytes each (red, green,
    // blue). False when the palette cannot be read; a true-colour display without a system
    // palette answers false, and its captures keep the palette the image had.
    virtual bool SystemPalette(uint8_t rgb[256 * 3]) = 0;

    // Copies one strip of the display, `width` pixels wide and one row high, whose left end is
    // at (x, y) in the capture window's coordinates, into `out`. A palette display delivers its
    // pixels packed at its own depth (palette numbers, leftmost pixel in the most significant
    // bits); a true-colour display delivers three bytes per pixel: red, green, blue. Parts of
    // the strip outside the window are 0. False when the strip cannot be read.
    virtual bool ReadStrip(int x, int y, int width, uint8_t *out) = 0;
};

// Installs the screen source (null removes it). The caller keeps it alive while installed.
void SetScreenSource(ScreenSource *source);
// The installed screen source, or null.
ScreenSource *GetScreenSource();

} // namespace kivo::host
