#include "process/rotate.h"

#include <algorithm>
#include <cstring>

#include "host/memory.h"
#include "process/row_io.h"

namespace kivo {

namespace {

// sin(theta) x 10000 for theta = 0..359 degrees, then cos(theta) x 10000, each the real value
// plus 0.5 truncated toward zero (so sin 181 is -174 and cos 180 is -9999).
constexpr int16_t kSine[SINE_ENTRIES] = {
    0,     175,   349,   523,   698,   872,   1045,  1219,  1392,  1564,  1736,  1908,  2079,
    2250,  2419,  2588,  2756,  2924,  3090,  3256,  3420,  3584,  3746,  3907,  4067,  4226,
    4384,  4540,  4695,  4848,  5000,  5150,  5299,  5446,  5592,  5736,  5878,  6018,  6157,
    6293,  6428,  6561,  6691,  6820,  6947,  7071,  7193,  7314,  7431,  7547,  7660,  7771,
    7880,  7986,  8090,  8192,  8290,  8387,  8480,  8572,  8660,  8746,  8829,  8910,  8988,
    9063,  9135,  9205,  9272,  9336,  9397,  9455,  9511,  9563,  9613,  9659,  9703,  9744,
    9781,  9816,  9848,  9877,  9903,  9925,  9945,  9962,  9976,  9986,  9994,  9998,  10000,
    9998,  9994,  9986,  9976,  9962,  9945,  9925,  9903,  9877,  9848,  9816,  9781,  9744,
    9703,  9659,  9613,  9563,  9511,  9455,  9397,  9336,  9272,  9205,  9135,  9063,  8988,
    8910,  8829,  8746,  8660,  8572,  8480,  8387,  8290,  8192,  8090,  7986,  7880,  7771,
    7660,  7547,  7431,  7314,  7193,  7071,  6947,  6820,  6691,  6561,  6428,  6293,  6157,
    6018,  5878,  5736,  5592,  5446,  5299,  5150,  5000,  4848,  4695,  4540,  4384,  4226,
    4067,  3907,  3746,  3584,  3420,  3256,  3090,  2924,  2756,  2588,  2419,  2250,  2079,
    1908,  1736,  1564,  1392,  1219,  1045,  872,   698,   523,   349,   175,   0,     -174,
    -348,  -522,  -697,  -871,  -1044, -1218, -1391, -1563, -1735, -1907, -2078, -2249, -2418,
    -2587, -2755, -2923, -3089, -3255, -3419, -3583, -3745, -3906, -4066, -4225, -4383, -4539,
    -4694, -4847, -4999, -5149, -5298, -5445, -5591, -5735, -5877, -6017, -6156, -6292, -6427,
    -6560, -6690, -6819, -6946, -7070, -7192, -7313, -7430, -7546, -7659, -7770, -7879, -7985,
    -8089, -8191, -8289, -8386, -8479, -8571, -8659, -8745, -8828, -8909, -8987, -9062, -9134,
    -9204, -9271, -9335, -9396, -9454, -9510, -9562, -9612, -9658, -9702, -9743, -9780, -9815,
    -9847, -9876, -9902, -9924, -9944, -9961, -9975, -9985, -9993, -9997, -9999, -9997, -9993,
    -9985, -9975, -9961, -9944, -9924, -9902, -9876, -9847, -9815, -9780, -9743, -9702, -9658,
    -9612, -9562, -9510, -9454, -9396, -9335, -9271, -9204, -9134, -9062, -8987, -8909, -8828,
    -8745, -8659, -8571, -8479, -8386, -8289, -8191, -8089, -7985, -7879, -7770, -7659, -7546,
    -7430, -7313, -7192, -7070, -6946, -6819, -6690, -6560, -6427, -6292, -6156, -6017, -5877,
    -5735, -5591, -5445, -5298, -5149, -4999, -4847, -4694, -4539, -4383, -4225, -4066, -3906,
    -3745, -3583, -3419, -3255, -3089, -2923, -2755, -2587, -2418, -2249, -2078, -1907, -1735,
    -1563, -1391, -1218, -1044, -871,  -697,  -522,  -348,  -174,  10000, 9998,  9994,  9986,
    9976,  9962,  9945,  9925,  9903,  9877,  9848,  9816,  9781,  9744,  9703,  9659,  9613,
    9563,  9511,  9455,  9397,  9336,  9272,  9205,  9135,  9063,  8988,  8910,  8829,  8746,
    8660,  8572,  8480,  8387,  8290,  8192,  8090,  7986,  7880,  7771,  7660,  7547,  7431,
    7314,  7193,  7071,  6947,  6820,  6691,  6561,  6428,  6293,  6157,  6018,  5878,  5736,
    5592,  5446,  5299,  5150,  5000,  4848,  4695,  4540,  4384,  4226,  4067,  3907,  3746,
    3584,  3420,  3256,  3090,  2924,  2756,  2588,  2419,  2250,  2079,  1908,  1736,  1564,
    1392,  1219,  1045,  872,   698,   523,   349,   175,   0,     -174,  -348,  -522,  -697,
    -871,  -1044, -1218, -1391, -1563, -1735, -1907, -2078, -2249, -2418, -2587, -2755, -2923,
    -3089, -3255, -3419, -3583, -3745, -3906, -4066, -4225, -4383, -4539, -4694, -4847, -4999,
    -5149, -5298, -5445, -5591, -5735, -5877, -6017, -6156, -6292, -6427, -6560, -6690, -6819,
    -6946, -7070, -7192, -7313, -7430, -7546, -7659, -7770, -7879, -7985, -8089, -8191, -8289,
    -8386, -8479, -8571, -8659, -8745, -8828, -8909, -8987, -9062, -9134, -9204, -9271, -9335,
    -9396, -9454, -9510, -9562, -9612, -9658, -9702, -9743, -9780, -9815, -9847, -9876, -9902,
    -9924, -9944, -9961, -9975, -9985, -9993, -9997, -9999, -9997, -9993, -9985, -9975, -9961,
    -9944, -9924, -9902, -9876, -9847, -9815, -9780, -9743, -9702, -9658, -9612, -9562, -9510,
    -9454, -9396, -9335, -9271, -9204, -9134, -9062, -8987, -8909, -8828, -8745, -8659, -8571,
    -8479, -8386, -8289, -8191, -8089, -7985, -7879, -7770, -7659, -7546, -7430, -7313, -7192,
    -7070, -6946, -6819, -6690, -6560, -6427, -6292, -6156, -6017, -5877, -5735, -5591, -5445,
    -5298, -5149, -4999, -4847, -4694, -4539, -4383, -4225, -4066, -3906, -3745, -3583, -3419,
    -3255, -3089, -2923, -2755, -2587, -2418, -2249, -2078, -1907, -1735, -1563, -1391, -1218,
    -1044, -871,  -697,  -522,  -348,  -174,  0,     175,   349,   523,   698,   872,   1045,
    1219,  1392,  1564,  1736,  1908,  2079,  2250,  2419,  2588,  2756,  2924,  3090,  3256,
    3420,  3584,  3746,  3907,  4067,  4226,  4384,  4540,  4695,  4848,  5000,  5150,  5299,
    5446,  5592,  5736,  5878,  6018,  6157,  6293,  6428,  6561,  6691,  6820,  6947,  7071,
    7193,  7314,  7431,  7547,  7660,  7771,  7880,  7986,  8090,  8192,  8290,  8387,  8480,
    8572,  8660,  8746,  8829,  8910,  8988,  9063,  9135,  9205,  9272,  9336,  9397,  9455,
    9511,  9563,  9613,  9659,  9703,  9744,  9781,  9816,  9848,  9877,  9903,  9925,  9945,
    9962,  9976,  9986,  9994,  9998,
};

// Scale of the sine table.
constexpr int64_t kScale = 10000;

// n / d rounded down (toward minus infinity), for d > 0.
int64_t FloorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    if (n % d != 0 && n < 0)
        --q;
    return q;
}

// The square root of q >= 0 rounded to the nearest integer, in integer arithmetic.
int64_t RoundedSqrt(int64_t q) {
    int64_t lo = 0, hi = 1;
    while (hi * hi <= q)
        hi *= 2;
    while (hi - lo > 1) { // invariant: lo * lo <= q < hi * hi
        const int64_t mid = (lo + hi) / 2;
        (mid * mid <= q ? lo : hi) = mid;
    }
    // (lo + 1/2)^2 = lo^2 + lo + 1/4, so q rounds up exactly when q - lo^2 > lo.
    return q - lo * lo > lo ? lo + 1 : lo;
}

// Source rows for the inverse mapping. A locked memory image is read in place; any other image
// through a window of up to two cached rows, re-read whenever the needed row falls outside it.
class SourceRows {
public:
    explicit SourceRows(ImageDesc *src) : src_(src) {
        if ((src->flags & IMG_MEMORY) && (src->flags & IMG_LOCKED) && src->lockedBits)
            return; // rows are addressed in the block
        const size_t bytes = size_t(src->bytesPerRow) + 1;
        for (int i = 0; i < kMaxBuffers; ++i) {
            if (!buffers_[i].Allocate(bytes))
                break;
            ++count_;
        }
        windowed_ = true;
    }

