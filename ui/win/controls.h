#pragma once
// The child controls of KV's windows and dialogs: static text, edit fields, list boxes
// (owner-drawn fixed lines or strings, and the directory listing), check boxes and radio
// buttons (plain ones that the owner toggles, automatic ones that toggle themselves), scroll
// bars, push buttons and owner-drawn buttons. Each reports to its owner window by message.
#include "ui/win/messages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QScrollBar>

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

namespace kivo::win {

class Window;

// Kinds of control in a window or dialog template.
enum ControlKind {
    CK_STATIC,       // static text
    CK_EDIT,         // one-line edit field
    CK_LISTBOX,      // list box
    CK_CHECKBOX,     // check box the owner toggles
    CK_AUTOCHECKBOX, // check box that toggles itself
    CK_RADIO,        // radio button the owner sets
    CK_AUTORADIO,    // radio button that checks itself and clears its group
    CK_HSCROLL,      // horizontal scroll bar
    CK_BUTTON,       // push button
    CK_DEFBUTTON,    // default push button
    CK_OWNERBUTTON,  // button the owner draws
};

// Style bits of a control template.
enum ControlStyle : unsigned {
    CS_BORDER = 1u << 0,       // a border around the control
    CS_VSCROLL = 1u << 1,      // a vertical scroll bar
    CS_GROUP = 1u << 2,        // starts a group (of automatic radio buttons)
    CS_TABSTOP = 1u << 3,      // reachable by Tab
    CS_NOTIFY = 1u << 4,       // list box reports clicks and double clicks
    CS_MULTISEL = 1u << 5,     // list box: several lines can be selected
    CS_EXTSEL = 1u << 6,       // list box: extended selection with Shift and Ctrl
    CS_OWNERDRAW = 1u << 7,    // list box: owner-drawn fixed lines without strings
    CS_WANTKEYS = 1u << 8,     // list box: characters go to the owner (WM_CHARTOITEM)
    CS_SORT = 1u << 9,         // list box: lines kept sorted
    CS_UPPERCASE = 1u << 10,   // edit: marked upper case (names keep the user's case)
    CS_AUTOHSCROLL = 1u << 11, // edit: scrolls horizontally
    CS_CENTER = 1u << 12,      // static: centred text
    CS_HIDDEN = 1u << 13,      // created hidden
};

// One control of a template: id, kind, text, position and size, style.
struct ControlTemplate {
    int id;             // control id (labels share 200)
    ControlKind kind;   // what it is
    const char *text;   // its text
    int x, y, w, h;     // place and size (pixels or dialog units, by the template)
    unsigned style = 0; // ControlStyle bits
};

// What the owner of an owner-drawn list box or button gets with WM_DRAWITEM.
struct DrawItem {
    QPainter *painter; // where to draw
    QRect rect;        // the item's rectangle
    int controlId;     // the control
    int itemId;        // the line index (-1 for an empty list or a button)
    intptr_t itemData; // the line's item data
    bool selected;     // the line is selected
    bool focused;      // the line has the focus rectangle
};

// List box: strings or owner-drawn lines with item data.
class ListBox : public QListWidget {
public:
    ListBox(Window *owner, int id, unsigned style, QWidget *parent);
    int Id() const { return id_; }
    // Adds a line; its index, or -1 on failure.
    int AddString(const QString &text);
    int AddItemData(intptr_t data);
    void ResetContent();
    int Count() const { return count(); }
    // The current (caret) line, or -1.
    int GetCurSel() const { return currentRow(); }
    QString Text(int index) const;
    intptr_t ItemData(int index) const;
    // Indices of the selected lines in list order, at most maxCount.
    std::vector<int> SelectedIndices(int maxCount) const;
    int SelectedCount() const;
    void SetSel(int index, bool selected);
    void ClearSelection();
    // Switches redrawing off or on.
    void SetRedraw(bool on);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    Window *owner_; // the window that receives the notifications
    int id_;        // the control id
    unsigned style_;
};

// Fills a list with the subdirectories of dir as "[name]" lines, with "[..]" first unless dir
// is the root; hidden directories (a leading ".") are left out. False when dir cannot be read.
bool FillDirectoryList(ListBox *list, const std::string &dir);

// A check box or radio button: a plain one leaves toggling to its owner (which gets the click
// as WM_COMMAND), an automatic one toggles itself. Automatic radio buttons are put in the
// exclusive group of their template group.
template <class Base> class ToggleButton : public Base {
public:
    ToggleButton(const QString &text, bool automatic, QWidget *parent)
        : Base(text, parent), automatic_(automatic) {
        Base::setAutoExclusive(false);
    }

protected:
    void nextCheckState() override {
        if (automatic_)
            Base::nextCheckState();
    }
    // The whole control takes the click, not only its box and text, as in the dialogs of the
    // Windows kind.
    bool hitButton(const QPoint &pos) const override { return Base::rect().contains(pos); }

private:
    bool automatic_; // toggles itself when clicked
};
using CheckBox = ToggleButton<QCheckBox>;
using RadioButton = ToggleButton<QRadioButton>;

// Horizontal scroll bar: actions go to the owner as WM_HSCROLL; the thumb stays where the
// owner puts it with SetScrollPos.
class ScrollBar : public QScrollBar {
public:
    ScrollBar(Window *owner, int id, QWidget *parent);
    void SetScrollRange(int lo, int hi);
    void SetScrollPos(int pos);
    int GetScrollPos() const { return pos_; }

private:
    void OnAction(int action);
    Window *owner_; // receives WM_HSCROLL
    int id_;        // the control id
    int pos_ = 0;   // the position the owner set
};

// A button drawn by its owner through WM_DRAWITEM.
class OwnerButton : public QAbstractButton {
public:
    OwnerButton(Window *owner, int id, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Window *owner_; // draws the button
    int id_;        // the control id
};

// Creates one control as a child of the owner's client area at rect (pixels) and registers it.
QWidget *CreateControl(Window *owner, const ControlTemplate &t, const QRect &rect);

// The number a field's text starts with, as the dialogs read typed numbers: leading blanks are
// skipped, then an optional sign when allowSign, then decimal digits; 0 when no digit follows.
// The result saturates at the limits of int32_t.
int32_t DecimalPrefix(const std::string &text, bool allowSign);

// Draws text with tabs expanded to the stops (pixels from tabOrigin); a tab past the last stop
// advances by one blank. Draws in the painter's current pen and font, top-left at (x, y).
void TabbedTextOut(QPainter *p, int x, int y, const QString &text, const std::vector<int> &stops,
                   int tabOrigin);

} // namespace kivo::win
