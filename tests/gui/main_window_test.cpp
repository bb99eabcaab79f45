// The main window: its size and controls, the file list of a folder, the group check boxes,
// the focus ring, directory changes, the keys of the file list, the line drawing and Exit.
#include "gui_support.h"

#include "ui/app_state.h"
#include "ui/main_window.h"
#include "ui/resources.h"
#include "ui/win/help_viewer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace kivo::ui;
using namespace kivo::win;

namespace {

// A main window for a 640 x 480 display over a temporary folder, with the message loop's
// rules active and default profile settings.
class MainWindowTest : public ::testing::Test {
protected:
    // The window is not created here. Tests first put files in the folder or change gProfile and
    // then call Open, which starts from what it finds.
    void SetUp() override {
        ReadProfileSettings(&gProfile); // the empty profile of home_
        gDisplay = DisplayInfo{};
        gDisplay.screenWidth = 640;
        gDisplay.screenHeight = 480;
        gHelpPath = (kvtest::SourceDir() / "ui/resources/KIVOHELP.HLP").string();
        cwd_ = std::make_unique<kvtest::ScopedCwd>(dir_.path().string());
    }

    void Open() {
        win_ = new MainWindow(gDisplay);
        ASSERT_TRUE(win_->IsValid());
        // The focus ring callback holds a plain pointer to the window, so the filter must not
        // outlive it.
        filter_ = std::make_unique<MessageFilter>(
            win_, &AccelTableResource(),
            [w = win_.data()](QWidget *f, RingKey k) { return w->FocusRing(f, k); });
        win_->FillFileList();
        win_->show();
        QApplication::setActiveWindow(win_);
    }

    // The filter goes first because of its pointer to the window. The window may already have
    // deleted itself, in which case the QPointer is null. The working directory is given back
    // before dir_ is destroyed with the other members.
    void TearDown() override {
        filter_.reset();
        if (win_)
            delete win_.data();
        cwd_.reset();
    }

    // The names of the file list, in list order.
    std::vector<std::string> Listed() const {
        std::vector<std::string> out;
        ListBox *l = win_->FileList();
        // The data of a line is an index into Table(), which holds the full name. The text of the
        // line is not used, since it also carries other columns.
        for (int i = 0; i < l->Count(); i++)
            out.push_back(win_->Table()[l->ItemData(i)].name);
        return out;
    }

    // All nine boxes are cleared first, so calls do not add up. Setting boxes this way does not
    // refill the list; callers run FillFileList afterwards.
    void Check(std::initializer_list<int> ids) {
        for (int id : {207, 208, 209, 210, 211, 212, 213, 214, 215})
            win_->CheckButton(id, false);
        for (int id : ids)
            win_->CheckButton(id, true);
    }

    // Runs what has been posted, such as a command sent by a key. Deferred deletes are left
    // waiting, so a closed window can still be asked for its state.
    void Deliver() { QCoreApplication::sendPostedEvents(); }

    kvtest::ScopedConfigHome home_;
    kvtest::ScopedMessageBoxes boxes_{false}; // no box may block a test
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::ScopedCwd> cwd_;
    QPointer<MainWindow> win_;
    std::unique_ptr<MessageFilter> filter_;
};

} // namespace

TEST(MainWindowSize, IsScreenWidthAndFourFifthsOfTheHeight) {
    struct Case {
        // Four fifths of 768 is 614.4, which is cut to 614. The other two heights divide evenly.
        int16_t sw, sh, w, h;
    } cases[] = {{640, 480, 640, 384}, {1024, 768, 1024, 614}, {800, 600, 800, 480}};
    for (const Case &c : cases) {
        int16_t w, h;
        MainWindowSize(c.sw, c.sh, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h) << c.sh;
    }
}

