// The windowing layer: dialogs from templates, plain and automatic buttons, scroll bars that
// stay where their owner puts them, posted and sent messages, the Escape poll, accelerators,
// cursors and help files.
#include "gui_support.h"

#include "host/hooks.h"
#include "ui/win/accelerators.h"
#include "ui/win/cursors.h"
#include "ui/win/dialog.h"
#include "ui/win/display.h"
#include "ui/win/escape_poll.h"
#include "ui/win/help_viewer.h"
#include "ui/win/menus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <fstream>

using namespace kivo::win;

namespace {

// A window that records every message its procedure gets.
class Recorder : public Window {
public:
    // The class name can be chosen because broadcasts pick their receivers by it.
    explicit Recorder(const std::string &cls = "TestClass") : Window(cls, "recorder") {}
    struct Got {
        unsigned msg;
        WPARAM wp;
        LPARAM lp;
    };
    LRESULT WndProc(unsigned msg, WPARAM wp, LPARAM lp) override {
        // Recorded before the default handling, which may send further messages; the list thus
        // keeps the order of arrival, with a close request ahead of the destruction it causes.
        got.push_back({msg, wp, lp});
        return DefWindowProc(msg, wp, lp);
    }
    // The default argument of -1 matches any wParam, so a message that really carries -1 cannot be
    // counted separately.
    int Count(unsigned msg, WPARAM wp = WPARAM(-1)) const {
        int n = 0;
        for (const Got &g : got)
            n += g.msg == msg && (wp == WPARAM(-1) || g.wp == wp);
        return n;
    }
    std::vector<Got> got;
};

// A dialog that records its commands and ends on 301.
class RecordingDialog : public Dialog {
public:
    RecordingDialog(const DialogTemplate &t) : Dialog(t, nullptr) {}
    // Records first and then passes every message on, so the base class behaves as in a real
    // dialog. The end value 7 differs from the usual 0 and 1, which shows that Run returns exactly
    // what EndDialog was given.
    LRESULT WndProc(unsigned msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_COMMAND)
            commands.push_back(int(wp));
        if (msg == WM_COMMAND && wp == 301)
            EndDialog(7);
        if (msg == WM_HSCROLL)
            scrolls.push_back(int(wp));
        if (msg == WM_CHAR)
            chars.push_back(int(wp));
        return Dialog::WndProc(msg, wp, lp);
    }
    std::vector<int> commands;
    std::vector<int> scrolls;
    std::vector<int> chars;
};

const DialogTemplate &TestTemplate() {
    // CS_GROUP opens a new group that lasts until the next control with that style: 220 and 224
    // form one, 233 and 234 another. Positions and sizes are in dialog units.
    static const DialogTemplate t{"Test",
                                  "Test Dialog",
                                  0,
                                  0,
                                  200,
                                  100,
                                  {{220, CK_AUTORADIO, "A", 10, 10, 40, 10, CS_GROUP},
                                   {224, CK_AUTORADIO, "B", 10, 20, 40, 10},
                                   {233, CK_AUTORADIO, "8", 60, 10, 40, 10, CS_GROUP},
                                   {234, CK_AUTORADIO, "16", 60, 20, 40, 10},
                                   {250, CK_AUTOCHECKBOX, "Auto", 10, 40, 60, 10, CS_GROUP},
                                   {251, CK_CHECKBOX, "Plain", 10, 50, 60, 10},
                                   {212, CK_HSCROLL, "", 10, 70, 100, 10},
                                   {215, CK_EDIT, "", 120, 60, 40, 12, CS_BORDER},
                                   {301, CK_DEFBUTTON, "&Set", 120, 80, 40, 14}}};
    return t;
}

} // namespace

TEST(WinLayer, DialogUnitsFollowTheFont) {
    DialogBase base{8, 16};
    // Across, a unit is a quarter of the base width, and down, an eighth of the base height: 4 * 8
    // / 4 = 8 and 8 * 16 / 8 = 16.
    EXPECT_EQ(DialogUnitsToPixels(4, 8, 40, 16, base), QRect(8, 16, 80, 32));
    // Fractions are dropped, not rounded: 3 * 13 / 8 = 4.875 gives 4 and 5 * 7 / 4 = 8.75 gives 8.
    EXPECT_EQ(DialogUnitsToPixels(3, 3, 5, 5, DialogBase{7, 13}), QRect(5, 4, 8, 8));
    RecordingDialog d(TestTemplate());
    DialogBase real = DialogBaseUnits(d.font());
    EXPECT_EQ(d.Control(301)->geometry(), DialogUnitsToPixels(120, 80, 40, 14, real));
    EXPECT_EQ(d.windowTitle(), "Test Dialog");
    EXPECT_TRUE(d.IsDialog());
}

