#pragma once
// Logical palettes and the emulated system palette of a palette display.
//
// A logical palette is an object of up to 256 entries (red, green, blue, flags) addressed by a
// handle. On a palette display (DisplayInfo::paletteDevice) the screen shows 256 colours at a
// time: the system palette, whose first and last 10 entries hold the 20 static colours. A
// window realises its logical palette into it: realised as the foreground palette, the entries
// take free system entries (or match colours already there); realised in the background they
// only map to the nearest system colours. Pixels are drawn as system indices, so a change of
// the system palette (animation, another foreground palette) changes what every window shows.
#include <QColor>
#include <QRgb>

#include <array>
#include <cstdint>
#include <vector>

namespace kivo::win {

// Entry flags of a logical palette.
enum : uint8_t {
    PC_RESERVED = 0x01,   // the entry is animated: it owns a system entry no other shares
    PC_EXPLICIT = 0x02,   // the entry's low byte names a system index
    PC_NOCOLLAPSE = 0x04, // the entry takes a free system entry of its own when one is left
};

// One logical palette entry.
struct PaletteEntryRgb {
    uint8_t red = 0;   // red 0..255
    uint8_t green = 0; // green 0..255
    uint8_t blue = 0;  // blue 0..255
    uint8_t flags = 0; // PC_... bits
};

// The palette messages of windows that draw through a logical palette.
enum : unsigned {
    WM_QUERYNEWPALETTE = 0x030F, // the window is about to become active: realise now
    WM_PALETTECHANGED = 0x0311,  // the system palette changed; wParam = the window that did it
};

// Handle of a logical palette; 0 is none.
using HPALETTE = uintptr_t;

// The number of entries of the system palette and of its static colours.
inline constexpr int SYSTEM_PALETTE_SIZE = 256;
inline constexpr int STATIC_COLORS = 20; // 10 at the start, 10 at the end

// Makes a logical palette of the entries (at most 256); 0 when count is out of range.
HPALETTE CreatePalette(const PaletteEntryRgb *entries, int count);
// Deletes a palette; false for an unknown handle.
bool DeletePalette(HPALETTE palette);
// True while the handle names a palette.
bool IsPalette(HPALETTE palette);
// Entries of a palette: copies up to count entries from first on; returns the number copied.
int GetPaletteEntries(HPALETTE palette, int first, int count, PaletteEntryRgb *out);
// Replaces entries (colours and flags) without touching the system palette; returns the
// number set.
int SetPaletteEntries(HPALETTE palette, int first, int count, const PaletteEntryRgb *in);
// Changes the colours of the PC_RESERVED entries among first..first+count-1 in the palette
// and, where the palette is realised in the foreground, in the system palette at once; others
// are left as they are. Every window is asked to repaint when the system palette changed.
void AnimatePalette(HPALETTE palette, int first, int count, const PaletteEntryRgb *in);
// The number of entries of a palette (0 for an unknown handle).
int PaletteSize(HPALETTE palette);

// Realises the palette on the emulated display: in the foreground it may take system entries
// (the previous foreground palette loses them), in the background it maps to the nearest
// system colours. Returns how many system entries changed. On a true-colour display nothing
// happens and 0 is returned.
int RealizePalette(HPALETTE palette, bool foreground);
// The system index each logical entry was mapped to by its latest realisation (identity
// before any).
std::array<uint8_t, 256> PaletteMapping(HPALETTE palette);
// The system palette's colours (entry i as 0xffRRGGBB).
const std::array<QRgb, SYSTEM_PALETTE_SIZE> &SystemPaletteColors();
// The system index of the colour nearest to (r, g, b), by squared distance, first best.
int NearestSystemIndex(int r, int g, int b);
// The palette realised in the foreground last, or 0.
HPALETTE ForegroundPalette();
// Restores the system palette to its static colours and every other entry black and free
// (start-up, tests).
void ResetSystemPalette();

// A change counter of the system palette: windows drawn through it compare it to know when
// their pixels show other colours now.
uint64_t SystemPaletteGeneration();

} // namespace kivo::win
