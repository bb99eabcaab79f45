#pragma once
// The palette editor "Palette" (COLORDLG): a modeless dialog owned by an image window that
// changes single entries of the window's display palette in place, by palette animation, while
// the user watches the image. It reports its end to the owner with KV_PALETTE_CLOSED (the
// editor, 1 for Ok or 0 for Cancel); the owner takes the colours over or restores its copy.
#include "ui/win/dialog.h"
#include "ui/win/palette.h"

#include <QCursor>

namespace kivo::ui {

class ImageWindow;

// Control ids of "Palette".
enum PaletteEditorControl {
    IDP_SWATCH = 200,  // the colour of the current entry
    IDP_RED_BAR = 201, // red, green, blue scroll bars 0..255
    IDP_GREEN_BAR = 202,
    IDP_BLUE_BAR = 203,
    IDP_GRID = 204, // the 8 x 32 grid of all entries
    IDP_RED = 205,  // red, green, blue as decimal numbers
    IDP_GREEN = 206,
    IDP_BLUE = 207,
    IDP_CANCEL = 300, // "&Cancel"
    IDP_OK = 301,     // "&Ok"
    IDP_PICK = 311,   // "&Pick Color"
};

// Cells of the grid, in pixels.
inline constexpr int GRID_CELL_WIDTH = 12;
inline constexpr int GRID_CELL_HEIGHT = 10;

// The template "Palette".
const win::DialogTemplate &PaletteTemplate();

// The image window's Palette command: on an image of up to 8 bits per pixel, keeps a copy of
// the palette, greys both menus and opens the editor; otherwise says "No Palette with this
// image".
void OpenPaletteEditor(ImageWindow &window);

// Enables both menus again after the editor has closed.
void EnablePaletteEditorMenus(ImageWindow &window);

// The grid entry under a point of the grid button (-1 outside the 256 entries).
int GridIndexAt(int x, int y);

class PaletteEditor : public win::Dialog {
public:
    PaletteEditor(ImageWindow *owner, win::HPALETTE palette);
    win::LRESULT WndProc(unsigned msg, win::WPARAM wp, win::LPARAM lp) override;

    int CurrentIndex() const { return index_; }
    // Makes an entry the current one, as a click into the grid does (ignored outside 0..255).
    void ChooseEntry(int index);
    // Ends pick mode with the colour under a point of the owner's client area.
    void PickAt(const QPoint &ownerClientPoint);
    bool InPickMode() const { return picking_; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void OnInit();
    void OnScroll(int bar, int action, int thumb);
    void ShowCurrent();
    void AnimateCurrent();
    void Close(bool ok);
    QColor ShownColor(int index) const;
    void DrawGrid(const win::DrawItem &d);

    ImageWindow *owner_;     // the image window
    win::HPALETTE palette_;  // its display palette
    int index_ = 0;          // the current entry
    int rgb_[3] = {0, 0, 0}; // its red, green, blue
    bool picking_ = false;   // Pick Color waits for a click
    bool closing_ = false;   // Ok or Cancel was chosen
};

} // namespace kivo::ui
