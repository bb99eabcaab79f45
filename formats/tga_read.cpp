// The TGA reader: colour-mapped, true-colour and grey images, plain or run-length.
#include <algorithm>
#include <cstring>

#include "formats/buffered_reader.h"
#include "formats/formats.h"
#include "formats/tga_read.h"
#include "formats/tga_rle.h"
#include "host/memory.h"

namespace kivo {

namespace {

constexpr int kTgaHeader = 18; // bytes of the fixed header

// Descriptor bit 4: the pixels of each row run from right to left.
constexpr int kRightToLeft = 0x10;

// Turns a row of right-to-left pixels round, so that it runs left to right.
void MirrorRow(uint8_t *row, int32_t width, int pixelBytes) {
    for (int32_t a = 0, b = width - 1; a < b; ++a, --b)
        for (int k = 0; k < pixelBytes; ++k)
            std::swap(row[int64_t(a) * pixelBytes + k], row[int64_t(b) * pixelBytes + k]);
}

// Widens a 5-bit field to 8 bits: x 8, with 7 added when not 0, so 31 gives 255.
inline uint8_t Widen5(uint32_t v) {
    return uint8_t(v ? (v << 3) | 7 : 0);
}

} // namespace

int ReadTgaFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x,
                int y) {
    bool whole = true;
    return ReadTgaFileWhole(fileName, desc, loadFlags, storageMode, x, y, &whole);
}