TEST_F(MainWindowTest, ControlsAreAtTheirPlaces) {
    // The extension is changed before Open to show that the group boxes take their labels from the
    // profile: box 212 must then read "DIB".
    std::strcpy(gProfile.extension[PG_BMP], "DIB");
    Open();
    EXPECT_EQ(win_->windowTitle(), "KIVOVIEW 1.10");
    EXPECT_EQ(win_->width(), 640);
    EXPECT_EQ(win_->height(), 384);
    // W' = 640 - 300 = 340, H' = 384 - 110 = 274.
    struct Place {
        // A null text means that the text of this control is not compared in the loop.
        int id, x, y, w, h;
        const char *text;
    } places[] = {
        {202, 158, 6, 340, 20, nullptr}, {203, 16, 30, 340, 274, nullptr},
        {216, 16, 314, 300, 20, ""},     {206, 458, 210, 160, 94, nullptr},
        {204, 458, 178, 160, 30, ""},    {207, 366, 30, 90, 16, "OTHER:"},
        {205, 458, 58, 160, 30, "*.*"},  {208, 366, 52, 60, 16, "TGA"},
        {213, 366, 74, 60, 16, "CMP"},   {210, 366, 96, 60, 16, "TIF"},
        {209, 366, 118, 60, 16, "PCX"},  {211, 366, 140, 60, 16, "GIF"},
        {212, 366, 162, 60, 16, "DIB"},  {214, 366, 184, 60, 16, "JFI"},
        {215, 366, 206, 60, 16, "JTI"},
    };
    for (const Place &p : places) {
        QWidget *c = win_->Control(p.id);
        ASSERT_NE(c, nullptr) << p.id;
        EXPECT_EQ(c->geometry(), QRect(p.x, p.y, p.w, p.h)) << p.id;
        // The places are relative to the client area, so each control must be its direct child.
        EXPECT_EQ(c->parentWidget(), win_->Client()) << p.id;
        if (p.text) {
            EXPECT_EQ(win_->GetItemText(p.id), p.text) << p.id;
        }
    }
    // The three labels share id 200.
    std::map<std::string, QRect> labels;
    // The labels are told apart by their text. A missing one would yield an empty rectangle and
    // fail the comparison below.
    for (QLabel *l : win_->Client()->findChildren<QLabel *>())
        labels[l->text().toStdString()] = l->geometry();
    EXPECT_EQ(labels["Current Directory:"], QRect(16, 6, 160, 20));
    EXPECT_EQ(labels["Directory: "], QRect(458, 156, 160, 20));
    EXPECT_EQ(labels["Match Files:"], QRect(458, 38, 160, 20));
    // Control 202 shows the current directory, which is the temporary folder and so has no fixed
    // text for the table above.
    EXPECT_EQ(win_->GetItemText(202), dir_.path().string());
}

TEST_F(MainWindowTest, ListsCheckedGroupsInOrder) {
    // Names in mixed case show both that the search ignores case and how the list is sorted.
    for (const char *n : {"b.bmp", "A.BMP", "z.tga", "M.TGA", "photo.gif", "notes.txt"})
        kvtest::MakeFile(dir_.file(n));
    Open();
    EXPECT_TRUE(Listed().empty()); // no group checked in an empty profile

    Check({208, 212}); // TGA and BMP
    win_->FillFileList();
    // TGA comes before BMP whatever the names are. Inside a group the order ignores case: "A.BMP"
    // stands before "b.bmp".
    EXPECT_EQ(Listed(), (std::vector<std::string>{"M.TGA", "z.tga", "A.BMP", "b.bmp"}));

    // OTHER and TGA together (only the clicks keep them apart): TGA files come twice.
    Check({207, 208});
    win_->FillFileList();
    // The first six lines are the OTHER search with "*.*", sorted as one block across all types.
    // The two TGA files follow again as their own group.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A.BMP", "b.bmp", "M.TGA", "notes.txt",
                                                  "photo.gif", "z.tga", "M.TGA", "z.tga"}));

    // OTHER with an empty match field searches for nothing.
    Check({207});
    // Field 205 holds the pattern that OTHER searches with.
    win_->SetItemText(205, "");
    win_->FillFileList();
    EXPECT_TRUE(Listed().empty());
}

