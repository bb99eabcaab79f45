/*
 * Edits a QFactorSetting in a dialog and supplies the texts that describe one. Open fills the
 * controls from the setting; afterwards the type buttons, preset boxes and scroll bar write their
 * interim state straight into the caller's object. Set then works out the final type, value and
 * code from the controls, a checked preset box taking precedence over the typed number. The
 * meaning of a box depends on the type: KIVO has eight boxes with negative values, the other types
 * have six with ordinary QFactors.
 */
#include "ui/qfactor_dialog.h"

#include "ui/dialog_templates.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace kivo::ui {

namespace {

// Control ids of "QFactor".
enum QFactorControl {
    IDQ_KIVO = 200,      // "&KIVO"
    IDQ_JFIF = 201,      // "JFIF"
    IDQ_JTIF = 202,      // "JTIF"
    IDQ_FIRST_BOX = 203, // preset boxes 203..210
    IDQ_LAST_BOX = 210,
    IDQ_BAR = 212,    // the scroll bar
    IDQ_FIELD = 215,  // the typed QFactor
    IDQ_K_JFIF = 216, // "K_JFIF"
    IDQ_K_JTIF = 217, // "K_JTIF"
};

// The scroll bar range: the lowest and highest QFactor it gives.
constexpr int BAR_MIN = 2;   // highest quality
constexpr int BAR_MAX = 255; // smallest size
// The two boxes that only the KIVO type shows.
constexpr int KIVO_ONLY_BOX_1 = 209; // "LESS TILING"
constexpr int KIVO_ONLY_BOX_2 = 210; // "HIGH QUALITY" maximum compression

// The string table's preset texts, 1..15.
constexpr std::array<const char *, 15> STRINGS{
    "Perfect quality (Option 1)",
    "Perfect quality (Option 2)",
    "Quality by far more important than size",
    "Quality more important than size",
    "Quality and size are equally important",
    "Size more important than quality (SHARP)",
    "Size more important than quality (LESS TILING)",
    "Give maximum compression (HIGH QUALITY)",
    "Give maximum compression",
    "Perfect quality compression",
    "Best quality compression",
    "Better quality compression",
    "Good quality compression",
    "Worse quality compression",
    "Give maximum compression",
};

// A preset box: what it stands for with the KIVO type and with the other types.
struct PresetBox {
    int16_t kivoValue;     // value on Set with KIVO
    const char *kivoCode;  // its code
    int16_t kivoPosition;  // the scroll position while it is checked with KIVO
    int16_t otherValue;    // value on Set with the other types (0: box hidden)
    const char *otherCode; // its code
};
// Boxes 203..210.
constexpr std::array<PresetBox, 8> BOXES{{
    {-1, "PQ1", 2, 2, "PQ"},
    {-2, "PQ2", 25, 25, "QFS"},
    {-3, "QFS", 60, 60, "QMS"},
    {-4, "QMS", 80, 120, "QS"},
    {-5, "QS", 100, 200, "SQS"},
    {-6, "SQS", 100, 255, "SQT"},
    {-7, "SQT", 220, 0, ""},
    {-8, "MCQ", 255, 0, ""},
}};

// A type button and its flag.
struct TypeRadio {
    int id;        // the radio button
    uint16_t flag; // the type flag
};
// The type buttons in the order Set tests them.
constexpr std::array<TypeRadio, 5> SET_ORDER{{
    {IDQ_KIVO, QF_KIVO},
    {IDQ_JFIF, QF_JFIF},
    {IDQ_JTIF, QF_JTIF},
    {IDQ_K_JTIF, QF_K_JTIF},
    {IDQ_K_JFIF, QF_K_JFIF},
}};

// The type flags that show the six boxes of the JFIF family.
constexpr uint16_t JFIF_FAMILY = QF_JFIF | QF_JTIF | QF_K_JFIF | QF_K_JTIF;

// Keeps at most three characters, so the cleared fourth byte always ends the text. The longest
// number Set stores, "255", just fits.
void SetCode(QFactorSetting *q, const char *code) {
    std::memset(q->code, 0, sizeof q->code);
    std::strncpy(q->code, code, sizeof q->code - 1);
}

// Holds only a pointer to the caller's setting, which must be valid for as long as the dialog
// runs.
class QFactorDialog : public win::Dialog {
public:
    QFactorDialog(win::Window *owner, QFactorSetting *q) : Dialog(QFactorTemplate(), owner), q_(q) {
        SetKeyCommands(IDD_OK, IDD_CANCEL);
    }

protected:
    void OnInitDialog() override { Open(); }
    void OnClose() override {
        // Reached by Cancel as well as by closing the window. Only the confirmed mark is written
        // here.
        q_->confirmed = 0;
        EndDialog(0);
    }
    void OnHScroll(int action, int barId, int thumb) override {
        if (barId == IDQ_BAR)
            OnScroll(action, thumb);
    }
    void OnCommand(int id, int) override {
        if (id == IDD_OK) {
            Set();
        } else if (id == IDD_CANCEL) {
            OnClose();
        } else if (id == IDQ_KIVO) {
            // Choosing KIVO relabels the boxes and shows the two that the other types hide; a
            // checked box stays checked.
            ShowKivoBoxes();
            q_->typeFlags = QF_KIVO;
        } else if (id >= IDQ_FIRST_BOX && id <= IDQ_LAST_BOX) {
            OnPresetBox(id);
        } else {
            // Translates the button id into its type flag; ids that are not in the table do
            // nothing.
            for (const TypeRadio &t : SET_ORDER)
                if (t.id == id && t.flag != QF_KIVO)
                    ChooseJfifFamily(t.flag);
        }
    }

private:
    win::ScrollBar *Bar() const { return ControlAs<win::ScrollBar>(IDQ_BAR); }

