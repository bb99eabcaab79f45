// The settings and report dialogs driven by control id: Video Data, Profile Data, File
// Information, Compression Data, Adjust Brightness and Rotate Bitmap.
#include "dialog_test_driver.h"
#include "gui_support.h"

#include "ui/app_state.h"
#include "ui/qfactor_dialog.h"
#include "ui/settings_dialogs.h"

#include <QLabel>

#include <cstring>
#include <functional>

using namespace kivo::ui;
using namespace kivo::win;
using kvtest::Click;
using kvtest::Text;

namespace {

// The templates share these ids, so one pair serves every dialog here, and the nested QFactor
// dialog as well. Ok makes a dialog return 1 and Cancel makes it return 0, which the tests compare
// with the value from Drive.
constexpr int OK = 301, CANCEL = 300;

// Runs f (which opens a dialog) with the driver.
template <class F> int Drive(F open, const std::function<void(Dialog &)> &drive) {
    // The driver is installed only for the lifetime of this object, so it must exist before open()
    // runs and it goes away on return. Since open() gives back the dialog's end value, the drive
    // function has to end the dialog itself wherever that value matters.
    kvtest::ScopedDialogDriver driver(drive);
    return open();
}

} // namespace

// These are pure functions and need no dialog. The ratio is in tenths, rounded to the nearest: 100
// to 100 gives (100 + 5) / 10 = 10, which means 1.0. A compressed size of 0 gives 0 instead of a
// division by zero, and a result beyond 32 bits stops at INT32_MAX.
TEST(SettingsDialogs, ReportHelpers) {
    EXPECT_EQ(CompressionRatioTenths(1000, 213), 47); // (100000 / 213 + 5) / 10
    EXPECT_EQ(CompressionRatioTenths(100, 100), 10);
    EXPECT_EQ(CompressionRatioTenths(100, 0), 0);
    EXPECT_EQ(CompressionRatioTenths(int64_t(3) << 32, 1), INT32_MAX); // no wrap
    struct Size {
        int w, h, bits;
        // The byte count has to be 64 bits wide: 30000 x 30000 pixels at 4 bytes each make
        // 3600000000, more than an int32_t holds.
        int64_t bytes;
    } sizes[] = {{640, 480, 1, 38400},   {640, 480, 4, 153600},         {640, 480, 8, 307200},
                 {640, 480, 16, 614400}, {640, 480, 24, 921600},        {640, 480, 32, 1228800},
                 {10, 10, 2, 100},       {30000, 30000, 32, 3600000000}};
    // 640 x 480 is 307200 pixels, so 1 bit gives 307200 / 8 = 38400 bytes and 24 bits give 307200
    // * 3 = 921600. The 10 x 10 case at 2 bits expects 100 bytes, one for each pixel, and not the
    // 25 of a packed layout.
    for (const Size &s : sizes)
        EXPECT_EQ(ImageSizeBytes(s.w, s.h, s.bits), s.bytes) << s.bits;
}

