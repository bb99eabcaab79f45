/*
 * Builds the browser window and answers its messages. The process-wide current directory is the
 * shared state: each directory change goes through QDir::setCurrent, then FillDirList and
 * FillFileList read it back into the two lists. Lines of the file list hold indices into table_,
 * so table, count_ and list are refilled together in FillFileList. Messages enter at WndProc;
 * WM_COMMAND goes on to OnCommand, which serves the controls and fixed commands itself and looks
 * the rest up in commands_. The check boxes and match field start from gProfile and are written
 * back to it on WM_CLOSE.
 */
#include "ui/main_window.h"

#include "host/file.h"
#include "ui/app_state.h"
#include "ui/main_commands.h"
#include "ui/resources.h"
#include "ui/win/help_viewer.h"
#include "ui/win/menus.h"
#include "ui/win/message_box.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>

#include <algorithm>

#include <cstring>
#include <unistd.h>

namespace kivo::ui {

using namespace win;

// The product is cut to 16 bits before the division, so heights up to 8191 (8191 * 4 = 32764) stay
// in range. A screen height of 768 gives 3072 / 5 = 614.
void MainWindowSize(int16_t screenWidth, int16_t screenHeight, int16_t *width, int16_t *height) {
    *width = screenWidth;
    *height = int16_t(int16_t(screenHeight * 4) / 5);
}

// The order and number of entries must not depend on the size, because LayOutControls pairs them
// with controls_ by index. The directory list must also come before the directory field, since the
// constructor fills the list when it reaches the field. For a 1024 x 614 window w is 724 and h is
// 504: the file list ends at y = 30 + 504 = 534, and so does the directory list, at 210 + 324.
std::vector<ControlTemplate> MainWindowControls(int16_t windowWidth, int16_t windowHeight,
                                                const ProfileSettings &profile) {
    const int w = int16_t(windowWidth - 300);  // W'
    const int h = int16_t(windowHeight - 110); // H'
    const unsigned list = CS_BORDER | CS_VSCROLL | CS_GROUP | CS_TABSTOP | CS_NOTIFY | CS_WANTKEYS;
    const unsigned edit = CS_BORDER | CS_GROUP | CS_TABSTOP | CS_UPPERCASE | CS_AUTOHSCROLL;
    const auto &ext = profile.extension;
    return {
        {IDC_LABEL, CK_STATIC, "Current Directory:", 16, 6, 160, 20},
        {IDC_CURDIR, CK_STATIC, "", 158, 6, w, 20},
        {IDC_FILELIST, CK_LISTBOX, "", 16, 30, w, h, list | CS_MULTISEL | CS_EXTSEL | CS_OWNERDRAW},
        {IDC_STATUS, CK_STATIC, "", 16, h + 40, 300, 20},
        {IDC_DIRLIST, CK_LISTBOX, "", w + 118, 210, 160, h - 180, list | CS_SORT | CS_EXTSEL},
        {IDC_LABEL, CK_STATIC, "Directory: ", w + 118, 156, 160, 20},
        {IDC_DIRFIELD, CK_EDIT, "", w + 118, 178, 160, 30, edit},
        {IDC_OTHER, CK_CHECKBOX, "OTHER:", w + 26, 30, 90, 16, CS_GROUP | CS_TABSTOP},
        {IDC_LABEL, CK_STATIC, "Match Files:", w + 118, 38, 160, 20},
        {IDC_MATCH, CK_EDIT, profile.matchPattern, w + 118, 58, 160, 30, edit},
        {IDC_TGA, CK_CHECKBOX, ext[PG_TGA], w + 26, 52, 60, 16},
        {IDC_CMP, CK_CHECKBOX, ext[PG_CMP], w + 26, 74, 60, 16},
        {IDC_TIF, CK_CHECKBOX, ext[PG_TIF], w + 26, 96, 60, 16},
        {IDC_PCX, CK_CHECKBOX, ext[PG_PCX], w + 26, 118, 60, 16},
        {IDC_GIF, CK_CHECKBOX, ext[PG_GIF], w + 26, 140, 60, 16},
        {IDC_BMP, CK_CHECKBOX, ext[PG_BMP], w + 26, 162, 60, 16},
        {IDC_JFIF, CK_CHECKBOX, ext[PG_JFIF], w + 26, 184, 60, 16},
        {IDC_JTIF, CK_CHECKBOX, ext[PG_JTIF], w + 26, 206, 60, 16},
    };
}

namespace {

// The smallest window the user can make: a file list 100 pixels wide, a directory list 40 high.
constexpr int MIN_WIDTH = 400;
constexpr int MIN_HEIGHT = 330;

// The ring in Tab order; the backward move runs it the other way.
const int RING[] = {IDC_FILELIST, IDC_OTHER, IDC_MATCH, IDC_TGA,  IDC_CMP,      IDC_TIF,    IDC_PCX,
                    IDC_GIF,      IDC_BMP,   IDC_JFIF,  IDC_JTIF, IDC_DIRFIELD, IDC_DIRLIST};
// 13 entries. The labels, the current directory and the status line are not in the ring, so
// RingIndex gives -1 for them.
constexpr int RING_SIZE = int(sizeof RING / sizeof RING[0]);

int RingIndex(int id) {
    for (int i = 0; i < RING_SIZE; i++)
        if (RING[i] == id)
            return i;
    return -1;
}

// The eight group check boxes in type-mask bit order (TGA bit 0 ... JTIF bit 7).
const int MASK_CHECKBOX[PG_COUNT] = {IDC_TGA, IDC_CMP, IDC_TIF,  IDC_GIF,
                                     IDC_PCX, IDC_BMP, IDC_JFIF, IDC_JTIF};

// Commands whose work is built by this window itself.
bool IsOwnCommand(int id) {
    // The help commands are tested as a range, so their ids must stay consecutive. An id accepted
    // here never reaches commands_, even if SetCommand was called for it.
    return id == CMD_EXIT || (id >= CMD_HELP && id <= CMD_ABOUT) || id == CMD_FOCUS_IMAGES;
}

} // namespace

int FocusRingNext(int controlId) {
    int i = RingIndex(controlId);
    // The modulo closes the ring: from the directory list, index 12, (12 + 1) % 13 = 0 is the file
    // list.
    return i < 0 ? 0 : RING[(i + 1) % RING_SIZE];
}

int FocusRingPrevious(int controlId) {
    int i = RingIndex(controlId);
    // RING_SIZE is added first because -1 % 13 is -1 in C++, which would index before the array.
    // From the file list, (0 + 13 - 1) % 13 = 12 is the directory list.
    return i < 0 ? 0 : RING[(i + RING_SIZE - 1) % RING_SIZE];
}

std::string MainWindow::CurrentDirectory(size_t maxChars) {
    std::string d = QDir::currentPath().toStdString();
    if (d.size() > maxChars)
        d.resize(maxChars);
    return d;
}

// When the allocation fails table_ stays null and construction still runs to its end, so the
// caller has to ask IsValid. The file list is not filled here; that takes a later FillFileList.
MainWindow::MainWindow(const DisplayInfo &display) : Window("KivoDemoClass", "KIVOVIEW 1.10") {
    // The FileTable: room for 500 entries, through the memory cap.
    if (tableBlock_.Allocate(sizeof(FileEntry) * FILE_TABLE_SIZE))
        table_ = reinterpret_cast<FileEntry *>(tableBlock_.data());
    // In this constructor body virtual calls already reach MainWindow::WndProc; from the base
    // constructor they would not.
    Send(WM_CREATE);
    if (!GetMenu())
        SetMenu(DemoMenu()); // the class menu, also when the class was not registered

    int16_t width, height;
    MainWindowSize(display.screenWidth, display.screenHeight, &width, &height);
    resize(width, height);
    // The smallest size that keeps every control visible (the directory list at least 40
    // pixels high, the file list at least 100 wide) when the user makes the window smaller.
    setMinimumSize(std::min<int>(width, MIN_WIDTH), std::min<int>(height, MIN_HEIGHT));
    setAcceptDrops(true);
    // The result is stored even when it is null, which keeps controls_ in step with the template
    // indices; LayOutControls skips the nulls.
    for (const ControlTemplate &t : MainWindowControls(width, height, gProfile)) {
        controls_.push_back(CreateControl(this, t, QRect(t.x, t.y, t.w, t.h)));
        if (t.id == IDC_DIRFIELD)
            FillDirList();
        if (t.id == IDC_OTHER)
            CheckButton(IDC_OTHER, false);
    }
    // Bit g belongs to MASK_CHECKBOX[g], not to the order of the control ids. A mask of 0x05
    // checks TGA (bit 0) and TIF (bit 2). OTHER has no bit and starts unchecked.
    for (int g = 0; g < PG_COUNT; g++)
        CheckButton(MASK_CHECKBOX[g], gProfile.typeMask & (1u << g));

    // Commands of later issues stay grey until they are made available.
    for (int id : {CMD_LOAD, CMD_CONVERT, CMD_COMPRESS, CMD_DECOMPRESS, CMD_INFORMATION, CMD_RENAME,
                   CMD_COPY, CMD_DELETE, CMD_VIDEO, CMD_QFACTOR, CMD_CAPTURE, CMD_PROFILE,
                   CMD_AVERAGE_PALETTE})
        GetMenu()->EnableItem(id, false);
}

void MainWindow::resizeEvent(QResizeEvent *e) {
    Window::resizeEvent(e);
    LayOutControls();
}

// Only the geometry of the fresh template is used, so text typed into the fields survives a
// resize. The sizes are capped at 32767 because a larger value would turn negative in the 16-bit
// cast. Before the constructor has filled controls_ the loop places nothing.
void MainWindow::LayOutControls() {
    const auto layout = MainWindowControls(int16_t(std::min(width(), 32767)),
                                           int16_t(std::min(height(), 32767)), gProfile);
    for (size_t i = 0; i < layout.size() && i < controls_.size(); i++)
        if (controls_[i])
            controls_[i]->setGeometry(layout[i].x, layout[i].y, layout[i].w, layout[i].h);
}

namespace {

// The local paths of a drag, or none when it carries anything else.
std::vector<std::string> DroppedPaths(const QMimeData *data) {
    std::vector<std::string> out;
    if (!data || !data->hasUrls())
        return out;
    // Other URLs are skipped one by one, so a mixed drag still yields its local paths.
    for (const QUrl &u : data->urls())
        if (u.isLocalFile())
            out.push_back(u.toLocalFile().toStdString());
    return out;
}

} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent *e) {
    if (!DroppedPaths(e->mimeData()).empty())
        e->acceptProposedAction();
}

