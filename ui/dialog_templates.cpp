/*
 * Builds the layout of each dialog as a vector of control entries and hands it out by const
 * reference. Each public function fills a local static on its first call, so later calls return
 * the same object and the reference stays valid until exit. The helpers append shared blocks to
 * the caller's vector, and the order of appending matters: as in Windows dialogs, an entry with
 * CS_GROUP opens a group that runs to the next such entry. Positions are absolute, so a change of
 * height in a helper has to be checked against its callers.
 */
#include "ui/dialog_templates.h"

namespace kivo::ui {

using namespace win;

namespace {

// The name field of the file dialogs.
constexpr unsigned NAME_FIELD = CS_BORDER | CS_UPPERCASE | CS_AUTOHSCROLL | CS_TABSTOP | CS_GROUP;
// The directory list of the file dialogs.
constexpr unsigned DIR_LIST = CS_BORDER | CS_VSCROLL | CS_NOTIFY | CS_TABSTOP | CS_GROUP;
// A field for a typed number.
constexpr unsigned NUMBER_FIELD = CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP | CS_GROUP;

// The type column at x 90 from y top and the depth rows beside it, and "OS/2 Format" under the
// BMP row, as "SaveAsBit", "SaveDecomp" and "CaptureVGA" lay them out.
void AddTypeButtons(std::vector<ControlTemplate> &c, int top) {
    // Rows are 10 units apart: with top 80 the TGA row is at 80 and the BMP row at 120. This label
    // goes above them, at 70, so the caller must leave that strip free.
    c.push_back({IDD_LABEL, CK_STATIC, "Type:", 90, top - 10, 30, 8});
    // Only the first type button has CS_GROUP, which makes the five types one set of exclusive
    // choices.
    c.push_back({IDD_TGA, CK_AUTORADIO, "T&GA", 90, top, 29, 10, CS_GROUP | CS_TABSTOP});
    c.push_back({IDD_TIF, CK_AUTORADIO, "&TIF", 90, top + 10, 29, 10});
    c.push_back({IDD_PCX, CK_AUTORADIO, "&PCX", 90, top + 20, 29, 10});
    c.push_back({IDD_GIF, CK_AUTORADIO, "&GIF", 90, top + 30, 29, 10});
    c.push_back({IDD_BMP, CK_AUTORADIO, "&BMP", 90, top + 40, 29, 10});
    // The nine depth buttons form one group across three rows, since only this one carries
    // CS_GROUP: choosing a depth in one row clears the choice in another. PCX and GIF have no
    // depth buttons.
    c.push_back({IDD_TGA8, CK_AUTORADIO, "8", 119, top, 22, 10, CS_GROUP | CS_TABSTOP});
    c.push_back({IDD_TGA16, CK_AUTORADIO, "16", 141, top, 22, 10});
    c.push_back({IDD_TGA24, CK_AUTORADIO, "24", 163, top, 22, 10});
    c.push_back({IDD_TGA32, CK_AUTORADIO, "32", 185, top, 22, 10});
    c.push_back({IDD_TIF8, CK_AUTORADIO, "8", 119, top + 10, 22, 10});
    c.push_back({IDD_TIF24, CK_AUTORADIO, "24", 141, top + 10, 22, 10});
    c.push_back({IDD_BMP4, CK_AUTORADIO, "4", 119, top + 40, 22, 10});
    c.push_back({IDD_BMP8, CK_AUTORADIO, "8", 141, top + 40, 22, 10});
    c.push_back({IDD_BMP24, CK_AUTORADIO, "24", 163, top + 40, 22, 10});
    c.push_back(
        {IDD_OS2, CK_AUTOCHECKBOX, "OS/2 Format", 119, top + 52, 70, 10, CS_GROUP | CS_TABSTOP});
}

// "Directory:" with the current directory under it, the name label and field, from y top.
void AddNameAndDirectory(std::vector<ControlTemplate> &c, int top, int width, const char *nameLabel,
                         int fieldWidth) {
    // The block is 48 units high: with top 20 the path is at 30, the name label at 46 and the
    // field from 56 to 68. Whatever a caller adds below has to start at top + 48 or later.
    c.push_back({IDD_LABEL, CK_STATIC, "Directory:", 14, top, 60, 8});
    // width is that of the whole dialog, so the path gets 190 units in a dialog of 210; the name
    // field's width is given separately.
    c.push_back({IDD_DIRECTORY, CK_STATIC, "", 14, top + 10, width - 20, 10});
    c.push_back({IDD_LABEL, CK_STATIC, nameLabel, 14, top + 26, width - 20, 8});
    c.push_back({IDD_NAME, CK_EDIT, "", 14, top + 36, fieldWidth, 12, NAME_FIELD});
}

// A "SaveDecomp" or "CaptureVGA" template: they differ in the texts and the height.
DialogTemplate DecompLike(const char *name, const char *caption, int h, const char *screenText,
                          const char *nameLabel, const char *okText) {
    std::vector<ControlTemplate> c;
    c.push_back({IDD_LABEL, CK_STATIC, "To:", 14, 8, 16, 8});
    // The two targets are check boxes, not radio buttons, so both can be chosen at once.
    c.push_back({IDD_FILE, CK_AUTOCHECKBOX, "&File", 34, 7, 40, 10, CS_GROUP | CS_TABSTOP});
    c.push_back({IDD_SCREEN, CK_AUTOCHECKBOX, screenText, 80, 7, 60, 10, CS_TABSTOP});
    AddNameAndDirectory(c, 20, 210, nameLabel, 100);
    c.push_back({IDD_LABEL, CK_STATIC, "&Directories:", 14, 70, 70, 8});
    // The list takes the height that is left and ends at h - 20, level with the top of the
    // buttons: with h 170 it is 70 high and ends at 150, with h 165 it is 65 high and ends at 145.
    c.push_back({IDD_DIRLIST, CK_LISTBOX, "", 14, 80, 70, h - 100, DIR_LIST});
    // With top 80 the "OS/2 Format" box ends at 142, so h must be at least 162 or the box runs
    // into the buttons at h - 20.
    AddTypeButtons(c, 80);
    c.push_back({IDD_OK, CK_DEFBUTTON, okText, 100, h - 20, 50, 14, CS_GROUP | CS_TABSTOP});
    c.push_back({IDD_CANCEL, CK_BUTTON, "&Cancel", 154, h - 20, 44, 14, CS_TABSTOP});
    return {name, caption, 0, 0, 210, h, std::move(c)};
}

// A name dialog with a directory list ("SaveAsComp", "CopyFile") before its own controls.
std::vector<ControlTemplate> NameDialogHead(int width, const char *nameLabel, int fieldWidth,
                                            int listHeight) {
    std::vector<ControlTemplate> c;
    AddNameAndDirectory(c, 10, width, nameLabel, fieldWidth);
    c.push_back({IDD_LABEL, CK_STATIC, "&Directories:", 14, 62, 70, 8});
    // The name block ends at 58, above the label at 62. With listHeight 56 the list ends at y 128
    // and x 84, and the callers put their own controls below or to the right of that.
    c.push_back({IDD_DIRLIST, CK_LISTBOX, "", 14, 72, 70, listHeight, DIR_LIST});
    return c;
}

// Ok and Cancel side by side at y.
void AddOkCancel(std::vector<ControlTemplate> &c, const char *okText, int x, int y, int w) {
    c.push_back({IDD_OK, CK_DEFBUTTON, okText, x, y, w, 14, CS_GROUP | CS_TABSTOP});
    // The pair takes 2 * w + 16 units, which must fit the dialog's width: with x 40 and w 50,
    // Cancel runs from 106 to 156.
    c.push_back({IDD_CANCEL, CK_BUTTON, "&Cancel", x + w + 16, y, w, 14, CS_TABSTOP});
}

} // namespace

const DialogTemplate &SaveAsBitTemplate() {
    // The lambda lets the vector be filled step by step while t stays const; the language runs it
    // once even if several threads make the first call together.
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c;
        AddNameAndDirectory(c, 10, 210, "Save File &Name:", 100);
        c.push_back({IDD_LABEL, CK_STATIC, "&Directories:", 14, 62, 70, 8});
        // Same place as in NameDialogHead, but 76 high; it ends at 148, clear of the buttons at
        // 160.
        c.push_back({IDD_DIRLIST, CK_LISTBOX, "", 14, 72, 70, 76, DIR_LIST});
        // With top 70 the "OS/2 Format" box ends at 132, two units above the size fields, so the
        // type block can't move down without them.
        AddTypeButtons(c, 70);
        // Labels start two units below their fields, which centres 8-unit text beside a 12-unit
        // box: 136 to 144 within 134 to 146.
        c.push_back({IDD_LABEL, CK_STATIC, "Width:", 90, 136, 30, 8});
        c.push_back({IDD_WIDTH, CK_EDIT, "", 122, 134, 30, 12, NUMBER_FIELD});
        c.push_back({IDD_LABEL, CK_STATIC, "Height:", 156, 136, 28, 8});
        c.push_back({IDD_HEIGHT, CK_EDIT, "", 184, 134, 22, 12, NUMBER_FIELD});
        AddOkCancel(c, "&Save", 40, 160, 50);
        return DialogTemplate{"SaveAsBit", "Save Bitmap", 0, 0, 210, 182, std::move(c)};
    }();
    return t;
}