    // False when a windowed source could not have even one row buffer.
    bool usable() const { return !windowed_ || count_ > 0; }

    // Row sy of the storage, or null after a failed read (its code in *rc).
    const uint8_t *Row(int32_t sy, int *rc) {
        if (!windowed_)
            return src_->lockedBits + int64_t(sy) * src_->bytesPerRow;
        if (sy < first_ || sy >= last_) {
            first_ = std::max<int32_t>(sy - count_ / 2, 0);
            last_ = std::min<int32_t>(first_ + count_, src_->height);
            for (int32_t r = first_; r < last_; ++r) {
                *rc = proc::ReadRow(src_, buffers_[r - first_].data(), r, src_->bytesPerRow);
                if (*rc != IMG_OK) {
                    first_ = last_ = 0;
                    return nullptr;
                }
            }
        }
        return buffers_[sy - first_].data();
    }

private:
    static constexpr int kMaxBuffers = 2; // rows cached at most
    ImageDesc *src_;                      // the source image
    host::Block buffers_[kMaxBuffers];    // the cached rows
    int count_ = 0;                       // row buffers obtained
    bool windowed_ = false;               // rows come through the window
    int32_t first_ = 0;                   // first row in the window
    int32_t last_ = 0;                    // one past the last row in the window
};

// Gives the rotated image the source's format, file and display fields; row 0 at the top.
void CopyFields(const ImageDesc *src, ImageDesc *dst) {
    dst->colorOrder = src->colorOrder;
    proc::CopySourceFields(src, dst);
    dst->paletteHandle = src->paletteHandle;
    dst->displayHeader = src->displayHeader;
    std::copy(std::begin(src->palette), std::end(src->palette), std::begin(dst->palette));
    std::copy(src->displayRect + 1, src->displayRect + 5, dst->displayRect + 1);
    dst->rowOrigin = 2;
}

// Fills every row of `dst` by turning its pixels back into `src` by angle n.
//
// Pixel centres are measured from the true centres of the pictures in doubled (half-pixel)
// units, so that every centre is a whole number. Destination pixel (column l, row k) of the
// W2 x H2 canvas sits at a = H2 - 1 - 2k (upward) and b = W2 - 1 - 2l (leftward), the axes of
// RotatePoint (cy - k, cx - l, n); source pixel (sx, sy) of the W x H picture sits at
// v = 2 sy - (H - 1) and u = 2 sx - (W - 1). With v = (a c - b s) / d and u = (b c + a s) / d,
// the nearest source pixel is
//   sy = floor((H d + a c - b s) / 2d),   sx = floor((W d + b c + a s) / 2d),
// where s and c come from the sine table and d is the length of the table's (c, s) pair, so
// entries such as cos 180 = -9999 turn the picture without shrinking it. Quarter and half turns
// thus move every pixel exactly. A destination pixel that falls exactly between two source
// pixels (an odd side on the even canvas) takes the one that lands to its lower right, so the
// canvas's spare column and row are the right and bottom ones.
int Sample(ImageDesc *src, ImageDesc *dst, int n) {
    SourceRows rows(src);
    host::Block line(size_t(dst->bytesPerRow) + 1);
    if (!rows.usable() || !line)
        return IMG_ERR_MEMORY;
    const int bits = src->bitsPerPixel;
    const int bytes = bits / 8;
    const bool bottomUp = !RowZeroIsTop(*src);
    const int64_t s = kSine[n], c = kSine[360 + n];
    const int64_t d = RoundedSqrt(s * s + c * c);
    const int64_t twoD = 2 * d;
    // Moving the destination sample a hair to the lower right changes the row numerator by
    // -(c - s) and the column numerator by -(c + s): lower it by one where that sign says so.
    const int64_t tieV = c - s > 0 ? 1 : 0;
    const int64_t tieU = c + s > 0 ? 1 : 0;
    const int64_t b0 = int64_t(dst->width) - 1; // b at column 0
    for (int32_t k = 0; k < dst->height; ++k) {
        std::memset(line.data(), 0, size_t(dst->bytesPerRow));
        const int64_t a = int64_t(dst->height) - 1 - 2 * int64_t(k);
        // The numerators are stepped along the row instead of multiplied out per pixel: each
        // column lowers b by 2, which adds 2s to the first and takes 2c from the second.
        int64_t numV = int64_t(src->height) * d + a * c - b0 * s - tieV;
        int64_t numU = int64_t(src->width) * d + b0 * c + a * s - tieU;
        for (int32_t l = 0; l < dst->width; ++l, numV += 2 * s, numU -= 2 * c) {
            const int64_t fy = FloorDiv(numV, twoD), fx = FloorDiv(numU, twoD);
            if (fy < 0 || fy >= src->height || fx < 0 || fx >= src->width)
                continue;
            const int32_t sy = bottomUp ? src->height - 1 - int32_t(fy) : int32_t(fy);
            int rc = IMG_OK;
            const uint8_t *row = rows.Row(sy, &rc);
            if (!row)
                return rc;
            proc::CopyPixel(line.data(), l, row, int32_t(fx), bits, bytes);
        }
        if (int rc = proc::WriteRow(dst, line.data(), k, dst->bytesPerRow); rc < 0)
            return rc;
    }
    return IMG_OK;
}

} // namespace

