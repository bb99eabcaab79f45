#pragma once
// The image descriptor: geometry, pixel format, palette, row order, display fields and the
// reference to the storage that holds the rows (one memory block, a swap file with a 32 KiB
// cache, or direct reads from the source file through callbacks the reader installs).
#include <cstdint>
#include <string>

#include "image/return_codes.h"

namespace kivo {

// Storage flags and state bits of ImageDesc::flags.
inline constexpr uint16_t IMG_MEMORY = 0x0001; // storage is one memory block of imageSize bytes
inline constexpr uint16_t IMG_SWAPFILE =
    0x0008; // storage is a swap file of imageSize bytes with a cache
inline constexpr uint16_t IMG_DIRECT =
    0x0010; // rows are read on demand from the source file (read-only)
inline constexpr uint16_t IMG_LOCKED = 0x0020; // the memory block is locked and lockedBits is valid
inline constexpr uint16_t IMG_REALIZE =
    0x0040; // the image window must realise the palette at its next paint
inline constexpr uint16_t IMG_SHOWSIZE =
    0x0080; // the image window draws the file and screen size caption
inline constexpr uint16_t IMG_GRAY = 0x0100;       // the palette is a grey ramp
inline constexpr uint16_t IMG_OPTIMIZED = 0x0200;  // the image is a reduced display copy
inline constexpr uint16_t IMG_SYSPALETTE = 0x0400; // shown through the shared average palette

// The mode bit of ImageAllocate that asks for direct access to the source file.
inline constexpr int IMG_MODE_DIRECT = 0x0008;

// Capacity of the cache of swap-file and direct images: one 32 KiB window.
inline constexpr uint32_t IMG_CACHE_SIZE = 32768;

// File format codes (fileType).
inline constexpr int FILE_PCX = 1;      // ZSoft PCX
inline constexpr int FILE_GIF = 2;      // GIF87a / GIF89a
inline constexpr int FILE_TIFF = 3;     // TIFF
inline constexpr int FILE_TGA = 4;      // Truevision TGA
inline constexpr int FILE_KIVO = 5;     // KIVO compressed file
inline constexpr int FILE_BMP = 6;      // Windows / OS/2 bitmap
inline constexpr int FILE_JFIF = 10;    // JFIF stream
inline constexpr int FILE_JTIF = 11;    // TIFF holding a JFIF-style coded stream
inline constexpr int FILE_BMP_OS2 = 14; // output choice: BMP in the OS/2 layout

// Direct-access callbacks installed by a reader.
// Places up to count bytes of the source's row data, from byte offset counted from the first
// row, into buffer; returns how many it placed (0 at the end).
using SourceReadFn = int64_t (*)(int handle, int64_t offset, uint8_t *buffer, uint32_t count,
                                 void *sourceData);
// Closes the source: takes the source handle and sourceData (which ImageFree frees afterwards
// with host::MemoryFree, so the callback only ends what lives inside it).
using SourceCloseFn = void (*)(int handle, void *sourceData);
// Opens the source (no arguments, nothing relied on).
using SourceOpenFn = void (*)();

// One palette entry: blue, green, red, 0 in that byte order, for every image.
struct PaletteEntry {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0; // always 0
};

// The device-independent bitmap information header the image window fills before it paints.
struct DisplayHeader {
    uint32_t size = 40;        // header size
    int32_t width = 0;         // bitmap width
    int32_t height = 0;        // bitmap height
    uint16_t planes = 1;       // always 1
    uint16_t bitCount = 8;     // 8 or 24
    uint32_t compression = 0;  // none
    uint32_t imageSize = 0;    // bytes of pixel data
    int32_t xPelsPerMeter = 0; // unused
    int32_t yPelsPerMeter = 0; // unused
    uint32_t clrUsed = 0;      // unused
    uint32_t clrImportant = 0; // unused
};

struct ImageDesc {
    // Storage reference.
    int storageHandle = -1; // swap kind: the swap file; direct kind: the source file; -1 none
    uint8_t *memoryBlock =
        nullptr; // memory kind: the block of imageSize bytes (host::MemoryAllocate)
    uint8_t *lockedBits = nullptr; // memory kind: the block's address while IMG_LOCKED is set
    std::string swapFileName;      // swap kind: full path of the swap file
    uint8_t cacheDirty = 0;        // swap kind: 1 when the cache holds rows not yet in the file
    uint8_t *cacheBits = nullptr;  // the cache block (swap and direct kinds); null without one
    uint32_t cacheSize = 0;        // capacity of the cache: IMG_CACHE_SIZE
    uint32_t cacheValid = 0;       // bytes at the start of the cache that hold file data
    uint32_t cacheServed = 0;      // cache bytes handed out by the last access
    int64_t cacheStart = 0;        // offset within the row data of the first cache byte, >= 0