TEST(SettingsDialogs, TemplatesAsLaidOut) {
    struct Case {
        // Each dialog is held as a function that opens it, because it must be created inside
        // Drive, after the driver is in place.
        std::function<int()> open;
        const char *name, *caption;
        // Size in dialog units, not pixels; the loop converts it with the font the dialog really
        // has.
        int w, h;
        std::vector<std::pair<int, const char *>> texts; // id and text of some controls
    } cases[] = {
        {[] { return VideoDlg(nullptr); },
         "VideoDlg",
         "Video",
         140,
         70,
         {{203, "&RGB"}, {204, "&BGR"}, {301, "&Ok"}, {300, "&Cancel"}}},
        {[] { return ProfileDlg(nullptr); },
         "Profile",
         "Profile Data",
         220,
         90,
         {{301, "&Ok"}, {300, "&Cancel"}}},
        {[] { return FileInfoDlg(nullptr, FileInfoReport{}); },
         "FileInfo",
         "File Information",
         140,
         90,
         {{301, "&Ok"}}},
        {[] { return CompDataDlg(nullptr, CompressionReport{}); },
         "CompData",
         "Compression Data",
         180,
         125,
         {{301, "&Ok"}}},
        {[] { return IntensityDlg(nullptr); },
         "Intensity",
         "Adjust Brightness",
         160,
         85,
         {{301, "&Ok"}, {300, "&Cancel"}}},
        {[] { return RotateDlg(nullptr); },
         "Rotate",
         "Rotate Bitmap",
         140,
         80,
         {{202, "&Clockwise"}, {203, "Cou&nter-Clockwise"}, {301, "&Ok"}, {300, "&Cancel"}}},
    };
    // The drive function only looks and presses no button, and the end value is not compared here.
    for (const Case &c : cases) {
        Drive(c.open, [&](Dialog &d) {
            EXPECT_EQ(d.ClassName(), c.name);
            EXPECT_EQ(d.windowTitle().toStdString(), c.caption);
            // The base units come from the dialog's own font, so the size check holds whatever
            // font the platform picks.
            DialogBase base = DialogBaseUnits(d.font());
            EXPECT_EQ(d.size(), DialogUnitsToPixels(0, 0, c.w, c.h, base).size()) << c.name;
            // Texts are compared with their & marks, so a lost or moved mnemonic letter fails the
            // test too.
            for (const auto &[id, text] : c.texts)
                EXPECT_EQ(Text(d, id), text) << c.name << " " << id;
        });
    }
    // The labels of the extension fields name their fields (Alt and the letter go there).
    Drive([] { return ProfileDlg(nullptr); },
          [](Dialog &d) {
              // The ids do not follow the order of the labels: TGA is 201 but CMP is 206 and PCX
              // is 202. Each pair therefore ties a label to its field explicitly.
              const std::pair<const char *, int> labels[] = {
                  {"T&GA Extension", 201},  {"C&MP Extension", 206}, {"&TIF Extension", 203},
                  {"&GIF Extension", 204},  {"&BMP Extension", 205}, {"&PCX Extension", 202},
                  {"J&FIF Extension", 207}, {"&JTIF Extension", 208}};
              for (const auto &[text, id] : labels) {
                  bool found = false;
                  // Text and buddy must match on the same label. A label with the right text that
                  // points at another field would send Alt and the letter to the wrong place, and
                  // does not count.
                  for (QLabel *l : d.findChildren<QLabel *>())
                      found = found || (l->text() == text && l->buddy() == d.Control(id));
                  EXPECT_TRUE(found) << text;
              }
          });
}

TEST(SettingsDialogs, CompressionData) {
    struct Case {
        // Negative values select a fixed text, which may be split over the two controls 205 and
        // 206, and 120 is shown as a plain number. The values -10 and 0 have no text of their own
        // and give "Unknown QFactor!".
        int16_t qFactor;
        // The ratio is in tenths and the time in hundredths of a second: 47 shows as 4.7 : 1 and
        // 105 as 1.05 seconds. The small values 5 and 7 check that the zeros are filled in, giving
        // 0.5 and 0.07.
        int32_t ratio, elapsed;
        // Codes 0, 1 and 2 have names; 3 stands for a code without one and leaves the field empty.
        int16_t type;
        const char *line1, *line2, *ratioText, *timeText, *typeText;
    } cases[] = {
        {-7, 47, 105, 0, "Size more important than", "quality (LESS TILING)", "4.7 : 1",
         "1.05 seconds", "KIVO"},
        {120, 100, 12345, 1, "120", "", "10.0 : 1", "123.45 seconds", "JFIF"},
        {-1, 5, 7, 2, "Perfect quality (Option", "1)", "0.5 : 1", "0.07 seconds", "JTIF"},
        {-9, 10, 100, 3, "Give maximum compression", "", "1.0 : 1", "1.00 seconds", ""},
        {-10, 10, 0, 0, "Unknown QFactor!", "", "1.0 : 1", "0.00 seconds", "KIVO"},
        {0, 10, 0, 0, "Unknown QFactor!", "", "1.0 : 1", "0.00 seconds", "KIVO"},
    };
    for (const Case &c : cases) {
        CompressionReport r;
        r.sourceSize = 921654;
        r.compressedSize = 19321;
        // The ratio is handed over ready made and is not worked out from the two sizes. 921654 to
        // 19321 would be 47.7, while the first case expects the 4.7 of its own ratio field.
        r.ratioTenths = c.ratio;
        r.typeCode = c.type;
        r.qFactor = c.qFactor;
        r.elapsed = c.elapsed;
        r.name = "SUNSET.CMP";
        int end = Drive([&] { return CompDataDlg(nullptr, r); },
                        [&](Dialog &d) {
                            EXPECT_EQ(d.windowTitle(), "Compression Data");
                            EXPECT_EQ(Text(d, 201), "SUNSET.CMP");
                            EXPECT_EQ(Text(d, 202), "921654");
                            EXPECT_EQ(Text(d, 203), "19321");
                            EXPECT_EQ(Text(d, 204), c.typeText);
                            EXPECT_EQ(Text(d, 205), c.line1) << c.qFactor;
                            EXPECT_EQ(Text(d, 206), c.line2) << c.qFactor;
                            EXPECT_EQ(Text(d, 207), c.ratioText);
                            EXPECT_EQ(Text(d, 208), c.timeText);
                            // Escape ends a report with Ok, as Enter does.
                            d.Send(WM_CHAR, 27);
                            // Lets anything the character posted to the dialog be handled before
                            // the drive function returns, so that the dialog has ended by then.
                            kvtest::DeliverPosted(d);
                        });
        // A report has no Cancel, so even Escape must give the value of Ok. In the Video dialog
        // the same key gives 0.
        EXPECT_EQ(end, 1);
    }
}

