// The QFactor dialog driven by control id: opening on each type and value, every preset box by
// type, the type switch, each scroll action and the thumb, the typed value, Set and Cancel,
// and Enter and Escape.
#include "dialog_test_driver.h"
#include "gui_support.h"

#include "ui/qfactor_dialog.h"

#include <cstring>

using namespace kivo::ui;
using namespace kivo::win;
using kvtest::Click;
using kvtest::Text;

namespace {

// Control ids of "QFactor".
constexpr int KIVO = 200, JFIF = 201, JTIF = 202, K_JFIF = 216, K_JTIF = 217;
constexpr int FIELD = 215, BAR = 212, SET = 301, CANCEL = 300;

QFactorSetting Setting(int16_t value, uint16_t flags) {
    QFactorSetting q;
    q.value = value;
    q.typeFlags = flags;
    return q;
}

// Runs the dialog on q with the driver; returns its end value.
int RunOn(QFactorSetting *q, const std::function<void(Dialog &)> &drive) {
    kvtest::ScopedDialogDriver driver(drive);
    return QFactorDlg(nullptr, q);
}

// The checked preset box, 0 when none.
int CheckedBox(const Dialog &d) {
    for (int id = 203; id <= 210; id++)
        if (d.IsButtonChecked(id))
            return id;
    return 0;
}

std::string Code(const QFactorSetting &q) {
    return std::string(q.code, strnlen(q.code, sizeof q.code));
}

} // namespace

TEST(QFactorDialog, OpeningShowsTypeBoxesAndValue) {
    struct Case {
        int16_t value;
        uint16_t flags;
        int radio;         // the type button checked
        int box;           // the preset box checked (0: none)
        const char *field; // the typed field
        int position;      // the thumb
        bool kivoBoxes;    // boxes 209 and 210 shown
    } cases[] = {
        {120, QF_JFIF, JFIF, 206, "120", 120, false},
        {2, QF_JTIF, JTIF, 203, "2", 2, false},
        {255, QF_K_JTIF, K_JTIF, 208, "255", 255, false},
        {200, QF_K_JFIF, K_JFIF, 207, "200", 200, false},
        {77, QF_JFIF, JFIF, 0, "77", 77, false},
        {-7, QF_KIVO, KIVO, 209, "", 2, true},
        {-1, QF_KIVO, KIVO, 203, "", 2, true},
        {-8, QF_KIVO, KIVO, 210, "", 2, true},
        {-9, QF_KIVO, KIVO, 0, "", 2, true}, // no box for "MC"
        {120, QF_KIVO, KIVO, 0, "120", 120, true},
    };
    for (const Case &c : cases) {
        QFactorSetting q = Setting(c.value, c.flags);
        RunOn(&q, [&](Dialog &d) {
            EXPECT_EQ(d.windowTitle(), "Set QFactor");
            EXPECT_TRUE(d.IsButtonChecked(c.radio)) << c.value;
            EXPECT_EQ(CheckedBox(d), c.box) << c.value;
            EXPECT_EQ(Text(d, FIELD), c.field) << c.value;
            auto *bar = d.ControlAs<ScrollBar>(BAR);
            EXPECT_EQ(bar->minimum(), 2);
            EXPECT_EQ(bar->maximum(), 255);
            EXPECT_EQ(bar->GetScrollPos(), c.position) << c.value;
            EXPECT_EQ(!d.Control(209)->isHidden(), c.kivoBoxes);
            EXPECT_EQ(!d.Control(210)->isHidden(), c.kivoBoxes);
            if (c.kivoBoxes) {
                EXPECT_EQ(Text(d, 203), "Perfect quality (Option 1)");
                EXPECT_EQ(Text(d, 210), "Give maximum compression (HIGH QUALITY)");
            } else {
                EXPECT_EQ(Text(d, 203), "Perfect quality compression");
                EXPECT_EQ(Text(d, 206), "Good quality compression");
                EXPECT_EQ(Text(d, 208), "Give maximum compression");
            }
        });
    }
}

