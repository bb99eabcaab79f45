// The palette editor: the grid, the scroll steps, the live change of the edited entry on a
// palette display, Ok and Cancel, Pick Color and the greyed menus.
#include "image_test_support.h"

#include "ui/image_commands.h"
#include "ui/main_window.h"
#include "ui/palette_editor.h"
#include "ui/resources.h"
#include "ui/win/menus.h"

#include <QPointer>
#include <QTest>

namespace {

using namespace kvtest;

class PaletteEditorTest : public ImageWindowTest {
protected:
    // Opens the editor of an 8-bit 256 x 4 picture (pixel value (x + y) mod 256).
    PaletteEditor *OpenEditor() {
        window_ = Open(MakeImage(256, 4, 8), 256, 4);
        if (!window_)
            return nullptr;
        before_ = Shot(window_);
        window_->Send(win::WM_COMMAND, CMD_PALETTE);
        return dynamic_cast<PaletteEditor *>(window_->PaletteEditor());
    }
    // Sets a colour component of the current entry through its scroll bar's thumb.
    static void SetComponent(PaletteEditor *e, int bar, int value) {
        e->Send(win::WM_HSCROLL, win::SB_THUMBTRACK, win::LPARAM(bar) | (win::LPARAM(value) << 16));
    }
    static int Field(PaletteEditor *e, int id) { return std::stoi(e->GetItemText(id)); }
    // Ends the editor with Ok or Cancel and lets the owner take the result.
    void End(PaletteEditor *e, int button) {
        e->Send(win::WM_COMMAND, win::WPARAM(button));
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ImageWindow *window_ = nullptr; // the editor's owner
    QImage before_;                 // the picture before the editor opened
};

TEST(PaletteEditorGrid, CellsOfTwelveByTenPixels) {
    struct Case {
        int x, y;  // a point in the grid
        int index; // the entry it chooses
    };
    for (Case c : {Case{0, 0, 0}, Case{11, 9, 0}, Case{12, 0, 1}, Case{2 * 12 + 5, 10 + 3, 34},
                   Case{383, 79, 255}, Case{384, 0, -1}, Case{0, 80, -1}, Case{-1, 0, -1}})
        EXPECT_EQ(GridIndexAt(c.x, c.y), c.index) << c.x << "," << c.y;
}

TEST_F(PaletteEditorTest, ScrollActionsStepTheComponent) {
    PaletteEditor *e = OpenEditor();
    ASSERT_TRUE(e);
    struct Case {
        int from;   // the red component before
        int action; // the scroll action
        int to;     // after
    };
    for (Case c : {Case{3, win::SB_PAGELEFT, 0}, Case{252, win::SB_PAGERIGHT, 255},
                   Case{10, win::SB_PAGELEFT, 5}, Case{10, win::SB_PAGERIGHT, 15},
                   Case{0, win::SB_LINELEFT, 0}, Case{255, win::SB_LINERIGHT, 255},
                   Case{7, win::SB_LINELEFT, 6}, Case{7, win::SB_LINERIGHT, 8}}) {
        SetComponent(e, IDP_RED_BAR, c.from);
        e->Send(win::WM_HSCROLL, win::WPARAM(c.action), IDP_RED_BAR);
        EXPECT_EQ(Field(e, IDP_RED), c.to) << c.from << " action " << c.action;
        EXPECT_EQ(e->ControlAs<win::ScrollBar>(IDP_RED_BAR)->GetScrollPos(), c.to);
    }
}

TEST_F(PaletteEditorTest, ChoosingAnEntryShowsItsComponents) {
    PaletteEditor *e = OpenEditor();
    ASSERT_TRUE(e);
    const PaletteEntry want = window_->Image()->palette[34]; // MakeImage's palette colours
    e->ChooseEntry(GridIndexAt(2 * 12 + 1, 10 + 1));
    EXPECT_EQ(e->CurrentIndex(), 34);
    EXPECT_EQ(Field(e, IDP_RED), want.red);
    EXPECT_EQ(Field(e, IDP_GREEN), want.green);
    EXPECT_EQ(Field(e, IDP_BLUE), want.blue);
}

TEST_F(PaletteEditorTest, OnAPaletteDisplayTheEditedEntryChangesAtOnceAndCancelRestoresIt) {
    PaletteDisplay();
    PaletteEditor *e = OpenEditor();
    ASSERT_TRUE(e);
    EXPECT_TRUE(boxes_.empty()); // no warning on a palette display
    e->ChooseEntry(5);
    SetComponent(e, IDP_RED_BAR, 200);
    SetComponent(e, IDP_GREEN_BAR, 10);
    SetComponent(e, IDP_BLUE_BAR, 20);
    // Pixel (5, 0) has the value 5: it shows the new colour before anything is taken over.
    QImage during = Shot(window_);
    EXPECT_EQ(during.pixel(5, 0), qRgb(200, 10, 20));
    EXPECT_EQ(during.pixel(6, 0), before_.pixel(6, 0));
    End(e, IDP_CANCEL);
    EXPECT_EQ(window_->PaletteEditor(), nullptr);
    EXPECT_EQ(Shot(window_), before_);
}

TEST_F(PaletteEditorTest, OkKeepsTheEditedColoursOnEitherDisplay) {
    for (bool palette : {true, false}) {
        if (palette)
            PaletteDisplay();
        else
            gDisplay = win::DisplayInfo{};
        boxes_.clear();
        PaletteEditor *e = OpenEditor();
        ASSERT_TRUE(e);
        // Without a hardware palette the user is told the change shows only afterwards.
        EXPECT_EQ(!boxes_.empty() && boxes_[0] == kNoDynamicPaletteText, !palette);
        e->ChooseEntry(7);
        SetComponent(e, IDP_RED_BAR, 1);
        SetComponent(e, IDP_GREEN_BAR, 2);
        SetComponent(e, IDP_BLUE_BAR, 3);
        if (!palette) {
            EXPECT_EQ(Shot(window_).pixel(7, 0), before_.pixel(7, 0));
        }
        End(e, IDP_OK);
        QImage after = Shot(window_);
        EXPECT_EQ(after.pixel(7, 0), qRgb(1, 2, 3)) << palette;
        EXPECT_EQ(after.pixel(8, 0), before_.pixel(8, 0)) << palette;
        window_->DestroyWindow();
    }
}

TEST_F(PaletteEditorTest, EntriesFrom236OnAreShownButNotChanged) {
    PaletteDisplay();
    PaletteEditor *e = OpenEditor();
    ASSERT_TRUE(e);
    const PaletteEntry old = window_->Image()->palette[240];
    e->ChooseEntry(240);
    EXPECT_EQ(Field(e, IDP_RED), old.red);
    const QRgb shown = Shot(window_).pixel(240, 0);
    SetComponent(e, IDP_RED_BAR, (old.red + 100) & 255);
    EXPECT_EQ(Field(e, IDP_RED), (old.red + 100) & 255);
    EXPECT_EQ(Shot(window_).pixel(240, 0), shown);
    End(e, IDP_OK);
    EXPECT_EQ(Shot(window_).pixel(240, 0), before_.pixel(240, 0));
}

TEST_F(PaletteEditorTest, PickColorChoosesTheEntryUnderTheClick) {
    PaletteEditor *e = OpenEditor();
    ASSERT_TRUE(e);
    e->Send(win::WM_COMMAND, IDP_PICK);
    EXPECT_TRUE(e->InPickMode());
    e->PickAt(QPoint(9, 2)); // value 11
    EXPECT_FALSE(e->InPickMode());
    EXPECT_EQ(e->CurrentIndex(), 11);
    // Outside the picture nothing is chosen.
    e->Send(win::WM_COMMAND, IDP_PICK);
    e->PickAt(QPoint(-5, 300));
    EXPECT_EQ(e->CurrentIndex(), 11);
    End(e, IDP_CANCEL);
}

TEST_F(PaletteEditorTest, BothMenusAreGreyWhileItIsOpen) {
    kvtest::ScopedConfigHome home;
    kvtest::TempDir dir;
    kvtest::ScopedCwd cwd(dir.path().string());
    ReadProfileSettings(&gProfile);
    QPointer<MainWindow> main = new MainWindow(gDisplay);
    PaletteEditor *e = OpenEditor();
    ASSERT_TRUE(e);
    for (win::Window *w :
         {static_cast<win::Window *>(main.data()), static_cast<win::Window *>(window_)})
        for (int i = 0; i < w->GetMenu()->TopLevelCount(); i++)
            EXPECT_FALSE(w->GetMenu()->IsTopLevelEnabled(i)) << w->ClassName() << " " << i;
    // A deep image has no palette to edit.
    ImageWindow *deep = Open(MakeImage(8, 8, 24), 8, 8);
    boxes_.clear();
    deep->Send(win::WM_COMMAND, CMD_PALETTE);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], kNoPaletteText);
    EXPECT_EQ(deep->PaletteEditor(), nullptr);
    // The image accelerators do nothing meanwhile either.
    const QImage shown = Shot(window_);
    QApplication::setActiveWindow(window_);
    QTest::keyClick(window_->Client(), Qt::Key_F, Qt::ControlModifier); // Flip
    EXPECT_EQ(Shot(window_), shown);
    End(e, IDP_OK);
    for (win::Window *w :
         {static_cast<win::Window *>(main.data()), static_cast<win::Window *>(window_)})
        for (int i = 0; i < w->GetMenu()->TopLevelCount(); i++)
            EXPECT_TRUE(w->GetMenu()->IsTopLevelEnabled(i)) << w->ClassName() << " " << i;
    delete main.data();
}

TEST_F(PaletteEditorTest, ClosingTheImageWithTheEditorOpenGivesTheMainMenuBack) {
    kvtest::ScopedConfigHome home;
    kvtest::TempDir dir;
    kvtest::ScopedCwd cwd(dir.path().string());
    ReadProfileSettings(&gProfile);
    QPointer<MainWindow> main = new MainWindow(gDisplay);
    QPointer<PaletteEditor> e = OpenEditor();
    ASSERT_TRUE(e);
    EXPECT_FALSE(main->GetMenu()->IsTopLevelEnabled(0));
    window_->Send(win::WM_CLOSE);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(e.isNull());
    for (int i = 0; i < main->GetMenu()->TopLevelCount(); i++)
        EXPECT_TRUE(main->GetMenu()->IsTopLevelEnabled(i)) << i;
    delete main.data();
}

} // namespace