// Walks through the type codes that have a format name, which are not consecutive, and ends with
// 14, which has none and must show an empty field.
TEST(SettingsDialogs, FileInformation) {
    struct Case {
        uint8_t type;
        const char *format;
    } cases[] = {{1, "PCX"}, {2, "GIF"},   {3, "TIF"},   {4, "TGA"},     {5, "KIVO"},
                 {6, "BMP"}, {10, "JFIF"}, {11, "JTIF"}, {13, "Bitmap"}, {14, ""}};
    for (const Case &c : cases) {
        // The report carries the byte count already computed: 640 * 480 * 3 = 921600, the text
        // expected in control 206.
        FileInfoReport r{c.type, "sunset.tga", 640, 480, 24, ImageSizeBytes(640, 480, 24)};
        int end = Drive([&] { return FileInfoDlg(nullptr, r); },
                        [&](Dialog &d) {
                            EXPECT_EQ(Text(d, 201), c.format);
                            EXPECT_EQ(Text(d, 202), "sunset.tga");
                            EXPECT_EQ(Text(d, 203), "640");
                            EXPECT_EQ(Text(d, 204), "480");
                            EXPECT_EQ(Text(d, 205), "24");
                            EXPECT_EQ(Text(d, 206), "921600");
                            Click(d, OK);
                        });
        EXPECT_EQ(end, 1);
    }
}

// Clockwise negates the typed number, so 90 becomes -90, while counter-clockwise stores it as
// typed, sign included. Text that is no number counts as 0, and Cancel stores 0 whatever was
// typed.
TEST(SettingsDialogs, Rotate) {
    struct Case {
        const char *typed;
        bool clockwise, ok;
        // The result is 16 bits wide and too large an input stops at the limit: 400000 gives
        // 32767, where plain truncation would have given 6784.
        int16_t angle;
    } cases[] = {
        {"90", true, true, -90}, {"90", false, true, 90}, {"-45", false, true, -45},
        {"abc", true, true, 0},  {"270", true, false, 0}, {"400000", false, true, INT16_MAX},
    };
    for (const Case &c : cases) {
        // No case expects 123, so a dialog that leaves the global alone is caught, also in the
        // Cancel case, which must write 0.
        gRotationAngle = 123;
        int end = Drive([] { return RotateDlg(nullptr); },
                        [&](Dialog &d) {
                            // The field starts at 0 although the global holds 123: the dialog does
                            // not take up the previous angle.
                            EXPECT_EQ(Text(d, 201), "0");
                            EXPECT_TRUE(d.IsButtonChecked(203)); // counter-clockwise
                            d.SetItemText(201, c.typed);
                            if (c.clockwise)
                                Click(d, 202);
                            // Either button comes last, after the text and the direction are set,
                            // because the angle is checked once the dialog has closed.
                            Click(d, c.ok ? OK : CANCEL);
                        });
        EXPECT_EQ(end, c.ok ? 1 : 0);
        EXPECT_EQ(gRotationAngle, c.angle) << c.typed;
    }
}