int SineTable(int entry) {
    return entry >= 0 && entry < SINE_ENTRIES ? kSine[entry] : 0;
}

RotatedPoint RotatePoint(int32_t x, int32_t y, int angle) {
    angle %= 360;
    if (angle < 0)
        angle += 360;
    const int64_t s = kSine[angle], c = kSine[360 + angle];
    // 32-bit products with C++ division, which truncates toward zero: the new-size rule of
    // RotateImage depends on exactly this rounding.
    return {int32_t((x * c - y * s + kScale / 2) / kScale),
            int32_t((y * c + x * s + kScale / 2) / kScale)};
}

int RotateImage(ImageDesc *desc, int degrees, int enlarge) {
    if (degrees == 0)
        return IMG_OK;
    int n = (180 - degrees) % 360;
    if (n < 0)
        n += 360;

    int32_t newWidth = desc->width, newHeight = desc->height;
    if (enlarge) {
        const int32_t hw = (desc->width + 1) / 2, hh = (desc->height + 1) / 2;
        const RotatedPoint corners[4] = {RotatePoint(-hw, hh, n), RotatePoint(hw, hh, n),
                                         RotatePoint(-hw, -hh, n), RotatePoint(hw, -hh, n)};
        int32_t minX = corners[0].x, maxX = corners[0].x;
        int32_t minY = corners[0].y, maxY = corners[0].y;
        for (const RotatedPoint &p : corners) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        newWidth = (maxX - minX + 1) & ~1;
        newHeight = (maxY - minY + 1) & ~1;
    }

    // A caller that had the image locked finds the rotated image locked too.
    const bool wasLocked = (desc->flags & IMG_LOCKED) != 0;
    int rc;
    ImageDesc turned;
    {
        proc::ImageLockScope sourceLock(desc);
        (void)ImageSetGeometry(&turned, newWidth, newHeight, desc->bitsPerPixel);
        if (rc = ImageAllocate(&turned, 0); rc != IMG_OK)
            return rc;
        CopyFields(desc, &turned);
        ImageLock(&turned);
        rc = Sample(desc, &turned, n);
    }
    if (rc != IMG_OK) {
        ImageFree(&turned);
        return rc;
    }
    if (!wasLocked)
        ImageUnlock(&turned);
    ImageFree(desc);
    ImageCopyDesc(desc, &turned);
    return IMG_OK;
}

} // namespace kivo
