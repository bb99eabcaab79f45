#pragma once
// Resampling by whole pixels: each source column and row is repeated a whole number of times,
// with one copy more for the columns and rows that a 256-entry pattern table marks, so that the
// scale is met in steps of 1/256.
#include <cstdint>

#include "image/image_desc.h"

namespace kivo {

// The repeat count and fraction of one axis, from the source size and the requested size.
struct ResampleAxis {
    int32_t effective = 0; // destination pixels filled from the source (the scale cut to 1/256)
    int32_t repeat = 0;    // whole copies of each source pixel
    int32_t fraction = 0;  // 0..256: how many of every 256 source pixels get one copy more
};

// Computes the axis for `size` source pixels scaled to `newSize`. effective is 0 when the
// scale gives nothing.
ResampleAxis ResampleAxisFor(int32_t size, int32_t newSize);

// Fills `flags` (256 entries) with the pattern table of a fraction: flag (a x i) / 256, rounded
// to nearest, for i = 0 .. fraction - 1 with a = 65280 / fraction.
void ResamplePattern(int32_t fraction, uint8_t flags[256]);

// Scales `source` into `destination`, whose geometry (new width and height, the source's
// depth) and storage the caller has set up. Returns 1, -1 (memory), -11 (a scale of nothing)
// or the code of a failed row operation.
[[nodiscard]] int ResampleImage(ImageDesc *source, ImageDesc *destination);

// Resizes `desc` in place to the new width and height. On success `desc` describes the
// resized image and its old storage is freed. Returns 1 or a code.
[[nodiscard]] int ImageResize(ImageDesc *desc, int32_t newWidth, int32_t newHeight);

} // namespace kivo
