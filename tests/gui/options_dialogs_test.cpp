// The Options menu commands of the main window (Video Data, QFactor, Profile) and the keys of
// the dialogs and text fields: accelerators never take the editing keys from a focused field,
// Enter and Escape, Alt with a label's mnemonic, and Tab order.
#include "dialog_test_driver.h"
#include "gui_support.h"

#include "ui/app_state.h"
#include "ui/file_dialogs.h"
#include "ui/main_commands.h"
#include "ui/main_window.h"
#include "ui/options_commands.h"
#include "ui/qfactor_dialog.h"
#include "ui/resources.h"
#include "ui/settings_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>

using namespace kivo::ui;
using namespace kivo::win;
using kvtest::Click;
using kvtest::Text;

namespace {

// A main window over a folder with a.bmp and b.dib, the BMP group checked, the Options
// commands installed and the message loop's rules active.
class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReadProfileSettings(&gProfile);
        gProfile.typeMask = 1u << PG_BMP;
        gCurrentQFactor = gProfile.defaultQFactor;
        gDisplay = DisplayInfo{};
        kvtest::MakeFile(dir_.file("a.bmp"), 10);
        kvtest::MakeFile(dir_.file("b.dib"), 10);
        cwd_ = std::make_unique<kvtest::ScopedCwd>(dir_.path().string());
        win_ = new MainWindow(gDisplay);
        ASSERT_TRUE(win_->IsValid());
        InstallOptionsCommands(*win_);
        filter_ = std::make_unique<MessageFilter>(
            win_, &AccelTableResource(),
            [w = win_.data()](QWidget *f, RingKey k) { return w->FocusRing(f, k); });
        win_->FillFileList();
        win_->show();
        QApplication::setActiveWindow(win_);
    }
    void TearDown() override {
        filter_.reset();
        delete win_.data();
        cwd_.reset();
        gDisplay = DisplayInfo{};
    }

    std::vector<std::string> Listed() const {
        std::vector<std::string> out;
        ListBox *l = win_->FileList();
        for (int i = 0; i < l->Count(); i++) {
            std::string n = win_->Table()[l->ItemData(i)].name;
            out.push_back(n.substr(0, n.find(' ')));
        }
        return out;
    }

    kvtest::ScopedConfigHome home_;
    kvtest::ScopedMessageBoxes boxes_{false};
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::ScopedCwd> cwd_;
    QPointer<MainWindow> win_;
    std::unique_ptr<MessageFilter> filter_;
};

} // namespace

TEST_F(OptionsTest, CommandsAreOnTheMenu) {
    for (int id : {CMD_VIDEO, CMD_QFACTOR, CMD_PROFILE})
        EXPECT_TRUE(win_->GetMenu()->IsItemEnabled(id)) << id;
    // Video Data from the menu: 4 bits per pixel, then the focus is back on the file list.
    std::vector<std::string> opened;
    kvtest::ScopedDialogDriver drive([&](Dialog &d) {
        opened.push_back(d.ClassName());
        if (d.ClassName() == "VideoDlg")
            d.SetItemText(201, "4");
        if (d.ClassName() == "QFactor")
            d.SetItemText(215, "99");
        Click(d, 301);
    });
    win_->Send(WM_COMMAND, CMD_VIDEO, 0);
    EXPECT_EQ(gDisplay.bitsPerPixel, 4);
    EXPECT_EQ(QApplication::focusWidget(), win_->Control(IDC_FILELIST));
    // QFactor by its accelerator Ctrl+Q: the current QFactor changes, the default does not.
    QTest::keyClick(win_->Control(IDC_FILELIST), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(gCurrentQFactor.value, 99);
    EXPECT_NE(gProfile.defaultQFactor.value, 99);
    // Ctrl+P: Profile.
    QTest::keyClick(win_->Control(IDC_FILELIST), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(opened, (std::vector<std::string>{"VideoDlg", "QFactor", "Profile"}));
}

TEST_F(OptionsTest, ProfileOkRenamesTheGroupAndListsItsFiles) {
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.bmp"}));
    gCurrentQFactor.value = 77; // the current QFactor is replaced by the default one
    kvtest::ScopedDialogDriver drive([&](Dialog &d) {
        if (d.ClassName() == "QFactor") {
            EXPECT_EQ(d.IsButtonChecked(200), true); // the default: KIVO
            Click(d, 201);
            d.SetItemText(215, "42");
            Click(d, 301);
            return;
        }
        d.SetItemText(205, "DIB");
        Click(d, 304);
        Click(d, 301);
    });
    ProfileCommand(*win_);
    EXPECT_EQ(win_->GetItemText(IDC_BMP), "DIB");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"b.dib"}));
    EXPECT_STREQ(gProfile.extension[PG_BMP], "DIB");
    EXPECT_EQ(gProfile.defaultQFactor.value, 42);
    EXPECT_EQ(gCurrentQFactor.value, 42); // the current QFactor now equals the default
    EXPECT_TRUE(boxes_.Shown().empty());
    EXPECT_EQ(QApplication::focusWidget(), win_->Control(IDC_FILELIST));
}