// Qt asks again while the drag moves over the window, so the test of dragEnterEvent is repeated.
void MainWindow::dragMoveEvent(QDragMoveEvent *e) {
    if (!DroppedPaths(e->mimeData()).empty())
        e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *e) {
    std::vector<std::string> paths = DroppedPaths(e->mimeData());
    if (paths.empty())
        return;
    e->acceptProposedAction();
    DropPaths(paths);
}

// LoadFiles is called directly, so dropping works whether or not CMD_LOAD has been set. Dropping
// a.tga, folders d1 and d2, and b.gif enters d1, ignores d2 and loads both pictures.
void MainWindow::DropPaths(const std::vector<std::string> &paths) {
    std::vector<SelectedFile> files;
    bool changed = false;
    for (const std::string &p : paths) {
        if (host::IsDirectory(p)) {
            // changed is set only on success, so when one folder cannot be entered the next one
            // gets its turn.
            if (!changed && QDir::setCurrent(QString::fromStdString(p))) {
                changed = true;
                SetItemText(IDC_DIRFIELD, "");
                FillDirList();
                FillFileList();
            }
        } else if (host::FileExists(p)) {
            // The full path goes along with the bare name because a dropped file need not lie in
            // the current directory.
            files.push_back({host::PathFileName(p), p});
        }
    }
    // Files beyond the limit are left out without a message.
    if (files.size() > MAX_SELECTED_FILES)
        files.resize(MAX_SELECTED_FILES);
    // LoadFiles clears the status line and the selection even for an empty list, so a drop of
    // folders alone must not call it.
    if (!files.empty())
        LoadFiles(*this, files);
    FocusItem(IDC_FILELIST);
}

