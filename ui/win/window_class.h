#pragma once
// Window classes: a name with the menu and icon every window of the class gets.
#include <QIcon>

#include <string>

namespace kivo::win {

struct MenuTemplate;

struct WindowClass {
    std::string name;                   // class name, e.g. "KivoDemoClass"
    const MenuTemplate *menu = nullptr; // the class menu, or null
    QIcon icon;                         // the class icon (null for none)
};

// Registers a class; false when a class of that name is registered already.
bool RegisterWindowClass(const WindowClass &cls);
// The registered class of that name, or null.
const WindowClass *FindWindowClass(const std::string &name);

// KV's icon "Kivoicon", drawn at 32 x 32.
QIcon KivoIcon();

} // namespace kivo::win