const DialogTemplate &SaveAsCompTemplate() {
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c = NameDialogHead(170, "Compress To File &Name:", 100, 56);
        c.push_back(
            {IDD_SAVEPAL, CK_AUTOCHECKBOX, "&Save Palette", 88, 72, 80, 10, CS_GROUP | CS_TABSTOP});
        // From 88 and 82 wide, this box reaches the dialog's right edge at 170, so a longer text
        // needs a wider dialog.
        c.push_back(
            {IDD_SAVEALPHA, CK_AUTOCHECKBOX, "Save &Alpha Channel", 88, 86, 82, 10, CS_TABSTOP});
        // Fits between the end of the list at 128 and the buttons at 152.
        c.push_back({IDD_QFACTOR, CK_BUTTON, "&QFactor", 48, 134, 75, 14, CS_GROUP | CS_TABSTOP});
        AddOkCancel(c, "Com&press", 22, 152, 56);
        return DialogTemplate{"SaveAsComp", "Compress", 0, 0, 170, 172, std::move(c)};
    }();
    return t;
}

const DialogTemplate &CopyFileTemplate() {
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c = NameDialogHead(150, "Copy file to:", 120, 56);
        AddOkCancel(c, "&Copy", 14, 138, 50);
        return DialogTemplate{"CopyFile", "Copy File", 0, 0, 150, 160, std::move(c)};
    }();
    return t;
}