void MainWindow::SetStatus(const std::string &text) {
    SetItemText(IDC_STATUS, QString::fromStdString(text));
}

// maxCount limits the lines asked for, before the range test, so fewer entries may come back. The
// test keeps out item data that does not point into the used part of the table.
std::vector<int> MainWindow::SelectedEntries(int maxCount) const {
    std::vector<int> out;
    ListBox *l = FileList();
    for (int line : l->SelectedIndices(maxCount)) {
        intptr_t e = l->ItemData(line);
        if (e >= 0 && e < count_)
            out.push_back(int(e));
    }
    return out;
}

// An empty directory gives the name alone, so the result stays relative instead of starting at the
// root.
std::string JoinPath(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// A second call for the same id replaces the earlier command. For CMD_AVERAGE_PALETTE the enabling
// here is provisional, as WM_INITMENU decides it anew.
void MainWindow::SetCommand(int id, Command command) {
    commands_[id] = std::move(command);
    GetMenu()->EnableItem(id, true);
}

LRESULT MainWindow::WndProc(unsigned msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        imageWindows_ = 0;
        return 0;
    case WM_DESTROY:
        WinHelp(this, gHelpPath, HELP_QUIT);
        PostQuitMessage(0);
        return 0;
    // The inverse of the constructor's set-up: TGA and GIF checked give 0x01 | 0x08 = 0x09. The
    // controls are read before DefWindowProc gets the message. No question is asked here; that
    // belongs to CMD_EXIT.
    case WM_CLOSE:
        gProfile.typeMask = 0;
        for (int g = 0; g < PG_COUNT; g++)
            if (IsButtonChecked(MASK_CHECKBOX[g]))
                gProfile.typeMask |= uint16_t(1u << g);
        {
            // The limit of 13 is what bounds the memcpy, so change it only together with the size
            // of matchPattern. The field is zeroed first so that a shorter pattern leaves no tail
            // of the old one.
            std::string m = GetItemText(IDC_MATCH, 13);
            std::memset(gProfile.matchPattern, 0, sizeof gProfile.matchPattern);
            std::memcpy(gProfile.matchPattern, m.data(), m.size());
        }
        return DefWindowProc(msg, wp, lp);
    case WM_DRAWITEM: {
        const auto *d = reinterpret_cast<const DrawItem *>(lp);
        if (d->controlId == IDC_FILELIST)
            DrawFileLine(*d);
        return 1;
    }
    // -1 leaves the key to the list box's own handling.
    case WM_VKEYTOITEM:
        return -1;
    case WM_CHARTOITEM:
        // Enter runs Load in the file list and changes directory in the directory list; any
        // other character makes the first line the current one.
        if ((wp & 0xFFFF) == 13) {
            // Here lp is the control id. The work is posted, so the list finishes with the key
            // before its content is replaced.
            if (lp == IDC_FILELIST)
                Post(WM_COMMAND, CMD_LOAD, 0);
            else
                Post(KV_CHDIR_LIST);
            return -2;
        }
        return 0;
    case WM_CHAR:
        if (wp == 13) {
            if (ControlId(QApplication::focusWidget()) == IDC_DIRFIELD) {
                QDir::setCurrent(QString::fromStdString(GetItemText(IDC_DIRFIELD, 200)));
                FillDirList();
            }
            FillFileList();
        }
        return DefWindowProc(msg, wp, lp);
    case WM_COMMAND:
        OnCommand(int(wp), int(lp));
        return 0;
    // Above 8 bits per pixel the item is greyed; otherwise it is enabled only once SetCommand has
    // supplied its command.
    case WM_INITMENU:
        if (gDisplay.bitsPerPixel >= 9) {
            GetMenu()->EnableItem(CMD_AVERAGE_PALETTE, false);
        } else {
            GetMenu()->CheckItem(CMD_AVERAGE_PALETTE, gUseAveragePalette);
            GetMenu()->EnableItem(CMD_AVERAGE_PALETTE, HasCommand(CMD_AVERAGE_PALETTE));
        }
        return 0;
    // The casts keep the sign of positions left of or above the window: lp 0x0005FFFE is x = -2, y
    // = 5.
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        // x and y are signed 16-bit client coordinates.
        if (CaptureMouse(*this, msg, int16_t(lp & 0xFFFF), int16_t((lp >> 16) & 0xFFFF)))
            return 0;
        return DefWindowProc(msg, wp, lp);
    case KV_CHDIR_FIELD:
        ChangeDirectoryFromField();
        return 0;
    case KV_CHDIR_LIST:
        ChangeDirectoryFromList();
        return 0;
    // The hook still sees the dying window in the count. When the last one goes, the main window
    // comes to the front; the reset to 0 keeps an extra report from leaving the count negative.
    case KV_IMAGE_DESTROYED:
        if (imageDestroyed_)
            imageDestroyed_(*this);
        if (--imageWindows_ <= 0) {
            imageWindows_ = 0;
            raise();
            activateWindow();
            FocusItem(IDC_FILELIST);
        }
        return 0;
    default:
        return DefWindowProc(msg, wp, lp);
    }
}

