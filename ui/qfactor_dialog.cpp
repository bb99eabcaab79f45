#include "ui/qfactor_dialog.h"

namespace kivo::ui {

// Being built: ends as cancelled without showing.
int QFactorDlg(win::Window *, QFactorSetting *q) {
    q->confirmed = 0;
    return 0;
}

const char *QFactorString(int) {
    return "";
}

std::string QFactorLabel(const QFactorSetting &, bool) {
    return {};
}

} // namespace kivo::ui
