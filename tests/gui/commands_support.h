#pragma once
// Helpers of the tests of the main window's commands: a main window over a folder of its own
// with every command installed, selection by name, recorded answers for the dialogs, and small
// image files made for the purpose.
#include "gui_support.h"

#include "ui/main_window.h"
#include "ui/win/dialog.h"
#include "ui/win/message_loop.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

// One dialog a command ran: its caption and the texts of its controls 201..208.
struct RunDialog {
    std::string caption;              // its caption
    std::map<int, std::string> texts; // the texts of its controls by id
};

// Replaces every dialog by the answer function (which may fill kivo::ui::gFileRequest and end
// the dialog with EndDialog); a dialog it leaves open ends with 0. Records each dialog.
class ScopedDialogs {
public:
    using Answer = std::function<void(kivo::win::Dialog &)>;
    explicit ScopedDialogs(Answer answer);
    ~ScopedDialogs();
    const std::vector<RunDialog> &Run() const { return run_; }
    // The captions of the dialogs run, in order.
    std::vector<std::string> Captions() const;
    void SetAnswer(Answer answer) { answer_ = std::move(answer); }

private:
    std::vector<RunDialog> run_; // the dialogs run so far
    Answer answer_;              // how each is answered
};

// An answer that accepts a file dialog with the directory, name, type and depth given (and
// every report dialog with Ok); result is what SAVEDECOMPDLG would return (1 for the name
// dialogs).
ScopedDialogs::Answer AcceptFileDialog(const std::string &directory, const std::string &name,
                                       int type = 0, int bits = 0, int result = 1);

// A main window for a 1024 x 768 true-colour display over a fresh folder, with the commands of
// InstallMainCommands and the message loop's rules; message boxes are recorded and answered
// with No unless told otherwise.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the window (after the test made its files), with every group checked.
    void Open();
    // Selects the lines of these names (and no others).
    void Select(const std::vector<std::string> &names);
    // Runs a menu command as WM_COMMAND does.
    void Command(int id);
    // Delivers posted events.
    void Deliver();
    // The texts of the message boxes shown so far.
    std::vector<std::string> Boxes() const;
    std::string File(const std::string &name) const { return dir_.file(name); }

    ScopedConfigHome home_;                            // a profile folder of the test's own
    ScopedMessageBoxes boxes_{false};                  // the boxes shown, questions answered No
    TempDir dir_;                                      // the folder the window lists
    std::unique_ptr<ScopedCwd> cwd_;                   // the current directory is dir_
    QPointer<kivo::ui::MainWindow> win_;               // the main window
    std::unique_ptr<kivo::win::MessageFilter> filter_; // the message loop's key rules
};

// Writes an uncompressed 24-bit TGA file (bottom row first) of the picture.
void WriteTga24(const std::string &path, const Rgb &picture);
// Writes a picture through the library's writer of a format code at a depth (1 on success).
int WriteWithLibrary(const std::string &path, const Rgb &picture, int fileType, int bits);
// True when Python's PIL can be imported.
bool HavePil();
// Decodes a file with PIL into RGB rows, top first (false when PIL cannot read it).
bool PilDecode(const std::string &path, Rgb *picture);

} // namespace kvtest
