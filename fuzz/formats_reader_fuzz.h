#pragma once
// The body shared by the reader fuzz targets: the bytes go to a file, which the reader loads
// normally, holds by direct access (every row read back, last to first), and inspects without
// loading (pictures claiming much work: one of those, for one input in four).
#include <algorithm>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/file_info.h"
#include "formats/formats.h"
#include "fuzz/fuzz_support.h"
#include "host/file.h"

namespace kivo::fuzz {

using Reader = int (*)(const char *, ImageDesc *, int, int, int, int);

// Work of one reading of a picture past which it counts as large, counted per row as its
// bytes plus kRowCost.
inline constexpr int64_t kReadWork = int64_t(1) << 20;
// The fixed cost of one row, in bytes.
inline constexpr int64_t kRowCost = 64;

// The work of reading the picture a file's header claims, as kReadWork counts it.
inline int64_t ReadWork(const ImageFileInfo &info) {
    // Each size clamped to 2^24 (more than any reader takes), so the product cannot overflow.
    constexpr int32_t kMaxSide = 1 << 24;
    const int64_t width = std::clamp(info.width, 0, kMaxSide);
    const int64_t height = std::clamp(info.height, 0, kMaxSide);
    const int64_t rowBytes = width * std::clamp(info.bitsPerPixel, 8, 32) / 8;
    return (rowBytes + kRowCost) * height;
}

// Reads every row of an image that holds storage.
inline void ReadAllRows(ImageDesc *d) {
    if (!(d->flags & (IMG_MEMORY | IMG_SWAPFILE | IMG_DIRECT)))
        return;
    std::vector<uint8_t> row(size_t(d->bytesPerRow) + 4);
    ImageLock(d);
    for (int32_t r = d->height - 1; r >= 0; --r)
        (void)ImageGetRow(d, row.data(), r, d->bytesPerRow);
    ImageUnlock(d);
}

// Runs reader on the bytes; tag names the scratch file (one per process).
inline int FuzzReader(Reader reader, const char *tag, const uint8_t *data, size_t size) {
    const std::string &folder = ScratchFolder(tag);
    if (folder.empty())
        return 0;
    static const std::string path = folder + "/in";
    {
        host::File f;
        if (!f.Create(path) || f.Write(data, size) != int64_t(size))
            return 0;
    }
    // A picture whose header claims more work than kReadWork (many rows from a few bytes is
    // legal: rows past the data are black) is read in one input of four only, one way chosen
    // by the input; the others stop after recognition. Every way of reading is linear in the
    // rows, so small pictures cover the same paths.
    ImageFileInfo info;
    (void)GetImageFileInfo(path.c_str(), &info);
    const bool large = ReadWork(info) > kReadWork;
    const unsigned pick = size ? data[size - 1] ^ unsigned(size) : 0;
    // Ways: bit 0 loaded normally, bit 1 held by direct access, bit 2 inspected.
    const unsigned ways = !large ? 7u : (pick & 3) == 0 ? 1u << ((pick >> 2) % 3) : 0u;
    for (int mode : {IMG_STORAGE_NORMAL, IMG_MODE_DIRECT}) {
        if (!(ways & (mode == IMG_STORAGE_NORMAL ? 1u : 2u)))
            continue;
        ImageDesc d;
        if (reader(path.c_str(), &d, IMG_LOAD, mode, 0, 0) == IMG_OK)
            ReadAllRows(&d);
        ImageFree(&d);
    }
    if (ways & 4u) {
        ImageDesc inspect;
        (void)reader(path.c_str(), &inspect, 0, IMG_STORAGE_NORMAL, 0, 0);
    }
    EmptyFolder(folder); // the input, and any swap file a failed reader left
    return 0;
}

} // namespace kivo::fuzz
