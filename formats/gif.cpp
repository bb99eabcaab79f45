// GIF reader and writer (GIF87a and GIF89a, "Graphics Interchange Format" version 89a).
#include "formats/gif.h"

#include <algorithm>
#include <cstring>

#include "formats/buffered_reader.h"
#include "formats/formats.h"
#include "formats/lzw.h"
#include "formats/tiff.h"
#include "host/buffered_writer.h"
#include "host/hooks.h"
#include "host/memory.h"

namespace kivo {

namespace {

// Size of the header: signature, version and logical screen descriptor (GIF89a section 18).
constexpr int kHeaderBytes = 13;
// Image descriptor after its separator (section 20).
constexpr int kDescriptorBytes = 9;
// Flag bit of a colour table being present (screen and image descriptors).
constexpr uint8_t kTableFlag = 0x80;
// Image descriptor flag of interlaced rows.
constexpr uint8_t kInterlaceFlag = 0x40;
// Block introducers.
constexpr uint8_t kImageSeparator = ',';
constexpr uint8_t kExtensionIntroducer = '!';
constexpr uint8_t kTrailer = ';';

// Ends the buffered reader however the reader leaves.
struct BufferedReadScope {
    BufferedReadScope() { BufferedReadStart(); }
    ~BufferedReadScope() { BufferedReadEnd(); }
};

// Reads exactly count bytes through the buffered reader.
bool ReadExact(host::File *file, void *buffer, uint32_t count) {
    return BufferedRead(file, buffer, count) == int64_t(count);
}

// Skips one extension block: its label, then data sub-blocks up to the zero-length one.
int SkipExtension(host::File *file) {
    uint8_t label = 0, count = 0;
    if (!ReadExact(file, &label, 1))
        return IMG_ERR_READ;
    uint8_t data[255];
    for (;;) {
        if (!ReadExact(file, &count, 1))
            return IMG_ERR_READ;
        if (count == 0)
            return IMG_OK;
        if (!ReadExact(file, data, count))
            return IMG_ERR_READ;
    }
}

// Reads a colour table of `entries` RGB triples into the palette (blue, green, red, 0).
int ReadColorTable(host::File *file, ImageDesc *desc, int entries) {
    uint8_t rgb[768];
    if (!ReadExact(file, rgb, uint32_t(entries) * 3))
        return IMG_ERR_READ;
    for (int i = 0; i < entries; ++i)
        desc->palette[i] = PaletteEntry{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
    return IMG_OK;
}

// Packs one byte per pixel into rows of `bits` bits, leftmost pixel in the high bits. Values
// wider than the depth keep only their low bits, so corrupt data cannot spill into neighbours.
void PackIndexRow(const uint8_t *values, uint8_t *out, int32_t width, int bits) {
    if (bits == 8) {
        std::memcpy(out, values, size_t(width));
        return;
    }
    const int perByte = 8 / bits;
    const uint8_t mask = uint8_t((1 << bits) - 1);
    for (int32_t x = 0; x < width; x += perByte) {
        uint8_t b = 0;
        for (int k = 0; k < perByte; ++k) {
            uint8_t v = x + k < width ? values[x + k] & mask : 0;
            b = uint8_t(b | v << (8 - bits * (k + 1)));
        }
        out[x / perByte] = b;
    }
}

// The next row of an interlaced image (GIF89a appendix E): every 8th row from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1. Returns false when the last pass is done.
bool NextInterlacedRow(int32_t *row, int *pass, int32_t height) {
    static constexpr int kStep[4] = {8, 8, 4, 2};
    static constexpr int kStart[4] = {0, 4, 2, 1};
    *row += kStep[*pass];
    while (*row >= height) {
        if (++*pass == 4)
            return false;
        *row = kStart[*pass];
    }
    return true;
}

} // namespace

int ReadGifFile(const char *fileName, ImageDesc *desc, int loadFlags, int storageMode, int x,
                int y) {
    host::File file;
    if (int rc = OpenReaderFile(fileName, &file); rc != IMG_OK)
        return rc;
    const int64_t fileSize = file.Length();
    BufferedReadScope buffered;

    uint8_t header[kHeaderBytes];
    if (!ReadExact(&file, header, kHeaderBytes) || std::memcmp(header, "GIF", 3) != 0)
        return IMG_ERR_FORMAT;
    const uint8_t screenFlags = header[10];
    int tableBits = 0; // depth of the colour table read last, 0 when none
    if (screenFlags & kTableFlag) {
        tableBits = (screenFlags & 7) + 1;
        if (int rc = ReadColorTable(&file, desc, 1 << tableBits); rc != IMG_OK)
            return rc;
    }
    // GIF89a puts extension blocks (graphic control, comment, application) before the image.
    uint8_t introducer = 0;
    for (;;) {
        if (!ReadExact(&file, &introducer, 1))
            return IMG_ERR_READ;
        if (introducer != kExtensionIntroducer)
            break;
        if (int rc = SkipExtension(&file); rc != IMG_OK)
            return rc;
    }
    uint8_t image[kDescriptorBytes];
    if (introducer != kImageSeparator || !ReadExact(&file, image, kDescriptorBytes))
        return IMG_ERR_READ;
    const int32_t width = GetLe16(image + 4);
    const int32_t height = GetLe16(image + 6);
    const uint8_t imageFlags = image[8];
    if (imageFlags & kTableFlag) {
        tableBits = (imageFlags & 7) + 1;
        if (int rc = ReadColorTable(&file, desc, 1 << tableBits); rc != IMG_OK)
            return rc;
    }
    uint8_t minCodeSize = 0;
    if (!ReadExact(&file, &minCodeSize, 1))
        return IMG_ERR_READ;
    if (width == 0 || height == 0)
        return IMG_ERR_FORMAT;

    // Pixel values index the table in use, so its size gives the depth (the screen's size
    // when the file has no table at all).
    const int fileBits = tableBits ? tableBits : (screenFlags & 7) + 1;
    const int bits = ImageBitsForTable(fileBits);
    if (ImageSetGeometry(desc, width, height, bits) < 0)
        return IMG_ERR_FORMAT;
    if (tableBits)
        desc->colorCount = 1 << tableBits;
    desc->rowOrigin = 0;
    desc->colorOrder = 0;
    SetReaderFileFields(desc, fileName, fileSize, FILE_GIF, x, y);
    // A header claiming more pixels than the rest of the file could code is refused before
    // any storage exists.
    if (!ImageFitsFile(desc->imageSize, fileSize * LZW_DATA_WEIGHT))
        return IMG_ERR_READ;

    const bool load = (loadFlags & IMG_LOAD) != 0;
    ReaderStorage storage(desc);
    if (int rc = storage.Allocate(loadFlags, storageMode & ~IMG_MODE_DIRECT); rc != IMG_OK)
        return rc;
    ClearSourceCallbacks(desc);

    // One byte per pixel, then the packed row.
    host::Block rowBlock(size_t(width) + size_t(desc->bytesPerRow) + 16);
    host::Block tableBlock(LZW_TABLE_BYTES);
    host::Block stackBlock(LZW_STACK_BYTES);
    if (!rowBlock || !tableBlock || !stackBlock)
        return IMG_ERR_MEMORY;
    uint8_t *values = rowBlock.data();
    uint8_t *packed = values + width;
    if (LzwDecodeStart(&file, minCodeSize, reinterpret_cast<uint16_t *>(tableBlock.data()),
                       reinterpret_cast<uint16_t *>(stackBlock.data())) < 0)
        return IMG_ERR_FORMAT;

    const bool interlaced = (imageFlags & kInterlaceFlag) != 0;
    const bool topFirst = RowZeroIsTop(*desc);
    int32_t col = 0, row = 0;
    int pass = 0;
    auto putRow = [&]() {
        PackIndexRow(values, packed, width, bits);
        int32_t stored = topFirst ? row : height - 1 - row;
        return ImagePutRow(desc, packed, stored, desc->bytesPerRow);
    };
    for (;;) {
        int v = LzwDecodeNext();
        if (v < 0) {
            // The end code, or data that ended early: what was decoded stays, a partial row
            // with the rest of it black.
            if (col > 0 && load) {
                std::memset(values + col, 0, size_t(width - col));
                if (int rc = putRow(); rc < 0)
                    return rc;
            }
            break;
        }
        values[col++] = uint8_t(v);
        if (col < width)
            continue;
        if (load) {
            if (int rc = putRow(); rc < 0)
                return rc;
        }
        col = 0;
        if (interlaced) {
            if (!NextInterlacedRow(&row, &pass, height))
                break;
        } else if (++row == height) {
            break;
        }
    }
    if (load)
        ImageUnlock(desc);
    storage.Keep();
    return IMG_OK;
}

int WriteGifFile(const char *fileName, const ImageDesc *desc, int bits) {
    if (bits != 8)
        return IMG_ERR_TYPE;
    // The screen and image descriptors hold 16-bit sizes.
    if (desc->width > 0xFFFF || desc->height > 0xFFFF)
        return IMG_ERR_TYPE;
    host::File file;
    WriterImage writer;
    if (int rc = writer.Open(fileName, &file, desc, bits); rc != IMG_OK)
        return rc;
    ImageDesc *img = writer.image();
    host::BufferedWriter output(&file);

    // Header and logical screen descriptor: a global table of 256 entries and the image's
    // colour resolution.
    uint8_t header[kHeaderBytes + 768 + 1 + kDescriptorBytes + 1] = {};
    std::memcpy(header, "GIF87a", 6);
    PutLe16(header + 6, uint32_t(img->width));
    PutLe16(header + 8, uint32_t(img->height));
    header[10] = uint8_t(0x80 + ((std::min(img->bitsPerPixel, 8) - 1) << 4) + 7);
    uint8_t *table = header + kHeaderBytes;
    PaletteToRgb(*img, table);
    uint8_t *image = table + 768;
    image[0] = kImageSeparator;
    PutLe16(image + 5, uint32_t(img->width));
    PutLe16(image + 7, uint32_t(img->height));
    image[kDescriptorBytes + 1] = 8; // LZW minimum code size
    if (!output.Write(header, sizeof header))
        return IMG_ERR_WRITE;

    host::Block hashBlock(LZW_HASH_BYTES);
    host::Block codeBlock(LZW_CODE_BYTES);
    if (!hashBlock || !codeBlock)
        return IMG_ERR_MEMORY;
    int rc = LzwEncodeImage(9, &output, img, reinterpret_cast<int32_t *>(hashBlock.data()),
                            reinterpret_cast<uint16_t *>(codeBlock.data()));
    if (rc != IMG_OK)
        return rc;
    const uint8_t tail[2] = {0, kTrailer};
    return output.Write(tail, 2) && output.Flush() ? IMG_OK : IMG_ERR_WRITE;
}

int ImageBitsForTable(int tableBits) {
    if (tableBits == 3)
        return 4;
    if (tableBits > 4 && tableBits < 8)
        return 8;
    return tableBits;
}

} // namespace kivo