TEST_F(MainWindowTest, ListHoldsAtMost500Entries) {
    // The numbers run from 1000 to 1299, all of the same length, so sorting by name is also
    // sorting by number.
    for (int i = 0; i < 300; i++)
        kvtest::MakeFile(dir_.file("F" + std::to_string(1000 + i) + ".TGA"));
    Open();
    Check({207, 208}); // 300 from OTHER, then 200 of the TGA search
    win_->FillFileList();
    ASSERT_EQ(win_->FileList()->Count(), 500);
    std::vector<std::string> l = Listed();
    EXPECT_EQ(l[0], "F1000.TGA");
    EXPECT_EQ(l[299], "F1299.TGA");
    EXPECT_EQ(win_->Table()[win_->FileList()->ItemData(300)].group, FG_TGA);
}

TEST_F(MainWindowTest, GroupCheckBoxesExcludeOther) {
    Open();
    // Real clicks are needed here, because the rule that keeps OTHER and the groups apart belongs
    // to the click and not to CheckButton.
    QTest::mouseClick(win_->Control(208), Qt::LeftButton); // TGA
    QTest::mouseClick(win_->Control(211), Qt::LeftButton); // GIF
    EXPECT_TRUE(win_->IsButtonChecked(208));
    EXPECT_TRUE(win_->IsButtonChecked(211));
    QTest::mouseClick(win_->Control(207), Qt::LeftButton); // OTHER: clears every group
    EXPECT_TRUE(win_->IsButtonChecked(207));
    for (int id = 208; id <= 215; id++)
        EXPECT_FALSE(win_->IsButtonChecked(id)) << id;
    QTest::mouseClick(win_->Control(214), Qt::LeftButton); // a group clears OTHER:
    EXPECT_FALSE(win_->IsButtonChecked(207));
    EXPECT_TRUE(win_->IsButtonChecked(214));
    QTest::mouseClick(win_->Control(214), Qt::LeftButton); // and a second click clears it
    EXPECT_FALSE(win_->IsButtonChecked(214));
    // The first click checks OTHER and clears the groups, the second takes OTHER away again.
    QTest::mouseClick(win_->Control(207), Qt::LeftButton);
    QTest::mouseClick(win_->Control(207), Qt::LeftButton);
    EXPECT_FALSE(win_->IsButtonChecked(207));
}

TEST_F(MainWindowTest, ClickRefillsAndEnterInMatchFieldRefills) {
    for (const char *n : {"SUN.TGA", "MOON.TGA"})
        kvtest::MakeFile(dir_.file(n));
    Open();
    // The click fills the list by itself; the test does not call FillFileList.
    QTest::mouseClick(win_->Control(208), Qt::LeftButton);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"MOON.TGA", "SUN.TGA"}));
    auto *match = win_->ControlAs<QLineEdit>(205);
    match->setText("S*.*");
    EXPECT_EQ(win_->FileList()->Count(), 2); // typing alone does not refill
    QTest::keyClick(match, Qt::Key_Return);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"SUN.TGA"}));
}

