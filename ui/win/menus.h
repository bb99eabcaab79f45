#pragma once
// Menus kept as data: a menu bar of pop-ups whose items carry the command ids of the window's
// command table. Items are enabled, greyed and checked by id; opening a pop-up sends the owner
// WM_INITMENU, choosing an item sends it WM_COMMAND with the item's id.
#include <QString>

#include <map>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace kivo::win {

class Window;

// One item: a command (id > 0), a separator (null text) or a pop-up (items not empty).
struct MenuItemTemplate {
    const char *text;                    // the item's text ("&" marks the mnemonic; "\t" the key)
    int id;                              // command id; 0 for separators and pop-ups
    std::vector<MenuItemTemplate> items; // the items of a pop-up
};

// A named menu resource: the items of the bar.
struct MenuTemplate {
    const char *name;                    // resource name, e.g. "DemoMenu"
    std::vector<MenuItemTemplate> items; // the bar's items
};

class Menu {
public:
    Menu(QMenuBar *bar, const MenuTemplate &tmpl, Window *owner);
    // The action of a command id, or null.
    QAction *Item(int id) const;
    // Enables or greys a command item; false when there is no such item.
    bool EnableItem(int id, bool enabled);
    bool IsItemEnabled(int id) const;
    bool CheckItem(int id, bool checked);
    bool IsItemChecked(int id) const;
    // The items of the bar by position (pop-ups or commands).
    int TopLevelCount() const { return int(topLevel_.size()); }
    void EnableTopLevel(int position, bool enabled);
    bool IsTopLevelEnabled(int position) const;
    // Sends the owner WM_INITMENU, as before a pop-up opens.
    void Initialise() const;

private:
    QMenuBar *bar_;                   // the bar the menu lives in
    Window *owner_;                   // receives WM_INITMENU and WM_COMMAND
    std::map<int, QAction *> items_;  // command items by id
    std::vector<QAction *> topLevel_; // bar items by position
};

} // namespace kivo::win
