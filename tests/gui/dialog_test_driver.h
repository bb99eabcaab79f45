#pragma once
// Helpers of the dialog tests: dialogs run through a driver function instead of being shown,
// clicks on their controls by id, and the posted messages delivered.
#include "ui/win/dialog.h"

#include <QAbstractButton>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kvtest {

// While it exists, every dialog that a test opens runs the driver (after WM_INITDIALOG)
// instead of its modal loop; the driver sees the template name as d.ClassName().
class ScopedDialogDriver {
public:
    explicit ScopedDialogDriver(std::function<void(kivo::win::Dialog &)> drive) {
        kivo::win::SetDialogRunHook(std::move(drive));
    }
    ~ScopedDialogDriver() { kivo::win::SetDialogRunHook({}); }
};

// Clicks the button, check box or radio button with that id, as the mouse would.
inline void Click(kivo::win::Dialog &d, int id) {
    auto *b = d.ControlAs<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << d.ClassName() << " has no button " << id;
    b->click();
}

// Delivers the messages posted to the dialog (Enter and Escape post their commands).
inline void DeliverPosted(kivo::win::Dialog &d) {
    QCoreApplication::sendPostedEvents(&d);
}

// The text of a control as UTF-8.
inline std::string Text(const kivo::win::Dialog &d, int id) {
    return d.GetItemText(id, -1);
}

} // namespace kvtest