TEST_F(MainWindowTest, FocusRingFollowsTabAndMovesBack) {
    Open();
    // The order of the ring, which is not the order of the ids. 203 stands at both ends so that
    // the step from the last control back to the first is tested too.
    const int ring[] = {203, 207, 205, 208, 213, 210, 209, 211, 212, 214, 215, 204, 206, 203};
    win_->FocusItem(203);
    for (size_t i = 1; i < std::size(ring); i++) {
        QTest::keyClick(win_->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(win_->ControlId(win_->focusWidget()), ring[i]) << i;
    }
    // The forward pass has ended on 203, so the way back starts there without setting the focus
    // again. The first step must reach 206.
    for (size_t i = std::size(ring) - 1; i > 0; i--) {
        QTest::keyClick(win_->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(win_->ControlId(win_->focusWidget()), ring[i - 1]) << i;
    }
    // The arrows move the focus outside the lists...
    win_->FocusItem(209);
    // The arrows follow the same ring as Tab: the neighbour of 209 is 211, not 210.
    QTest::keyClick(win_->Control(209), Qt::Key_Down);
    EXPECT_EQ(win_->ControlId(win_->focusWidget()), 211);
    QTest::keyClick(win_->Control(211), Qt::Key_Up);
    EXPECT_EQ(win_->ControlId(win_->focusWidget()), 209);
    // ...and move the line inside them.
    win_->FocusItem(206);
    QTest::keyClick(win_->Control(206), Qt::Key_Down);
    EXPECT_EQ(win_->ControlId(win_->focusWidget()), 206);
}

TEST_F(MainWindowTest, LetterInFileListGoesToFirstLineAndEnterLoads) {
    for (const char *n : {"A.TGA", "B.TGA", "C.TGA"})
        kvtest::MakeFile(dir_.file(n));
    // The mask is set before Open, so the TGA box is already checked when the list is first
    // filled.
    gProfile.typeMask = 1; // TGA
    Open();
    ListBox *list = win_->FileList();
    ASSERT_EQ(list->Count(), 3);
    // The selection starts on the last line so that a jump to the first can be seen. No name
    // begins with Q, so the key does not have to match one.
    list->setCurrentRow(2);
    QTest::keyClick(list, Qt::Key_Q);
    EXPECT_EQ(list->GetCurSel(), 0);
    // Enter posts Load; here a stand-in command counts it.
    int loads = 0;
    win_->SetCommand(CMD_LOAD, [&](MainWindow &) { loads++; });
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(loads, 0); // posted, not run inside the key
    Deliver();
    EXPECT_EQ(loads, 1);
}

TEST_F(MainWindowTest, ChangesDirectoryFromListAndField) {
    std::filesystem::create_directories(dir_.path() / "pics" / "deeper");
    // This folder must not appear: the count below allows for "[..]" and "[pics]" alone.
    std::filesystem::create_directory(dir_.path() / ".hidden");
    kvtest::MakeFile((dir_.path() / "pics" / "IN.TGA").string());
    gProfile.typeMask = 1;
    Open();
    ListBox *dirs = win_->DirList();
    ASSERT_EQ(dirs->Count(), 2);
    EXPECT_EQ(dirs->Text(0), "[..]");
    EXPECT_EQ(dirs->Text(1), "[pics]");

    // Enter on a directory line.
    win_->SetItemText(204, "leftover");
    dirs->setCurrentRow(1);
    QTest::keyClick(dirs, Qt::Key_Return);
    // Enter in the list posts the change of directory, so nothing may be checked before the events
    // have run.
    Deliver();
    const std::string pics = (dir_.path() / "pics").string();
    EXPECT_EQ(MainWindow::CurrentDirectory(), pics);
    EXPECT_EQ(win_->GetItemText(202), pics);
    EXPECT_EQ(win_->GetItemText(204), "");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"IN.TGA"}));
    EXPECT_EQ(dirs->Text(1), "[deeper]");

    // A double click on "[..]" goes back up.
    dirs->setCurrentRow(0);
    // The signal is emitted directly in place of a simulated double click; what follows is the
    // same posted change.
    emit dirs->itemDoubleClicked(dirs->item(0));
    Deliver();
    EXPECT_EQ(MainWindow::CurrentDirectory(), dir_.path().string());

    // Enter in the directory field.
    auto *field = win_->ControlAs<QLineEdit>(204);
    // A relative path is taken from the current directory, which is the temporary folder again.
    // Unlike in the list, Enter in the field acts at once and needs no Deliver.
    field->setText("pics/deeper");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(MainWindow::CurrentDirectory(), (dir_.path() / "pics" / "deeper").string());
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(win_->DirList()->Text(0), "[..]");
}