TEST(WinLayer, ButtonsOfATemplate) {
    RecordingDialog d(TestTemplate());
    d.show();
    // Automatic radio buttons are exclusive within their group only.
    QTest::mouseClick(d.Control(220), Qt::LeftButton);
    // Checks a button of the second group between two clicks in the first, so the click on 224
    // must clear 220 and leave 234 alone.
    QTest::mouseClick(d.Control(234), Qt::LeftButton);
    QTest::mouseClick(d.Control(224), Qt::LeftButton);
    EXPECT_FALSE(d.IsButtonChecked(220));
    EXPECT_TRUE(d.IsButtonChecked(224));
    EXPECT_TRUE(d.IsButtonChecked(234));
    // A program may clear a group entirely.
    d.CheckButton(224, false);
    EXPECT_FALSE(d.IsButtonChecked(224));
    // An automatic check box toggles itself; a plain one only reports the click.
    QTest::mouseClick(d.Control(250), Qt::LeftButton);
    QTest::mouseClick(d.Control(251), Qt::LeftButton);
    EXPECT_TRUE(d.IsButtonChecked(250));
    EXPECT_FALSE(d.IsButtonChecked(251));
    // One command for each click, in order. CheckButton above added none, as setting a state from
    // the program is no user action.
    EXPECT_EQ(d.commands, (std::vector<int>{220, 234, 224, 250, 251}));
    // Enter and Escape typed in a control reach the dialog's procedure; other keys stay there.
    QWidget *edit = d.Control(215);
    // Qt reports a focus widget only in the active window, so the dialog is activated before the
    // focus is set, and the assertion stops the test if that did not work.
    QApplication::setActiveWindow(&d);
    edit->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    QTest::keyClick(edit, Qt::Key_A);
    QTest::keyClick(d.Control(250), Qt::Key_Return);
    // The third 13 comes from the check box, so Enter gets through from controls other than the
    // edit field. The letter is missing here and ends up in the field instead.
    EXPECT_EQ(d.chars, (std::vector<int>{13, 27, 13}));
    EXPECT_EQ(d.GetItemText(215), "a");
}

TEST(WinLayer, DialogRunEndsWithItsValue) {
    RecordingDialog d(TestTemplate());
    // The timer fires only once the loop inside Run is turning, which is how a click gets into a
    // call that blocks.
    QTimer::singleShot(0, [&] { QTest::mouseClick(d.Control(301), Qt::LeftButton); });
    EXPECT_EQ(d.Run(), 7);
    EXPECT_FALSE(d.isVisible());
    RecordingDialog closed(TestTemplate());
    QTimer::singleShot(0, [&] { closed.close(); }); // the close request ends with 0
    EXPECT_EQ(closed.Run(), 0);
}

TEST(WinLayer, ScrollBarStaysWhereItsOwnerPutsIt) {
    RecordingDialog d(TestTemplate());
    auto *bar = d.ControlAs<ScrollBar>(212);
    ASSERT_NE(bar, nullptr);
    bar->SetScrollRange(2, 255);
    bar->SetScrollPos(100);
    // These are the actions a click on the bar causes. The dialog receives them as scroll messages
    // but sets no position, so the bar must still stand at 100; only SetScrollPos moves it.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(d.scrolls, (std::vector<int>{SB_LINERIGHT, SB_PAGELEFT}));
    EXPECT_EQ(bar->value(), 100);
    bar->SetScrollPos(40);
    EXPECT_EQ(bar->value(), 40);
}

