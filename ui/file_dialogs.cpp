#include "ui/file_dialogs.h"

#include "ui/app_state.h"
#include "ui/dialog_templates.h"
#include "ui/qfactor_dialog.h"
#include "ui/win/controls.h"
#include "ui/win/message_box.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <array>

namespace kivo::ui {

FileRequest gFileRequest;

namespace {

// A type button and the file type it stands for.
struct TypeButton {
    int id;       // the radio button
    uint8_t type; // its file type
};
// The type column, top to bottom.
constexpr std::array<TypeButton, 5> TYPE_BUTTONS{{
    {IDD_TGA, FT_TGA},
    {IDD_TIF, FT_TIF},
    {IDD_PCX, FT_PCX},
    {IDD_GIF, FT_GIF},
    {IDD_BMP, FT_BMP},
}};

// A depth button: its type button, its type and its bits per pixel.
struct DepthButton {
    int id;         // the radio button
    int typeButton; // the type button of its row
    uint8_t type;   // the file type of its row
    uint8_t bits;   // bits per pixel
};
// The depth rows: TGA, TIF, BMP.
constexpr std::array<DepthButton, 9> DEPTH_BUTTONS{{
    {IDD_TGA8, IDD_TGA, FT_TGA, 8},
    {IDD_TGA16, IDD_TGA, FT_TGA, 16},
    {IDD_TGA24, IDD_TGA, FT_TGA, 24},
    {IDD_TGA32, IDD_TGA, FT_TGA, 32},
    {IDD_TIF8, IDD_TIF, FT_TIF, 8},
    {IDD_TIF24, IDD_TIF, FT_TIF, 24},
    {IDD_BMP4, IDD_BMP, FT_BMP, 4},
    {IDD_BMP8, IDD_BMP, FT_BMP, 8},
    {IDD_BMP24, IDD_BMP, FT_BMP, 24},
}};

// The longest name a file dialog accepts, in bytes (the host's limit of one path component).
constexpr size_t MAX_NAME_BYTES = 255;
// The largest width or height a file dialog accepts.
constexpr int32_t MAX_SIZE_TYPED = 9999;

// The depth button that fits a suggested depth when the type button id is chosen; 0 for none.
int FittingDepthButton(int typeButton, int bits) {
    switch (typeButton) {
    case IDD_TGA:
        return (bits == 1 || bits == 4 || bits == 8) ? IDD_TGA8
               : bits == 16                          ? IDD_TGA16
               : bits == 32                          ? IDD_TGA32
                                                     : IDD_TGA24;
    case IDD_TIF:
        return (bits == 16 || bits == 24 || bits == 32) ? IDD_TIF24 : IDD_TIF8;
    case IDD_BMP:
        return (bits == 1 || bits == 4)                   ? IDD_BMP4
               : (bits == 16 || bits == 24 || bits == 32) ? IDD_BMP24
                                                          : IDD_BMP8;
    default:
        return 0;
    }
}

// The name typed, split at its last "/" into the directory part (with the "/") and the name.
void SplitTyped(const std::string &typed, std::string *dir, std::string *name) {
    size_t cut = typed.find_last_of('/');
    *dir = cut == std::string::npos ? std::string() : typed.substr(0, cut + 1);
    *name = cut == std::string::npos ? typed : typed.substr(cut + 1);
}

bool IsBlank(const std::string &s) {
    return s.find_first_not_of(" \t") == std::string::npos;
}

bool HasWildcard(const std::string &s) {
    return s.find_first_of("*?") != std::string::npos;
}

// A name the host can hold as a file: not empty, no "/" or NUL, at most 255 bytes, and not one
// of the names "." and ".." that stand for directories.
bool IsValidName(const std::string &name) {
    return !name.empty() && name.size() <= MAX_NAME_BYTES &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos && name != "." &&
           name != "..";
}

std::string JoinDir(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// What a file dialog has in common: the remembered directory, the directory list and its
// browsing, the type and depth buttons, the name field and the replace question.
class FileDialog : public win::Dialog {
public:
    FileDialog(const win::DialogTemplate &t, win::Window *owner) : Dialog(t, owner) {
        SetKeyCommands(IDD_OK, IDD_CANCEL);
    }

    win::LRESULT WndProc(unsigned msg, win::WPARAM wp, win::LPARAM lp) override {
        // Enter in the directory list opens the line, as a double click does.
        if (msg == win::WM_CHAR && wp == 13 &&
            QApplication::focusWidget() == Control(IDD_DIRLIST)) {
            Browse();
            return 0;
        }
        return Dialog::WndProc(msg, wp, lp);
    }

protected:
    void OnInitDialog() override { Open(); }
    void OnClose() override { Cancel(); }
    virtual void Open() {
        if (!gFileRequest.caption.empty())
            setWindowTitle(QString::fromStdString(gFileRequest.caption));
        savedDir_ = QDir::currentPath();
        SetItemText(IDD_NAME, QString::fromStdString(gFileRequest.name));
        if (auto *name = ControlAs<QLineEdit>(IDD_NAME)) {
            name->selectAll();
            name->setFocus(Qt::OtherFocusReason);
        }
    }
    // Accept (the default button); stays open when it returns without ending.
    virtual void Accept() = 0;
    void OnCommand(int id, int notify) override {
        if (id == IDD_OK)
            Accept();
        else if (id == IDD_CANCEL)
            Cancel();
        else if (id == IDD_DIRLIST && notify == win::LBN_DBLCLK)
            Browse();
        else if (IsTypeButton(id) && IsButtonChecked(id))
            OnTypeButton(id);
        else if (IsDepthButton(id) && IsButtonChecked(id))
            OnDepthButton(id);
    }

    // Lists the subdirectories of dir (the current one when dir is empty or unreadable), makes
    // it current and shows it in the directory line. False when dir could not be listed.
    bool FillList(const std::string &dir) {
        QString path = dir.empty() ? QDir::currentPath() : QString::fromStdString(dir);
        QFileInfo info(path);
        if (!info.isDir() || !QDir::setCurrent(path))
            return false;
        path = QDir::currentPath();
        if (auto *list = ControlAs<win::ListBox>(IDD_DIRLIST))
            win::FillDirectoryList(list, path.toStdString());
        SetItemText(IDD_DIRECTORY, path);
        return true;
    }
    void FillListOrCurrent(const std::string &dir) {
        if (!FillList(dir))
            FillList(std::string());
    }
    std::string ShownDirectory() const { return GetItemText(IDD_DIRECTORY, -1); }

    // A double click in the directory list: the name typed and the directory shown go into the
    // request, then the list moves into the line's directory ("[..]" is the parent).
    void Browse() {
        auto *list = ControlAs<win::ListBox>(IDD_DIRLIST);
        if (!list || list->GetCurSel() < 0)
            return;
        gFileRequest.name = GetItemText(IDD_NAME, int(MAX_NAME_BYTES));
        gFileRequest.directory = ShownDirectory();
        std::string line = list->Text(list->GetCurSel()).toStdString();
        if (line.size() < 2 || line.front() != '[' || line.back() != ']')
            return;
        std::string next = JoinDir(gFileRequest.directory, line.substr(1, line.size() - 2));
        // A directory that cannot be listed leaves the list as it was.
        if (FillList(QDir::cleanPath(QString::fromStdString(next)).toStdString()))
            gFileRequest.directory = ShownDirectory();
    }

    static bool IsTypeButton(int id) {
        for (const TypeButton &t : TYPE_BUTTONS)
            if (t.id == id)
                return true;
        return false;
    }
    static bool IsDepthButton(int id) {
        for (const DepthButton &d : DEPTH_BUTTONS)
            if (d.id == id)
                return true;
        return false;
    }
    static uint8_t TypeOfButton(int typeButton) {
        for (const TypeButton &t : TYPE_BUTTONS)
            if (t.id == typeButton)
                return t.type;
        return 0;
    }

    // A type button: the depth button that fits the suggested depth, and the name's extension.
    void OnTypeButton(int id) {
        for (const DepthButton &d : DEPTH_BUTTONS)
            CheckButton(d.id, false);
        if (int depth = FittingDepthButton(id, gFileRequest.bitsPerPixel))
            CheckButton(depth, true);
        ShowNameForType(TypeOfButton(id));
    }
    // A depth button: its type button alone, no depth of another row, and the extension.
    void OnDepthButton(int id) {
        for (const DepthButton &d : DEPTH_BUTTONS) {
            if (d.id != id)
                continue;
            for (const TypeButton &t : TYPE_BUTTONS)
                CheckButton(t.id, t.id == d.typeButton);
            for (const DepthButton &other : DEPTH_BUTTONS)
                if (other.typeButton != d.typeButton)
                    CheckButton(other.id, false);
            ShowNameForType(d.type);
        }
    }
    void ShowNameForType(int type) {
        std::string name = NameForType(GetItemText(IDD_NAME, int(MAX_NAME_BYTES)), type);
        SetItemText(IDD_NAME, QString::fromStdString(name));
    }

    // Reads the name field into the request: the directory part (empty: the directory shown;
    // relative: taken from the directory shown) and the name (blank: "*.*", shown). Returns
    // the full name.
    std::string ReadNameField() {
        std::string dir, name;
        SplitTyped(GetItemText(IDD_NAME, 4096), &dir, &name);
        if (IsBlank(name)) {
            name = "*.*";
            SetItemText(IDD_NAME, QString::fromStdString(dir + name));
        }
        if (dir.empty())
            dir = ShownDirectory();
        else if (dir.front() != '/')
            dir = JoinDir(ShownDirectory(), dir);
        gFileRequest.directory = dir;
        gFileRequest.name = name;
        return JoinDir(dir, name);
    }

    // False when the file exists and the user declines to replace it.
    bool MayReplace(const std::string &fullName) {
        QFileInfo info(QString::fromStdString(fullName));
        if (!info.exists() || info.isDir())
            return true;
        return win::AskQuestion(this, "File Exists, Replace? (y/n)");
    }

    // The dialog stays: the list shows the request's directory again.
    void Stay() { FillListOrCurrent(gFileRequest.directory); }

public:
    // Puts back the directory that was current when the dialog opened.
    void RestoreDirectory() {
        if (!savedDir_.isEmpty())
            QDir::setCurrent(savedDir_);
    }

protected:
    void Cancel() {
        gFileRequest.result = 0;
        RestoreDirectory();
        EndDialog(0);
    }

    // The type and depth that the depth buttons name, TGA and TIF rows first, then PCX and GIF,
    // then the BMP row; false when none is checked.
    bool TypeFromDepthButtons(uint8_t *type, uint8_t *bits) const {
        for (const DepthButton &d : DEPTH_BUTTONS) {
            if (d.type == FT_BMP || !IsButtonChecked(d.id))
                continue;
            *type = d.type;
            *bits = d.bits;
            return true;
        }
        if (IsButtonChecked(IDD_PCX) || IsButtonChecked(IDD_GIF)) {
            *type = IsButtonChecked(IDD_PCX) ? FT_PCX : FT_GIF;
            *bits = 8;
            return true;
        }
        for (const DepthButton &d : DEPTH_BUTTONS) {
            if (d.type != FT_BMP || !IsButtonChecked(d.id))
                continue;
            *type = IsButtonChecked(IDD_OS2) ? FT_BMP_OS2 : FT_BMP;
            *bits = d.bits;
            return true;
        }
        return false;
    }

private:
    QString savedDir_; // the current directory when the dialog opened
};

// SAVEASDLG: "SaveAsBit", "SaveAsComp", "CopyFile", "RenameFile".
class SaveAsDialog : public FileDialog {
public:
    using FileDialog::FileDialog;

protected:
    void Open() override {
        FileDialog::Open();
        if (Control(IDD_QFACTOR))
            SetItemText(IDD_QFACTOR, QString::fromStdString(QFactorLabel(gCurrentQFactor, false)));
        for (const TypeButton &t : TYPE_BUTTONS)
            CheckButton(t.id, t.type == gFileRequest.type);
        for (const DepthButton &d : DEPTH_BUTTONS)
            CheckButton(d.id, d.type == gFileRequest.type && d.bits == gFileRequest.bitsPerPixel);
        CheckButton(IDD_OS2, false);
        SetItemText(IDD_WIDTH, QString::number(gFileRequest.width));
        SetItemText(IDD_HEIGHT, QString::number(gFileRequest.height));
        FillListOrCurrent(gFileRequest.directory);
    }

    void OnCommand(int id, int notify) override {
        if (id == IDD_QFACTOR) {
            ChooseQFactor();
            return;
        }
        FileDialog::OnCommand(id, notify);
    }

    void Accept() override {
        std::string fullName = ReadNameField();
        if (!IsValidName(gFileRequest.name)) {
            win::ShowMessage(this, "Invalid filename");
            Stay();
            return;
        }
        int32_t width = ReadSize(IDD_WIDTH), height = ReadSize(IDD_HEIGHT);
        if (width > MAX_SIZE_TYPED || height > MAX_SIZE_TYPED) {
            win::ShowMessage(this, "Width and height must lie between 0 and 9999");
            Stay();
            return;
        }
        if (!MayReplace(fullName)) {
            Stay();
            return;
        }
        RestoreDirectory();
        gFileRequest.result = 1;
        ReadTypeButtons();
        gFileRequest.width = int16_t(width);
        gFileRequest.height = int16_t(height);
        if (Control(IDD_SAVEPAL))
            gFileRequest.paletteChoice = IsButtonChecked(IDD_SAVEPAL) ? 1 : 0;
        EndDialog(1);
    }

private:
    // A width or height field: its initial digits, 0 without any or without the field.
    int32_t ReadSize(int id) const {
        return Control(id) ? win::DecimalPrefix(GetItemText(id, 255), false) : 0;
    }

    // The type and depth of the checked type button; unchanged when none is checked.
    void ReadTypeButtons() {
        auto depth = [this](int typeButton, uint8_t fallback) {
            for (const DepthButton &d : DEPTH_BUTTONS)
                if (d.typeButton == typeButton && IsButtonChecked(d.id))
                    return d.bits;
            return fallback;
        };
        FileRequest &r = gFileRequest;
        if (IsButtonChecked(IDD_TGA)) {
            r.type = FT_TGA;
            r.bitsPerPixel = depth(IDD_TGA, 8);
        } else if (IsButtonChecked(IDD_TIF)) {
            r.type = FT_TIF;
            r.bitsPerPixel = depth(IDD_TIF, 8);
        } else if (IsButtonChecked(IDD_BMP)) {
            r.type = IsButtonChecked(IDD_OS2) ? FT_BMP_OS2 : FT_BMP;
            r.bitsPerPixel = depth(IDD_BMP, 8);
        } else if (IsButtonChecked(IDD_PCX) || IsButtonChecked(IDD_GIF)) {
            r.type = IsButtonChecked(IDD_PCX) ? FT_PCX : FT_GIF;
            r.bitsPerPixel = 8;
        }
    }

    // The QFactor button: the QFactor dialog on the current QFactor; when it was confirmed the
    // label shows the new setting and the name gets the extension of its compressed type.
    void ChooseQFactor() {
        QFactorDlg(this, &gCurrentQFactor);
        if (!gCurrentQFactor.confirmed)
            return;
        SetItemText(IDD_QFACTOR, QString::fromStdString(QFactorLabel(gCurrentQFactor, true)));
        uint16_t f = gCurrentQFactor.typeFlags;
        int type = (f & QF_KIVO)                 ? FT_KIVO
                   : (f & (QF_JFIF | QF_K_JFIF)) ? FT_JFIF
                   : (f & (QF_JTIF | QF_K_JTIF)) ? FT_JTIF
                                                 : 0;
        if (type) {
            ShowNameForType(type);
            gFileRequest.name = GetItemText(IDD_NAME, int(MAX_NAME_BYTES));
        }
    }
};

// SAVEDECOMPDLG: "SaveDecomp", "CaptureVGA".
class SaveDecompDialog : public FileDialog {
public:
    using FileDialog::FileDialog;

protected:
    void Open() override {
        FileDialog::Open();
        CheckButton(IDD_FILE, true);
        CheckButton(IDD_OS2, false);
        FillListOrCurrent(gFileRequest.directory);
    }

    void Accept() override {
        const bool toFile = IsButtonChecked(IDD_FILE);
        uint16_t result =
            (IsButtonChecked(IDD_SCREEN) ? FR_TO_SCREEN : 0) | (toFile ? FR_TO_FILE : 0);
        if (toFile) {
            std::string fullName = ReadNameField();
            if (!IsValidName(gFileRequest.name)) {
                win::ShowMessage(this, "Invalid filename");
                Stay();
                return;
            }
            // One file is meant (Capture): a pattern keeps the dialog open.
            if (!gFileRequest.patternAllowed && HasWildcard(gFileRequest.name)) {
                Stay();
                return;
            }
            if (!MayReplace(fullName)) {
                Stay();
                return;
            }
        }
        if (gFileRequest.directory.empty())
            gFileRequest.directory = ShownDirectory();
        RestoreDirectory();
        gFileRequest.result = result;
        uint8_t type, bits;
        if (TypeFromDepthButtons(&type, &bits)) {
            gFileRequest.type = type;
            gFileRequest.bitsPerPixel = bits;
        }
        EndDialog(1);
    }
};

} // namespace

int SaveAsDlg(win::Window *owner, SaveAsKind which) {
    static const win::DialogTemplate *const templates[] = {
        &SaveAsBitTemplate(), &SaveAsCompTemplate(), &CopyFileTemplate(), &RenameFileTemplate()};
    SaveAsDialog d(*templates[which], owner);
    int end = d.Run();
    d.RestoreDirectory(); // however the dialog ended
    return end;
}

int SaveDecompDlg(win::Window *owner, SaveDecompKind which) {
    SaveDecompDialog d(which == SD_SAVE_DECOMP ? SaveDecompTemplate() : CaptureVgaTemplate(),
                       owner);
    int end = d.Run();
    d.RestoreDirectory(); // however the dialog ended
    return end;
}

std::string TypeExtension(int type) {
    int group;
    switch (type) {
    case FT_PCX:
        group = PG_PCX;
        break;
    case FT_GIF:
        group = PG_GIF;
        break;
    case FT_TIF:
        group = PG_TIF;
        break;
    case FT_TGA:
        group = PG_TGA;
        break;
    case FT_KIVO:
        group = PG_CMP;
        break;
    case FT_BMP:
    case FT_BMP_OS2: // an OS/2 bitmap is a BMP file too
        group = PG_BMP;
        break;
    case FT_JFIF:
        group = PG_JFIF;
        break;
    case FT_JTIF:
        group = PG_JTIF;
        break;
    default:
        return {};
    }
    return gProfile.extension[group];
}

std::string NameForType(const std::string &name, int type) {
    std::string base = name.empty() ? std::string("*.") : name;
    // The extension is cut at the last "." of the name itself, not of a directory before it.
    size_t slash = base.find_last_of('/');
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        base.resize(dot);
    return base + "." + TypeExtension(type);
}

std::string TargetPath(const std::string &directory, const std::string &name,
                       const std::string &sourceName) {
    if (!HasWildcard(name))
        return JoinDir(directory, name);
    // Base and extension split at the last "."; a part holding a wildcard comes from the source.
    auto split = [](const std::string &s, std::string *base, std::string *ext) {
        size_t dot = s.find_last_of('.');
        *base = dot == std::string::npos ? s : s.substr(0, dot);
        *ext = dot == std::string::npos ? std::string() : s.substr(dot + 1);
        return dot != std::string::npos;
    };
    std::string pBase, pExt, sBase, sExt;
    bool patternDot = split(name, &pBase, &pExt);
    split(sourceName, &sBase, &sExt);
    std::string base = HasWildcard(pBase) ? sBase : pBase;
    std::string ext = patternDot ? (HasWildcard(pExt) ? sExt : pExt) : std::string();
    return JoinDir(directory, ext.empty() ? base : base + "." + ext);
}

} // namespace kivo::ui