    void Open() {
        // Presets are negative and have no place on the bar, so they start at its low end: -2
        // gives position 2, while 120 gives 120.
        q_->sliderPosition = (q_->value >= 0 && q_->value <= 255) ? q_->value : int16_t(BAR_MIN);
        Bar()->SetScrollRange(BAR_MIN, BAR_MAX);
        Bar()->SetScrollPos(q_->sliderPosition);
        // The field stays unfilled for a preset, which is shown by its checked box instead.
        if (q_->value > 0)
            SetItemText(IDQ_FIELD, QString::number(q_->value));
        if (q_->typeFlags & JFIF_FAMILY) {
            ShowOtherBoxes();
            const int order[4][2] = {{QF_JFIF, IDQ_JFIF},
                                     {QF_JTIF, IDQ_JTIF},
                                     {QF_K_JFIF, IDQ_K_JFIF},
                                     {QF_K_JTIF, IDQ_K_JTIF}};
            // Stops at the first flag found, so one type button at most is checked here.
            for (const auto &o : order)
                if (q_->typeFlags & o[0]) {
                    CheckButton(o[1], true);
                    break;
                }
        } else {
            ShowKivoBoxes();
            CheckButton(IDQ_KIVO, true);
        }
        for (int i = 0; i < int(BOXES.size()); i++) {
            // The same box answers to different values: the fourth one is checked for -4 with KIVO
            // and for 120 with the other types. The test for 0 keeps the two hidden boxes, whose
            // otherValue is 0, from ever matching.
            bool match = (q_->typeFlags & QF_KIVO)
                             ? q_->value == BOXES[i].kivoValue
                             : BOXES[i].otherValue != 0 && q_->value == BOXES[i].otherValue;
            if (match) {
                CheckButton(IDQ_FIRST_BOX + i, true);
                break;
            }
        }
        FocusItem(IDQ_FIELD);
    }

    // Texts 1 to 8 belong to the KIVO boxes. All eight are shown again because ShowOtherBoxes may
    // have hidden the last two.
    void ShowKivoBoxes() {
        for (int i = 0; i < 8; i++) {
            SetItemText(IDQ_FIRST_BOX + i, STRINGS[size_t(i)]);
            ShowItem(IDQ_FIRST_BOX + i, true);
        }
    }
    void ShowOtherBoxes() {
        ShowItem(KIVO_ONLY_BOX_1, false);
        ShowItem(KIVO_ONLY_BOX_2, false);
        // Array indexes 9 to 14 are the texts 10 to 15 for the six remaining boxes.
        for (int i = 0; i < 6; i++)
            SetItemText(IDQ_FIRST_BOX + i, STRINGS[size_t(9 + i)]);
    }
    // The boxes are made exclusive by hand: callers clear them all and then check the wanted one.
    void UncheckBoxes() {
        for (int id = IDQ_FIRST_BOX; id <= IDQ_LAST_BOX; id++)
            CheckButton(id, false);
    }
    // Moves the bar and records its position, but leaves the value alone; callers set that
    // themselves.
    void MoveThumb(int position) {
        q_->sliderPosition = int16_t(position);
        Bar()->SetScrollPos(position);
    }

    // JFIF, JTIF, K_JFIF or K_JTIF chosen: six boxes; a check on one of the two KIVO-only
    // boxes moves to the strongest compression that is left.
    void ChooseJfifFamily(uint16_t flag) {
        // Has to be read before the two boxes are cleared below.
        bool hadKivoOnly = IsButtonChecked(KIVO_ONLY_BOX_1) || IsButtonChecked(KIVO_ONLY_BOX_2);
        ShowOtherBoxes();
        q_->typeFlags = 0;
        if (hadKivoOnly) {
            // The hidden boxes are cleared too, so that they are not found checked later.
            CheckButton(KIVO_ONLY_BOX_1, false);
            CheckButton(KIVO_ONLY_BOX_2, false);
            // This is box 208, which stands for QFactor 255 with these types. The value itself is
            // taken from the box only when Set runs.
            CheckButton(IDQ_FIRST_BOX + 5, true);
        }
        q_->typeFlags = flag;
    }

