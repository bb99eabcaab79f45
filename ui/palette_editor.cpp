/*
 * Lets the user recolour single entries of an image's palette and see the result at once. Grid
 * clicks, scroll bars and colour picking all end in index_ and rgb_, from which AnimateCurrent
 * updates the palette and ShowCurrent updates the controls. OpenPaletteEditor greys the menus,
 * attaches the editor to its window and sends WM_INITDIALOG before showing it. Close clears the
 * reserved marks and posts KV_PALETTE_CLOSED, leaving the rest of the ending to the owner.
 */
#include "ui/palette_editor.h"

#include "ui/app_state.h"
#include "ui/image_commands.h"
#include "ui/image_window.h"
#include "ui/win/menus.h"
#include "ui/win/message_box.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace kivo::ui {

namespace {

// Entries below this one are animated (marked reserved) while the editor is open.
constexpr int kAnimatedEntries = 236;
// Top-level menu positions greyed at most, per menu.
constexpr int kMenuPositions = 20;

// Greys or enables every top-level item of a window's menu.
void EnableMenuBar(win::Window *w, bool enabled) {
    // The null test matters because MainWindowOf gives null when no main window exists.
    if (!w || !w->GetMenu())
        return;
    win::Menu *m = w->GetMenu();
    for (int i = 0; i < kMenuPositions && i < m->TopLevelCount(); i++)
        m->EnableTopLevel(i, enabled);
}

// The first window of the main window's class, or null when there is none.
win::Window *MainWindowOf() {
    std::vector<win::Window *> main = win::WindowsOfClass("KivoDemoClass");
    return main.empty() ? nullptr : main.front();
}

// Marks every entry reserved (below 236) and no-collapse, or clears the reserved marks.
void MarkReserved(win::HPALETTE palette, bool reserved) {
    win::PaletteEntryRgb e[256];
    // Only the n entries actually read are changed and written back. Marking replaces the whole
    // flag byte, whereas clearing removes just the reserved bit and leaves no-collapse set.
    int n = win::GetPaletteEntries(palette, 0, 256, e);
    for (int i = 0; i < n; i++) {
        if (reserved)
            e[i].flags =
                i < kAnimatedEntries ? (win::PC_RESERVED | win::PC_NOCOLLAPSE) : win::PC_NOCOLLAPSE;
        else
            e[i].flags &= uint8_t(~win::PC_RESERVED);
    }
    win::SetPaletteEntries(palette, 0, n, e);
}

} // namespace

const win::DialogTemplate &PaletteTemplate() {
    using namespace win;
    // Built on the first call and shared by later ones. The three colour labels reuse id 200,
    // which is also IDP_SWATCH; the swatch stands first in the list.
    static const DialogTemplate t{
        "Palette",
        "Palette",
        200,
        5,
        200,
        195,
        {{IDP_SWATCH, CK_STATIC, "", 60, 5, 80, 40, CS_BORDER},
         {IDP_GRID, CK_OWNERBUTTON, "", 4, 50, 192, 40, 0},
         {200, CK_STATIC, "Red", 10, 96, 40, 8, 0},
         {IDP_RED_BAR, CK_HSCROLL, "", 10, 105, 140, 9, CS_TABSTOP},
         {IDP_RED, CK_EDIT, "", 165, 103, 28, 12, CS_BORDER},
         {200, CK_STATIC, "Green", 10, 118, 40, 8, 0},
         {IDP_GREEN_BAR, CK_HSCROLL, "", 10, 127, 140, 9, CS_TABSTOP},
         {IDP_GREEN, CK_EDIT, "", 165, 125, 28, 12, CS_BORDER},
         {200, CK_STATIC, "Blue", 10, 140, 40, 8, 0},
         {IDP_BLUE_BAR, CK_HSCROLL, "", 10, 149, 140, 9, CS_TABSTOP},
         {IDP_BLUE, CK_EDIT, "", 165, 147, 28, 12, CS_BORDER},
         {IDP_OK, CK_DEFBUTTON, "&Ok", 10, 172, 50, 14, CS_TABSTOP},
         {IDP_CANCEL, CK_BUTTON, "&Cancel", 75, 172, 50, 14, CS_TABSTOP},
         {IDP_PICK, CK_BUTTON, "&Pick Color", 140, 172, 50, 14, CS_TABSTOP}}};
    return t;
}

