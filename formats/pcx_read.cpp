// The PCX reader: one plane of 1, 2, 4 or 8 bits, one to four planes of 1 bit (combined into
// 4-bit pixels) and three planes of 8 bits (combined into 24-bit red, green, blue pixels).
#include <algorithm>
#include <cstring>

#include "formats/formats.h"
#include "formats/pcx_rle.h"
#include "host/memory.h"

namespace kivo {

namespace {

constexpr int kPcxHeader = 128;         // bytes of the header
constexpr int kPcxPaletteMark = 12;     // byte before the 256-colour palette at the file's end
constexpr uint32_t kDirectInput = 4096; // input buffer of a direct-access image's decoder

// How the planes of a file line make one image row.
struct PcxLayout {
    int planes = 1;        // planes per line
    int planeBits = 1;     // bits per pixel in each plane
    int32_t width = 0;     // pixels per row
    int32_t lineBytes = 0; // bytes per line of one plane
    int32_t rowBytes = 0;  // bytes of one image row as the reader delivers it
};

// Builds image row `row` from the planes decoded into `planes` (planes x lineBytes bytes).
void CombinePlanes(const PcxLayout &l, const uint8_t *planes, uint8_t *row) {
    std::memset(row, 0, size_t(l.rowBytes));
    if (l.planeBits == 8) {
        // Three 8-bit planes: red, green, blue.
        for (int32_t x = 0; x < l.width && x < l.lineBytes; ++x)
            for (int p = 0; p < 3; ++p)
                row[3 * x + p] = planes[p * l.lineBytes + x];
        return;
    }
    // 1-bit planes: bit b of byte k in plane p is bit p of pixel 8k + 7 - b; two 4-bit pixels
    // per output byte, the first in the high nibble. Each group of eight pixels is built from
    // one byte of every plane, so the loop touches each plane byte once.
    const int32_t groups = std::min<int32_t>((l.width + 7) / 8, l.lineBytes);
    for (int32_t k = 0; k < groups; ++k) {
        uint32_t nibbles = 0; // eight 4-bit pixels, the first in the top nibble
        for (int p = 0; p < l.planes; ++p) {
            uint32_t b = planes[p * l.lineBytes + k];
            // Spread the eight bits of b to bit p of each nibble.
            uint32_t spread = 0;
            for (int i = 0; i < 8; ++i)
                spread |= ((b >> (7 - i)) & 1u) << (4 * (7 - i));
            nibbles |= spread << p;
        }
        const int32_t pixels = std::min<int32_t>(8, l.width - 8 * k);
        for (int32_t i = 0; i < (pixels + 1) / 2; ++i)
            row[4 * k + i] = uint8_t(nibbles >> (24 - 8 * i));
        if (pixels & 1) // the pixel after the last one stays 0
            row[4 * k + pixels / 2] &= 0xF0;
    }
}

// Decodes one image row through decoder d into row (plane is scratch of planes x lineBytes).
void DecodeRow(const PcxLayout &l, PcxLineDecoder *d, PcxFill fill, void *source, uint8_t *plane,
               uint8_t *row) {
    if (l.planes == 1) {
        PcxDecodeLine(d, fill, source, row, l.lineBytes);
        return;
    }
    for (int p = 0; p < l.planes; ++p)
        PcxDecodeLine(d, fill, source, plane + int64_t(p) * l.lineBytes, l.lineBytes);
    CombinePlanes(l, plane, row);
}

// Where the decoder stood at the start of a row: enough to decode that row again at once.
struct PcxCheckpoint {
    int64_t filePosition; // file position of the next unread input byte
    uint32_t runLeft;     // bytes of a run still to deliver
    uint8_t runValue;     // the run's value
};

// What the reader of a direct-access PCX image keeps: its own decoder, so that rows can be
// decoded on demand whatever else is read meanwhile, and a checkpoint for every row decoded so
// far, so that reading the rows backwards (as the compression front end does) costs one row
// decode per row rather than a decode from the first row each time.
struct PcxSource {
    PcxLayout layout;       // how lines make rows
    int32_t height;         // rows in the image
    int handle;             // the open file
    int64_t filePosition;   // file position of the decoder's next buffer refill
    int32_t nextRow;        // the row the decoder delivers next
    int32_t rowInBuffer;    // the row held in `row`, -1 for none
    int32_t checkpoints;    // rows whose checkpoint is recorded
    PcxLineDecoder decoder; // run-length state
    uint8_t *input;         // decoder input buffer (kDirectInput bytes)
    uint8_t *plane;         // plane scratch
    uint8_t *row;           // the last decoded row
    PcxCheckpoint *starts;  // checkpoint of each row (height entries)
};

int64_t FillFromHandle(void *source, uint8_t *buffer, uint32_t size) {
    auto *src = static_cast<PcxSource *>(source);
    int64_t got = host::ReadAt(src->handle, src->filePosition, buffer, size);
    if (got <= 0)
        return 0;
    src->filePosition += got;
    return got;
}

// Puts the decoder at the start of row r (r at most the number of recorded checkpoints).
void SeekSourceRow(PcxSource *src, int32_t r) {
    const PcxCheckpoint &c = src->starts[r];
    src->decoder = PcxLineDecoder{};
    src->decoder.buffer = src->input;
    src->decoder.size = kDirectInput;
    src->decoder.runLeft = c.runLeft;
    src->decoder.runValue = c.runValue;
    src->filePosition = c.filePosition;
    src->nextRow = r;
}

// Delivers exactly the decoded bytes at offset (rows of layout.rowBytes bytes from the first
// row), decoding forward to them, or from the checkpoint of an earlier row.
int64_t PcxSourceRead(int, int64_t offset, uint8_t *buffer, uint32_t count, void *data) {
    auto *src = static_cast<PcxSource *>(data);
    const int64_t rowBytes = src->layout.rowBytes;
    uint32_t done = 0;
    while (done < count) {
        int64_t at = offset + done;
        int64_t r = at / rowBytes;
        if (r >= src->height)
            break;
        if (r != src->rowInBuffer) {
            if (r < src->nextRow || r < src->checkpoints - 1)
                SeekSourceRow(src, int32_t(std::min<int64_t>(r, src->checkpoints - 1)));
            while (src->nextRow <= r) {
                if (src->nextRow == src->checkpoints) {
                    const PcxLineDecoder &d = src->decoder;
                    src->starts[src->checkpoints++] = PcxCheckpoint{
                        src->filePosition - (d.valid - d.position), d.runLeft, d.runValue};
                }
                DecodeRow(src->layout, &src->decoder, FillFromHandle, src, src->plane, src->row);
                src->rowInBuffer = src->nextRow++;
            }
        }
        int64_t within = at - r * rowBytes;
        uint32_t take = uint32_t(std::min<int64_t>(rowBytes - within, count - done));
        std::memcpy(buffer + done, src->row + within, take);
        done += take;
    }
    return done;
}

void PcxSourceClose(int handle, void *data) {
    auto *src = static_cast<PcxSource *>(data);
    host::MemoryFree(src->input);
    host::MemoryFree(src->plane);
    host::MemoryFree(src->row);
    host::MemoryFree(src->starts);
    src->input = src->plane = src->row = nullptr;
    src->starts = nullptr;
    host::File closing(handle);
}

void PcxSourceOpen() {}

// Reads the 256-colour palette at the end of the file into desc. Returns 1 or a code.
int ReadPcxPalette256(host::File *file, ImageDesc *desc) {
    int64_t length = file->Length();
    if (length < kPcxHeader + 769 || file->Seek(length - 769) != length - 769)
        return IMG_ERR_SEEK;
    uint8_t pal[769];
    if (file->Read(pal, sizeof pal) != int64_t(sizeof pal) || pal[0] != kPcxPaletteMark)
        return IMG_ERR_READ;
    for (int i = 0; i < 256; ++i) {
        desc->palette[i].red = pal[1 + 3 * i];
        desc->palette[i].green = pal[2 + 3 * i];
        desc->palette[i].blue = pal[3 + 3 * i];
        desc->palette[i].reserved = 0;
    }
    if (file->Seek(kPcxHeader) != kPcxHeader)
        return IMG_ERR_SEEK;
    return IMG_OK;
}

} // namespace

int ReadPcxFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x,
                int y) {
    host::File file;
    int rc = OpenReaderFile(fileName, &file);
    if (rc != IMG_OK)
        return rc;
    uint8_t h[kPcxHeader];
    if (file.Read(h, kPcxHeader) != kPcxHeader || h[0] != 10)
        return IMG_ERR_FORMAT;
    PcxLayout l;
    l.planeBits = h[3];
    l.planes = h[65];
    // The window's ends are unsigned words; an end below its start describes no picture.
    const int32_t xMin = GetLe16(h + 4), yMin = GetLe16(h + 6);
    const int32_t xMax = GetLe16(h + 8), yMax = GetLe16(h + 10);
    if (xMax < xMin || yMax < yMin)
        return IMG_ERR_FORMAT;
    l.width = xMax - xMin + 1;
    const int32_t height = yMax - yMin + 1;
    l.lineBytes = GetLe16(h + 66);
    // The plane arrangements the image model can hold.
    int bits;
    if (l.planes == 1 &&
        (l.planeBits == 1 || l.planeBits == 2 || l.planeBits == 4 || l.planeBits == 8))
        bits = l.planeBits;
    else if (l.planeBits == 1 && l.planes >= 2 && l.planes <= 4)
        bits = 4;
    else if (l.planeBits == 8 && l.planes == 3)
        bits = 24;
    else
        return IMG_ERR_TYPE;
    if (l.width <= 0 || height <= 0 || l.lineBytes == 0)
        return IMG_ERR_FORMAT;

    const int planeColorBits = l.planes * l.planeBits;
    const int colors = planeColorBits >= 16 ? 0 : 1 << planeColorBits;
    (void)ImageSetGeometry(desc, l.width, height, bits);
    const int64_t fileSize = file.Length();
    desc->rowOrigin = 2;
    desc->colorOrder = 0;
    SetReaderFileFields(desc, fileName, fileSize, FILE_PCX, x, y);
    l.rowBytes = l.planes == 1 ? l.lineBytes : desc->bytesPerRow;
    // Every line is decoded whatever the width, so the decoded bytes are bounded as well.
    const int64_t planeBytes = int64_t(l.planes) * l.lineBytes;
    if (!ImageFitsFile(std::max(desc->imageSize, planeBytes * height), fileSize - kPcxHeader))
        return IMG_ERR_READ;

    const bool load = (loadFlags & IMG_LOAD) != 0;
    ReaderStorage storage(desc);
    if ((rc = storage.Allocate(loadFlags, storageMode)) != IMG_OK)
        return rc;

    // Palette: 256 colours at the end of the file, fewer in the header.
    if (colors == 256) {
        if ((rc = ReadPcxPalette256(&file, desc)) != IMG_OK)
            return rc;
    } else if (colors > 0) {
        for (int i = 0; i < colors && i < 16; ++i)
            desc->palette[i] = PaletteEntry{h[18 + 3 * i], h[17 + 3 * i], h[16 + 3 * i], 0};
        // A black-and-white file whose two entries are equal (commonly both 0) is shown with
        // the second entry inverted, so that it is never one flat colour.
        if (colors == 2 && std::memcmp(&desc->palette[0], &desc->palette[1], 3) == 0) {
            PaletteEntry &e = desc->palette[1];
            e = PaletteEntry{uint8_t(~e.blue), uint8_t(~e.green), uint8_t(~e.red), 0};
        }
    }
    desc->colorCount = colors;

    if (desc->flags & IMG_DIRECT) {
        auto *src = static_cast<PcxSource *>(host::MemoryAllocate(sizeof(PcxSource)));
        if (!src)
            return IMG_ERR_MEMORY;
        *src = PcxSource{};
        desc->sourceOpen = PcxSourceOpen;
        desc->sourceRead = PcxSourceRead;
        desc->sourceClose = PcxSourceClose;
        desc->sourceData = src;
        src->layout = l;
        src->height = height;
        src->input = static_cast<uint8_t *>(host::MemoryAllocate(kDirectInput));
        src->plane = static_cast<uint8_t *>(host::MemoryAllocate(size_t(planeBytes) + 4));
        src->row = static_cast<uint8_t *>(host::MemoryAllocate(size_t(l.rowBytes) + 4));
        src->starts = static_cast<PcxCheckpoint *>(
            host::MemoryAllocate(sizeof(PcxCheckpoint) * size_t(height)));
        src->handle = file.Release();
        desc->storageHandle = src->handle;
        desc->sourceRowBytes = l.rowBytes;
        if (!src->input || !src->plane || !src->row || !src->starts)
            return IMG_ERR_MEMORY; // the storage guard frees the image, which closes the file
        src->starts[0] = PcxCheckpoint{kPcxHeader, 0, 0};
        src->checkpoints = 0;
        SeekSourceRow(src, 0);
        src->rowInBuffer = -1;
        storage.Keep();
        return IMG_OK;
    }
    ClearSourceCallbacks(desc);

    if (RleReadStart() != 1)
        return IMG_ERR_MEMORY;
    host::Block plane(size_t(planeBytes) + 4);
    host::Block row(size_t(std::max<int64_t>(4 * int64_t(l.lineBytes), desc->bytesPerRow)) + 20);
    if (!plane || !row) {
        RleReadEnd();
        return IMG_ERR_MEMORY;
    }
    rc = IMG_OK;
    for (int32_t i = 0; i < height; ++i) {
        if (l.planes == 1) {
            RleReadLine(row.data(), &file, l.lineBytes);
        } else {
            for (int p = 0; p < l.planes; ++p)
                RleReadLine(plane.data() + int64_t(p) * l.lineBytes, &file, l.lineBytes);
            CombinePlanes(l, plane.data(), row.data());
        }
        if (load) {
            int put = ImagePutRow(desc, row.data(), i, desc->bytesPerRow);
            if (put < 0) {
                rc = put;
                break;
            }
        }
    }
    RleReadEnd();
    return storage.Finish(rc);
}

} // namespace kivo
