// File type detection: each format's header test, in a fixed order, on the file's first bytes.
#include "formats/file_info.h"

#include "formats/gif.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "formats/formats.h"
#include "formats/tiff_dir.h"
#include "host/file.h"
#include "image/image_desc.h"

namespace kivo {

namespace {

// Bytes a header test needs before it can be applied.
constexpr int kTgaHeader = 18;  // TGA header
constexpr int kBmpHeader = 30;  // file header and the start of the information header
constexpr int kPcxHeader = 66;  // up to the plane count
constexpr int kKivoHeader = 20; // up to the height word
// Marker segments the JFIF test walks through at most.
constexpr int kJfifMaxSegments = 100;

// The fewest bytes a TGA file's pixels can take: uncompressed, every pixel; run-length coded,
// one run packet (a header byte and one pixel value) for each 128 pixels.
int64_t TgaLeastPixelBytes(int type, int64_t width, int64_t height, int depth) {
    const int64_t pixelBytes = (depth + 7) / 8, pixels = width * height;
    if (type > 8)
        return (pixels + 127) / 128 * (1 + pixelBytes);
    return pixels * pixelBytes;
}

// Sizes and origins a TGA header may hold whatever the file's length: a file inside these
// limits that ends early is still a TGA (it loads with its unreached rows black and -7).
constexpr int kTgaPlainMaxSize = 4000;   // largest width and height
constexpr int kTgaPlainMaxOrigin = 2000; // largest x and y origin

// TGA: no signature, so every field must lie in a plausible range (TGA 2.0 header). Beyond
// the plain limits (camera-sized pictures, odd origins such as 16448) the file must also be
// long enough for the colour map and the pixels the header promises.
bool TestTga(const uint8_t *b, int n, int64_t fileSize, ImageFileInfo *info) {
    if (n < kTgaHeader)
        return false;
    const int mapType = b[1], type = b[2], depth = b[16];
    if (mapType > 1)
        return false;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)
        return false;
    if ((type == 1 || type == 9) && (mapType != 1 || depth != 8))
        return false;
    const int w = GetLe16(b + 12), h = GetLe16(b + 14);
    if (depth > 32)
        return false;
    const bool plain = w <= kTgaPlainMaxSize && h <= kTgaPlainMaxSize &&
                       GetLe16(b + 8) <= kTgaPlainMaxOrigin &&
                       GetLe16(b + 10) <= kTgaPlainMaxOrigin;
    const int64_t mapBytes = mapType == 1 ? int64_t(GetLe16(b + 5)) * ((b[7] + 7) / 8) : 0;
    if (!plain && kTgaHeader + b[0] + mapBytes + TgaLeastPixelBytes(type, w, h, depth) > fileSize)
        return false;
    info->fileType = FILE_TGA;
    info->width = w;
    info->height = h;
    info->bitsPerPixel = depth;
    return true;
}

// BMP: "BM", then a Windows information header (any size of 40 or more) or the OS/2 core one.
bool TestBmp(const uint8_t *b, int n, ImageFileInfo *info) {
    if (n < kBmpHeader || b[0] != 'B' || b[1] != 'M')
        return false;
    const uint32_t headerSize = GetLe32(b + 14);
    int32_t w, h;
    int bits;
    if (headerSize >= 40) {
        w = int32_t(GetLe32(b + 18));
        h = int32_t(GetLe32(b + 22));
        if (h == INT32_MIN)
            return false; // no picture has that many rows
        if (h < 0)
            h = -h; // rows stored top-down
        bits = GetLe16(b + 28);
    } else {
        w = GetLe16(b + 18);
        h = GetLe16(b + 20);
        bits = GetLe16(b + 24);
        if (bits < 1 || bits > 32)
            return false;
    }
    info->fileType = FILE_BMP;
    info->width = w;
    info->height = h;
    info->bitsPerPixel = bits;
    return true;
}

// PCX: manufacturer byte 10 and a ZSoft version (0 to 5), and a window whose ends are in order.
bool TestPcx(const uint8_t *b, int n, ImageFileInfo *info) {
    if (n < kPcxHeader || b[0] != 10 || b[1] > PCX_LAST_VERSION)
        return false;
    const int32_t xMin = GetLe16(b + 4), yMin = GetLe16(b + 6);
    const int32_t xMax = GetLe16(b + 8), yMax = GetLe16(b + 10);
    if (xMax < xMin || yMax < yMin)
        return false;
    info->fileType = FILE_PCX;
    info->width = xMax - xMin + 1;
    info->height = yMax - yMin + 1;
    info->bitsPerPixel = b[3] * b[65];
    return true;
}

// TIFF: the header and first directory; JPEG compression (6) is JTIF, every other compression
// TIFF, whether the reader decodes it or not (reading then says why it cannot). Files of 16
// bits per sample report the depth they are read at: 8 bits per sample.
bool TestTiff(host::File *file, ImageFileInfo *info) {
    TiffHeader header;
    TiffDir dir;
    if (!ReadTiffHeader(file, &header) || !ReadTiffDirectory(file, header, &dir))
        return false;
    FreeTiffDirectory(&dir);
    info->fileType = dir.compression == TIFF_COMPRESSION_JPEG ? FILE_JTIF : FILE_TIFF;
    info->width = int32_t(std::min<int64_t>(dir.width, 0x7FFFFFFF));
    info->height = int32_t(std::min<int64_t>(dir.height, 0x7FFFFFFF));
    info->bitsPerPixel =
        dir.bitsPerSample == 16 && !dir.mixedBits ? 8 * dir.samplesPerPixel : dir.bitsPerPixel;
    return true;
}

bool ReadExactAt(host::File *file, void *buffer, size_t count) {
    return file->Read(buffer, count) == int64_t(count);
}

// GIF: "GIF", the global colour table skipped, extension blocks skipped, then an image
// descriptor.
bool TestGif(host::File *file, ImageFileInfo *info) {
    uint8_t h[13];
    if (file->Seek(0) != 0 || !ReadExactAt(file, h, 13) || std::memcmp(h, "GIF", 3) != 0)
        return false;
    if (h[10] & 0x80) {
        const int64_t table = 3 * (int64_t(2) << (h[10] & 7));
        if (file->Seek(table, host::SEEK_FROM_CURRENT) < 0)
            return false;
    }
    uint8_t c = 0;
    for (;;) {
        if (!ReadExactAt(file, &c, 1))
            return false;
        if (c != '!')
            break;
        // An extension: its label, then sub-blocks up to the empty one.
        uint8_t count = 0;
        if (!ReadExactAt(file, &count, 1)) // the label
            return false;
        do {
            if (!ReadExactAt(file, &count, 1))
                return false;
            if (count && file->Seek(count, host::SEEK_FROM_CURRENT) < 0)
                return false;
        } while (count != 0);
    }
    uint8_t d[9];
    if (c != ',' || !ReadExactAt(file, d, 9))
        return false;
    info->fileType = FILE_GIF;
    info->width = GetLe16(d + 4);
    info->height = GetLe16(d + 6);
    info->bitsPerPixel = (h[10] & 7) + 1;
    return true;
}

// KIVO: the four letters, then the sizes; byte 6 carries the stored height's doubling (bit 7)
// and the palette kind.
bool TestKivo(const uint8_t *b, int n, ImageFileInfo *info) {
    if (n < kKivoHeader || std::memcmp(b, "KIVO", 4) != 0)
        return false;
    info->fileType = FILE_KIVO;
    info->width = GetLe16(b + 16);
    // A halved odd height (bit 4 with bit 7) has one doubled row fewer.
    info->height = GetLe16(b + 18) * (b[6] >= 128 ? 2 : 1) - ((b[6] & 0x90) == 0x90 ? 1 : 0);
    info->bitsPerPixel = (b[6] & 0x7F) >= 64 ? 8 : 24;
    return true;
}

uint16_t GetBe16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// Frame header markers of the Huffman-coded DCT processes detection accepts (ITU-T T.81 table
// B.1): baseline, extended sequential and progressive.
bool IsAcceptedFrame(uint8_t marker) {
    return marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
}

// JFIF: a start of image (FF D8 FF) within the buffer, then marker segments up to the first
// frame header (SOF0, SOF1 or SOF2 with 8-bit samples, ITU-T T.81 B.2.2); segments of any
// length are skipped, and so are frame headers of other processes and precisions.
bool TestJfif(const uint8_t *b, int n, host::File *file, ImageFileInfo *info) {
    int at = -1;
    for (int i = 0; i + 2 < n && i <= FILE_INFO_PROBE_BYTES - 2; ++i) {
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) {
            at = i;
            break;
        }
    }
    if (at < 0 || file->Seek(at + 2) != at + 2)
        return false;
    for (int k = 0; k < kJfifMaxSegments; ++k) {
        uint8_t m[4];
        if (!ReadExactAt(file, m, 4))
            return false;
        const int length = GetBe16(m + 2);
        if (m[0] == 0xFF && IsAcceptedFrame(m[1]) && length >= 7) {
            uint8_t sof[5];
            if (!ReadExactAt(file, sof, 5))
                return false;
            if (sof[0] != 8) { // sample precision: 12-bit frames are not decoded
                if (file->Seek(length - 7, host::SEEK_FROM_CURRENT) < 0)
                    return false;
                continue;
            }
            info->fileType = FILE_JFIF;
            info->height = GetBe16(sof + 1);
            info->width = GetBe16(sof + 3);
            info->bitsPerPixel = 24;
            return true;
        }
        if (length < 2 || file->Seek(length - 2, host::SEEK_FROM_CURRENT) < 0)
            return false;
    }
    return false;
}

} // namespace