const DialogTemplate &RenameFileTemplate() {
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c;
        // There is no directory list here, only the name block; with top 6 its field ends at 54,
        // above the buttons at 62.
        AddNameAndDirectory(c, 6, 150, "Rename file to:", 120);
        AddOkCancel(c, "&Rename", 14, 62, 50);
        return DialogTemplate{"RenameFile", "Rename File", 0, 0, 150, 83, std::move(c)};
    }();
    return t;
}

const DialogTemplate &SaveDecompTemplate() {
    static const DialogTemplate t = DecompLike("SaveDecomp", "Decompress Bitmap", 170, "&Screen",
                                               "Save File &Name:", "&Decompress");
    return t;
}

const DialogTemplate &CaptureVgaTemplate() {
    // "Clip&board" takes the id IDD_SCREEN, which agrees with CaptureCommand reading FR_TO_SCREEN
    // as the clipboard choice.
    static const DialogTemplate t = DecompLike("CaptureVGA", "Capture Screen", 165, "Clip&board",
                                               "Capture File &Name:", "Ca&pture");
    return t;
}

const DialogTemplate &QFactorTemplate() {
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c;
        // The KIVO button comes first: it shares id 200 with the labels.
        c.push_back({200, CK_AUTORADIO, "&KIVO", 10, 8, 36, 10, CS_GROUP | CS_TABSTOP});
        // The ids don't follow the order on screen (200, 216, 217, 201, 202), so the five buttons
        // can't be handled as one id range.
        c.push_back({216, CK_AUTORADIO, "K_JFIF", 50, 8, 40, 10});
        c.push_back({217, CK_AUTORADIO, "K_JTIF", 94, 8, 40, 10});
        c.push_back({201, CK_AUTORADIO, "JFIF", 138, 8, 34, 10});
        c.push_back({202, CK_AUTORADIO, "JTIF", 176, 8, 34, 10});
        // Eight boxes, 10 units apart: 203 is at y 22 and 210 at 92, ending at 102 where the
        // "High" label starts. CS_GROUP on the first one closes the group of radio buttons.
        for (int box = 203; box <= 210; box++)
            c.push_back({box, CK_AUTOCHECKBOX, "", 8, 22 + (box - 203) * 10, 208, 10,
                         box == 203 ? CS_GROUP | CS_TABSTOP : CS_TABSTOP});
        // The labels above and below the scroll bar describe its ends: the left is high quality
        // and large size, the right low quality and small size.
        c.push_back({200, CK_STATIC, "High", 10, 102, 40, 8});
        c.push_back({200, CK_STATIC, "Quality", 10, 110, 40, 8});
        c.push_back({200, CK_STATIC, "Low", 180, 102, 30, 8});
        c.push_back({200, CK_STATIC, "Quality", 180, 110, 30, 8});
        c.push_back({212, CK_HSCROLL, "", 10, 120, 200, 10, CS_GROUP | CS_TABSTOP});
        c.push_back({200, CK_STATIC, "Large", 10, 132, 40, 8});
        c.push_back({200, CK_STATIC, "Size", 10, 140, 40, 8});
        c.push_back({200, CK_STATIC, "Small", 180, 132, 30, 8});
        c.push_back({200, CK_STATIC, "Size", 180, 140, 30, 8});
        c.push_back({214, CK_STATIC, "&QFactor:", 70, 136, 36, 8});
        c.push_back({215, CK_EDIT, "", 108, 134, 30, 12, NUMBER_FIELD});
        c.push_back({IDD_OK, CK_DEFBUTTON, "&Set", 50, 152, 50, 14, CS_GROUP | CS_TABSTOP});
        c.push_back({IDD_CANCEL, CK_BUTTON, "&Cancel", 120, 152, 50, 14, CS_TABSTOP});
        return DialogTemplate{"QFactor", "Set QFactor", 0, 0, 220, 170, std::move(c)};
    }();
    return t;
}

