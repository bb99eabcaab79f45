#include "ui/file_dialogs.h"

namespace kivo::ui {

FileRequest gFileRequest;

// The dialogs are being built: until then they end as cancelled without showing.
int SaveAsDlg(win::Window *, SaveAsTemplate) {
    gFileRequest.result = 0;
    return 0;
}

int SaveDecompDlg(win::Window *, SaveDecompTemplate) {
    gFileRequest.result = 0;
    return 0;
}

std::string TypeExtension(int) {
    return {};
}

std::string NameForType(const std::string &name, int) {
    return name;
}

std::string TargetPath(const std::string &directory, const std::string &name, const std::string &) {
    return directory + name;
}

} // namespace kivo::ui