TEST_F(OptionsTest, ProfileCancelPutsEverythingBack) {
    gCurrentQFactor.value = 77;
    const QFactorSetting defaultBefore = gProfile.defaultQFactor;
    kvtest::ScopedDialogDriver drive([&](Dialog &d) {
        if (d.ClassName() == "QFactor") {
            d.SetItemText(215, "42");
            Click(d, 301);
            return;
        }
        d.SetItemText(205, "DIB");
        Click(d, 304); // the default QFactor is confirmed inside the dialog...
        Click(d, 300); // ...and the Profile dialog cancelled
    });
    ProfileCommand(*win_);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].text, "Profile not changed");
    EXPECT_EQ(boxes_.Shown()[0].caption, "Message");
    EXPECT_STREQ(gProfile.extension[PG_BMP], "BMP");
    EXPECT_EQ(gProfile.defaultQFactor.value, defaultBefore.value);
    EXPECT_EQ(gCurrentQFactor.value, 77);
    EXPECT_EQ(win_->GetItemText(IDC_BMP), "BMP");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.bmp"}));
}

TEST_F(OptionsTest, AcceleratorsLeaveTheEditingKeysToAField) {
    int renames = 0, loads = 0;
    win_->SetCommand(CMD_RENAME, [&](MainWindow &) { renames++; });
    win_->SetCommand(CMD_LOAD, [&](MainWindow &) { loads++; });
    std::vector<std::string> opened;
    kvtest::ScopedDialogDriver drive([&](Dialog &d) { opened.push_back(d.ClassName()); });
    for (int id : {IDC_MATCH, IDC_DIRFIELD}) {
        auto *field = win_->ControlAs<QLineEdit>(id);
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->setText("abc");
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier); // select all, not Rename
        EXPECT_EQ(field->selectedText(), "abc");
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier); // copy, not Compress
        EXPECT_EQ(QApplication::clipboard()->text(), "abc");
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); // paste, not Convert
        EXPECT_EQ(field->text(), "abcabc");
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier); // undo
        EXPECT_EQ(field->text(), "abc");
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier); // cut, not Exit
        EXPECT_EQ(field->text(), "");
        // A key the field has no use for still reaches its command.
        QTest::keyClick(field, Qt::Key_L, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_T, Qt::ControlModifier);
    }
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(opened, (std::vector<std::string>{"VideoDlg", "VideoDlg"}));
    EXPECT_TRUE(boxes_.Shown().empty()); // Ctrl+X did not ask to exit
    // Outside a field Ctrl+A is Rename again.
    QTest::keyClick(win_->Control(IDC_FILELIST), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(renames, 1);
}