// The bar runs from 0 to 1000 and the change is its position less 500, so the middle means no
// change. A line moves it by 5 and a page by 20, and both ends hold: a line to the right at 500
// stays at 500.
TEST(SettingsDialogs, Brightness) {
    struct Step {
        int action; // SB_...
        int thumb;  // for the thumb actions
        int change; // the change after it
    };
    struct Case {
        // The steps of one case run in the same dialog and add up: a line right gives 5, and the
        // page right after it gives 5 + 20 = 25.
        std::vector<Step> steps;
    } cases[] = {
        {{{SB_THUMBTRACK, 1000, 500}}},                          // far right
        {{{SB_THUMBPOSITION, 0, -500}, {SB_LINELEFT, 0, -500}}}, // stops at -500
        {{{SB_LINERIGHT, 0, 5}, {SB_PAGERIGHT, 0, 25}}},
        {{{SB_PAGELEFT, 0, -20}, {SB_LINELEFT, 0, -25}}},
        {{{SB_THUMBTRACK, 497, -3}, {SB_THUMBTRACK, 1000, 500}, {SB_LINERIGHT, 0, 500}}},
    };
    for (const Case &c : cases) {
        int end = Drive([] { return IntensityDlg(nullptr); },
                        [&](Dialog &d) {
                            auto *bar = d.ControlAs<ScrollBar>(203);
                            EXPECT_EQ(bar->minimum(), 0);
                            EXPECT_EQ(bar->maximum(), 1000);
                            // The bar starts in the middle each time, although the case before has
                            // left its own change in the global; the second case opens after a
                            // change of 500.
                            EXPECT_EQ(bar->GetScrollPos(), 500);
                            EXPECT_EQ(Text(d, 201), "0");
                            for (const Step &s : c.steps) {
                                // The message is sent by hand in the form the dialog reads: the
                                // action in wParam, the control id in the low 16 bits of lParam
                                // and the thumb position above them. The cast to LPARAM comes
                                // before the shift, so the position is shifted in the wider type.
                                d.Send(WM_HSCROLL, WPARAM(s.action),
                                       LPARAM(203) | (LPARAM(s.thumb) << 16));
                                // Global, bar and text must agree after each step, while the
                                // dialog is still open, so the change takes effect before Ok.
                                EXPECT_EQ(gBrightnessChange, s.change);
                                EXPECT_EQ(bar->GetScrollPos(), s.change + 500);
                                EXPECT_EQ(Text(d, 201), std::to_string(s.change));
                            }
                            Click(d, OK);
                        });
        EXPECT_EQ(end, 1);
        EXPECT_EQ(gBrightnessChange, c.steps.back().change);
    }
    // The field is read on Ok, with a sign; Cancel and the close request give 0.
    Drive([] { return IntensityDlg(nullptr); },
          [](Dialog &d) {
              // No scroll message follows the new text, so Ok itself has to read the field.
              d.SetItemText(201, "-35");
              Click(d, OK);
          });
    EXPECT_EQ(gBrightnessChange, -35);
    for (bool close : {false, true}) {
        // The 9 is neither the expected 0 nor the 5 that the line step gives, so a 0 afterwards
        // must have been written by the way the dialog ended.
        gBrightnessChange = 9;
        EXPECT_EQ(Drive([] { return IntensityDlg(nullptr); },
                        [&](Dialog &d) {
                            d.Send(WM_HSCROLL, SB_LINERIGHT, 203);
                            if (close)
                                d.Send(WM_CLOSE);
                            else
                                Click(d, CANCEL);
                        }),
                  0);
        EXPECT_EQ(gBrightnessChange, 0);
    }
}

TEST(SettingsDialogs, VideoData) {
    // Starts from the default display values, 24 bits and BGR, so the first checks do not depend
    // on what an earlier test left in the global.
    gDisplay = DisplayInfo{};
    int end = Drive([] { return VideoDlg(nullptr); },
                    [](Dialog &d) {
                        EXPECT_EQ(Text(d, 201), "24");
                        EXPECT_TRUE(d.IsButtonChecked(204)); // BGR
                        EXPECT_FALSE(d.IsButtonChecked(203));
                        d.SetItemText(201, "4");
                        // The two radio buttons exclude each other; after Ok the two format flags
                        // must be opposite as well, which is why both are checked.
                        Click(d, 203);
                        Click(d, OK);
                    });
    EXPECT_EQ(end, 1);
    EXPECT_EQ(gDisplay.bitsPerPixel, 4);
    EXPECT_TRUE(gDisplay.pixelFormatRgb);
    EXPECT_FALSE(gDisplay.pixelFormatBgr);
    // Cancel changes nothing; opening shows RGB now.
    end = Drive([] { return VideoDlg(nullptr); },
                [](Dialog &d) {
                    EXPECT_TRUE(d.IsButtonChecked(203));
                    d.SetItemText(201, "8");
                    // Escape acts as Cancel here: the value is 0 and the 8 just typed is dropped,
                    // so the depth stays at the 4 of the first run.
                    d.Send(WM_CHAR, 27);
                    kvtest::DeliverPosted(d);
                });
    EXPECT_EQ(end, 0);
    EXPECT_EQ(gDisplay.bitsPerPixel, 4);
    // Letters read as 0.
    Drive([] { return VideoDlg(nullptr); },
          [](Dialog &d) {
              d.SetItemText(201, "x8");
              // Enter acts as Ok, so the field is stored without a click on the button.
              d.Send(WM_CHAR, 13);
              kvtest::DeliverPosted(d);
          });
    EXPECT_EQ(gDisplay.bitsPerPixel, 0);
    // The global outlives this test; later tests should find the defaults and not a depth of 0.
    gDisplay = DisplayInfo{};
}

