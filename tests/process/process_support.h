#pragma once
// Fixtures shared by the processing tests: images in memory or in swap files, filled with known
// pixels, and whole-image reads for comparisons.
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_desc.h"
#include "support/test_support.h"

namespace ptest {

// Points TMP at a fresh folder for the life of the object, so swap files land there.
class ScopedTmp {
public:
    ScopedTmp();
    ~ScopedTmp();
    ScopedTmp(const ScopedTmp &) = delete;
    ScopedTmp &operator=(const ScopedTmp &) = delete;

private:
    kvtest::TempDir dir_; // the folder
    std::string old_;     // TMP before, empty when unset
    bool had_ = false;    // TMP was set before
};

// Caps memory at `budget` bytes above what is in use now; lifts the cap when it ends.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t budget);
    ~MemoryBudget();
    MemoryBudget(const MemoryBudget &) = delete;
    MemoryBudget &operator=(const MemoryBudget &) = delete;
};

// Where an image's storage is made.
enum class Storage { Memory, Swap };

// Printable name of a storage kind, for test names.
std::string StorageName(Storage s);

// An image that frees its storage when the test ends.
struct TestImage {
    kivo::ImageDesc desc;
    TestImage() = default;
    ~TestImage() { kivo::ImageFree(&desc); }
    TestImage(const TestImage &) = delete;
    TestImage &operator=(const TestImage &) = delete;
};

// Gives `d` the geometry and storage of a width x height image of `bits` bits, in a swap file
// when `storage` is Swap (memory is refused just for the image while it is allocated). The
// image is left unlocked. Fails the test when the storage is not of the kind asked for.
void MakeImage(kivo::ImageDesc *d, int32_t width, int32_t height, int bits, Storage storage);

// Fills every byte of every row (padding included) with bytes from a seeded generator.
void FillRandom(kivo::ImageDesc *d, uint32_t seed);

// Every row of the image (bytesPerRow bytes each), one after another.
std::vector<uint8_t> ReadAll(kivo::ImageDesc *d);
// Writes rows from `bytes` (bytesPerRow bytes each).
void WriteAll(kivo::ImageDesc *d, const std::vector<uint8_t> &bytes);

// A 24-bit image (red, green, blue order, row 0 the top) holding the picture.
void MakeImageFromRgb(kivo::ImageDesc *d, const kvtest::Rgb &rgb, Storage storage);

// Pixel (x, row) of an image of any depth, as an integer: the palette number for 1..8 bits,
// the little-endian value of the pixel's bytes for 16, 24 and 32 bits.
uint32_t PixelAt(const std::vector<uint8_t> &rows, const kivo::ImageDesc &d, int32_t x,
                 int32_t row);

} // namespace ptest