const DialogTemplate &VideoTemplate() {
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c;
        c.push_back({200, CK_STATIC, "Display device bits/pixel:", 6, 10, 104, 8});
        c.push_back({201, CK_EDIT, "", 110, 8, 24, 12, NUMBER_FIELD});
        c.push_back({200, CK_STATIC, "Pixel format:", 8, 26, 50, 8});
        // The two formats are one group, opened here and closed by the CS_GROUP of the Ok button,
        // so a control added between them must not carry CS_GROUP.
        c.push_back({203, CK_AUTORADIO, "&RGB", 60, 25, 34, 10, CS_GROUP | CS_TABSTOP});
        c.push_back({204, CK_AUTORADIO, "&BGR", 96, 25, 34, 10});
        AddOkCancel(c, "&Ok", 16, 48, 44);
        return DialogTemplate{"VideoDlg", "Video", 0, 0, 140, 70, std::move(c)};
    }();
    return t;
}

const DialogTemplate &ProfileTemplate() {
    static const DialogTemplate t = [] {
        // Two columns of four extension fields, each 3 characters wide.
        struct Field {
            int id;           // the field
            const char *text; // its label
        };
        // The table's order sets the places: the first four go down the left column, the rest down
        // the right. The ids are not in sequence, so an entry can be moved only together with its
        // id.
        static const Field fields[8] = {{201, "T&GA Extension"},  {206, "C&MP Extension"},
                                        {203, "&TIF Extension"},  {204, "&GIF Extension"},
                                        {205, "&BMP Extension"},  {202, "&PCX Extension"},
                                        {207, "J&FIF Extension"}, {208, "&JTIF Extension"}};
        std::vector<ControlTemplate> c;
        for (int i = 0; i < 8; i++) {
            // For i = 5 ("&PCX Extension") x is 116 and y is 6 + 1 * 14 = 20, the second row of
            // the right column.
            int x = i < 4 ? 8 : 116, y = 6 + (i % 4) * 14;
            c.push_back({200, CK_STATIC, fields[i].text, x, y + 2, 62, 8});
            // Unlike NAME_FIELD, this style leaves out CS_AUTOHSCROLL.
            c.push_back({fields[i].id, CK_EDIT, "", x + 64, y, 24, 12,
                         CS_BORDER | CS_UPPERCASE | CS_TABSTOP | CS_GROUP});
        }
        AddOkCancel(c, "&Ok", 8, 68, 44);
        // Uses the number of IDD_QFACTOR. Cancel ends at 112, so the button is clear of it at 128.
        c.push_back({304, CK_BUTTON, "Default &QFactor", 128, 68, 80, 14, CS_GROUP | CS_TABSTOP});
        return DialogTemplate{"Profile", "Profile Data", 0, 0, 220, 90, std::move(c)};
    }();
    return t;
}

