#pragma once
// The commands of the image window's menu "BitmapMenu": Save, Flip, Reverse, Rotate, Compress,
// Adjust Brightness, Information, Show size, Palette, Exit and help.
namespace kivo::ui {

class ImageWindow;

// Runs the command of that id on the window (ids of other menus are ignored).
void RunImageCommand(ImageWindow &window, int id);

// The message texts of the image window.
extern const char *const kOptimizedCopyText;    // Save of a reduced display copy
extern const char *const kCompressDepthText;    // Compress of an image under 8 bits per pixel
extern const char *const kNoDynamicPaletteText; // Palette on a display without a palette
extern const char *const kNoPaletteText;        // Palette of an image over 8 bits per pixel

} // namespace kivo::ui
