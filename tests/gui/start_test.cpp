// Start-up and shutdown: the help path, the settings taken from the profile, the main window
// shown with the focus on its file list, and the profile written after the loop.
#include "gui_support.h"

#include "host/memory.h"
#include "ui/app.h"
#include "ui/app_state.h"
#include "ui/main_window.h"
#include "ui/win/menus.h"
#include "ui/win/profile_store.h"
#include "ui/win/window_class.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <fstream>
#include <sstream>

using namespace kivo::ui;

// The program name after the last slash is replaced by the help file name; without a slash the
// bare file name remains. The 202-character directory shows that long paths are not cut.
TEST(Start, HelpFileLiesBesideTheProgram) {
    EXPECT_EQ(HelpFilePath("/opt/kivo/bin/KV"), "/opt/kivo/bin/KIVOHELP.HLP");
    EXPECT_EQ(HelpFilePath("/KV"), "/KIVOHELP.HLP");
    EXPECT_EQ(HelpFilePath("KV"), "KIVOHELP.HLP");
    std::string longDir = "/" + std::string(200, 'd') + "/";
    EXPECT_EQ(HelpFilePath(longDir + "KV"), longDir + "KIVOHELP.HLP");
}

// Start-up must give up cleanly when memory is short: a null window, no profile file and no window
// left on the screen.
TEST(Start, EndsWhenTheFileTableCannotBeHad) {
    kvtest::ScopedConfigHome home;
    // The limit belongs to the whole process, so it is saved here and put back before the first
    // check; a failed check then cannot starve later tests.
    uint64_t old = kivo::host::MemoryLimit();
    kivo::host::SetMemoryLimit(kivo::host::MemoryInUse() + 1000); // less than 500 entries
    MainWindow *w = StartKv("/x/KV");
    kivo::host::SetMemoryLimit(old);
    EXPECT_EQ(w, nullptr);
    EXPECT_FALSE(std::filesystem::exists(home.ProfileFile())); // nothing written
    // Counts visible top-level windows, since a half-built main window would not show in the null
    // result.
    int visible = 0;
    for (QWidget *t : QApplication::topLevelWidgets())
        visible += t->isVisible();
    EXPECT_EQ(visible, 0);
}

TEST(Start, StartsFromTheProfileAndWritesItAtTheEnd) {
    kvtest::ScopedConfigHome home;
    kvtest::ScopedMessageBoxes boxes(true);
    kvtest::TempDir dir;
    kvtest::ScopedCwd cwd(dir.path().string());
    kvtest::MakeFile(dir.file("ONE.GIF"));
    using kivo::win::WriteProfileString;
    // The digit after the extension is the state of its check box: GIF1 starts checked, and TGA0
    // in the written file stands for an unchecked one. Both entries must be written before
    // StartKv, which reads them.
    ASSERT_TRUE(WriteProfileString("KIVOView", "GIF_EXT", "GIF1"));
    ASSERT_TRUE(WriteProfileString("KIVOView", "QFACTOR", "120 120 01000"));

    // A guarded pointer, because the window deletes itself later and the pointer then becomes null
    // instead of dangling.
    QPointer<MainWindow> w = StartKv("/somewhere/bin/KV");
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->windowIcon().isNull());
    const kivo::win::WindowClass *cls = kivo::win::FindWindowClass("KivoDemoClass");
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->menu->name, "DemoMenu");
    EXPECT_NE(kivo::win::FindWindowClass("BitmapClass"), nullptr);
    EXPECT_EQ(gHelpPath, "/somewhere/bin/KIVOHELP.HLP");
    EXPECT_EQ(gCurrentQFactor.value, 120);
    EXPECT_EQ(gCurrentQFactor.typeFlags, 2);
    EXPECT_FALSE(gUseAveragePalette);
    EXPECT_TRUE(w->IsButtonChecked(IDC_GIF));
    // The list shows the current directory, which holds just ONE.GIF.
    EXPECT_EQ(w->FileList()->Count(), 1);
    EXPECT_EQ(w->ControlId(w->focusWidget()), IDC_FILELIST);
    int16_t width, height;
    // The expected size is computed from the screen size in gDisplay, so the test works on any
    // screen.
    MainWindowSize(gDisplay.screenWidth, gDisplay.screenHeight, &width, &height);
    EXPECT_EQ(w->size(), QSize(width, height));

    // The user checks TIF and closes the window; the loop ends and the profile is written.
    QTest::mouseClick(w->Control(IDC_TIF), Qt::LeftButton);
    w->close();
    // Destroyed but not yet deleted: the object can still be asked until the deferred deletion is
    // carried out below.
    EXPECT_TRUE(w->IsDestroyed());
    EXPECT_EQ(FinishKv(0), 0);
    // No event loop runs here, so the deferred deletion has to be requested by its type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    std::ifstream f(home.ProfileFile());
    std::stringstream s;
    s << f.rdbuf();
    // Each line is searched for by itself, so the order in the file does not matter. TIF1 comes
    // from the click, and GIF1 and QFACTOR must survive the round trip unchanged.
    for (const char *line : {"GIF_EXT=GIF1", "TIF_EXT=TIF1", "TGA_EXT=TGA0", "JFIF_EXT=JFI0",
                             "MATCHFILES=*.*", "QFACTOR=120 120 01000"})
        EXPECT_NE(s.str().find(line), std::string::npos) << line << "\n" << s.str();
}