TEST(QFactorDialog, EveryPresetBoxByType) {
    struct Case {
        int typeButton; // clicked first (KIVO or JFIF)
        int box;        // then this box
        int position;   // the value and thumb while it is checked
        int16_t value;  // value after Set
        const char *code;
    } cases[] = {
        {KIVO, 203, 2, -1, "PQ1"},    {KIVO, 204, 25, -2, "PQ2"},   {KIVO, 205, 60, -3, "QFS"},
        {KIVO, 206, 80, -4, "QMS"},   {KIVO, 207, 100, -5, "QS"},   {KIVO, 208, 100, -6, "SQS"},
        {KIVO, 209, 220, -7, "SQT"},  {KIVO, 210, 255, -8, "MCQ"},  {JFIF, 203, 2, 2, "PQ"},
        {JFIF, 204, 25, 25, "QFS"},   {JFIF, 205, 60, 60, "QMS"},   {JFIF, 206, 120, 120, "QS"},
        {JFIF, 207, 200, 200, "SQS"}, {JFIF, 208, 255, 255, "SQT"},
    };
    for (const Case &c : cases) {
        QFactorSetting q = Setting(50, QF_JTIF);
        EXPECT_EQ(RunOn(&q,
                        [&](Dialog &d) {
                            Click(d, c.typeButton);
                            d.SetItemText(FIELD, "50");
                            Click(d, c.box);
                            EXPECT_EQ(q.value, c.position) << c.box;
                            EXPECT_EQ(Text(d, FIELD), "");
                            EXPECT_EQ(d.ControlAs<ScrollBar>(BAR)->GetScrollPos(), c.position);
                            EXPECT_EQ(CheckedBox(d), c.box);
                            Click(d, SET);
                        }),
                  1);
        EXPECT_EQ(q.value, c.value) << c.box;
        EXPECT_EQ(Code(q), c.code) << c.box;
        EXPECT_EQ(q.typeFlags, c.typeButton == KIVO ? QF_KIVO : QF_JFIF);
        EXPECT_EQ(q.confirmed, 1);
    }
    // A second click unchecks the box and shows the value in the field; one box at a time.
    QFactorSetting q = Setting(-3, QF_KIVO);
    RunOn(&q, [&](Dialog &d) {
        Click(d, 207);
        EXPECT_EQ(CheckedBox(d), 207);
        Click(d, 207);
        EXPECT_EQ(CheckedBox(d), 0);
        EXPECT_EQ(Text(d, FIELD), "100");
        Click(d, SET);
    });
    EXPECT_EQ(q.value, 100);
    EXPECT_EQ(Code(q), "100");
}

TEST(QFactorDialog, SwitchingTypes) {
    // From KIVO with "LESS TILING" to JTIF: the strongest of the six boxes is checked.
    QFactorSetting q = Setting(-7, QF_KIVO);
    RunOn(&q, [&](Dialog &d) {
        Click(d, JTIF);
        EXPECT_EQ(q.typeFlags, QF_JTIF);
        EXPECT_TRUE(d.Control(209)->isHidden());
        EXPECT_EQ(CheckedBox(d), 208);
        EXPECT_EQ(Text(d, 208), "Give maximum compression");
        // Back to KIVO: eight boxes with their KIVO texts, only one of them checked.
        Click(d, KIVO);
        EXPECT_EQ(q.typeFlags, QF_KIVO);
        EXPECT_FALSE(d.Control(209)->isHidden());
        EXPECT_EQ(Text(d, 208), "Size more important than quality (SHARP)");
        EXPECT_EQ(CheckedBox(d), 208);
        EXPECT_FALSE(d.IsButtonChecked(209));
        Click(d, K_JFIF);
        Click(d, SET);
    });
    EXPECT_EQ(q.typeFlags, QF_K_JFIF);
    EXPECT_EQ(q.value, 255);
    EXPECT_EQ(Code(q), "SQT");
}