// Cells are numbered row by row, 32 to a row: the point (25, 13) is column 2 of row 1, so entry
// 34. The column is tested by itself because x = 384 would otherwise give column 32 and pass for
// the first cell of the next row.
int GridIndexAt(int x, int y) {
    if (x < 0 || y < 0)
        return -1;
    int column = x / GRID_CELL_WIDTH;
    if (column >= 32)
        return -1;
    int index = column + (y / GRID_CELL_HEIGHT) * 32;
    return index <= 255 ? index : -1;
}

PaletteEditor::PaletteEditor(ImageWindow *owner, win::HPALETTE palette)
    : win::Dialog(PaletteTemplate(), owner), owner_(owner), palette_(palette) {
    setWindowFlags(Qt::Tool);
    // The grid is 32 x 8 cells of 12 x 10 pixels whatever the font.
    if (QWidget *grid = Control(IDP_GRID)) {
        grid->resize(32 * GRID_CELL_WIDTH, 8 * GRID_CELL_HEIGHT);
        // The filter brings the grid's mouse releases and the swatch's paint events to
        // eventFilter.
        grid->installEventFilter(this);
        // Widens the dialog if needed so that the margin right of the 384-pixel grid is as wide as
        // the left one.
        if (width() < grid->x() * 2 + grid->width())
            resize(grid->x() * 2 + grid->width(), height());
    }
    if (QWidget *swatch = Control(IDP_SWATCH))
        swatch->installEventFilter(this);
    // The page step agrees with the steps of 5 that OnScroll makes.
    for (int id : {IDP_RED_BAR, IDP_GREEN_BAR, IDP_BLUE_BAR})
        if (auto *bar = ControlAs<win::ScrollBar>(id))
            bar->setPageStep(5);
}

// The colour to paint for an entry, black if the entry cannot be read. Without a palette display
// it is simply the entry's own red, green and blue.
QColor PaletteEditor::ShownColor(int index) const {
    win::PaletteEntryRgb e;
    if (win::GetPaletteEntries(palette_, index, 1, &e) != 1)
        return Qt::black;
    if (!gDisplay.paletteDevice)
        return QColor(e.red, e.green, e.blue);
    // On a palette display an entry shows the system colour it was realised into.
    return QColor(win::SystemPaletteColors()[win::PaletteMapping(palette_)[size_t(index)]]);
}

void PaletteEditor::OnInit() {
    win::RealizePalette(palette_, true);
    // The entries are marked before ChooseEntry, which already animates the entry it selects.
    MarkReserved(palette_, true);
    closing_ = false;
    ChooseEntry(0);
}

// Copies rgb_ into the number fields and scroll bars and has the swatch repainted. It does not
// touch the palette; AnimateCurrent does that and is called first, so that the swatch then reads
// the new colour.
void PaletteEditor::ShowCurrent() {
    SetItemText(IDP_RED, QString::number(rgb_[0]));
    SetItemText(IDP_GREEN, QString::number(rgb_[1]));
    SetItemText(IDP_BLUE, QString::number(rgb_[2]));
    const int bars[3] = {IDP_RED_BAR, IDP_GREEN_BAR, IDP_BLUE_BAR};
    for (int i = 0; i < 3; i++)
        if (auto *bar = ControlAs<win::ScrollBar>(bars[i])) {
            bar->SetScrollRange(0, 255);
            bar->SetScrollPos(rgb_[i]);
        }
    if (QWidget *s = Control(IDP_SWATCH))
        s->update();
}

void PaletteEditor::AnimateCurrent() {
    // The reserved flag is passed along again for entries below 236, so animating an entry does
    // not take away the mark set by MarkReserved.
    win::PaletteEntryRgb e{uint8_t(rgb_[0]), uint8_t(rgb_[1]), uint8_t(rgb_[2]),
                           uint8_t(index_ < kAnimatedEntries ? win::PC_RESERVED : 0)};
    win::AnimatePalette(palette_, index_, 1, &e);
}