void MainWindow::OnCommand(int id, int notify) {
    switch (id) {
    case CMD_EXIT:
        if (AskQuestion(this, "Are you sure you want to exit?"))
            Post(WM_CLOSE);
        return;
    case CMD_HELP:
        Help(HELP_CONTEXT, HC_KIVOVIEW);
        return;
    case CMD_HELP_KEYS:
        Help(HELP_CONTEXT, HC_KEYS);
        return;
    case CMD_HELP_INDEX:
        Help(HELP_INDEX, 0);
        return;
    case CMD_HELP_HELP:
        Help(HELP_HELPONHELP, 0);
        return;
    case CMD_ABOUT:
        Help(HELP_CONTEXT, HC_ABOUT);
        return;
    case CMD_FOCUS_IMAGES:
        BroadcastMessage("BitmapClass", KV_FOCUS_REPAINT, true);
        return;
    case IDC_FILELIST:
        if (notify == LBN_DBLCLK && FileList()->SelectedCount() >= 1)
            Post(WM_COMMAND, CMD_LOAD, 0);
        return;
    case IDC_DIRLIST:
        if (notify == LBN_DBLCLK)
            Post(KV_CHDIR_LIST);
        return;
    // The code flips the box itself. OTHER and the group boxes exclude each other: checking it
    // clears all eight, and OnGroupClicked clears it in return.
    case IDC_OTHER:
        if (IsButtonChecked(IDC_OTHER)) {
            CheckButton(IDC_OTHER, false);
        } else {
            CheckButton(IDC_OTHER, true);
            for (int g = 0; g < PG_COUNT; g++)
                CheckButton(MASK_CHECKBOX[g], false);
        }
        FillFileList();
        return;
    default:
        break;
    }
    if (id >= IDC_TGA && id <= IDC_JTIF) {
        OnGroupClicked(id);
        return;
    }
    if (IsOwnCommand(id))
        return;
    // An id without a command is ignored, so the CMD_LOAD posted by Enter or a double click does
    // nothing until SetCommand has supplied it.
    auto it = commands_.find(id);
    if (it != commands_.end())
        it->second(*this);
}