TEST(SettingsDialogs, ProfileData) {
    // Keeps the profile apart from the user's own settings and has to come before the first read.
    kvtest::ScopedConfigHome home;
    ReadProfileSettings(&gProfile);
    // Sets a known current setting, because the button text of control 304 is built from it: type
    // KIVO and name PQ2.
    gCurrentQFactor = QFactorSetting{-2, {'P', 'Q', '2', 0}, 25, QF_KIVO, 0};
    // Indexed by the PG_ constants, whose order differs from that of the control ids, so PG_PCX
    // comes to 202 and PG_BMP to 205.
    const int fields[PG_COUNT] = {201, 206, 203, 204,
                                  202, 205, 207, 208}; // TGA, CMP, TIF, GIF, PCX, BMP...
    int end = Drive([] { return ProfileDlg(nullptr); },
                    [&](Dialog &d) {
                        // The driver runs for the nested QFactor dialog too, so this function is
                        // entered a second time from within the click on 304 below. The class name
                        // tells the two apart, and the early return keeps the profile checks off
                        // the inner dialog.
                        if (d.ClassName() == "QFactor") {
                            Click(d, 201); // JFIF
                            Click(d, 205); // "Better quality compression": 60
                            Click(d, OK);
                            return;
                        }
                        EXPECT_EQ(d.windowTitle(), "Profile Data");
                        for (int g = 0; g < PG_COUNT; g++)
                            EXPECT_EQ(Text(d, fields[g]), gProfile.extension[g]);
                        EXPECT_EQ(Text(d, 304), "QFactor: KIVO PQ2");
                        Click(d, 304);
                        // The click returns only when the inner dialog has ended, so the new
                        // button text can be checked at once.
                        EXPECT_EQ(Text(d, 304), "QFactor: JFIF QMS");
                        d.SetItemText(205, "dibx"); // lower case, too long
                        Click(d, OK);
                    });
    EXPECT_EQ(end, 1);
    // The typed "dibx" is put into upper case and cut to three letters. A field that was not
    // touched keeps its extension.
    EXPECT_STREQ(gProfile.extension[PG_BMP], "DIB");
    EXPECT_STREQ(gProfile.extension[PG_TGA], "TGA");
    // The setting chosen in the inner dialog reaches the profile as its default when the outer
    // dialog ends with Ok.
    EXPECT_EQ(gProfile.defaultQFactor.value, 60);
    EXPECT_EQ(gProfile.defaultQFactor.typeFlags, QF_JFIF);

    // A cancelled QFactor dialog puts the setting back; a numeric setting without a type flag
    // shows its value.
    gCurrentQFactor = QFactorSetting{50, {'5', '0', 0, 0}, 50, 0, 0};
    Drive([] { return ProfileDlg(nullptr); },
          [&](Dialog &d) {
              if (d.ClassName() == "QFactor") {
                  // Changes two controls before cancelling, so the unchanged button text and the
                  // globals checked at the end show that the edits were undone.
                  Click(d, 202);
                  d.Send(WM_HSCROLL, SB_LINELEFT, 212);
                  Click(d, CANCEL);
                  return;
              }
              EXPECT_EQ(Text(d, 304), "QFactor: 50");
              Click(d, 304);
              EXPECT_EQ(Text(d, 304), "QFactor: 50");
              Click(d, CANCEL);
          });
    EXPECT_EQ(gCurrentQFactor.value, 50);
    EXPECT_EQ(gCurrentQFactor.typeFlags, 0);
}