TEST_F(MainWindowTest, InvalidDirectoryIsReported) {
    auto &boxes = boxes_;
    Open();
    auto *field = win_->ControlAs<QLineEdit>(204);
    field->setText("no such folder");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Invalid directory");
    EXPECT_EQ(boxes.Shown()[0].caption, "Message");
    EXPECT_EQ(MainWindow::CurrentDirectory(), dir_.path().string());
    // After a failure the directory, the typed text and the focus all stay as they were.
    EXPECT_EQ(field->text(), "no such folder");
    EXPECT_EQ(win_->ControlId(win_->focusWidget()), 204);
    // An empty field does nothing.
    field->setText("");
    QTest::keyClick(field, Qt::Key_Return);
    // Still the one box from before, so the empty field has raised no second message.
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(MainWindowTest, SelectedLinesAreWhiteOnBlack) {
    kvtest::MakeFile(dir_.file("A.TGA"), 5);
    kvtest::MakeFile(dir_.file("B.TGA"), 5);
    gProfile.typeMask = 1;
    Open();
    ListBox *list = win_->FileList();
    list->SetSel(0, true);
    // The viewport is grabbed and not the whole list, because visualItemRect gives its rectangles
    // in viewport coordinates.
    QImage img = list->viewport()->grab().toImage();
    QRect r0 = list->visualItemRect(list->item(0));
    QRect r1 = list->visualItemRect(list->item(1));
    auto countDark = [&](const QRect &r) {
        int dark = 0;
        for (int y = r.top(); y <= r.bottom(); y++)
            for (int x = r.left(); x <= r.right(); x++)
                dark += qGray(img.pixel(x, y)) < 128;
        return dark;
    };
    const int area0 = r0.width() * r0.height();
    // The bounds leave room for the letters. More than nine tenths of the selected line is dark
    // but not all of it, and less than one tenth of the other line is dark but not none.
    EXPECT_GT(countDark(r0), area0 * 9 / 10); // black background, white text
    EXPECT_LT(countDark(r0), area0);
    EXPECT_GT(countDark(r1), 0); // black text on white
    EXPECT_LT(countDark(r1), r1.width() * r1.height() / 10);
    // The size column starts at the first tab stop: the name ends well before it.
    EXPECT_EQ(qGray(img.pixel(r1.left() + 170, r1.center().y())), 255);
}

TEST_F(MainWindowTest, ExitAsksAndClosesOnYes) {
    Open();
    // Ctrl+X is the key for Exit. The boxes answer No at first, so the window must survive the
    // question.
    QTest::keyClick(win_->FileList(), Qt::Key_X, Qt::ControlModifier);
    Deliver();
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].text, "Are you sure you want to exit?");
    EXPECT_EQ(boxes_.Shown()[0].caption, "Question");
    EXPECT_FALSE(win_->IsDestroyed()); // answered No
    boxes_.SetAnswer(true);
    // The checked group and the pattern are changed before closing, so that their way into
    // gProfile can be followed below.
    QTest::mouseClick(win_->Control(212), Qt::LeftButton); // BMP
    win_->SetItemText(205, "ABCDEFGHIJKLMNOP");
    win_->Send(WM_COMMAND, CMD_EXIT);
    EXPECT_FALSE(win_->IsDestroyed()); // the close is posted
    Deliver();
    EXPECT_EQ(boxes_.Shown().size(), 2u);
    EXPECT_TRUE(win_->IsDestroyed());
    // Closing stores the checked boxes as one bit for each group; BMP alone gives a single bit.
    EXPECT_EQ(gProfile.typeMask, 1u << PG_BMP);
    // The profile keeps 13 characters of the pattern: the sixteen letters typed are cut after "M".
    EXPECT_STREQ(gProfile.matchPattern, "ABCDEFGHIJKLM");
    // Deferred deletes have to be asked for by their type. After this the window object is gone,
    // and TearDown finds a null pointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(win_.isNull());
}

