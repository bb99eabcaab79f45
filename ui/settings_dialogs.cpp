/*
 * Runs the modal dialogs for settings and reports; each public function builds its dialog on the
 * stack and returns the result of Run. SmallDialog turns the framework's callbacks into Open, Ok,
 * Cancel and OnButton, and the dialogs override just the steps they need. The settings dialogs
 * fill their controls in Open and store what was entered in Ok, in gDisplay, gProfile,
 * gBrightnessChange or gRotationAngle. The report dialogs only display a report that belongs to
 * the caller. Numbers typed by the user pass through DecimalPrefix and are then limited to 16
 * bits.
 */
#include "ui/settings_dialogs.h"

#include "ui/app_state.h"
#include "ui/dialog_templates.h"
#include "ui/file_dialogs.h"
#include "ui/qfactor_dialog.h"
#include "ui/win/controls.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <array>
#include <cstring>

namespace kivo::ui {

// Also the working value while "Intensity" is open: the scroll bar steps it, and Ok replaces it
// with the number in the field.
int16_t gBrightnessChange = 0;
int16_t gRotationAngle = 0;

int32_t CompressionRatioTenths(int64_t sourceSize, int64_t compressedSize) {
    // Guards the division; a negative size gives 0 as well.
    if (compressedSize <= 0)
        return 0;
    return int32_t(std::min<int64_t>((sourceSize * 100 / compressedSize + 5) / 10, INT32_MAX));
}

// The width is widened first so that the product is computed in 64 bits. Rows are not padded: the
// division applies to the whole pixel count and drops the remainder, so 10 × 3 pixels at 1 bit
// give 30 / 8 = 3 bytes.
int64_t ImageSizeBytes(int width, int height, int bitsPerPixel) {
    int64_t pixels = int64_t(width) * height;
    switch (bitsPerPixel) {
    case 1:
        return pixels / 8;
    case 4:
        return pixels / 2;
    case 16:
        return pixels * 2;
    case 24:
        return pixels * 3;
    case 32:
        return pixels * 4;
    // 8 bits per pixel ends here too, at one byte for each pixel.
    default:
        return pixels;
    }
}

namespace {

// Ids the small dialogs share.
enum : int {
    // Values repeat across dialogs: 203 is a radio button in "VideoDlg", the bar in "Intensity"
    // and a radio button in "Rotate". They must differ only within one dialog.
    IDS_FIELD = 201,     // the number field of "VideoDlg", "Intensity" and "Rotate"
    IDS_RGB = 203,       // "&RGB"
    IDS_BGR = 204,       // "&BGR"
    IDS_BAR = 203,       // the brightness scroll bar
    IDS_CLOCKWISE = 202, // "&Clockwise"
    IDS_COUNTER = 203,   // "Cou&nter-Clockwise"
};

// The extension fields of "Profile", in ProfileGroup order.
constexpr std::array<int, PG_COUNT> EXTENSION_FIELDS{201, 206, 203, 204, 202, 205, 207, 208};
// Characters of an extension.
constexpr int EXTENSION_CHARS = 3;
// Brightness: the scroll range is 0..2 × BRIGHTNESS_MID, the thumb at change + BRIGHTNESS_MID.
constexpr int BRIGHTNESS_MID = 500;

// Limits instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t ToInt16(int32_t v) {
    return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// A dialog whose Enter and Escape post its commands and whose close request ends with 0.
class SmallDialog : public win::Dialog {
public:
    // escapeCommand is what Escape posts. The settings dialogs pass IDD_CANCEL; the report dialogs
    // pass IDD_OK, so there Escape ends with 1 just as Enter does.
    SmallDialog(const win::DialogTemplate &t, win::Window *owner, int escapeCommand)
        : Dialog(t, owner) {
        SetKeyCommands(IDD_OK, escapeCommand);
    }

protected:
    void OnInitDialog() override { Open(); }
    // Goes through the virtual Cancel, so a dialog that resets its result there also does so on a
    // close request.
    void OnClose() override { Cancel(); }
    // The notification code is ignored: a command with any other id lands in OnButton, whatever
    // caused it, so an override has to check the id first.
    void OnCommand(int id, int) override {
        if (id == IDD_OK)
            Ok();
        else if (id == IDD_CANCEL)
            Cancel();
        else
            OnButton(id);
    }
    virtual void Open() {}
    // An override of Ok or Cancel replaces the EndDialog call as well and has to make it itself.
    virtual void Ok() { EndDialog(1); }
    virtual void Cancel() { EndDialog(0); }
    // A button other than Ok and Cancel.
    virtual void OnButton(int) {}
    // The field's text selected and focused, so that typing replaces it.
    void FocusField(int id) {
        if (auto *e = ControlAs<QLineEdit>(id)) {
            e->selectAll();
            e->setFocus(Qt::OtherFocusReason);
        }
    }
};

// gDisplay is written only in Ok, so the inherited Cancel has nothing to undo.
class VideoDialog : public SmallDialog {
public:
    explicit VideoDialog(win::Window *owner) : SmallDialog(VideoTemplate(), owner, IDD_CANCEL) {}

protected:
    void Open() override {
        // With neither format flag set, BGR is checked, so one of the two buttons is marked from
        // the start.
        CheckButton(gDisplay.pixelFormatRgb ? IDS_RGB : IDS_BGR, true);
        SetItemText(IDS_FIELD, QString::number(gDisplay.bitsPerPixel));
        FocusField(IDS_FIELD);
    }
    void Ok() override {
        // Signs are not accepted and reading stops at the first character that is not a digit: "24
        // bit" gives 24, while an empty field or "-8" gives 0.
        gDisplay.bitsPerPixel = ToInt16(win::DecimalPrefix(GetItemText(IDS_FIELD, 19), false));
        gDisplay.pixelFormatRgb = IsButtonChecked(IDS_RGB);
        gDisplay.pixelFormatBgr = IsButtonChecked(IDS_BGR);
        EndDialog(1);
    }
};

// Upper-cases what is typed into an extension field.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // QValidator may change the text it is given, and the field takes over the changed text. Since
    // the answer is Acceptable for any input, no character is refused; the length is limited by
    // setMaxLength.
    State validate(QString &input, int &) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// The label of "Default &QFactor": the compressed type and code, or the bare value.
QString DefaultQFactorLabel(const QFactorSetting &q) {
    std::string label = QFactorLabel(q, false);
    return label.empty() ? QString("QFactor: %1").arg(q.value) : QString::fromStdString(label);
}

// The extensions are stored only by Ok, but a QFactor confirmed in the nested dialog goes into
// gProfile at once.
class ProfileDialog : public SmallDialog {
public:
    explicit ProfileDialog(win::Window *owner)
        : SmallDialog(ProfileTemplate(), owner, IDD_CANCEL) {}

protected:
    void Open() override {
        for (int g = 0; g < PG_COUNT; g++) {
            // The ids do not follow the group order: group 1 is field 206, not 202. Open and Ok
            // must both go through this table, or extensions would change places.
            int id = EXTENSION_FIELDS[size_t(g)];
            if (auto *e = ControlAs<QLineEdit>(id)) {
                e->setMaxLength(EXTENSION_CHARS);
                // setValidator does not take ownership; the field as parent deletes the validator.
                e->setValidator(new UpperCaseValidator(e));
            }
            SetItemText(id, gProfile.extension[g]);
        }
        SetItemText(IDD_QFACTOR, DefaultQFactorLabel(gCurrentQFactor));
        FocusField(EXTENSION_FIELDS[0]);
    }
    void OnButton(int id) override {
        if (id != IDD_QFACTOR)
            return;
        // The QFactor being edited is the current one, which the Profile command made the
        // default; a cancelled QFactor dialog leaves it as it was.
        QFactorSetting saved = gCurrentQFactor;
        // The dialog edits its argument in place, and clicks remain in it even after Cancel. The
        // confirmed flag therefore decides between keeping the new setting and putting the saved
        // one back.
        QFactorDlg(this, &gCurrentQFactor);
        if (gCurrentQFactor.confirmed) {
            gProfile.defaultQFactor = gCurrentQFactor;
            SetItemText(IDD_QFACTOR, DefaultQFactorLabel(gCurrentQFactor));
        } else {
            gCurrentQFactor = saved;
        }
    }
    void Ok() override {
        for (int g = 0; g < PG_COUNT; g++) {
            std::string ext =
                QString::fromStdString(GetItemText(EXTENSION_FIELDS[size_t(g)], EXTENSION_CHARS))
                    .toUpper()
                    .toStdString();
            // Clearing first removes the tail of a longer old extension: writing "AB" over "GIF"
            // would otherwise leave "ABF".
            std::memset(gProfile.extension[g], 0, sizeof gProfile.extension[g]);
            // The limit counts bytes, not characters: three characters outside ASCII take more
            // than three bytes in UTF-8.
            std::memcpy(gProfile.extension[g], ext.data(),
                        std::min(ext.size(), size_t(EXTENSION_CHARS)));
        }
        EndDialog(1);
    }
};

// The name of a file type in "FileInfo"; empty for types without one.
const char *FormatName(int type) {
    switch (type) {
    case FT_PCX:
        return "PCX";
    case FT_GIF:
        return "GIF";
    case FT_TIF:
        return "TIF";
    case FT_TGA:
        return "TGA";
    case FT_KIVO:
        return "KIVO";
    case FT_BMP:
        return "BMP";
    case FT_JFIF:
        return "JFIF";
    case FT_JTIF:
        return "JTIF";
    case 13: // an image in memory
        return "Bitmap";
    default:
        return "";
    }
}

// Keeps a reference to the report, not a copy, and changes nothing; Ok and Escape both end it
// through the inherited Ok.
class FileInfoDialog : public SmallDialog {
public:
    FileInfoDialog(win::Window *owner, const FileInfoReport &r)
        : SmallDialog(FileInfoTemplate(), owner, IDD_OK), r_(r) {}

protected:
    void Open() override {
        SetItemText(201, FormatName(r_.type));
        SetItemText(202, QString::fromStdString(r_.name));
        SetItemText(203, QString::number(r_.width));
        SetItemText(204, QString::number(r_.height));
        SetItemText(205, QString::number(r_.bitsPerPixel));
        SetItemText(206, QString::number(r_.imageSize));
    }

private:
    const FileInfoReport &r_; // what is shown
};

// The QFactor text of a report: a number, a preset's text, or "Unknown QFactor!".
std::string QFactorText(int value) {
    if (value > 0)
        return std::to_string(value);
    // A negative value names a preset by its number, so -3 shows preset text 3. Zero and values
    // below -9 fall through to the unknown text.
    if (value >= -9 && value <= -1)
        return QFactorString(-value);
    return "Unknown QFactor!";
}

// Characters of the first QFactor line of "CompData".
constexpr size_t QFACTOR_LINE_CHARS = 25;

class CompDataDialog : public SmallDialog {
public:
    CompDataDialog(win::Window *owner, const CompressionReport &r)
        : SmallDialog(CompDataTemplate(), owner, IDD_OK), r_(r) {}

protected:
    void Open() override {
        SetItemText(201, QString::fromStdString(r_.name));
        static const char *const types[3] = {"KIVO", "JFIF", "JTIF"};
        // The code is checked before it is used as an index; any other code leaves the line empty.
        SetItemText(204, r_.typeCode >= 0 && r_.typeCode < 3 ? types[r_.typeCode] : "");
        // A long text goes on two lines, cut at the last blank of its first 25 characters.
        std::string text = QFactorText(r_.qFactor), rest;
        if (text.size() > QFACTOR_LINE_CHARS) {
            // "Perfect quality (Option 1)" has 26 characters; its last blank within the limit is
            // at index 23, which gives "Perfect quality (Option" and "1)". The blank itself is
            // dropped. The rest must be copied before text is shortened.
            size_t blank = text.find_last_of(' ', QFACTOR_LINE_CHARS - 1);
            if (blank == std::string::npos) {
                // Without a blank the text is cut hard after 25 characters, and nothing is lost.
                rest = text.substr(QFACTOR_LINE_CHARS);
                text.resize(QFACTOR_LINE_CHARS);
            } else {
                rest = text.substr(blank + 1);
                text.resize(blank);
            }
        }
        SetItemText(205, QString::fromStdString(text));
        SetItemText(206, QString::fromStdString(rest));
        SetItemText(202, QString::number(r_.sourceSize));
        SetItemText(203, QString::number(r_.compressedSize));
        SetItemText(207, QString("%1.%2 : 1").arg(r_.ratioTenths / 10).arg(r_.ratioTenths % 10));
        // Hundredths as seconds with two decimals (1.05 seconds, not 1.5).
        uint32_t t = uint32_t(r_.elapsed);
        SetItemText(208, QString("%1.%2 seconds").arg(t / 100).arg(t % 100, 2, 10, QChar('0')));
    }

private:
    const CompressionReport &r_; // what is shown
};

// The bar and the field show the same change while the bar is used, but Ok reads only the field,
// so a typed number is the one that counts.
class IntensityDialog : public SmallDialog {
public:
    explicit IntensityDialog(win::Window *owner)
        : SmallDialog(IntensityTemplate(), owner, IDD_CANCEL) {}

protected:
    void Open() override {
        SetItemText(IDS_FIELD, "0");
        gBrightnessChange = 0;
        auto *bar = ControlAs<win::ScrollBar>(IDS_BAR);
        bar->SetScrollRange(0, 2 * BRIGHTNESS_MID);
        bar->SetScrollPos(BRIGHTNESS_MID);
        FocusField(IDS_FIELD);
    }
    // Starts from gBrightnessChange, not from the bar's position, because the bar leaves its
    // movement to this handler. Each limit is tested before the step is taken: from -495 a line
    // step left reaches -500, and the next one is refused.
    void OnHScroll(int action, int, int thumb) override {
        int change = gBrightnessChange;
        switch (action) {
        case win::SB_LINELEFT:
            if (change >= -499)
                change -= 5;
            break;
        case win::SB_LINERIGHT:
            if (change < 500)
                change += 5;
            break;
        case win::SB_PAGELEFT:
            if (change >= -495)
                change -= 20;
            break;
        case win::SB_PAGERIGHT:
            if (change < 496)
                change += 20;
            break;
        case win::SB_THUMBPOSITION:
        case win::SB_THUMBTRACK:
            // Thumb positions 0..1000 stand for changes -500..500; a thumb at 620 means 120.
            change = thumb - BRIGHTNESS_MID;
            break;
        default:
            return;
        }
        gBrightnessChange = int16_t(change);
        // ScrollBar returns to its last set position after each message, so without this call the
        // thumb would spring back.
        ControlAs<win::ScrollBar>(IDS_BAR)->SetScrollPos(change + BRIGHTNESS_MID);
        SetItemText(IDS_FIELD, QString::number(change));
    }
    void Ok() override {
        gBrightnessChange = ToInt16(win::DecimalPrefix(GetItemText(IDS_FIELD, 99), true));
        EndDialog(1);
    }
    void Cancel() override {
        // The bar may already have changed the value, so it has to be reset here.
        gBrightnessChange = 0;
        EndDialog(0);
    }
};

class RotateDialog : public SmallDialog {
public:
    explicit RotateDialog(win::Window *owner) : SmallDialog(RotateTemplate(), owner, IDD_CANCEL) {}

protected:
    void Open() override {
        SetItemText(IDS_FIELD, "0");
        gRotationAngle = 0;
        CheckButton(IDS_COUNTER, true);
        FocusField(IDS_FIELD);
    }
    void Ok() override {
        int32_t angle = win::DecimalPrefix(GetItemText(IDS_FIELD, 99), true);
        // Clockwise flips the sign of the typed number: 90 is stored as -90, and a typed -90 as
        // 90.
        gRotationAngle = ToInt16(IsButtonChecked(IDS_CLOCKWISE) ? -angle : angle);
        EndDialog(1);
    }
    void Cancel() override {
        gRotationAngle = 0;
        EndDialog(0);
    }
};

} // namespace

int VideoDlg(win::Window *owner) {
    VideoDialog d(owner);
    return d.Run();
}

int ProfileDlg(win::Window *owner) {
    ProfileDialog d(owner);
    return d.Run();
}

// The report is not copied, so it must live until Run returns; a temporary in the caller's call
// expression does.
int FileInfoDlg(win::Window *owner, const FileInfoReport &report) {
    FileInfoDialog d(owner, report);
    return d.Run();
}

int CompDataDlg(win::Window *owner, const CompressionReport &report) {
    CompDataDialog d(owner, report);
    return d.Run();
}

int IntensityDlg(win::Window *owner) {
    IntensityDialog d(owner);
    return d.Run();
}

int RotateDlg(win::Window *owner) {
    RotateDialog d(owner);
    return d.Run();
}

} // namespace kivo::ui
