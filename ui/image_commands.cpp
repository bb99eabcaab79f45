/*
 * Carries out the menu commands of an image window on the image it holds, with RunImageCommand as
 * the entry point. Commands with a dialog exchange values with it through globals: gFileRequest,
 * gCurrentQFactor, gRotationAngle and gBrightnessChange are read again once the dialog has
 * returned, and so carry the user's answer. Save and Compress build their target path from the
 * request and refill the main window's file list after a successful write. Commands that alter the
 * picture in place finish by asking the client area to repaint.
 */
#include "ui/image_commands.h"

#include "ui/app_state.h"
#include "ui/file_dialogs.h"
#include "ui/image_window.h"
#include "ui/main_window.h"
#include "ui/palette_editor.h"
#include "ui/resources.h"
#include "ui/settings_dialogs.h"
#include "ui/win/cursors.h"
#include "ui/win/help_viewer.h"
#include "ui/win/message_box.h"
#include "ui/win/palette.h"

#include "compress/compress_pipelines.h"
#include "formats/convert.h"
#include "host/clock.h"
#include "host/file.h"
#include "host/hooks.h"
#include "process/brightness.h"
#include "process/flip_mirror.h"
#include "process/resample.h"
#include "process/rotate.h"

#include <QFileInfo>

namespace kivo::ui {

const char *const kOptimizedCopyText =
    "This is an optimized copy of the actual image.\nIf you save this image you will be saving "
    "the\noptimized version. If you want to save the actual\nimage, select convert from the "
    "main window.\n";
const char *const kCompressDepthText = "KIVOView does not currently support\ncompressing images "
                                       "with less than \n8 bits per pixel.";
const char *const kNoDynamicPaletteText =
    "Your video device does not support\ndynamic palette changes. The color\nchanges will "
    "display after you close\nthe palette window.\n";
const char *const kNoPaletteText = "No Palette with this image";

namespace {

// Entries of the display palette that brightness and the editor may animate.
constexpr int kAnimatedEntries = 236;

// The main window, when there is one.
MainWindow *Main() {
    for (win::Window *w : win::WindowsOfClass("KivoDemoClass"))
        if (auto *m = dynamic_cast<MainWindow *>(w))
            return m;
    // Callers must expect null; RefillFileList then does nothing.
    return nullptr;
}

void RefillFileList() {
    if (MainWindow *m = Main())
        m->FillFileList();
}

// The directory and name of the file request joined with one "/".
std::string RequestTarget() {
    return JoinPath(gFileRequest.directory, gFileRequest.name);
}

// Save: the writer of the chosen type, after resizing a copy when another size was asked.
int SaveImage(ImageDesc *d) {
    // The request is a shared global, so its values are copied before the work starts.
    const std::string target = RequestTarget();
    const int type = gFileRequest.type, bits = gFileRequest.bitsPerPixel;
    const int w = gFileRequest.width, h = gFileRequest.height;
    // A zero in either field means the image's own size: for a 640 x 480 image, 0 x 200 is written
    // at 640 x 480 straight from d, while 320 x 240 goes through the resized copy.
    if (w == 0 || h == 0 || (w == d->width && h == d->height))
        return WriteByType(target.c_str(), d, type, bits);
    ImageDesc resized;
    // ImageSetGeometry answers the colour count (0 for deep images) or a negative code.
    int rc = ImageSetGeometry(&resized, w, h, d->bitsPerPixel);
    if (rc < 0)
        return rc;
    rc = ImageAllocate(&resized, 0);
    if (rc != 1)
        return rc;
    // ImageSetGeometry was given only size and depth, so what else describes the pixels and
    // colours is carried over by hand. Of the flags only IMG_GRAY is taken, which leaves out
    // window state such as IMG_SHOWSIZE.
    resized.rowOrigin = d->rowOrigin;
    resized.colorOrder = d->colorOrder;
    resized.fileType = d->fileType;
    resized.originX = d->originX;
    resized.originY = d->originY;
    resized.colorCount = d->colorCount;
    resized.flags |= d->flags & IMG_GRAY;
    std::copy(std::begin(d->palette), std::end(d->palette), std::begin(resized.palette));
    ImageLock(&resized);
    rc = ResampleImage(d, &resized);
    ImageUnlock(&resized);
    // A failed resample skips the writer, and its code becomes the result.
    if (rc == 1)
        rc = WriteByType(target.c_str(), &resized, type, bits);
    // The copy belongs to this function and is released whether or not the write succeeded; d is
    // left at its old size.
    ImageFree(&resized);
    return rc;
}

void Save(ImageWindow &w) {
    ImageDesc *d = w.Image();
    // This is a notice only: the save goes on after the message.
    if (d->flags & IMG_OPTIMIZED)
        win::ShowMessage(&w, kOptimizedCopyText);
    w.RestoreColors();
    gFileRequest.caption = "Save";
    // These are suggestions for the dialog, which overwrites the same fields with the user's
    // choice when accepted. The directory is not set here, so the dialog starts from the one
    // already in the request.
    gFileRequest.name = d->fileName;
    gFileRequest.type = uint8_t(d->fileType);
    gFileRequest.width = int16_t(d->width);
    gFileRequest.height = int16_t(d->height);
    gFileRequest.bitsPerPixel = uint8_t(d->bitsPerPixel);
    if (SaveAsDlg(&w, SA_SAVE_AS_BIT) != 0) {
        host::ScopedCursor busy(host::CURSOR_BUSY);
        int rc = SaveImage(d);
        // Only 1 counts as success; any other code is shown to the user as a number.
        if (rc == 1) {
            win::ShowMessage(&w, "Saved successfully");
            RefillFileList();
        } else {
            win::ShowMessage(&w, QString::asprintf("Save failed! (%d)", rc));
        }
    }
    // Runs after a cancelled dialog too, because RestoreColors was called before it opened.
    w.Realize();
}

// The compressed type code 0..4 of the first type flag set (0 when none).
int CompressedTypeCode(const QFactorSetting &q) {
    // The lowest set bit wins: flags of binary 10100 give code 2. Code 0 results both from bit 0
    // and from no flag at all.
    for (int code = 0; code < 5; code++)
        if (q.typeFlags & (1u << code))
            return code;
    return 0;
}

void Compress(ImageWindow &w) {
    ImageDesc *d = w.Image();
    // Checked first, so a refused image leaves the file request untouched.
    if (d->bitsPerPixel < 8) {
        win::ShowMessage(&w, kCompressDepthText);
        return;
    }
    gFileRequest.caption = "Compress";
    const uint16_t f = gCurrentQFactor.typeFlags;
    // The order matters when several flags are set: KIVO goes before JFIF, and JFIF before JTIF.
    // Without a matching flag the image's file name is suggested unchanged.
    int type = (f & QF_KIVO)                 ? FILE_KIVO
               : (f & (QF_JFIF | QF_K_JFIF)) ? FILE_JFIF
               : (f & (QF_JTIF | QF_K_JTIF)) ? FILE_JTIF
                                             : 0;
    gFileRequest.name = type ? NameForType(d->fileName, type) : d->fileName;
    if (SaveAsDlg(&w, SA_SAVE_AS_COMP) != 0) {
        w.RestoreColors();
        const std::string target = RequestTarget();
        int rc;
        int32_t t0, t1;
        {
            // The inner block limits the busy cursor to the compression, so it is gone before the
            // report or the error message opens; rc and the two times are declared outside because
            // they are needed afterwards.
            host::ScopedCursor busy(host::CURSOR_BUSY);
            t0 = host::TimeOfDayHundredths();
            // Taken from gCurrentQFactor again and not from f, since the QFactor button in the
            // dialog may have changed the setting after f was read.
            const int code = CompressedTypeCode(gCurrentQFactor);
            rc = CompressImage(d, target.c_str(), code, gCurrentQFactor.value,
                               gFileRequest.paletteChoice);
            t1 = host::TimeOfDayHundredths();
        }
        if (rc == 1) {
            CompressionReport r;
            r.sourceSize = d->fileSize;
            // The size is read from the file just written, so this must follow the compression.
            r.compressedSize = QFileInfo(QString::fromStdString(target)).size();
            r.ratioTenths = CompressionRatioTenths(r.sourceSize, r.compressedSize);
            r.typeCode = int16_t(CompressedTypeCode(gCurrentQFactor));
            r.qFactor = gCurrentQFactor.value;
            r.elapsed = host::ElapsedHundredths(t0, t1);
            r.name = gFileRequest.name;
            CompDataDlg(&w, r);
        } else {
            win::ShowMessage(&w, QString::asprintf("Compression FAILED! (RC=%d)", rc));
        }
        RefillFileList();
        w.Realize();
    }
}

void Rotate(ImageWindow &w) {
    ImageDesc *d = w.Image();
    // Zero stands for no rotation; without this reset, an earlier angle could be applied again
    // after a cancelled dialog.
    gRotationAngle = 0;
    RotateDlg(&w);
    if (gRotationAngle != 0) {
        win::ShowCursor(win::KC_ROTATE);
        if (RotateImage(d, gRotationAngle, 1) == 1) {
            // The window takes the new size where it stands: the picture plus the frame on
            // both sides and the caption and the menu bar.
            int ow, oh;
            // The width and height are read after RotateImage, as a turn can change them.
            ImageWindowFrameSize(d->width, d->height, &ow, &oh);
            ResizeImageWindow(w, ow, oh);
            w.Send(win::KV_FOCUS_REPAINT);
        }
        // Reached after a failed rotation as well, so the rotate cursor does not stay on.
        win::ShowCursor(win::KC_ARROW);
    }
    w.Client()->update();
}

void Brightness(ImageWindow &w) {
    ImageDesc *d = w.Image();
    // Zero means no change, so a value left from an earlier use must not survive into this one.
    gBrightnessChange = 0;
    IntensityDlg(&w);
    if (gBrightnessChange != 0) {
        host::ScopedCursor busy(host::CURSOR_BUSY);
        // Entries below 236 are animated in place, so a palette image changes at once.
        win::PaletteEntryRgb e[256];
        int n = win::GetPaletteEntries(d->paletteHandle, 0, 256, e);
        // Entry 235 is the last to get PC_RESERVED; from 236 on only PC_NOCOLLAPSE is set. The
        // flags must be in the palette before ChangeBrightness runs, because palette animation
        // affects reserved entries only.
        for (int i = 0; i < n; i++)
            e[i].flags =
                i < kAnimatedEntries ? (win::PC_RESERVED | win::PC_NOCOLLAPSE) : win::PC_NOCOLLAPSE;
        win::SetPaletteEntries(d->paletteHandle, 0, n, e);
        w.RestoreColors();
        (void)ChangeBrightness(d, gBrightnessChange);
        w.Realize();
        // The entries are fetched anew, since writing back the array read earlier would undo
        // colour changes made to the palette meanwhile. Only PC_RESERVED is then cleared;
        // PC_NOCOLLAPSE stays.
        n = win::GetPaletteEntries(d->paletteHandle, 0, 256, e);
        for (int i = 0; i < n; i++)
            e[i].flags &= uint8_t(~win::PC_RESERVED);
        win::SetPaletteEntries(d->paletteHandle, 0, n, e);
    }
    w.Client()->update();
}

void Information(ImageWindow &w) {
    ImageDesc *d = w.Image();
    FileInfoReport r;
    r.type = 13; // an image in memory: "Bitmap"
    r.name = d->fileName;
    r.width = int16_t(d->width);
    r.height = int16_t(d->height);
    r.bitsPerPixel = int16_t(d->bitsPerPixel);
    // Computed from dimensions and depth, so it is the size of the image in memory and not that of
    // its file.
    r.imageSize = ImageSizeBytes(d->width, d->height, d->bitsPerPixel);
    FileInfoDlg(&w, r);
}

} // namespace

void RunImageCommand(ImageWindow &w, int id) {
    ImageDesc *d = w.Image();
    // Without an image every command is ignored, including help and exit.
    if (!d)
        return;
    switch (id) {
    case CMD_SAVE:
        Save(w);
        break;
    case CMD_FLIP:
        // The lock covers just the pixel work and is released before the repaint is requested.
        ImageLock(d);
        (void)FlipImage(d);
        ImageUnlock(d);
        w.Client()->update();
        break;
    case CMD_REVERSE: {
        host::ScopedCursor busy(host::CURSOR_BUSY);
        ImageLock(d);
        (void)MirrorImage(d);
        ImageUnlock(d);
        w.Client()->update();
        break;
    }
    case CMD_ROTATE:
        Rotate(w);
        break;
    case CMD_COMPRESS:
        Compress(w);
        break;
    case CMD_BRIGHTNESS:
        Brightness(w);
        break;
    case CMD_INFORMATION:
        Information(w);
        break;
    case CMD_SHOW_SIZE:
        // The exclusive or turns the size display on and off by turns and leaves the other flags
        // alone. The setting is kept in the image.
        d->flags ^= IMG_SHOWSIZE;
        w.Client()->update();
        break;
    case CMD_PALETTE:
        OpenPaletteEditor(w);
        break;
    case CMD_EXIT:
        // Posted and not sent, so the window closes only after this call has returned and w is no
        // longer in use here.
        w.Post(win::WM_CLOSE);
        break;
    case CMD_HELP:
        win::WinHelp(&w, gHelpPath, win::HELP_CONTEXT, HC_BITMAP);
        break;
    case CMD_HELP_KEYS:
        win::WinHelp(&w, gHelpPath, win::HELP_CONTEXT, HC_KEYS);
        break;
    case CMD_HELP_INDEX:
        win::WinHelp(&w, gHelpPath, win::HELP_INDEX);
        break;
    case CMD_HELP_HELP:
        win::WinHelp(&w, gHelpPath, win::HELP_HELPONHELP);
        break;
    case CMD_ABOUT:
        win::WinHelp(&w, gHelpPath, win::HELP_CONTEXT, HC_ABOUT);
        break;
    default:
        break;
    }
}

} // namespace kivo::ui