int ReadTgaFileWhole(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x,
                     int y, bool *whole) {
    *whole = true;
    host::File file;
    int rc = OpenReaderFile(fileName, &file);
    if (rc != IMG_OK)
        return rc;
    uint8_t h[kTgaHeader];
    if (file.Read(h, kTgaHeader) != kTgaHeader)
        return IMG_ERR_READ;
    const int idLength = h[0];
    const int mapType = h[1];
    const int imageType = h[2];
    const int firstIndex = GetLe16(h + 3);
    const int mapLength = GetLe16(h + 5);
    const int entrySize = h[7];
    const int headerX = GetLe16(h + 8);
    const int headerY = GetLe16(h + 10);
    const int32_t width = GetLe16(h + 12);
    const int32_t height = GetLe16(h + 14);
    int depth = h[16];
    const int descriptor = h[17];
    const bool mapped = imageType == 1 || imageType == 9;
    const bool grey = imageType == 3 || imageType == 11;
    if (mapType > 1)
        return IMG_ERR_FORMAT;
    if (imageType != 1 && imageType != 2 && imageType != 3 && imageType != 9 && imageType != 10 &&
        imageType != 11)
        return IMG_ERR_TGATYPE;
    if (mapped && mapType != 1)
        return IMG_ERR_FORMAT;
    if (width == 0 || height == 0)
        return IMG_ERR_FORMAT;
    // Depth 15 is the 16-bit word with its top bit unused. Colour-mapped and grey images are
    // shown from 8-bit pixels only; a TGA pixel takes whole bytes, so depths below 8 have no
    // packed form in the image.
    if (depth == 15)
        depth = 16;
    if (((mapped || grey) && depth != 8) ||
        (depth != 8 && depth != 16 && depth != 24 && depth != 32))
        return IMG_ERR_TYPE;

    // The image ID is skipped.
    uint8_t skip[256];
    if (idLength && file.Read(skip, size_t(idLength)) != idLength)
        return IMG_ERR_READ;

    const int entryBytes = (entrySize + 7) / 8;
    const int64_t mapBytes = int64_t(entryBytes) * mapLength;
    std::fill(std::begin(desc->palette), std::end(desc->palette), PaletteEntry{});
    bool mapLoaded = false;
    if (mapType == 1 && mapLength != 0 && depth <= 8) {
        host::Block map(size_t(mapBytes) + 4);
        if (!map)
            return IMG_ERR_MEMORY;
        if (file.Read(map.data(), size_t(mapBytes)) != mapBytes)
            return IMG_ERR_READ;
        // Entries of 24 or 32 bits are blue, green, red (, alpha); entries of 15 or 16 bits
        // are 5-5-5 words (blue in the low bits), widened to 8 bits per channel. Entries that
        // fall beyond the 256 palette entries are dropped.
        const bool words = entrySize == 15 || entrySize == 16;
        if (words || entrySize == 24 || entrySize == 32) {
            for (int k = 0; k < mapLength && firstIndex + k < 256; ++k) {
                const uint8_t *e = map.data() + int64_t(k) * entryBytes;
                PaletteEntry &p = desc->palette[firstIndex + k];
                if (words) {
                    uint32_t v = GetLe16(e);
                    p.blue = Widen5(v & 31);
                    p.green = Widen5((v >> 5) & 31);
                    p.red = Widen5((v >> 10) & 31);
                } else {
                    p.blue = e[0];
                    p.green = e[1];
                    p.red = e[2];
                }
                p.reserved = 0;
            }
            mapLoaded = true;
        }
    }
    int colors = mapLength;
    if (grey || (!mapped && depth <= 8)) {
        for (int i = 0; i < 256; ++i)
            desc->palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        colors = 256;
    }

    const bool runLength = imageType > 8;
    const int pixelBytes = (depth + 7) / 8;
    const int64_t fileRowBytes = int64_t(pixelBytes) * width;
    const int64_t pixelStart = kTgaHeader + idLength + mapBytes;
    if (file.Seek(pixelStart) != pixelStart)
        return IMG_ERR_SEEK;

    (void)ImageSetGeometry(desc, width, height, depth);
    const int64_t fileSize = file.Length();
    desc->colorCount = std::min(colors, 256);
    // Right-to-left rows are turned round as they are read, so the image's rows run left to
    // right and only the top-or-bottom bit of the origin is kept.
    const bool rightToLeft = (descriptor & kRightToLeft) != 0;
    desc->rowOrigin = uint8_t((descriptor >> 4) & 2);
    desc->colorOrder = mapLoaded ? 0 : 1;
    SetReaderFileFields(desc, fileName, fileSize, FILE_TGA, x, y);
    if (!ImageFitsFile(desc->imageSize, fileSize - pixelStart))
        return IMG_ERR_READ;

    const bool load = (loadFlags & IMG_LOAD) != 0;
    ReaderStorage storage(desc);
    if ((rc = storage.Allocate(loadFlags, storageMode)) != IMG_OK)
        return rc;
    if (x == 0 && y == 0) {
        desc->originX = headerX;
        desc->originY = headerY;
    }

    if (desc->flags & IMG_DIRECT) {
        // Direct reads deliver file bytes as they are, which run-length data and right-to-left
        // rows are not.
        if (runLength || rightToLeft)
            return IMG_ERR_DIRECT;
        if ((rc = InstallFileSource(desc, &file, 0, pixelStart, int32_t(fileRowBytes))) != IMG_OK)
            return rc;
        storage.Keep();
        return IMG_OK;
    }
    ClearSourceCallbacks(desc);

    host::Block row(size_t(4) * width + 12);
    if (!row)
        return IMG_ERR_MEMORY;
    if (runLength) {
        if (TgaRleStart(&file, pixelBytes) != 0)
            return IMG_NONE;
    } else {
        BufferedReadStart();
    }
    rc = IMG_OK;
    for (int32_t j = 0; j < height; ++j) {
        // A file cut short leaves its missing rows black.
        if (runLength) {
            if (!TgaRleRow(row.data(), width))
                *whole = false;
        } else {
            int64_t got = BufferedRead(&file, row.data(), uint32_t(fileRowBytes));
            std::memset(row.data() + got, 0, size_t(fileRowBytes - got));
            if (got < fileRowBytes)
                *whole = false;
        }
        if (load) {
            if (rightToLeft)
                MirrorRow(row.data(), width, pixelBytes);
            int put = ImagePutRow(desc, row.data(), j, desc->bytesPerRow);
            if (put < 0) {
                rc = put;
                break;
            }
        }
    }
    if (runLength)
        TgaRleEnd();
    else
        BufferedReadEnd();
    return storage.Finish(rc);
}

} // namespace kivo
