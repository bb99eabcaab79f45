#pragma once
// The settings and report dialogs: Video Data ("VideoDlg"), Profile Data ("Profile"), File
// Information ("FileInfo"), Compression Data ("CompData"), Adjust Brightness ("Intensity") and
// Rotate Bitmap ("Rotate"), all modal.
#include "ui/win/dialog.h"

#include <cstdint>
#include <string>

namespace kivo::ui {

// What the "CompData" dialog reports about one compression.
struct CompressionReport {
    int64_t sourceSize = 0;     // source file size in bytes
    int64_t compressedSize = 0; // compressed file size in bytes
    int32_t ratioTenths = 0;    // compression ratio in tenths (CompressionRatioTenths)
    int16_t typeCode = 0;       // compressed type: 0 KIVO, 1 JFIF, 2 JTIF (others: none shown)
    int16_t qFactor = 0;        // the QFactor value used
    int32_t elapsed = 0;        // time taken in hundredths of a second (host::ElapsedHundredths)
    std::string name;           // the compressed file's name (without its directory)
};

// What the "FileInfo" dialog reports about one file.
struct FileInfoReport {
    uint8_t type = 0;         // file type code (FileTypeCode; 13 "Bitmap" for an image in memory)
    std::string name;         // the file's name
    int16_t width = 0;        // width in pixels
    int16_t height = 0;       // height in pixels
    int16_t bitsPerPixel = 0; // bits per pixel
    int64_t imageSize = 0;    // bytes of the pixels (ImageSizeBytes)
};

// (source × 100 / compressed + 5) / 10: the ratio in tenths; 0 when compressed is 0.
int32_t CompressionRatioTenths(int64_t sourceSize, int64_t compressedSize);
// Bytes of a picture: width × height / 8 at 1 bit, / 2 at 4, × 1, 2, 3, 4 at 8, 16, 24, 32
// (width × height at other depths).
int64_t ImageSizeBytes(int width, int height, int bitsPerPixel);

// Results the image window reads after the dialogs.
extern int16_t gBrightnessChange; // the brightness change of "Intensity" (0 after Cancel)
extern int16_t gRotationAngle;    // the angle of "Rotate", counter-clockwise positive (0: Cancel)

// "VideoDlg": edits gDisplay's bits per pixel and pixel format. 1 Ok, 0 Cancel.
int VideoDlg(win::Window *owner);
// "Profile": edits gProfile's extensions and, through "Default &QFactor", the QFactor held in
// gCurrentQFactor (which the Profile command has set to the default). 1 Ok, 0 Cancel.
int ProfileDlg(win::Window *owner);
// "FileInfo": shows the report. Ends with 1.
int FileInfoDlg(win::Window *owner, const FileInfoReport &report);
// "CompData": shows the report. Ends with 1.
int CompDataDlg(win::Window *owner, const CompressionReport &report);
// "Intensity": sets gBrightnessChange. 1 Ok, 0 Cancel.
int IntensityDlg(win::Window *owner);
// "Rotate": sets gRotationAngle. 1 Ok, 0 Cancel.
int RotateDlg(win::Window *owner);

} // namespace kivo::ui
