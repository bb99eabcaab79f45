#include "ui/win/accelerators.h"

#include "ui/win/menus.h"
#include "ui/win/window.h"

namespace kivo::win {

bool TranslateAccelerator(Window *target, const AccelTable &table, int charCode) {
    for (const AccelEntry &a : table.entries) {
        if (a.charCode != charCode)
            continue;
        Menu *menu = target->GetMenu();
        if (menu)
            menu->Initialise();
        // A command without a menu item is sent as it is; a greyed item sends nothing.
        if (!menu || !menu->Item(a.command) || menu->IsItemEnabled(a.command))
            target->Send(WM_COMMAND, WPARAM(a.command), 1);
        return true;
    }
    return false;
}

} // namespace kivo::win
