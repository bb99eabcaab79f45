#include "ui/settings_dialogs.h"

namespace kivo::ui {

int16_t gBrightnessChange = 0;
int16_t gRotationAngle = 0;

int32_t CompressionRatioTenths(int64_t sourceSize, int64_t compressedSize) {
    if (compressedSize <= 0)
        return 0;
    return int32_t((sourceSize * 100 / compressedSize + 5) / 10);
}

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
    default:
        return pixels;
    }
}

// The dialogs are being built: until then they end as cancelled without showing.
int VideoDlg(win::Window *) {
    return 0;
}
int ProfileDlg(win::Window *) {
    return 0;
}
int FileInfoDlg(win::Window *, const FileInfoReport &) {
    return 0;
}
int CompDataDlg(win::Window *, const CompressionReport &) {
    return 0;
}
int IntensityDlg(win::Window *) {
    gBrightnessChange = 0;
    return 0;
}
int RotateDlg(win::Window *) {
    gRotationAngle = 0;
    return 0;
}

} // namespace kivo::ui