void MainWindow::OnGroupClicked(int id) {
    if (IsButtonChecked(id)) {
        CheckButton(id, false);
    } else {
        CheckButton(IDC_OTHER, false);
        CheckButton(id, true);
    }
    FillFileList();
}

void MainWindow::Help(int command, int context) {
    WinHelp(this, gHelpPath, HelpCommand(command), context);
}

// Without a table the list ends up empty. count_ drops to 0 before the list is reset, so
// DrawFileLine and SelectedEntries reject old indices while it is rebuilt.
void MainWindow::FillFileList() {
    std::string dir = CurrentDirectory(200);
    SetItemText(IDC_CURDIR, QString::fromStdString(dir));
    ListBox *list = FileList();
    list->SetRedraw(false);
    count_ = 0;
    list->ResetContent();
    std::string shown;
    if (table_) {
        const std::string match = GetItemText(IDC_MATCH, 200);
        // Unchecked groups get an empty string as a placeholder, which keeps patterns indexed by
        // group number.
        std::vector<std::string> patterns; // of the checked groups, in group order
        for (int g = 0; g < FG_COUNT; g++)
            patterns.push_back(
                !IsButtonChecked(FILE_GROUP_CHECKBOX[g]) ? std::string()
                : g == FG_OTHER
                    ? match
                    : GroupSearchPattern(match, gProfile.extension[FILE_GROUP_PROFILE[g]]));
        // Each call appends behind the entries already there and returns the new count; the loop
        // stops once the table is full.
        for (int g = 0; g < FG_COUNT && count_ < FILE_TABLE_SIZE; g++)
            if (IsButtonChecked(FILE_GROUP_CHECKBOX[g]))
                count_ = AddMatchingFiles(table_, count_, FILE_TABLE_SIZE, dir, patterns[size_t(g)],
                                          int16_t(g));
        // A full table may have left files out: the status line says how many there are.
        if (count_ == FILE_TABLE_SIZE) {
            int matching = 0;
            for (int g = 0; g < FG_COUNT; g++)
                if (IsButtonChecked(FILE_GROUP_CHECKBOX[g]))
                    matching += CountMatchingFiles(dir, patterns[size_t(g)]);
            shown = FilesShownText(count_, matching);
        }
        // Sorting has to come before the lines are added: they store table indices, and a later
        // sort would make them name other files.
        SortFileTable(table_, count_);
        for (int i = 0; i < count_; i++)
            if (list->AddItemData(i) < 0)
                break;
    }
    list->SetRedraw(true);
    // This replaces whatever the status line showed, and clears it when the table did not fill up.
    // A message meant to stay must be set after the refill.
    SetStatus(shown);
}