void PaletteEditor::ChooseEntry(int index) {
    // GridIndexAt returns -1 for a point outside the entries, so such a click ends here and the
    // selection stays.
    if (index < 0 || index > 255)
        return;
    index_ = index;
    win::PaletteEntryRgb e;
    if (win::GetPaletteEntries(palette_, index, 1, &e) == 1) {
        rgb_[0] = e.red;
        rgb_[1] = e.green;
        rgb_[2] = e.blue;
    }
    AnimateCurrent();
    ShowCurrent();
    if (QWidget *g = Control(IDP_GRID))
        g->update();
}

void PaletteEditor::OnScroll(int bar, int action, int thumb) {
    // The three bar ids are consecutive and in the order of rgb_, so the difference is the colour
    // component: 201 gives 0 for red, 203 gives 2 for blue.
    int c = bar - IDP_RED_BAR;
    if (c < 0 || c > 2)
        return;
    int &v = rgb_[c];
    switch (action) {
    case win::SB_LINELEFT:
        if (v > 0)
            v--;
        break;
    case win::SB_LINERIGHT:
        if (v < 255)
            v++;
        break;
    case win::SB_PAGELEFT:
        // Page steps stop at the ends of the range: 7 goes to 2 and 3 goes to 0; to the right, 249
        // goes to 254 and 250 goes to 255.
        v = v > 5 ? v - 5 : 0;
        break;
    case win::SB_PAGERIGHT:
        v = v < 250 ? v + 5 : 255;
        break;
    case win::SB_THUMBTRACK:
    case win::SB_THUMBPOSITION:
        v = std::clamp(thumb, 0, 255);
        break;
    default:
        return;
    }
    AnimateCurrent();
    ShowCurrent();
    // The swatch follows each step through ShowCurrent, but the grid with its 256 cells is redrawn
    // only for a final thumb position, not during tracking.
    if (action == win::SB_THUMBPOSITION)
        if (QWidget *g = Control(IDP_GRID))
            g->update();
}

void PaletteEditor::DrawGrid(const win::DrawItem &d) {
    // Once Close has run, the editor no longer reads the palette for the grid.
    if (closing_)
        return;
    QPainter *p = d.painter;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 32; c++) {
            // One pixel less each way, because drawRect's outline adds a pixel to the width and
            // height; the cell then fills its 12 x 10 pixels. Entry 34 starts 24 pixels right of
            // and 10 below the grid's corner.
            QRect cell(d.rect.left() + c * GRID_CELL_WIDTH, d.rect.top() + r * GRID_CELL_HEIGHT,
                       GRID_CELL_WIDTH - 1, GRID_CELL_HEIGHT - 1);
            p->setPen(32 * r + c == index_ ? Qt::black : Qt::white);
            p->setBrush(ShownColor(32 * r + c));
            p->drawRect(cell);
        }
}

void PaletteEditor::PickAt(const QPoint &pt) {
    // Pick mode ends before anything is examined, so the mouse and the cursor are released on the
    // failing paths too.
    picking_ = false;
    releaseMouse();
    QApplication::restoreOverrideCursor();
    QImage shot = owner_->Client()->grab(QRect(pt, QSize(1, 1))).toImage();
    if (shot.isNull() || !owner_->Client()->rect().contains(pt)) {
        QApplication::beep();
        return;
    }
    QColor c = shot.pixelColor(0, 0);
    win::PaletteEntryRgb e[256];
    int n = win::GetPaletteEntries(palette_, 0, 256, e);
    // The match must be exact in all three components. If several entries have the same colour,
    // the lowest index is chosen; if none has it, the editor beeps and keeps its selection.
    for (int i = 0; i < n; i++)
        if (e[i].red == c.red() && e[i].green == c.green() && e[i].blue == c.blue()) {
            ChooseEntry(i);
            return;
        }
    QApplication::beep();
}