int GetImageFileInfo(const char *fileName, ImageFileInfo *info) {
    host::File file;
    if (!fileName || !file.Open(fileName, host::FILE_READ))
        return IMG_ERR_OPEN;
    info->fileType = 0;
    info->width = info->height = 0;
    info->bitsPerPixel = 0;
    info->fileSize = file.Length();
    // Two bytes beyond the probe so that a start of image at its last position (998) is seen
    // whole.
    uint8_t b[FILE_INFO_PROBE_BYTES + 2] = {};
    const int64_t got = file.Read(b, sizeof b);
    if (got <= 0)
        return IMG_ERR_READ;
    const int n = int(got);
    // The first test that succeeds decides; the order matters, TGA having no signature.
    bool found = TestTga(b, n, info->fileSize, info) || TestBmp(b, n, info) ||
                 TestPcx(b, n, info) || TestTiff(&file, info) || TestGif(&file, info) ||
                 TestKivo(b, n, info) || TestJfif(b, n, &file, info);
    return found ? IMG_OK : IMG_ERR_FORMAT;
}

int LoadedBitsPerPixel(const ImageFileInfo &info) {
    return info.fileType == FILE_GIF ? ImageBitsForTable(info.bitsPerPixel) : info.bitsPerPixel;
}

} // namespace kivo
