#pragma once
// The image window's paint rule: the picture is stretched to the client area by repeating or
// dropping whole source columns and rows (a repeat count per axis plus one more copy where a
// 256-entry pattern marks it), and each shown line is built in the display's pixel format.
#include "image/image_desc.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

namespace kivo::ui {

// The scaled geometry of one paint.
struct PaintGeometry {
    int32_t displayWidth = 0;       // W: the client width rounded up to a multiple of 4
    int32_t displayHeight = 0;      // H: the client height
    int32_t shownWidth = 0;         // w': the columns the source columns fill
    int32_t shownHeight = 0;        // h': the rows the source rows fill
    std::vector<int32_t> columnOf;  // for each of the W output columns, its source column
    std::vector<int32_t> rowRepeat; // copies of each source row, in processing order
};

// The geometry of a width x height image in a client area of the given size.
PaintGeometry PaintGeometryFor(int32_t width, int32_t height, int clientWidth, int clientHeight);

// How pixels reach the screen.
struct PaintTarget {
    bool rgbFormat = false;         // true-colour lines are written red, green, blue
    std::array<uint8_t, 256> lut{}; // up to 8 bits: the byte drawn for each pixel value
};

// Paints the image into `frame` (W x H; Format_Indexed8 for images of up to 8 bits, whose
// values go through target.lut, else Format_BGR888 holding the bytes of the display's pixel
// format) for the output rows [top, bottom). Rows from h' on and anything else outside the
// drawn rows are left as they are. Returns false when the depth cannot be drawn or a row
// buffer cannot be had (nothing is drawn then).
bool PaintImageRows(ImageDesc *image, const PaintGeometry &g, const PaintTarget &target,
                    QImage *frame, int top, int bottom);

// The frame format that PaintImageRows draws an image of that depth into.
QImage::Format PaintFrameFormat(int bitsPerPixel);

} // namespace kivo::ui