const DialogTemplate &FileInfoTemplate() {
    static const DialogTemplate t = [] {
        struct Line {
            int id;            // the value's static text
            const char *label; // its label
        };
        // Listed in screen order: the name (202) comes before the format (201), so the ids can't
        // be derived from the row.
        static const Line lines[6] = {{202, "Name:"},   {201, "Format:"},     {203, "Width:"},
                                      {204, "Height:"}, {205, "Bits/Pixel:"}, {206, "Image Size:"}};
        std::vector<ControlTemplate> c;
        for (int i = 0; i < 6; i++) {
            c.push_back({200, CK_STATIC, lines[i].label, 8, 6 + i * 10, 50, 8});
            // Each value starts empty under its own id, while the labels share 200 and can't be
            // told apart by id.
            c.push_back({lines[i].id, CK_STATIC, "", 60, 6 + i * 10, 76, 8});
        }
        c.push_back({IDD_OK, CK_DEFBUTTON, "&Ok", 48, 70, 44, 14, CS_GROUP | CS_TABSTOP});
        return DialogTemplate{"FileInfo", "File Information", 0, 0, 140, 90, std::move(c)};
    }();
    return t;
}

const DialogTemplate &CompDataTemplate() {
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c;
        // As wide as the dialog, so CS_CENTER centres the text in the window.
        c.push_back({200, CK_STATIC, "Compression Successful", 0, 6, 180, 8, CS_CENTER});
        c.push_back({200, CK_STATIC, "Compressed File :", 6, 20, 72, 8});
        c.push_back({201, CK_STATIC, "", 80, 20, 96, 8});
        c.push_back({200, CK_STATIC, "Original Size :", 6, 30, 72, 8});
        c.push_back({202, CK_STATIC, "", 80, 30, 96, 8});
        c.push_back({200, CK_STATIC, "Compressed Size :", 6, 40, 72, 8});
        c.push_back({203, CK_STATIC, "", 80, 40, 96, 8});
        c.push_back({200, CK_STATIC, "Type :", 6, 50, 72, 8});
        c.push_back({204, CK_STATIC, "", 80, 50, 96, 8});
        // The QFactor text may take two lines of 140 units.
        c.push_back({200, CK_STATIC, "QFactor :", 6, 60, 32, 8});
        c.push_back({205, CK_STATIC, "", 38, 60, 140, 8});
        // An empty label keeps the label and value pairing for the second QFactor line, whose text
        // goes in 206.
        c.push_back({200, CK_STATIC, "", 6, 70, 32, 8});
        c.push_back({206, CK_STATIC, "", 38, 70, 140, 8});
        c.push_back({200, CK_STATIC, "Compression Ratio :", 6, 80, 72, 8});
        c.push_back({207, CK_STATIC, "", 80, 80, 96, 8});
        c.push_back({200, CK_STATIC, "Time :", 6, 90, 72, 8});
        c.push_back({208, CK_STATIC, "", 80, 90, 96, 8});
        // A report has nothing to cancel, so it has one button, centred with 68 units on either
        // side.
        c.push_back({IDD_OK, CK_DEFBUTTON, "&Ok", 68, 106, 44, 14, CS_GROUP | CS_TABSTOP});
        return DialogTemplate{"CompData", "Compression Data", 0, 0, 180, 125, std::move(c)};
    }();
    return t;
}

const DialogTemplate &IntensityTemplate() {
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c;
        c.push_back({200, CK_STATIC, "Brightness Change", 0, 6, 160, 8, CS_CENTER});
        // Centred: 60 units are left on each side of the 40-unit field in a dialog of 160.
        c.push_back({201, CK_EDIT, "", 60, 18, 40, 12, NUMBER_FIELD});
        c.push_back({203, CK_HSCROLL, "", 10, 38, 140, 10, CS_GROUP | CS_TABSTOP});
        AddOkCancel(c, "&Ok", 24, 60, 44);
        return DialogTemplate{"Intensity", "Adjust Brightness", 0, 0, 160, 85, std::move(c)};
    }();
    return t;
}

const DialogTemplate &RotateTemplate() {
    static const DialogTemplate t = [] {
        std::vector<ControlTemplate> c;
        c.push_back({200, CK_STATIC, "Number of degrees", 8, 8, 72, 8});
        c.push_back({201, CK_EDIT, "", 84, 6, 40, 12, NUMBER_FIELD});
        c.push_back({200, CK_STATIC, "Direction: ", 8, 24, 42, 8});
        // Opens the group of the two directions; 203 has to follow directly to be its alternative.
        c.push_back({202, CK_AUTORADIO, "&Clockwise", 52, 23, 80, 10, CS_GROUP | CS_TABSTOP});
        c.push_back({203, CK_AUTORADIO, "Cou&nter-Clockwise", 52, 35, 84, 10});
        AddOkCancel(c, "&Ok", 16, 58, 44);
        return DialogTemplate{"Rotate", "Rotate Bitmap", 0, 0, 140, 80, std::move(c)};
    }();
    return t;
}

} // namespace kivo::ui