    void OnPresetBox(int id) {
        // The new state of the clicked box must be read before UncheckBoxes wipes it.
        bool checked = IsButtonChecked(id);
        UncheckBoxes();
        if (checked) {
            CheckButton(id, true);
            const PresetBox &b = BOXES[size_t(id - IDQ_FIRST_BOX)];
            // With KIVO this is the scroll position, not yet the preset's value: box 206 gives 80
            // here, and Set later replaces it with -4. With the other types it is already the
            // final value, 120 for the same box.
            q_->value = (q_->typeFlags & JFIF_FAMILY) ? b.otherValue : b.kivoPosition;
            SetItemText(IDQ_FIELD, "");
        } else {
            // Clearing a box turns its number into a typed QFactor. With KIVO, checking box 205
            // and clearing it again leaves 60 in the field.
            SetItemText(IDQ_FIELD, QString::number(q_->value));
        }
        MoveThumb(q_->value);
    }

    void OnScroll(int action, int thumb) {
        int pos = q_->sliderPosition;
        switch (action) {
        case win::SB_LINELEFT:
            if (pos > BAR_MIN)
                pos--;
            break;
        case win::SB_LINERIGHT:
            if (pos < BAR_MAX)
                pos++;
            break;
        case win::SB_PAGELEFT:
            pos = pos > 25 ? pos - 25 : 0;
            break;
        case win::SB_PAGERIGHT:
            // Pages of 25 stop at the top of the range: 229 goes to 254 and 230 goes to 255.
            pos = pos < 230 ? pos + 25 : 255;
            break;
        case win::SB_THUMBPOSITION:
        case win::SB_THUMBTRACK:
            pos = thumb;
            break;
        default:
            return;
        }
        MoveThumb(pos);
        q_->value = int16_t(pos);
        // Scrolling selects a plain number, so it goes into the field and the boxes are cleared; a
        // box left checked would override the number in Set.
        SetItemText(IDQ_FIELD, QString::number(pos));
        UncheckBoxes();
    }

    void Set() {
        std::string typed = GetItemText(IDQ_FIELD, 255);
        // The checked button decides the type, in the order of the table, and replaces the interim
        // flag.
        for (const TypeRadio &t : SET_ORDER)
            if (IsButtonChecked(t.id)) {
                q_->typeFlags = t.flag;
                break;
            }
        SetCode(q_, "");
        q_->value = 1;
        bool kivo = q_->typeFlags & QF_KIVO;
        bool fromBox = false;
        // With the other types the search ends after six boxes, so the hidden ones are never
        // consulted. The first checked box wins.
        for (int i = 0; i < (kivo ? 8 : 6) && !fromBox; i++) {
            if (!IsButtonChecked(IDQ_FIRST_BOX + i))
                continue;
            const PresetBox &b = BOXES[size_t(i)];
            q_->value = kivo ? b.kivoValue : b.otherValue;
            SetCode(q_, kivo ? b.kivoCode : b.otherCode);
            fromBox = true;
        }
        if (!fromBox) {
            int32_t v = win::DecimalPrefix(typed, false);
            // A number outside 0..255 is replaced by 2, the low end of the bar: typing 300 gives
            // 2.
            if (v > 255 || v < 0)
                v = 2;
            q_->value = int16_t(v);
            SetCode(q_, std::to_string(v).c_str());
        }
        // A setting has no value 0, so a typed 0 is stored as -1, the value of the first KIVO
        // preset.
        if (q_->value == 0)
            q_->value = -1;
        q_->confirmed = 1;
        EndDialog(1);
    }

    QFactorSetting *q_; // the setting being edited
};

} // namespace

// Runs the dialog on the caller's setting, which must not be null because Open reads it straight
// away.
int QFactorDlg(win::Window *owner, QFactorSetting *q) {
    QFactorDialog d(owner, q);
    return d.Run();
}

// Numbers count from 1, so 10 gives "Perfect quality compression"; 0, 16 and other numbers outside
// the table give an empty text.
const char *QFactorString(int number) {
    return number >= 1 && number <= int(STRINGS.size()) ? STRINGS[size_t(number - 1)] : "";
}

// Names the first type flag that is set, followed by the code: KIVO with "QFS" and a mnemonic
// gives "&QFactor: KIVO QFS". Without a type flag the label is empty.
std::string QFactorLabel(const QFactorSetting &q, bool mnemonic) {
    const std::pair<uint16_t, const char *> names[5] = {{QF_KIVO, "KIVO"},
                                                        {QF_JFIF, "JFIF"},
                                                        {QF_JTIF, "JTIF"},
                                                        {QF_K_JFIF, "K_JFIF"},
                                                        {QF_K_JTIF, "K_JTIF"}};
    for (const auto &[flag, name] : names)
        if (q.typeFlags & flag)
            return std::string(mnemonic ? "&" : "") + "QFactor: " + name + " " +
                   std::string(q.code, strnlen(q.code, sizeof q.code));
    return {};
}

} // namespace kivo::ui
