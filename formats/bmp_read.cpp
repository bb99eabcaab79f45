// The BMP reader: Windows information headers of every size from 16 bytes up (the 40-byte
// header and its V4 and V5 extensions), OS/2 1.x core headers; 1, 2, 4, 8, 16, 24 and 32 bits;
// uncompressed, run-length (RLE8, RLE4) and bit-field data.
#include <algorithm>
#include <cstring>

#include "formats/bmp_pixels.h"
#include "formats/bmp_rle.h"
#include "formats/buffered_reader.h"
#include "formats/formats.h"
#include "host/memory.h"

namespace kivo {

namespace {

// BMP compression field values.
constexpr uint32_t BMP_RGB = 0;            // uncompressed
constexpr uint32_t BMP_RLE8 = 1;           // run-length, 8 bits per pixel
constexpr uint32_t BMP_RLE4 = 2;           // run-length, 4 bits per pixel
constexpr uint32_t BMP_BITFIELDS = 3;      // 16 or 32 bits with red, green, blue masks
constexpr uint32_t BMP_ALPHABITFIELDS = 6; // the same with an alpha mask after them

constexpr int kFileHeader = 14;     // bytes of the file header before the information header
constexpr int kCoreHeader = 12;     // size of the OS/2 1.x core header
constexpr int kMaxInfoHeader = 124; // largest information header read (V5)

// The file's header fields that decide how pixels are read.
struct BmpHeader {
    bool os2 = false;                 // OS/2 core header (3-byte palette entries)
    uint32_t headerSize = 0;          // size of the information header
    int32_t width = 0;                // pixels per row
    int32_t height = 0;               // rows
    bool topDown = false;             // a negative height: the first file row is the top
    int bits = 0;                     // bits per pixel in the file
    uint32_t compression = 0;         // compression field
    uint32_t colorsUsed = 0;          // colour-count field (0: all)
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha masks of bit-field data
    uint32_t dataOffset = 0;          // pixel-data offset field
};

// Reads and checks the headers. Returns 1 or a code.
int ReadBmpHeader(host::File *file, BmpHeader *h) {
    uint8_t head[kFileHeader + kMaxInfoHeader] = {};
    if (file->Read(head, kFileHeader + 12) != kFileHeader + 12 || head[0] != 'B' || head[1] != 'M')
        return IMG_ERR_FORMAT;
    h->dataOffset = GetLe32(head + 10);
    h->headerSize = GetLe32(head + 14);
    uint8_t *info = head + kFileHeader;
    if (h->headerSize == kCoreHeader) {
        h->os2 = true;
        h->width = GetLe16(info + 4);
        h->height = GetLe16(info + 6);
        h->bits = GetLe16(info + 10);
        h->compression = BMP_RGB;
    } else {
        // Headers of 16 to 39 bytes (OS/2 2.x short forms) carry the leading fields of the
        // 40-byte header; the fields they lack are 0.
        if (h->headerSize < 16)
            return IMG_ERR_FORMAT;
        if (file->Seek(kFileHeader) != kFileHeader)
            return IMG_ERR_SEEK;
        uint32_t want = std::min<uint32_t>(h->headerSize, kMaxInfoHeader);
        if (file->Read(info, want) != int64_t(want))
            return IMG_ERR_FORMAT;
        h->width = int32_t(GetLe32(info + 4));
        int32_t height = int32_t(GetLe32(info + 8));
        h->topDown = height < 0;
        h->height = height == INT32_MIN ? 0 : (height < 0 ? -height : height);
        h->bits = GetLe16(info + 14);
        h->compression = GetLe32(info + 16);
        h->colorsUsed = GetLe32(info + 32);
        if (h->headerSize >= 52)
            for (int i = 0; i < 3; ++i)
                h->masks[i] = GetLe32(info + 40 + 4 * i);
        if (h->headerSize >= 56)
            h->masks[3] = GetLe32(info + 52);
    }
    if (h->width <= 0 || h->width > 65535 || h->height <= 0 || h->height > 65535)
        return IMG_ERR_FORMAT;
    if (!IsImageDepth(h->bits))
        return IMG_ERR_TYPE;
    bool fields = h->compression == BMP_BITFIELDS || h->compression == BMP_ALPHABITFIELDS;
    if (h->compression == BMP_RLE8   ? h->bits != 8
        : h->compression == BMP_RLE4 ? h->bits != 4
        : fields                     ? h->bits != 16 && h->bits != 32
                                     : h->compression != BMP_RGB)
        return IMG_ERR_TYPE;
    // Run-length rows are always stored from the bottom up.
    if (h->topDown && (h->compression == BMP_RLE8 || h->compression == BMP_RLE4))
        return IMG_ERR_FORMAT;
    return IMG_OK;
}

// Reads the masks that follow a 40-byte header (compression 3 or 6). Returns 1 or a code.
int ReadTrailingMasks(host::File *file, BmpHeader *h) {
    int n = h->compression == BMP_ALPHABITFIELDS ? 4 : 3;
    uint8_t m[16];
    if (file->Seek(kFileHeader + h->headerSize) != int64_t(kFileHeader + h->headerSize))
        return IMG_ERR_SEEK;
    if (file->Read(m, size_t(4 * n)) != 4 * n)
        return IMG_ERR_READ;
    for (int i = 0; i < n; ++i)
        h->masks[i] = GetLe32(m + 4 * i);
    return IMG_OK;
}

// Reads the palette that follows the information header. Returns 1 or a code.
int ReadBmpPalette(host::File *file, const BmpHeader &h, ImageDesc *desc, int colors) {
    int64_t at = kFileHeader + h.headerSize;
    if (file->Seek(at) != at)
        return IMG_ERR_SEEK;
    std::fill(std::begin(desc->palette), std::end(desc->palette), PaletteEntry{});
    int entries = colors;
    if (!h.os2 && h.colorsUsed != 0 && h.colorsUsed < uint32_t(colors))
        entries = int(h.colorsUsed);
    int size = h.os2 ? 3 : 4;
    uint8_t raw[256 * 4];
    if (file->Read(raw, size_t(entries * size)) != entries * size)
        return IMG_ERR_READ;
    for (int i = 0; i < entries; ++i) {
        desc->palette[i].blue = raw[i * size];
        desc->palette[i].green = raw[i * size + 1];
        desc->palette[i].red = raw[i * size + 2];
        desc->palette[i].reserved = 0;
    }
    return IMG_OK;
}

} // namespace

int ReadBmpFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x,
                int y) {
    host::File file;
    int rc = OpenReaderFile(fileName, &file);
    if (rc != IMG_OK)
        return rc;
    BmpHeader h;
    rc = ReadBmpHeader(&file, &h);
    if (rc != IMG_OK)
        return rc;
    int64_t fileSize = file.Length();

    int colors = h.bits <= 8 ? 1 << h.bits : 0;
    BmpPixelLayout layout;
    if (h.bits == 16 || h.bits == 32) {
        bool fields = h.compression == BMP_BITFIELDS || h.compression == BMP_ALPHABITFIELDS;
        if (fields && h.headerSize < 52 && (rc = ReadTrailingMasks(&file, &h)) != IMG_OK)
            return rc;
        if (!fields) // the masks of a header are meaningful only with bit-field data
            std::fill(h.masks, h.masks + 4, 0u);
        if (!BmpPixelLayoutFromMasks(h.bits, fields, h.masks, &layout))
            return IMG_ERR_FORMAT;
    } else {
        layout.fileBits = layout.imageBits = h.bits;
    }
    if (colors && (rc = ReadBmpPalette(&file, h, desc, colors)) != IMG_OK)
        return rc;

    // Pixel data begins where the file says; an offset of 0 (written by some old programs)
    // means right after the palette.
    int64_t pixelStart = h.dataOffset;
    if (pixelStart == 0)
        pixelStart = kFileHeader + h.headerSize + int64_t(colors) * (h.os2 ? 3 : 4);
    if (pixelStart >= fileSize)
        return IMG_ERR_READ;

    if (ImageSetGeometry(desc, h.width, h.height, layout.imageBits) < 0)
        return IMG_ERR_FORMAT;
    desc->colorCount = colors;
    desc->rowOrigin = 2;
    desc->colorOrder = 1;
    SetReaderFileFields(desc, fileName, fileSize, FILE_BMP, x, y);
    if (!ImageFitsFile(desc->imageSize, fileSize - pixelStart))
        return IMG_ERR_READ;

    const int64_t fileRowBytes = (PackedRowBytes(h.width, h.bits) + 3) & ~int64_t(3);
    const bool load = (loadFlags & IMG_LOAD) != 0;
    ReaderStorage storage(desc);
    if ((rc = storage.Allocate(loadFlags, storageMode)) != IMG_OK)
        return rc;

    if (desc->flags & IMG_DIRECT) {
        // Direct reads deliver the file's rows as they are: only for uncompressed data that
        // needs no conversion and is stored from the bottom up, as callers of direct images
        // expect.
        if (h.bits <= 8 || h.compression != BMP_RGB || layout.imageBits != h.bits || h.topDown)
            return IMG_ERR_DIRECT;
        if ((rc = InstallFileSource(desc, &file, h.compression, pixelStart,
                                    int32_t(fileRowBytes))) != IMG_OK)
            return rc;
        storage.Keep();
        return IMG_OK;
    }
    ClearSourceCallbacks(desc);

    if (file.Seek(pixelStart) != pixelStart)
        return IMG_ERR_SEEK;
    // One buffer for the file row and one for the converted row (bit-field data only).
    host::Block fileRow(size_t(std::max<int64_t>(fileRowBytes, 4 * int64_t(h.width))) + 4);
    host::Block imageRow(size_t(desc->bytesPerRow) + 4);
    if (!fileRow || !imageRow)
        return IMG_ERR_MEMORY;
    const bool rle = h.compression == BMP_RLE8 || h.compression == BMP_RLE4;
    if (rle)
        BmpRleStart(&file, h.bits);
    else
        BufferedReadStart();
    rc = IMG_OK;
    for (int32_t i = 0; i < h.height && rc == IMG_OK; ++i) {
        uint8_t *row = fileRow.data();
        if (rle) {
            rc = BmpRleRow(row, h.width);
            if (rc != IMG_OK)
                break;
        } else {
            // A file cut short leaves its missing rows (and the rest of a cut row) black.
            int64_t got = BufferedRead(&file, row, uint32_t(fileRowBytes));
            std::memset(row + got, 0, size_t(fileRowBytes - got));
        }
        if (layout.imageBits != layout.fileBits) {
            ConvertBmpFieldRow(layout, row, imageRow.data(), h.width);
            row = imageRow.data();
        }
        if (load) {
            int32_t target = h.topDown ? i : h.height - 1 - i;
            int put = ImagePutRow(desc, row, target, desc->bytesPerRow);
            if (put < 0)
                rc = put;
        }
    }
    if (rle)
        BmpRleEnd();
    else
        BufferedReadEnd();
    return storage.Finish(rc);
}

} // namespace kivo
