// Headers, palettes and rows of the 8-bit grey files the decompress driver writes row by row.
#include "compress/grey_file.h"

#include <cstring>

#include "formats/bmp_header.h"
#include "formats/formats.h"
#include "formats/pcx_rle.h"
#include "formats/tiff.h"

namespace kivo {

namespace {

// Bytes of the TGA header: 18 bytes, then a colour map of 256 entries of blue, green, red.
constexpr size_t kTgaHeadBytes = 18 + 3 * 256;
// Bytes of the PCX header.
constexpr size_t kPcxHeadBytes = 128;
// Bytes of the PCX tail: the mark 12, then 256 palette entries of red, green, blue.
constexpr size_t kPcxTailBytes = 1 + 3 * 256;
// Room for the largest header here: the Windows BMP headers and a palette of 4-byte entries.
constexpr size_t kMaxHeadBytes = BMP_MAX_HEADERS + 4 * 256;
static_assert(kMaxHeadBytes >= kTgaHeadBytes && kMaxHeadBytes >= kPcxHeadBytes);

// The TGA header of a colour-mapped 8-bit file (TGA image type 1), origin 0, bottom row first.
size_t MakeTgaHead(uint8_t *head, int32_t width, int32_t height) {
    std::memset(head, 0, kTgaHeadBytes);
    head[1] = 1; // a colour map is present
    head[2] = 1; // uncompressed colour-mapped pixels
    PutLe16(head + 5, 256);
    head[7] = 24; // bits of a colour-map entry
    PutLe16(head + 12, uint32_t(width));
    PutLe16(head + 14, uint32_t(height));
    head[16] = 8; // bits of a pixel
    for (int i = 0; i < 256; ++i)
        std::memset(head + 18 + 3 * i, i, 3);
    return kTgaHeadBytes;
}

// The BMP headers and grey palette of a file of `bits` 8 or 4: 256 levels, or 16 grey steps 16 i
// as the BMP writer gives pixels narrowed by colour; 4-byte entries (blue, green, red, 0) in
// the Windows layout, 3-byte entries in the OS/2 one.
size_t MakeBmpHead(uint8_t *head, int layout, int32_t width, int32_t height, int bits) {
    const int colors = 1 << bits, step = 256 >> bits;
    size_t n = MakeBmpHeaders(head, layout, width, height, bits, colors);
    const bool windows = layout == BMP_LAYOUT_WINDOWS;
    const size_t entry = windows ? 4 : 3;
    for (int i = 0; i < colors; ++i, n += entry) {
        std::memset(head + n, step * i, 3);
        if (windows)
            head[n + 3] = 0;
    }
    return n;
}

// An image description of width x 1 grey levels over the grey ramp (no pixels): what the
// whole-picture writers are given for a grey stream.
ImageDesc GreyRampDesc(int32_t width) {
    ImageDesc d{};
    d.width = width;
    d.height = 1;
    d.bitsPerPixel = 8;
    for (int i = 0; i < 256; ++i)
        d.palette[i].red = d.palette[i].green = d.palette[i].blue = uint8_t(i);
    return d;
}

// The PCX header (version 5, one 8-bit plane, run-length coded) with the first 16 grey levels
// as its 16-colour palette; lineBytes: bytes of a coded row, even.
size_t MakePcxHead(uint8_t *head, int32_t width, int32_t height, int32_t lineBytes) {
    std::memset(head, 0, kPcxHeadBytes);
    head[0] = 10; // manufacturer
    head[1] = 5;  // version
    head[2] = 1;  // run-length encoding
    head[3] = 8;  // bits of a pixel in a plane
    PutLe16(head + 8, uint32_t(width - 1));
    PutLe16(head + 10, uint32_t(height - 1));
    for (int i = 0; i < 16; ++i)
        std::memset(head + 16 + 3 * i, i, 3);
    head[65] = 1; // planes
    PutLe16(head + 66, uint32_t(lineBytes));
    PutLe16(head + 68, 1); // palette information: colour
    return kPcxHeadBytes;
}

} // namespace

bool GreyFileTakesRows(int kind, bool topFirst) {
    return kind != GREY_FILE_NONE && (kind != GREY_FILE_PCX || topFirst);
}

int GreyFile::Start(host::File *file, int kind, int bmpLayout, int32_t width, int32_t height,
                    bool topFirst) {
    // Every header here holds both sizes in 16 bits, but the Windows BMP one; a PCX row's
    // even byte count too.
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        (kind == GREY_FILE_PCX && ((width + 1) & ~1) > 0xFFFF))
        return IMG_ERR_TYPE;
    if (!GreyFileTakesRows(kind, topFirst))
        return IMG_ERR_TYPE;
    width_ = width;
    height_ = height;
    uint8_t head[kMaxHeadBytes];
    int64_t dataStart = 0, rowBytes = width;
    bool descending = topFirst; // TGA and BMP files hold the bottom row first
    switch (kind) {
    case GREY_FILE_TIFF: {
        uint8_t rgb[768];
        for (int i = 0; i < 768; ++i)
            rgb[i] = uint8_t(i / 3);
        if (const int rc = WriteTiffHeader(file, width, height, 8, rgb, &dataStart); rc != IMG_OK)
            return rc;
        descending = !topFirst;
        break;
    }
    case GREY_FILE_PCX: {
        lineBytes_ = (width + 1) & ~1;
        // The row with its pad byte, then room for its coding (at most two bytes a byte).
        if (!line_.Allocate(size_t(3) * size_t(lineBytes_)))
            return IMG_ERR_MEMORY;
        pcx_.emplace(file);
        kind_ = kind;
        const size_t n = MakePcxHead(head, width, height, lineBytes_);
        return pcx_->Write(head, n) ? IMG_OK : IMG_ERR_WRITE;
    }
    case GREY_FILE_BMP4: {
        // A row is narrowed in a buffer of four bytes a pixel, as the converter asks.
        if (!line_.Allocate(size_t(4) * size_t(width) + 4))
            return IMG_ERR_MEMORY;
        nibbles_.emplace(GreyRampDesc(width), 4);
        const size_t n = MakeBmpHead(head, bmpLayout, width, height, 4);
        if (WriteAll(file, head, n) != IMG_OK)
            return IMG_ERR_WRITE;
        dataStart = int64_t(n);
        rowBytes = BmpRowBytes(width, 4);
        break;
    }
    default: {
        const size_t n = kind == GREY_FILE_TGA ? MakeTgaHead(head, width, height)
                                               : MakeBmpHead(head, bmpLayout, width, height, 8);
        if (WriteAll(file, head, n) != IMG_OK)
            return IMG_ERR_WRITE;
        dataStart = int64_t(n);
        if (kind == GREY_FILE_BMP)
            rowBytes = BmpRowBytes(width, 8);
    }
    }
    kind_ = kind;
    rows_.Start(file->Handle(), dataStart, rowBytes, height, descending);
    return IMG_OK;
}