TEST_F(OptionsTest, DialogKeysEnterEscapeAltAndTab) {
    // Real dialogs on the screen, driven by keys from inside their modal loops.
    auto later = [](std::function<void()> f) { QTimer::singleShot(0, f); };
    auto focused = [] { return QApplication::focusWidget(); };
    auto active = [] { return static_cast<Dialog *>(QApplication::activeModalWidget()); };

    // QFactor: the field has the focus; Enter sets what was typed.
    later([&] {
        Dialog *d = active();
        ASSERT_NE(d, nullptr);
        QApplication::setActiveWindow(d);
        EXPECT_EQ(focused(), d->Control(215));
        QTest::keyClicks(focused(), "88");
        QTest::keyClick(focused(), Qt::Key_Return);
    });
    EXPECT_EQ(QFactorDlg(win_, &gCurrentQFactor), 1);
    EXPECT_EQ(gCurrentQFactor.value, 88);

    // Rotate: Tab from the field reaches the direction buttons, Space checks "&Clockwise",
    // Alt+N "Cou&nter-Clockwise", Escape cancels.
    later([&] {
        Dialog *d = active();
        ASSERT_NE(d, nullptr);
        QApplication::setActiveWindow(d);
        EXPECT_EQ(focused(), d->Control(201));
        QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused(), d->Control(202));
        QTest::keyClick(focused(), Qt::Key_Space);
        EXPECT_TRUE(d->IsButtonChecked(202));
        QTest::keyClick(focused(), Qt::Key_N, Qt::AltModifier);
        // A mnemonic animates the click, which lands a moment later.
        for (int i = 0; i < 50 && !d->IsButtonChecked(203); i++)
            QTest::qWait(20);
        EXPECT_TRUE(d->IsButtonChecked(203));
        EXPECT_FALSE(d->IsButtonChecked(202));
        // Enter on a focused Cancel button cancels.
        while (focused() != d->Control(300) && focused() != d->Control(201))
            QTest::keyClick(focused(), Qt::Key_Tab);
        EXPECT_EQ(focused(), d->Control(300));
        QTest::keyClick(focused(), Qt::Key_Return);
    });
    EXPECT_EQ(RotateDlg(win_), 0);
    EXPECT_EQ(gRotationAngle, 0);

    // Video Data: Escape cancels.
    later([&] {
        QApplication::setActiveWindow(active());
        QTest::keyClicks(focused(), "4");
        QTest::keyClick(focused(), Qt::Key_Escape);
    });
    EXPECT_EQ(VideoDlg(win_), 0);
    EXPECT_EQ(gDisplay.bitsPerPixel, 24);

    // Compress: Alt+D (the "&Directories:" label) moves to the list, where Enter opens a line
    // instead of accepting; Alt+N goes back to the name; Enter accepts.
    gFileRequest = FileRequest{};
    gFileRequest.name = "OUT.CMP";
    std::filesystem::create_directory(dir_.path() / "SUB");
    const QString here = QDir::currentPath();
    later([&] {
        Dialog *d = active();
        ASSERT_NE(d, nullptr);
        QApplication::setActiveWindow(d);
        EXPECT_EQ(focused(), d->Control(201));
        QTest::keyClick(focused(), Qt::Key_D, Qt::AltModifier);
        EXPECT_EQ(focused(), d->Control(206));
        auto *list = d->ControlAs<ListBox>(206);
        list->setCurrentRow(1); // [SUB]
        QTest::keyClick(focused(), Qt::Key_Return);
        EXPECT_EQ(Text(*d, 204), (here + "/SUB").toStdString());
        QTest::keyClick(focused(), Qt::Key_N, Qt::AltModifier);
        EXPECT_EQ(focused(), d->Control(201));
        QTest::keyClick(focused(), Qt::Key_Return);
    });
    EXPECT_EQ(SaveAsDlg(win_, SA_SAVE_AS_COMP), 1);
    EXPECT_EQ(gFileRequest.directory, (here + "/SUB").toStdString());
    EXPECT_EQ(gFileRequest.name, "OUT.CMP");
    EXPECT_EQ(QDir::currentPath(), here);
}

TEST_F(OptionsTest, DialogsStayOnTheScreen) {
    // A small owner in the screen's corner: the dialog centred over it would stick out.
    Window owner("TestClass", "small");
    owner.setGeometry(0, 0, 40, 30);
    owner.show();
    QApplication::setActiveWindow(&owner);
    const QRect screen = owner.screen()->availableGeometry();
    QRect placed;
    QTimer::singleShot(0, [&] {
        auto *d = static_cast<Dialog *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        placed = d->geometry();
        d->Send(WM_CLOSE);
    });
    EXPECT_EQ(RotateDlg(&owner), 0);
    EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
}

TEST_F(OptionsTest, VideoDataDepthDecidesWhetherLoadShowsPictures) {
    win_->SetCommand(CMD_LOAD, LoadCommand);
    std::string depth;
    kvtest::ScopedDialogDriver drive([&](Dialog &d) {
        if (d.ClassName() == "VideoDlg") {
            d.SetItemText(201, QString::fromStdString(depth));
            Click(d, 301);
        }
    });
    auto loadRefused = [&] {
        size_t before = boxes_.Shown().size();
        win_->FileList()->setCurrentRow(0); // a.bmp
        QTest::keyClick(win_->Control(IDC_FILELIST), Qt::Key_L, Qt::ControlModifier);
        for (size_t i = before; i < boxes_.Shown().size(); i++)
            if (boxes_.Shown()[i].text.startsWith("Your video card will not support 256 colors."))
                return true;
        return false;
    };
    for (const char *bits : {"4", "8", "7", "24"}) {
        depth = bits;
        QTest::keyClick(win_->Control(IDC_FILELIST), Qt::Key_T, Qt::ControlModifier);
        EXPECT_EQ(loadRefused(), std::atoi(bits) < 8) << bits;
    }
}