TEST(WinLayer, PostedMessagesWaitForTheLoopAndBroadcastsFindTheirClass) {
    // Allocated on the heap because DestroyWindow leads to a deferred deletion, which a window on
    // the stack would not survive. The test deletes the two windows it does not destroy.
    auto *a = new Recorder("BitmapClass");
    auto *b = new Recorder("BitmapClass");
    auto *other = new Recorder("KivoDemoClass");
    // A posted message waits in the event queue, so the count stays 0 until the queue is emptied.
    a->Post(WM_USER + 10, 3, 4);
    EXPECT_EQ(a->Count(WM_USER + 10), 0);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(a->Count(WM_USER + 10), 1);
    EXPECT_EQ(a->got.back().wp, 3u);
    EXPECT_EQ(a->got.back().lp, 4);

    // With false the broadcast is sent and has arrived on return; with true, as used further down,
    // it is posted and needs the queue to run first.
    BroadcastMessage("BitmapClass", WM_USER + 8, false);
    EXPECT_EQ(a->Count(WM_USER + 8) + b->Count(WM_USER + 8), 2);
    EXPECT_EQ(other->Count(WM_USER + 8), 0);
    // A destroyed window gets nothing more.
    b->DestroyWindow();
    EXPECT_EQ(b->Count(WM_DESTROY), 1);
    BroadcastMessage("BitmapClass", WM_USER + 9, true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(a->Count(WM_USER + 9), 1);
    // Deletes b, whose deletion was only scheduled by DestroyWindow; outside a loop this happens
    // only when the event type is named.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete a;
    delete other;
}

TEST(WinLayer, CloseRequestGoesThroughTheProcedure) {
    // The window deletes itself after the close, and the guarded pointer shows this by becoming
    // null.
    QPointer<Recorder> w = new Recorder;
    w->show();
    w->close(); // the desktop's close request
    EXPECT_EQ(w->Count(WM_CLOSE), 1);
    EXPECT_EQ(w->Count(WM_DESTROY), 1); // default handling destroys it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST(WinLayer, EscapePollSeesEscapeAndHoldsMessagesBack) {
    // Connects the library's Escape query to the Qt event queue; without it PollEscape would not
    // see the key events posted below.
    InstallEscapePoll();
    Recorder w;
    w.show();
    EXPECT_FALSE(kivo::host::PollEscape());
    // A key ahead of the Escape must not hide it. Both are used up by the poll, so no WM_CHAR
    // arrives.
    QCoreApplication::postEvent(&w,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
    QCoreApplication::postEvent(&w,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    w.Post(WM_USER + 1);
    EXPECT_TRUE(kivo::host::PollEscape());
    // Input was swallowed and the message is not delivered inside the poll.
    EXPECT_EQ(w.Count(WM_CHAR), 0);
    EXPECT_EQ(w.Count(WM_USER + 1), 0);
    EXPECT_FALSE(kivo::host::PollEscape()); // reported once
    // The message was only held back, not lost: it is delivered as soon as the queue runs
    // normally.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.Count(WM_USER + 1), 1);
    // The hook is global, so it is taken out again for the tests that follow.
    kivo::host::SetEscapePoll(nullptr);
}

TEST(WinLayer, AcceleratorsSendEnabledCommandsOnly) {
    static const MenuTemplate menu{"M", {{"&File", 0, {{"&Load", 102, {}}, {"E&xit", 113, {}}}}}};
    // Each pair is a character code and the command it stands for. Command 110 is left out of the
    // menu on purpose, to cover an accelerator without a menu item.
    static const AccelTable table{"T", {{12, 102}, {24, 113}, {19, 110}}};
    Recorder w;
    w.SetMenu(menu);
    w.GetMenu()->EnableItem(102, false);
    EXPECT_TRUE(TranslateAccelerator(&w, table, 12)); // greyed: taken, nothing sent
    EXPECT_TRUE(TranslateAccelerator(&w, table, 24));
    EXPECT_TRUE(TranslateAccelerator(&w, table, 19)); // no menu item: sent as it is
    EXPECT_FALSE(TranslateAccelerator(&w, table, 'a'));
    EXPECT_EQ(w.Count(WM_COMMAND, 102), 0);
    EXPECT_EQ(w.Count(WM_COMMAND, 113), 1);
    EXPECT_EQ(w.Count(WM_COMMAND, 110), 1);
    // One for each key found in the table, the greyed command included; the letter a is not in the
    // table and causes none.
    EXPECT_EQ(w.Count(WM_INITMENU), 3);
    w.GetMenu()->CheckItem(113, true);
    EXPECT_TRUE(w.GetMenu()->IsItemChecked(113));
    EXPECT_EQ(w.GetMenu()->TopLevelCount(), 1);
    w.GetMenu()->EnableTopLevel(0, false);
    EXPECT_FALSE(w.GetMenu()->IsTopLevelEnabled(0));
}

TEST(WinLayer, LibraryCursorsShowKvCursors) {
    LoadCursors();
    // From here on a cursor request of the library passes through the hook to the application's
    // override cursor.
    InstallCursorHook();
    struct Case {
        kivo::host::CursorKind kind;
        KvCursor shown;
    } cases[] = {{kivo::host::CURSOR_BUSY, KC_BUSY},
                 {kivo::host::CURSOR_SAVE, KC_SAVE},
                 {kivo::host::CURSOR_RESIZE, KC_RESIZE},
                 {kivo::host::CURSOR_OPT, KC_OPT}};
    for (const Case &c : cases) {
        kivo::host::SetCursor(c.kind);
        EXPECT_EQ(CurrentCursor(), c.shown);
        // Asserted and not just expected, because the pointer is used after the loop.
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
    }
    // The last kind set in the loop is still showing, and it must be a drawn cursor with a
    // picture, not a stock shape.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BitmapCursor);
    EXPECT_FALSE(QApplication::overrideCursor()->pixmap().isNull());
    kivo::host::SetCursor(kivo::host::CURSOR_NORMAL);
    // The normal cursor removes the override altogether, so the widgets show their own cursors
    // again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(GetCursor(KC_CROSS).shape(), Qt::CrossCursor);
    kivo::host::SetCursorHook(nullptr);
}

TEST(WinLayer, DisplayComesFromTheScreenOrTheEmulationSwitch) {
    // Clears the switch first, as a value from the environment would hide the real screen.
    unsetenv("KV_DISPLAY_BITS");
    DisplayInfo real = ReadDisplayInfo();
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(real.screenWidth, screen.width());
    EXPECT_EQ(real.screenHeight, screen.height());
    // A display has a palette exactly when its depth is below 9 bits; the comparison covers both
    // directions for whatever screen the test runs on.
    EXPECT_EQ(real.bitsPerPixel >= 9, !real.paletteDevice);
    EXPECT_TRUE(real.pixelFormatBgr);
    EXPECT_FALSE(real.pixelFormatRgb);
    setenv("KV_DISPLAY_BITS", "8", 1);
    DisplayInfo emulated = ReadDisplayInfo();
    // Cleared right after the reading and before the checks, so the emulation cannot reach other
    // tests.
    unsetenv("KV_DISPLAY_BITS");
    EXPECT_EQ(emulated.bitsPerPixel, 8);
    EXPECT_TRUE(emulated.paletteDevice);
    // 8 bits allow 2 to the power of 8 = 256 palette entries.
    EXPECT_EQ(emulated.paletteSize, 256);
}

TEST(WinLayer, HelpFileTopicsAndMissingFiles) {
    kvtest::TempDir dir;
    {
        // The stream sits in its own block so that the file is flushed and closed before it is
        // read.
        std::ofstream f(dir.file("H.HLP"));
        // Covers the odd parts of the format: text ahead of the first topic and a topic whose
        // context is no number are both dropped with their lines. The @see line goes into seeAlso,
        // the leading spaces of a line are kept, and the empty line at the end of a topic is not.
        f << "intro text is ignored\n@topic 2 Main\nline one\n  two\n@see 7\n\n@topic x bad\n"
             "dropped\n@topic 7 Seven\nseven\n@helponhelp Using\nhow\n";
    }
    std::vector<HelpTopic> t;
    ASSERT_TRUE(ReadHelpFile(dir.file("H.HLP"), &t));
    // Four headings were written but the bad one does not count. The assertion protects the
    // indexing below.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].context, 2);
    EXPECT_EQ(t[0].title, "Main");
    EXPECT_EQ(t[0].lines, (std::vector<QString>{"line one", "  two"}));
    EXPECT_EQ(t[0].seeAlso, (std::vector<int>{7}));
    EXPECT_EQ(t[1].context, 7);
    EXPECT_EQ(t[2].context, HELP_ON_HELP_CONTEXT);

    EXPECT_TRUE(WinHelp(nullptr, dir.file("H.HLP"), HELP_CONTEXT, 7));
    EXPECT_EQ(HelpWindowTitle(), "Seven");
    // An unknown context still counts as success and opens a window that says so, while a file
    // that cannot be read returns false but shows its message as well.
    EXPECT_TRUE(WinHelp(nullptr, dir.file("H.HLP"), HELP_CONTEXT, 99));
    EXPECT_TRUE(HelpWindowText().contains("no help topic for context 99"));
    EXPECT_FALSE(WinHelp(nullptr, dir.file("NONE.HLP"), HELP_CONTEXT, 2));
    EXPECT_TRUE(HelpWindowText().contains("cannot be read"));
    // Quitting works even with the name of a missing file, and it leaves no title behind.
    WinHelp(nullptr, dir.file("NONE.HLP"), HELP_QUIT);
    EXPECT_EQ(HelpWindowTitle(), "");
    EXPECT_FALSE(ReadHelpFile(dir.file("NONE.HLP"), &t));
}

// The help window is as wide as its longest line, which the topics keep unwrapped.
TEST(WinLayer, HelpWindowFitsItsLongestLine) {
    kvtest::TempDir dir;
    {
        std::ofstream f(dir.file("W.HLP"));
        // 94 wide letters make a line that would have to wrap or be cut if the window kept a fixed
        // width.
        f << "@topic 2 Wide\n" << std::string(94, 'W') << "\n";
    }
    EXPECT_TRUE(WinHelp(nullptr, dir.file("W.HLP"), HELP_CONTEXT, 2));
    // Lets Qt carry out the pending layout and show events, as the sizes are not final before
    // that.
    QCoreApplication::processEvents();
    EXPECT_TRUE(HelpWindowTextFits());
    // Closes the help window so that it does not stay open for later tests.
    WinHelp(nullptr, dir.file("W.HLP"), HELP_QUIT);
}