TEST(QFactorDialog, ScrollActions) {
    struct Case {
        int16_t start; // the value (and scroll position) at opening
        int action;    // the bar's action (-1: the thumb dragged to thumb)
        int thumb;     // thumb position for the drag
        int position;  // the new position and value
        int16_t onSet; // the value Set then gives
    } cases[] = {
        {100, QAbstractSlider::SliderSingleStepSub, 0, 99, 99},
        {2, QAbstractSlider::SliderSingleStepSub, 0, 2, 2},
        {100, QAbstractSlider::SliderSingleStepAdd, 0, 101, 101},
        {255, QAbstractSlider::SliderSingleStepAdd, 0, 255, 255},
        {100, QAbstractSlider::SliderPageStepSub, 0, 75, 75},
        {26, QAbstractSlider::SliderPageStepSub, 0, 1, 1},
        {20, QAbstractSlider::SliderPageStepSub, 0, 0, -1}, // 0, which Set turns into -1
        {100, QAbstractSlider::SliderPageStepAdd, 0, 125, 125},
        {240, QAbstractSlider::SliderPageStepAdd, 0, 255, 255},
        {100, -1, 180, 180, 180},
    };
    for (const Case &c : cases) {
        QFactorSetting q = Setting(c.start, QF_JFIF);
        RunOn(&q, [&](Dialog &d) {
            auto *bar = d.ControlAs<ScrollBar>(BAR);
            if (c.action >= 0)
                bar->triggerAction(QAbstractSlider::SliderAction(c.action));
            else
                d.Send(WM_HSCROLL, SB_THUMBTRACK, LPARAM(BAR) | (LPARAM(c.thumb) << 16));
            EXPECT_EQ(q.value, c.position) << c.start << " " << c.action;
            EXPECT_EQ(bar->GetScrollPos(), c.position);
            EXPECT_EQ(Text(d, FIELD), std::to_string(c.position));
            EXPECT_EQ(CheckedBox(d), 0);
            Click(d, SET);
        });
        EXPECT_EQ(q.value, c.onSet) << c.start << " " << c.action;
    }
}

TEST(QFactorDialog, TypedValueSetAndCancel) {
    struct Case {
        const char *typed;
        int16_t value;
        const char *code;
    } cases[] = {
        {"77", 77, "77"}, {"300", 2, "2"},     {"0", -1, "0"},
        {"abc", -1, "0"}, {"255", 255, "255"}, {"12x", 12, "12"},
    };
    for (const Case &c : cases) {
        QFactorSetting q = Setting(33, QF_JTIF);
        RunOn(&q, [&](Dialog &d) {
            d.SetItemText(FIELD, c.typed);
            Click(d, SET);
        });
        EXPECT_EQ(q.value, c.value) << c.typed;
        EXPECT_EQ(Code(q), c.code) << c.typed;
    }
    // Cancel keeps what clicking changed, and says it was cancelled; so does the close request.
    for (bool close : {false, true}) {
        QFactorSetting q = Setting(33, QF_JTIF);
        q.confirmed = 1;
        EXPECT_EQ(RunOn(&q,
                        [&](Dialog &d) {
                            Click(d, KIVO);
                            Click(d, 205);
                            if (close)
                                d.Send(WM_CLOSE);
                            else
                                Click(d, CANCEL);
                        }),
                  0);
        EXPECT_EQ(q.confirmed, 0);
        EXPECT_EQ(q.value, 60);
        EXPECT_EQ(q.typeFlags, QF_KIVO);
    }
}

TEST(QFactorDialog, EnterSetsEscapeCancels) {
    for (int key : {13, 27}) {
        QFactorSetting q = Setting(33, QF_JTIF);
        int end = RunOn(&q, [&](Dialog &d) {
            d.SetItemText(FIELD, "44");
            d.Send(WM_CHAR, WPARAM(key));
            kvtest::DeliverPosted(d);
        });
        EXPECT_EQ(end, key == 13 ? 1 : 0);
        EXPECT_EQ(q.value, key == 13 ? 44 : 33);
    }
}

TEST(QFactorDialog, LabelsAndStrings) {
    struct Case {
        uint16_t flags;
        const char *code;
        bool mnemonic;
        const char *label;
    } cases[] = {
        {QF_KIVO, "PQ2", false, "QFactor: KIVO PQ2"}, {QF_JFIF, "120", true, "&QFactor: JFIF 120"},
        {QF_JTIF, "QS", false, "QFactor: JTIF QS"},   {QF_K_JFIF, "2", false, "QFactor: K_JFIF 2"},
        {QF_K_JTIF, "9", true, "&QFactor: K_JTIF 9"}, {0, "9", false, ""},
    };
    for (const Case &c : cases) {
        QFactorSetting q = Setting(1, c.flags);
        std::strcpy(q.code, c.code);
        EXPECT_EQ(QFactorLabel(q, c.mnemonic), c.label);
    }
    EXPECT_STREQ(QFactorString(7), "Size more important than quality (LESS TILING)");
    EXPECT_STREQ(QFactorString(15), "Give maximum compression");
    EXPECT_STREQ(QFactorString(16), "");
}