    // Geometry and format.
    int fileType = 0;        // format code of the file the image came from (FILE_...)
    int32_t width = 0;       // pixels per row
    int32_t height = 0;      // number of rows
    int bitsPerPixel = 0;    // 1, 2, 4, 8, 16, 24 or 32
    int32_t bytesPerRow = 0; // row stride: packed row size rounded up to a multiple of 4
    int64_t imageSize = 0;   // bytesPerRow x height
    int64_t rowOffset = 0;   // byte offset of the row last addressed
    int32_t rowIndex = 0;    // index of the row last addressed
    int32_t originX = 0;     // horizontal position of the image (TGA header or the caller)
    int32_t originY = 0;     // vertical position of the image
    uint16_t flags = 0;      // IMG_... bits
    int colorCount = 0;      // palette entries in use (2^bits up to 8 bits; else 0 unless set)

    // Display fields kept by the image window.
    DisplayHeader displayHeader; // bitmap header handed to the display with the palette
    PaletteEntry palette[256];   // entry i: blue, green, red, 0
    uintptr_t paletteHandle = 0; // display palette object made by the image window; 0 none
    int16_t displayRect[5] = {0, 0, 0, 0,
                              0}; // the window's placement: [1..4] left, top, right, bottom

    // Row and channel order.
    uint8_t rowOrigin = 2;  // bit 1 set (2, 3): row 0 is the top row; 0, 1: row 0 is the bottom
    uint8_t colorOrder = 1; // 16/24/32 bits: 1 = blue, green, red; 0 = red, green, blue

    // The source file.
    std::string fileName; // last path component of the file read, in full
    int64_t fileSize = 0; // its size in bytes

    // Direct kind.
    SourceOpenFn sourceOpen = nullptr;   // open callback
    SourceReadFn sourceRead = nullptr;   // read callback
    SourceCloseFn sourceClose = nullptr; // close callback
    void *sourceData = nullptr;          // the reader's private record (host::MemoryAllocate)
    int32_t sourceRowBytes = 0;          // size of one row in the source's pixel data
};

// True when row 0 of the image is the top row of the picture.
inline bool RowZeroIsTop(const ImageDesc &d) {
    return d.rowOrigin == 2 || d.rowOrigin == 3;
}

// True for the pixel depths an image can have: 1, 2, 4, 8, 16, 24, 32.
bool IsImageDepth(int bits);

// Packed size of one row: ceil(width x bits / 8).
int64_t PackedRowBytes(int32_t width, int bitsPerPixel);

// Sets width, height and depth and derives the sizes; clears flags, offsets and origin, sets
// row 0 to the top. Accepts 1, 2, 4, 8, 16, 24, 32 bits; any other value leaves the
// descriptor untouched and is returned. Otherwise returns the colour count.
[[nodiscard]] int ImageSetGeometry(ImageDesc *desc, int32_t width, int32_t height,
                                   int bitsPerPixel);
// Creates the storage: direct access when mode has IMG_MODE_DIRECT, else a memory block, or a
// swap file named KD<n> in the temporary directory when memory is refused.
[[nodiscard]] int ImageAllocate(ImageDesc *desc, int mode);
// Gives a direct image a read window of `bytes` in place of its 32 KiB cache, so that its rows
// come in large reads; only when the memory is there and a memory cap keeps its headroom
// (host::SpeedBufferAllocate), else the image keeps its cache. The window starts empty.
void ImageWidenDirectCache(ImageDesc *desc, uint32_t bytes);
// Locks a memory image (non-zero for a memory image, 0 for the other kinds).
int ImageLock(ImageDesc *desc);
void ImageUnlock(ImageDesc *desc);
// Releases the storage of whichever kind is set; palette and geometry stay.
void ImageFree(ImageDesc *desc);
// Fills every row with zero bytes.
[[nodiscard]] int ImageClear(ImageDesc *desc);
// Copies the whole record (the storage is then shared: free it through one copy only).
void ImageCopyDesc(ImageDesc *dst, const ImageDesc *src);
void ImageSetOrigin(ImageDesc *desc, int32_t x, int32_t y);

// Copies count bytes of row `row` into buffer; returns the bytes delivered or a code.
[[nodiscard]] int ImageGetRow(ImageDesc *desc, void *buffer, int32_t row, int32_t count);
// Copies count bytes from buffer into row `row`; returns count or a code.
[[nodiscard]] int ImagePutRow(ImageDesc *desc, const void *buffer, int32_t row, int32_t count);

// In-place row conversion of width pixels between 1, 2, 4 and 8 bits per pixel (pixels packed
// most significant bits first). Other pairs leave the buffer unchanged. The buffer must hold
// the wider form.
void ConvertRowBits(uint8_t *buffer, int toBits, int fromBits, int32_t width);
// In-place conversion of count pixels between 1, 2, 3 and 4 bytes per pixel; returns
// count x toBytes.
int64_t ConvertPixelSize(uint8_t *buffer, int32_t count, int fromBytes, int toBytes);

// The tracked allocator of scratch blocks (one list per thread): a zero-filled block of size
// bytes, or null when it cannot be had.
void *BlockAlloc(uint32_t size);
// Frees one recorded block; null frees every recorded block. Unknown addresses are ignored.
void BlockFree(void *address);
// Number of blocks on this thread's list (for tests).
int BlockCount();

} // namespace kivo