void PaletteEditor::Close(bool ok) {
    // Set first, as it stops grid drawing and keeps a later WM_CLOSE from closing a second time.
    closing_ = true;
    // Closing during a pick has to undo the mouse grab and the override cursor set by IDP_PICK.
    if (picking_) {
        picking_ = false;
        releaseMouse();
        QApplication::restoreOverrideCursor();
    }
    MarkReserved(palette_, false);
    // The editor neither hides nor deletes itself here. The pointer is converted to QWidget before
    // it becomes a number, so the receiver must turn it back into a QWidget pointer first.
    owner_->Post(win::KV_PALETTE_CLOSED, win::WPARAM(static_cast<QWidget *>(this)), ok ? 1 : 0);
}

bool PaletteEditor::eventFilter(QObject *watched, QEvent *e) {
    if (watched == Control(IDP_GRID) && e->type() == QEvent::MouseButtonRelease) {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() == Qt::LeftButton)
            ChooseEntry(GridIndexAt(m->position().toPoint().x(), m->position().toPoint().y()));
    }
    // The swatch is painted here in place of the control's own painting, hence the true result. A
    // grid click, by contrast, is still passed on to the base class.
    if (watched == Control(IDP_SWATCH) && e->type() == QEvent::Paint) {
        QWidget *s = Control(IDP_SWATCH);
        QPainter p(s);
        p.fillRect(s->rect(), ShownColor(index_));
        return true;
    }
    return win::Dialog::eventFilter(watched, e);
}

win::LRESULT PaletteEditor::WndProc(unsigned msg, win::WPARAM wp, win::LPARAM lp) {
    switch (msg) {
    case win::WM_INITDIALOG:
        OnInit();
        return 1;
    case win::WM_HSCROLL:
        // The low 16 bits of lp carry the bar's id and the bits above them the thumb position: 201
        // + 128 * 65536 means the red bar at 128.
        OnScroll(int(lp & 0xffff), int(wp), int(lp >> 16));
        return 0;
    case win::WM_DRAWITEM:
        if (int(wp) == IDP_GRID)
            DrawGrid(*reinterpret_cast<const win::DrawItem *>(lp));
        return 1;
    case win::WM_COMMAND:
        switch (int(wp)) {
        case IDP_OK:
            Close(true);
            return 0;
        case IDP_CANCEL:
            Close(false);
            return 0;
        case IDP_PICK:
            picking_ = true;
            grabMouse(Qt::CrossCursor);
            QApplication::setOverrideCursor(Qt::CrossCursor);
            return 0;
        default:
            return 0;
        }
    case win::WM_CHAR:
        // Enter posts Ok, Escape posts Cancel.
        if (wp == 13 || wp == 27)
            Post(win::WM_COMMAND, wp == 13 ? IDP_OK : IDP_CANCEL);
        return 0;
    case win::WM_CLOSE:
        // Closing the window counts as Cancel, unless Ok or Cancel has already been handled.
        if (!closing_)
            Close(false);
        return 0;
    default:
        return win::Dialog::WndProc(msg, wp, lp);
    }
}

void OpenPaletteEditor(ImageWindow &w) {
    ImageDesc *d = w.Image();
    // Images above 8 bits per pixel or without a palette handle have no entries to edit.
    if (d->bitsPerPixel > 8 || !d->paletteHandle) {
        win::ShowMessage(&w, kNoPaletteText);
        return;
    }
    if (w.PaletteEditor())
        return; // one editor per window; the menus are grey meanwhile anyway
    // This is only a notice; the editor opens all the same, and ShownColor then uses the plain
    // entry colours.
    if (!gDisplay.paletteDevice)
        win::ShowMessage(&w, kNoDynamicPaletteText);
    auto *editor = new PaletteEditor(&w, d->paletteHandle);
    w.AttachPaletteEditor(editor);
    EnableMenuBar(&w, false);
    EnableMenuBar(MainWindowOf(), false);
    // Runs OnInit at once, so entry 0 is selected and the controls are filled before the dialog
    // appears.
    editor->Send(win::WM_INITDIALOG);
    editor->show();
}

// Undoes the greying of OpenPaletteEditor. PaletteEditor::Close does not call it. It enables the
// top-level items without regard to their state before the editor opened.
void EnablePaletteEditorMenus(ImageWindow &w) {
    EnableMenuBar(&w, true);
    EnableMenuBar(MainWindowOf(), true);
}

} // namespace kivo::ui
