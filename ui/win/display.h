#pragma once
// The description of the display, read from the screen once at start. Today's screens are true
// colour; the environment variable KV_DISPLAY_BITS (for example 8) describes the display as one
// of that depth instead, a palette display at 8 bits or fewer, so the palette paths can run.
#include <cstdint>

namespace kivo::win {

struct DisplayInfo {
    bool paletteDevice = false;  // the display uses a hardware palette
    bool mousePresent = true;    // a mouse is attached (stored only)
    int16_t bitsPerPixel = 24;   // bits per pixel of the display
    int16_t paletteSize = 0;     // entries of the hardware palette (0 without one)
    int16_t screenWidth = 640;   // screen width in pixels
    int16_t screenHeight = 480;  // screen height in pixels
    int16_t frameWidth = 4;      // width of a window frame
    int16_t captionHeight = 20;  // height of a window caption
    bool pixelFormatBgr = true;  // true-colour lines are written blue, green, red
    bool pixelFormatRgb = false; // true-colour lines are written red, green, blue
};

// Reads the screen (and the emulation switch) into a description.
DisplayInfo ReadDisplayInfo();

} // namespace kivo::win
