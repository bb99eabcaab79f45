#pragma once
// The main window (class "KivoDemoClass", procedure DEMOWNDPROC): the file browser of the
// current directory with its group check boxes, match pattern, directory field and list, and
// the command table of the menu "DemoMenu".
#include "ui/capture_command.h"
#include "ui/file_list.h"
#include "ui/win/controls.h"
#include "ui/win/display.h"
#include "ui/win/message_loop.h"
#include "ui/win/window.h"

#include "host/memory.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kivo::ui {

// Control ids of the main window.
enum MainControl {
    IDC_LABEL = 200,    // the labels
    IDC_CURDIR = 202,   // shows the current directory
    IDC_FILELIST = 203, // the file list
    IDC_DIRFIELD = 204, // the directory field
    IDC_MATCH = 205,    // the match pattern field
    IDC_DIRLIST = 206,  // the directory list
    IDC_OTHER = 207,    // "OTHER:"
    IDC_TGA = 208,      // group check boxes 208..215
    IDC_PCX = 209,
    IDC_TIF = 210,
    IDC_GIF = 211,
    IDC_BMP = 212,
    IDC_CMP = 213,
    IDC_JFIF = 214,
    IDC_JTIF = 215,
    IDC_STATUS = 216, // the status line
};

// The main window's size on a screen: the screen's width, four fifths of its height (in 16-bit
// arithmetic, truncating).
void MainWindowSize(int16_t screenWidth, int16_t screenHeight, int16_t *width, int16_t *height);

// The main window's controls for a window of that size, in pixels of the client area, in
// creation order.
std::vector<win::ControlTemplate> MainWindowControls(int16_t windowWidth, int16_t windowHeight,
                                                     const ProfileSettings &profile);

// The focus ring: the control that Tab (or the forward move) reaches from each control, and the
// one the backward move reaches; 0 when the control is not in the ring.
int FocusRingNext(int controlId);
int FocusRingPrevious(int controlId);

// A directory and a name joined with "/" (none added when the directory ends in one).
std::string JoinPath(const std::string &dir, const std::string &name);

class MainWindow : public win::Window {
public:
    // A command of the table: run inside WM_COMMAND.
    using Command = std::function<void(MainWindow &)>;

    // Builds the window and its controls (not yet shown); IsValid is false when the file table
    // cannot be allocated.
    explicit MainWindow(const win::DisplayInfo &display);
    bool IsValid() const { return table_ != nullptr; }

    win::LRESULT WndProc(unsigned msg, win::WPARAM wp, win::LPARAM lp) override;

    // Places the controls for the window's present size: the layout of the start size, with
    // the file and directory lists following the window and the controls on the right beside
    // them.
    void LayOutControls();

    // Makes a menu command available: it is enabled and run by WM_COMMAND.
    void SetCommand(int id, Command command);
    bool HasCommand(int id) const { return commands_.count(id) != 0; }
    // Runs when an image window reports its destruction, before the count goes down.
    void SetImageDestroyedHook(Command hook) { imageDestroyed_ = std::move(hook); }

    // Refills the file list from the current directory.
    void FillFileList();
    // Refills the directory list for the current directory.
    void FillDirList();
    // The focus ring: true when the key moved the focus or was handled in the control.
    bool FocusRing(QWidget *focus, win::RingKey key);

    win::ListBox *FileList() const { return ControlAs<win::ListBox>(IDC_FILELIST); }
    win::ListBox *DirList() const { return ControlAs<win::ListBox>(IDC_DIRLIST); }
    const FileEntry *Table() const { return table_; }
    // The FileTable indices of the selected lines, in list order, at most maxCount.
    std::vector<int> SelectedEntries(int maxCount = 100) const;
    int TableCount() const { return count_; }
    // The number of image windows open.
    int ImageWindowCount() const { return imageWindows_; }
    void ImageWindowCreated() { imageWindows_++; }

    // The current directory (at most maxChars characters).
    static std::string CurrentDirectory(size_t maxChars = 4096);

    // The capture state of Capture Window.
    CaptureState &Capture() { return capture_; }

    // The status line text.
    void SetStatus(const std::string &text);
    std::string Status() const { return GetItemText(IDC_STATUS, -1); }

    // Files and folders dropped on the window: a folder becomes the current directory (the
    // first one, when several are dropped); the files load as Load loads them.
    void DropPaths(const std::vector<std::string> &paths);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    void OnCommand(int id, int notify);
    void OnGroupClicked(int id);
    void ChangeDirectoryFromField();
    void ChangeDirectoryFromList();
    void DrawFileLine(const win::DrawItem &d);
    void Help(int command, int context);

    host::Block tableBlock_;          // the FileTable block
    FileEntry *table_ = nullptr;      // its entries
    int count_ = 0;                   // entries in use
    std::vector<QWidget *> controls_; // the controls in creation order (labels share an id)
    int imageWindows_ = 0;            // open image windows
    std::map<int, Command> commands_; // commands of later issues, by id
    Command imageDestroyed_;          // work on an image window's destruction
    CaptureState capture_;            // Capture Window between the command and button up
};

} // namespace kivo::ui
