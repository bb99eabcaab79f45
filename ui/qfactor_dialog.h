#pragma once
// The QFactor dialog (template "QFactor", procedure QFACTORDLG): the compressed type as five
// radio buttons, the named presets as check boxes, a scroll bar from high quality to small size
// and a field for a typed number. It edits a QFactorSetting in place.
#include "ui/profile.h"
#include "ui/win/dialog.h"

#include <string>

namespace kivo::ui {

// Runs the dialog on q (the current QFactor, or the default one for the Profile dialog); 1
// after Set, 0 after Cancel. Changes made by clicking stay in q even after Cancel; q->confirmed
// tells which way it ended.
int QFactorDlg(win::Window *owner, QFactorSetting *q);

// The string table's preset texts, 1..15 ("Perfect quality (Option 1)" ...); "" outside.
const char *QFactorString(int number);

// The label of a QFactor button: "QFactor: KIVO PQ2" for the first type flag set (KIVO, JFIF,
// JTIF, K_JFIF, K_JTIF) with the code; with mnemonic, "&QFactor: ...". Without a flag, "".
std::string QFactorLabel(const QFactorSetting &q, bool mnemonic);

} // namespace kivo::ui
