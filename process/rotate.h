#pragma once
// Rotation by any whole number of degrees, by inverse mapping with integer arithmetic only: each
// destination pixel is turned back into the source with a table of sines and cosines scaled by
// 10000. The canvas can grow to hold the turned picture.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// Entries of the sine table: sin 0..359 degrees, then cos 0..359 degrees.
inline constexpr int SINE_ENTRIES = 720;

// The sine table entry: sin(angle) x 10000 for 0..359, cos(angle - 360) x 10000 for 360..719,
// each the real value plus 0.5 truncated toward zero.
int SineTable(int entry);

// A point turned by a whole angle in degrees about the origin.
struct RotatedPoint {
    int32_t x; // turned x
    int32_t y; // turned y
};

// Turns (x, y) by `angle` degrees (taken modulo 360): with s and c from the sine table,
// x' = (x c - y s + 5000) / 10000 and y' = (y c + x s + 5000) / 10000, the division rounding
// down, so that points on either side of the origin round alike.
RotatedPoint RotatePoint(int32_t x, int32_t y, int angle);

// Rotates `desc` by `degrees` (positive turns the picture anticlockwise as shown) about its
// centre, which lands on the centre of the new canvas. With enlarge 1 the canvas becomes the
// turned picture's bounding box (even sides: an odd side gains a spare pixel, kept at the
// right or bottom by quarter and half turns), with 0 it keeps its size; pixels with no source
// are 0. Quarter and half turns move every pixel exactly. On success `desc` describes the rotated
// image (row 0 at the top) and the old storage is freed. Returns 1, -1, the code of ImageAllocate
// or of a failed row operation.
[[nodiscard]] int RotateImage(ImageDesc *desc, int degrees, int enlarge);

} // namespace kivo
