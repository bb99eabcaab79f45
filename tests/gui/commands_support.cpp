/*
 * Runs the main window's commands without a user. SetUp puts the program's globals into a known
 * state and makes the test folder current; a test then writes its files, Open builds the window
 * over them, Select marks lines and Command sends the menu message. Dialogs opened on the way are
 * answered through the run hook of ScopedDialogs, and message boxes are recorded and read back
 * with Boxes. TearDown removes the windows before the folder is left. The picture helpers write
 * files by hand or through the library, and PIL serves as an independent decoder.
 */
#include "commands_support.h"

#include "ui/app_state.h"
#include "ui/commands.h"
#include "ui/file_dialogs.h"
#include "ui/resources.h"

#include "formats/convert.h"
#include "image/image_desc.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <fstream>

namespace kvtest {

using namespace kivo::ui;
using namespace kivo::win;

ScopedDialogs::ScopedDialogs(Answer answer) : answer_(std::move(answer)) {
    // The hook keeps a pointer to this object, so the object must stay where it is while dialogs
    // can run. The destructor clears the hook and does not bring back an earlier one.
    SetDialogRunHook([this](Dialog &d) {
        RunDialog r;
        r.caption = d.windowTitle().toStdString();
        // An id without a control gets no entry, so a missing control can be told from an empty
        // one.
        for (int id = 201; id <= 208; id++)
            if (d.Control(id))
                r.texts[id] = d.GetItemText(id, -1);
        // Recorded before the answer runs: the texts are those the dialog opened with, and a
        // dialog opened by the answer comes after its parent.
        run_.push_back(r);
        if (answer_)
            answer_(d);
    });
}

ScopedDialogs::~ScopedDialogs() {
    SetDialogRunHook({});
}

std::vector<std::string> ScopedDialogs::Captions() const {
    std::vector<std::string> out;
    for (const RunDialog &r : run_)
        out.push_back(r.caption);
    return out;
}

ScopedDialogs::Answer AcceptFileDialog(const std::string &directory, const std::string &name,
                                       int type, int bits, int result) {
    // Captured by value, because the answer is called long after the arguments are gone.
    return [=](Dialog &d) {
        // The report dialogs have no name field; they end with Ok.
        if (d.ControlAs<QLineEdit>(201)) {
            // The request is written directly and the dialog ended without a click on Ok, so the
            // dialog's own checks of the name take no part.
            FileRequest &r = gFileRequest;
            r.directory = directory;
            r.name = name;
            // Zero keeps the type the command suggested; the depth below works the same way.
            if (type)
                r.type = uint8_t(type);
            if (bits)
                r.bitsPerPixel = uint8_t(bits);
            r.result = uint16_t(result);
        }
        d.EndDialog(1);
    };
}

void CommandsTest::SetUp() {
    // The globals outlive a single test, so each one is set again here. The profile comes first
    // because the QFactor below is taken from it.
    ReadProfileSettings(&gProfile); // the empty profile of home_
    for (int g = 0; g < PG_COUNT; g++)
        gProfile.typeMask |= uint16_t(1u << g);
    gCurrentQFactor = gProfile.defaultQFactor;
    gDisplay = DisplayInfo{};
    gDisplay.screenWidth = 1024;
    gDisplay.screenHeight = 768;
    gDisplay.bitsPerPixel = 24;
    gDisplay.paletteDevice = false;
    gFileRequest = FileRequest{};
    gHelpPath = (SourceDir() / "ui/resources/KIVOHELP.HLP").string();
    cwd_ = std::make_unique<ScopedCwd>(dir_.path().string());
}

void CommandsTest::TearDown() {
    // The filter's callback holds a plain pointer to the window, so the filter goes before the
    // window does.
    filter_.reset();
    // The image windows a command opened go the way they go in the program: destroyed, then
    // deleted from the event loop.
    for (Window *w : WindowsOfClass("BitmapClass"))
        w->DestroyWindow();
    // Qt holds deferred deletions back until control returns to an event loop, which a test never
    // does; they are flushed by name here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The QPointer is null when the test has already deleted the window itself.
    if (win_)
        delete win_.data();
    cwd_.reset();
}

void CommandsTest::Open() {
    win_ = new MainWindow(gDisplay);
    // A failed assert leaves only this helper; the calling test goes on.
    ASSERT_TRUE(win_->IsValid());
    InstallMainCommands(*win_);
    filter_ = std::make_unique<MessageFilter>(
        win_, &AccelTableResource(),
        [w = win_.data()](QWidget *f, RingKey k) { return w->FocusRing(f, k); });
    win_->FillFileList();
    win_->show();
    QApplication::setActiveWindow(win_);
}

void CommandsTest::Select(const std::vector<std::string> &names) {
    ListBox *l = win_->FileList();
    l->ClearSelection();
    for (const std::string &n : names) {
        bool found = false;
        // A line's item data is its index in the file table, so the lookup does not depend on the
        // order in which lines are shown.
        for (int i = 0; i < l->Count(); i++)
            if (win_->Table()[l->ItemData(i)].name == n) {
                l->SetSel(i, true);
                found = true;
                break;
            }
        ASSERT_TRUE(found) << n << " is not listed";
    }
}

void CommandsTest::Command(int id) {
    win_->Send(WM_COMMAND, WPARAM(id), 0);
}

void CommandsTest::Deliver() {
    // Posted events go first, then processEvents handles what they led to.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

std::vector<std::string> CommandsTest::Boxes() const {
    std::vector<std::string> out;
    for (const ShownBox &b : boxes_.Shown())
        out.push_back(b.text.toStdString());
    return out;
}

void WriteTga24(const std::string &path, const Rgb &p) {
    // The 18 header bytes start at zero, which in TGA means no colour map and an origin at the
    // bottom left, hence the row order below.
    std::vector<uint8_t> b(18, 0);
    b[2] = 2; // uncompressed true colour
    // Sizes are stored low byte first: a width of 300 becomes 44 and 1.
    b[12] = uint8_t(p.width), b[13] = uint8_t(p.width >> 8);
    b[14] = uint8_t(p.height), b[15] = uint8_t(p.height >> 8);
    b[16] = 24;
    for (int y = p.height - 1; y >= 0; y--) // bottom row first
        for (int x = 0; x < p.width; x++) {
            const uint8_t *px = p.at(x, y);
            // TGA stores blue, green, red, while the picture holds red, green, blue.
            b.insert(b.end(), {px[2], px[1], px[0]});
        }
    WriteFileBytes(path, b);
}

int WriteWithLibrary(const std::string &path, const Rgb &p, int fileType, int bits) {
    kivo::ImageDesc d;
    if (kivo::ImageSetGeometry(&d, p.width, p.height, 24) < 0 || kivo::ImageAllocate(&d, 0) != 1)
        return 0;
    d.colorOrder = 0; // red, green, blue
    std::vector<uint8_t> row(size_t(d.bytesPerRow));
    int rc = 1;
    for (int y = 0; y < p.height && rc == 1; y++) {
        for (int x = 0; x < p.width; x++)
            std::copy(p.at(x, y), p.at(x, y) + 3, row.begin() + 3 * x);
        // A row that is not taken whole ends the loop and skips the writing, but the image is
        // still freed.
        rc = kivo::ImagePutRow(&d, row.data(), y, d.bytesPerRow) == d.bytesPerRow ? 1 : 0;
    }
    if (rc == 1)
        rc = kivo::WriteByType(path.c_str(), &d, fileType, bits);
    kivo::ImageFree(&d);
    return rc;
}

namespace {

// The Python interpreter that has PIL (the system's, which the package installs into, before
// any other on PATH), or empty.
const std::string &PilPython() {
    // The static makes the search run once per process; later calls return the same string.
    static const std::string found = [] {
        for (const char *p : {"/usr/bin/python3", "python3"})
            if (RunProgram({p, "-c", "import PIL"}) == 0)
                return std::string(p);
        return std::string();
    }();
    return found;
}

} // namespace

bool HavePil() {
    return !PilPython().empty();
}

bool PilDecode(const std::string &path, Rgb *picture) {
    // The folder lives until ReadPnm has read the picture back.
    TempDir tmp;
    const std::string out = tmp.file("pil.ppm");
    // The paths travel as program arguments, not inside the script text, so blanks or quotes in
    // them need no escaping.
    if (!HavePil() || RunProgram({PilPython(), "-c",
                                  "import sys\nfrom PIL import Image\n"
                                  "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2], 'PPM')",
                                  path, out}) != 0)
        return false;
    return ReadPnm(out, picture);
}

} // namespace kvtest