void MainWindow::FillDirList() {
    if (ListBox *l = DirList())
        FillDirectoryList(l, CurrentDirectory());
}

void MainWindow::DrawFileLine(const DrawItem &d) {
    QPainter *p = d.painter;
    if (d.itemId < 0 || d.itemData < 0 || d.itemData >= count_)
        return;
    // Selected lines white on black, the others black on white.
    p->fillRect(d.rect, d.selected ? Qt::black : Qt::white);
    p->setPen(d.selected ? Qt::white : Qt::black);
    std::vector<int> stops(std::begin(FILE_LINE_TABS), std::end(FILE_LINE_TABS));
    TabbedTextOut(p, d.rect.left(), d.rect.top() + 1,
                  QString::fromStdString(FormatFileLine(table_[d.itemData])), stops,
                  d.rect.left() + FILE_LINE_TAB_ORIGIN);
    if (d.focused) {
        QPen pen(d.selected ? Qt::white : Qt::black, 1, Qt::DotLine);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        // A one-pixel pen draws on the line past the right and bottom edges, so the rectangle is
        // shrunk by 1 to keep the dots inside this row.
        p->drawRect(d.rect.adjusted(0, 0, -1, -1));
    }
}

// False leaves the key to the focused control. Enter in a list takes that way and is answered
// under WM_CHARTOITEM.
bool MainWindow::FocusRing(QWidget *focus, RingKey key) {
    int id = ControlId(focus);
    if (RingIndex(id) < 0)
        return false;
    const bool isList = id == IDC_FILELIST || id == IDC_DIRLIST;
    switch (key) {
    case RK_TAB:
        FocusItem(FocusRingNext(id));
        return true;
    case RK_BACKTAB:
        FocusItem(FocusRingPrevious(id));
        return true;
    case RK_DOWN:
    case RK_UP:
        // In the lists the arrows move the current line.
        if (isList)
            return false;
        FocusItem(key == RK_DOWN ? FocusRingNext(id) : FocusRingPrevious(id));
        return true;
    case RK_ENTER:
        if (id == IDC_MATCH) {
            FillFileList();
            return true;
        }
        if (id == IDC_DIRFIELD) {
            Send(KV_CHDIR_FIELD);
            return true;
        }
        return false;
    }
    return false;
}

void MainWindow::ChangeDirectoryFromField() {
    // Drive letters do not exist on this host: the whole text names the directory.
    std::string text = GetItemText(IDC_DIRFIELD, 200);
    if (text.empty())
        return;
    // On failure the text stays in the field and the focus returns there, so it can be corrected.
    // A relative path counts from the current directory.
    if (!QDir::setCurrent(QString::fromStdString(text))) {
        ShowMessage(this, "Invalid directory");
        FocusItem(IDC_DIRFIELD);
        return;
    }
    SetItemText(IDC_DIRFIELD, "");
    FillDirList();
    FillFileList();
}

void MainWindow::ChangeDirectoryFromList() {
    ListBox *l = DirList();
    int cur = l->GetCurSel();
    if (cur < 0)
        return;
    std::string line = l->Text(cur).toStdString();
    // A "[name]" line names a subdirectory ("[..]" the parent); any other line a directory.
    if (line.size() >= 2 && line.front() == '[') {
        // For "[sub]" close is 4, so 3 characters from index 1 give "sub". Without a closing
        // bracket everything after the first character is taken.
        size_t close = line.find(']');
        line = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    QDir::setCurrent(QString::fromStdString(line)); // a failure is not reported
    // line is a copy, so replacing the list's content here cannot disturb it. After a failed
    // change the refill shows the old directory again.
    FillDirList();
    SetItemText(IDC_DIRFIELD, "");
    FillFileList();
}

} // namespace kivo::ui
