// The TGA reader: colour-mapped, true-colour and grey images, plain or run-length.
#include <algorithm>
#include <cstring>
#include <new>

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

// Input buffer of the decoder of a run-length file read through direct access.
constexpr uint32_t kRunLengthDirectInput = uint32_t(64) << 10;

// The source record of a run-length file read through direct access: where each stored row
// starts (noted in one pass over the packets at the open) and the row decoded last. Made in
// host::MemoryAllocate storage, taken down by TgaRleSourceClose.
struct TgaRleSource {
    host::File file;          // the TGA file
    TgaRleDecoder decoder;    // decodes on from a noted place
    TgaRleMark *marks;        // the place of each stored row (host::MemoryAllocate)
    uint8_t *row;             // the stored row decoded last (host::MemoryAllocate)
    int64_t rowBytes;         // bytes of a stored row
    int32_t width;            // pixels of a row
    int32_t height;           // stored rows
    int32_t rowInBuffer = -1; // the row `row` holds, -1 when none
    int32_t nextRow = 0;      // the row the decoder stands at
};

// Delivers count bytes of the stored rows from `offset` on, decoding each row from its noted
// place unless the decoder stands there already (a walk in file order decodes on).
int64_t TgaRleSourceRead(int, int64_t offset, uint8_t *buffer, uint32_t count, void *data) {
    auto *src = static_cast<TgaRleSource *>(data);
    uint32_t done = 0;
    while (done < count) {
        const int64_t at = offset + done;
        const int64_t r = at / src->rowBytes;
        if (r >= src->height)
            break;
        const int64_t within = at - r * src->rowBytes;
        const uint32_t take = uint32_t(std::min<int64_t>(src->rowBytes - within, count - done));
        if (r != src->rowInBuffer) {
            if (r != src->nextRow && !src->decoder.Resume(src->marks[r]))
                break;
            src->nextRow = int32_t(r) + 1;
            // A whole row asked for is decoded in place; a part of one through the row buffer.
            const bool inPlace = within == 0 && take == src->rowBytes;
            src->decoder.Row(inPlace ? buffer + done : src->row, src->width);
            src->rowInBuffer = inPlace ? -1 : int32_t(r);
            if (inPlace) {
                done += take;
                continue;
            }
        }
        std::memcpy(buffer + done, src->row + within, take);
        done += take;
    }
    return done;
}

void TgaRleSourceClose(int, void *data) {
    auto *src = static_cast<TgaRleSource *>(data);
    host::MemoryFree(src->marks);
    host::MemoryFree(src->row);
    src->~TgaRleSource(); // closes the file; ImageFree frees the record
}

void TgaRleSourceOpen() {}

// Gives the image direct access to run-length data at pixelStart: notes where each stored row
// starts, *whole false when the data ends before the last pixel (the rows past it read black).
// Returns 1 or a code (the storage guard then frees the image, which takes the source down).
int InstallRunLengthSource(ImageDesc *desc, host::File *file, int pixelBytes, int32_t width,
                           int32_t height, bool *whole) {
    void *place = host::MemoryAllocate(sizeof(TgaRleSource));
    if (!place)
        return IMG_ERR_MEMORY;
    auto *src = new (place) TgaRleSource{};
    desc->sourceOpen = TgaRleSourceOpen;
    desc->sourceRead = TgaRleSourceRead;
    desc->sourceClose = TgaRleSourceClose;
    desc->sourceData = src;
    src->file = std::move(*file);
    desc->storageHandle = src->file.Handle();
    src->rowBytes = int64_t(pixelBytes) * width;
    src->width = width;
    src->height = height;
    desc->sourceRowBytes = int32_t(src->rowBytes);
    src->marks =
        static_cast<TgaRleMark *>(host::MemoryAllocate(sizeof(TgaRleMark) * size_t(height)));
    src->row = static_cast<uint8_t *>(host::MemoryAllocate(size_t(src->rowBytes) + 4));
    if (!src->marks || !src->row ||
        src->decoder.Start(&src->file, pixelBytes, kRunLengthDirectInput) != 0)
        return IMG_ERR_MEMORY;
    for (int32_t r = 0; r < height; ++r) {
        src->marks[r] = src->decoder.Tell();
        if (*whole && !src->decoder.Skip(width))
            *whole = false; // the rows from here on start at the end of the data
    }
    return src->decoder.Resume(src->marks[0]) ? IMG_OK : IMG_ERR_SEEK;
}

// The reader, with *whole telling whether the file held every pixel; direct access to
// run-length data is given when runLengthDirect, else refused.
int ReadTga(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x, int y,
            bool *whole, bool runLengthDirect) {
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
        // Direct reads deliver the stored rows' bytes as they are, which right-to-left rows
        // are not; run-length data is decoded row by row for the callers that ask for it.
        if (rightToLeft || (runLength && !runLengthDirect))
            return IMG_ERR_DIRECT;
        if (runLength) {
            if ((rc = InstallRunLengthSource(desc, &file, pixelBytes, width, height, whole)) !=
                IMG_OK)
                return rc;
            storage.Keep();
            return IMG_OK;
        }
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

} // namespace

int ReadTgaFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x,
                int y) {
    bool whole = true;
    return ReadTga(fileName, desc, loadFlags, storageMode, x, y, &whole, false);
}

int ReadTgaFileWhole(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x,
                     int y, bool *whole) {
    return ReadTga(fileName, desc, loadFlags, storageMode, x, y, whole, true);
}

} // namespace kivo
