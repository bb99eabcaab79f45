#pragma once
// The average palette: one palette of 256 colours made from the palettes of every open image
// window, through which all of them are shown when "Use average palette" is on (a 256-colour
// display can show only one palette in full at a time).
#include "image/image_desc.h"

#include <cstdint>

namespace kivo::ui {

class MainWindow;

// Computes the shared colour table and palette object from the image windows' palettes.
// Returns 1, or -3 when the histogram cannot be had.
int ComputeAveragePalette();
// The shared palette object (0 before the first computation).
uintptr_t AveragePaletteHandle();
// The shared colour table (256 entries of blue, green, red, 0), or null before the first
// computation.
const PaletteEntry *AveragePaletteTable();
// Frees the colour table and the palette object (at exit).
void FreeAveragePalette();

// The command "Use average palette" (Ctrl+U): switches every image window to the shared
// palette (recomputing it) or back to its own.
void UseAveragePaletteCommand(MainWindow &main);
// After Load has created its windows: with the flag on, recomputes the palette and switches
// every image window to it; then every image window takes the focus and repaints in turn.
void AveragePaletteAfterLoad();
// When an image window has been destroyed: with the flag on, recomputes the palette from the
// remaining windows and switches them to it. The main window's destroy hook runs it.
void AveragePaletteAfterClose();

} // namespace kivo::ui