TEST_F(MainWindowTest, SelectedLinesNameTheirEntries) {
    for (const char *n : {"C.TGA", "A.TGA", "B.TGA"})
        kvtest::MakeFile(dir_.file(n));
    gProfile.typeMask = 1;
    Open();
    ListBox *list = win_->FileList();
    list->SetSel(0, true);
    list->SetSel(2, true);
    std::vector<std::string> names;
    // SelectedEntries gives indices into Table(), not line numbers, so each one can be used there
    // directly.
    for (int e : win_->SelectedEntries())
        names.push_back(JoinPath(MainWindow::CurrentDirectory(), win_->Table()[e].name));
    EXPECT_EQ(names, (std::vector<std::string>{dir_.file("A.TGA"), dir_.file("C.TGA")}));
    // The argument limits how many entries are returned: two lines are selected, one comes back.
    EXPECT_EQ(win_->SelectedEntries(1).size(), 1u);
    // A directory that already ends in a slash does not get a second one.
    EXPECT_EQ(JoinPath("/", "X.TGA"), "/X.TGA");
}

TEST_F(MainWindowTest, AveragePaletteItemFollowsTheDisplay) {
    Open();
    gUseAveragePalette = true;
    gDisplay.bitsPerPixel = 8;
    // The menu takes its marks from the global settings when Initialise runs, so each change needs
    // another call before it shows.
    win_->GetMenu()->Initialise();
    EXPECT_TRUE(win_->GetMenu()->IsItemChecked(CMD_AVERAGE_PALETTE));
    gUseAveragePalette = false;
    win_->GetMenu()->Initialise();
    EXPECT_FALSE(win_->GetMenu()->IsItemChecked(CMD_AVERAGE_PALETTE));
    // Available, the item is greyed anyway on a display of 9 bits or more.
    win_->SetCommand(CMD_AVERAGE_PALETTE, [](MainWindow &) {});
    win_->GetMenu()->Initialise();
    EXPECT_TRUE(win_->GetMenu()->IsItemEnabled(CMD_AVERAGE_PALETTE));
    gDisplay.bitsPerPixel = 24;
    win_->GetMenu()->Initialise();
    EXPECT_FALSE(win_->GetMenu()->IsItemEnabled(CMD_AVERAGE_PALETTE));
}

TEST_F(MainWindowTest, LaterCommandsAreGreyAndHelpCommandsShowTopics) {
    Open();
    // No command is attached to these items yet, and that alone keeps them grey.
    for (int id : {102, 104, 105, 106, 120, 123, 124, 125, 108, 109, 121, 128, 131})
        EXPECT_FALSE(win_->GetMenu()->IsItemEnabled(id)) << id;
    for (int id : {113, 115, 116, 117, 118, 119})
        EXPECT_TRUE(win_->GetMenu()->IsItemEnabled(id)) << id;
    // A greyed item's accelerator does nothing, an available one runs.
    int loads = 0;
    // The same key is pressed before and after Load gets its command, and the count must be one.
    // The accelerator runs inside the key press, so no Deliver is needed.
    QTest::keyClick(win_->FileList(), Qt::Key_L, Qt::ControlModifier);
    win_->SetCommand(CMD_LOAD, [&](MainWindow &) { loads++; });
    QTest::keyClick(win_->FileList(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(loads, 1);

    struct Case {
        int command;
        const char *title; // the topic shown
        const char *text;  // a piece of its text
    } cases[] = {{115, "KIVOVIEW - the main window", "lists the image files"},
                 {116, "Keys", "Ctrl+L  Load"},
                 {117, "Help Index", "Bitmap windows"}, // the index lists every topic
                 {118, "Using the help window", "Help on Help"},
                 {119, "About KIVOView", "KIVOVIEW 1.10"}};
    for (const Case &c : cases) {
        // The same help window serves all five commands. Title and text are compared each time, so
        // a topic left over from the previous command would be noticed.
        win_->Send(WM_COMMAND, WPARAM(c.command));
        EXPECT_EQ(HelpWindowTitle(), c.title) << c.command;
        EXPECT_TRUE(HelpWindowText().contains(c.text)) << c.command;
    }
    win_->DestroyWindow(); // tells the help viewer to quit
    EXPECT_EQ(HelpWindowTitle(), "");
}