bool GreyFile::AddPcxRow(const uint8_t *row) {
    uint8_t *line = line_.data(), *coded = line + lineBytes_;
    std::memcpy(line, row, size_t(width_));
    if (width_ < lineBytes_)
        line[width_] = 0; // the even-count pad byte carries nothing
    const int32_t n = RleEncodeLine(line, coded, lineBytes_);
    return pcx_->Write(coded, size_t(n));
}

bool GreyFile::AddNibbleRow(const uint8_t *row) {
    std::memcpy(line_.data(), row, size_t(width_));
    nibbles_->Convert(line_.data());
    return rows_.Add(line_.data(), 0, PackedRowBytes(width_, 4), 1);
}

bool GreyFile::Add(const uint8_t *rows, int64_t stride, int32_t count) {
    added_ += count;
    if (kind_ != GREY_FILE_PCX && kind_ != GREY_FILE_BMP4)
        return rows_.Add(rows, stride, width_, count);
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i)
        ok =
            kind_ == GREY_FILE_PCX ? AddPcxRow(rows + stride * i) : AddNibbleRow(rows + stride * i);
    return ok;
}

bool GreyFile::Finish() {
    if (kind_ == GREY_FILE_NONE)
        return true;
    if (kind_ != GREY_FILE_PCX) {
        const bool ok = rows_.Flush();
        rows_.End();
        return ok;
    }
    if (added_ == height_) {
        uint8_t tail[kPcxTailBytes];
        tail[0] = 12;
        for (int i = 0; i < 256; ++i)
            std::memset(tail + 1 + 3 * i, i, 3);
        (void)pcx_->Write(tail, sizeof tail);
    }
    return pcx_->Flush();
}

} // namespace kivo
