// Copy, Rename and Delete on the selected files.
#include "ui/main_commands.h"

#include "ui/file_dialogs.h"
#include "ui/main_window.h"
#include "ui/win/message_box.h"

#include "host/file.h"
#include "host/hooks.h"
#include "image/return_codes.h"

#include <sys/stat.h>

#include <memory>
#include <new>

namespace kivo::ui {

using namespace win;

namespace {

// Bytes copied at a time.
constexpr size_t COPY_BLOCK = 10240;

bool HasWildcard(const std::string &name) {
    return name.find_first_of("*?") != std::string::npos;
}

} // namespace

bool SameFile(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int CopyOneFile(Window *owner, const std::string &source, const std::string &target) {
    if (host::FileExists(target)) {
        if (!AskQuestion(owner, QString("Replace %1?").arg(QString::fromStdString(target))))
            return IMG_NONE;
        // Creating the target would empty the source before it is read.
        if (SameFile(source, target))
            return IMG_ERR_CREATE;
    }
    host::File in;
    if (!in.Open(source, host::FILE_READ))
        return IMG_ERR_OPEN;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[COPY_BLOCK]);
    if (!buffer)
        return IMG_ERR_MEMORY;
    host::File out;
    if (!out.Create(target))
        return IMG_ERR_CREATE;
    int rc = IMG_OK;
    for (;;) {
        const int64_t got = in.Read(buffer.get(), COPY_BLOCK);
        if (got == 0)
            break;
        // A read error ends the copy as a failure; so does a short write (a full disk).
        if (got < 0 || out.Write(buffer.get(), size_t(got)) != got) {
            rc = IMG_ERR_WRITE;
            break;
        }
    }
    out.Close();
    if (rc != IMG_OK)
        host::FileDelete(target); // no partial copy stays behind
    return rc;
}

namespace {

void CopyFiles(MainWindow &window, const std::vector<SelectedFile> &files) {
    const bool several = files.size() > 1;
    FileRequest &r = gFileRequest;
    r.patternAllowed = 1;
    r.caption = "Copy Selected Files";
    r.directory.clear();
    r.name = several ? std::string() : files[0].name;
    r.result = uint16_t(SaveAsDlg(&window, SA_COPY_FILE));
    for (const SelectedFile &f : files) {
        host::ScopedCursor busy(host::CURSOR_BUSY);
        if (!r.result)
            continue;
        int rc;
        {
            FileStatus status(window, "Copying ", f.name);
            rc = CopyOneFile(&window, f.path, TargetPath(r.directory, r.name, f.name));
        }
        if (!several)
            ShowMessage(&window, rc == IMG_OK ? "Copied File OK" : "Copy FAILED");
    }
    window.FillFileList();
}

void RenameFiles(MainWindow &window, const std::vector<SelectedFile> &files) {
    FileRequest &r = gFileRequest;
    r.patternAllowed = 0;
    r.caption = "Rename " + files[0].name + " to:";
    r.directory.clear();
    r.name = files[0].name;
    r.result = uint16_t(SaveAsDlg(&window, SA_RENAME_FILE));
    if (r.result) {
        // The dialog asked before replacing the one file its name names; any other file a
        // rename would land on (several files given one name, or a pattern) is left alone.
        const bool confirmed = !HasWildcard(r.name);
        for (size_t i = 0; i < files.size(); i++) {
            const std::string target = TargetPath(r.directory, r.name, files[i].name);
            if (host::FileExists(target) && !(i == 0 && confirmed))
                continue;
            host::FileRename(files[i].path, target); // failures are not reported
        }
    }
    window.FillFileList();
}

void DeleteFiles(MainWindow &window, const std::vector<SelectedFile> &files) {
    for (const SelectedFile &f : files)
        if (AskQuestion(&window, QString("Delete %1?").arg(QString::fromStdString(f.name))))
            host::FileDelete(f.path); // failures are not reported
    window.FillFileList();
}

} // namespace

void CopyCommand(MainWindow &window) {
    RunFileCommand(window, CopyFiles);
}
void RenameCommand(MainWindow &window) {
    RunFileCommand(window, RenameFiles);
}
void DeleteCommand(MainWindow &window) {
    RunFileCommand(window, DeleteFiles);
}

} // namespace kivo::ui
