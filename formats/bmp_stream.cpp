// The streaming 24-bit BMP writer: headers at open, rows as the decompression delivers them.
#include <cstring>

#include "formats/bmp_header.h"
#include "formats/formats.h"

namespace kivo {

namespace {

// One open stream.
struct BmpStream {
    int handle = -1;        // the open file, -1 for a free slot
    int32_t width = 0;      // pixels per row
    int32_t height = 0;     // rows in the file
    int32_t written = 0;    // rows delivered so far
    bool topFirst = false;  // rows arrive from the top of the picture
    int64_t dataStart = 0;  // file position of the bottom row
    int64_t rowBytes = 0;   // padded file row size
    uint8_t *row = nullptr; // row buffer of rowBytes bytes (BlockAlloc)
};

// Streams open on this thread (one in normal use; a few slots cost nothing).
constexpr int kSlots = 4;
thread_local BmpStream streams[kSlots];

BmpStream *Find(int handle) {
    for (BmpStream &s : streams)
        if (s.handle == handle && handle >= 0)
            return &s;
    return nullptr;
}

} // namespace

int BmpStreamOpen(const char *fileName, int32_t width, int32_t height, int layout, int rowOrder) {
    if (!fileName || width <= 0 || height <= 0)
        return IMG_ERR_CREATE;
    // The OS/2 core header holds width and height in 16 bits.
    if (layout != BMP_LAYOUT_WINDOWS && (width > 0xFFFF || height > 0xFFFF))
        return IMG_ERR_TYPE;
    BmpStream *slot = nullptr;
    for (BmpStream &s : streams)
        if (s.handle < 0 && !slot)
            slot = &s;
    if (!slot)
        return IMG_ERR_MEMORY;
    host::File file;
    if (!file.Create(fileName))
        return IMG_ERR_CREATE;
    uint8_t head[BMP_MAX_HEADERS];
    size_t headBytes = MakeBmpHeaders(head, layout, width, height, 24, 0);
    int rc = WriteAll(&file, head, headBytes);
    if (rc != IMG_OK)
        return rc;
    BmpStream s;
    s.width = width;
    s.height = height;
    s.topFirst = rowOrder == 2 || rowOrder == 3;
    s.dataStart = int64_t(headBytes);
    s.rowBytes = BmpRowBytes(width, 24);
    s.row = static_cast<uint8_t *>(BlockAlloc(uint32_t(s.rowBytes)));
    if (!s.row)
        return IMG_ERR_MEMORY;
    s.handle = file.Release();
    *slot = s;
    return slot->handle;
}

int BmpStreamWrite(int handle, const uint8_t *rows, int32_t count) {
    BmpStream *s = Find(handle);
    if (!s || count < 0 || count > s->height - s->written)
        return IMG_ERR_WRITE;
    const size_t packed = size_t(3) * s->width;
    for (int32_t i = 0; i < count; ++i, rows += packed, ++s->written) {
        std::memcpy(s->row, rows, packed); // the padding bytes stay 0
        // The file holds the bottom row first: a row that arrives from the top goes to its
        // place counted from the file's end.
        int32_t fileRow = s->topFirst ? s->height - 1 - s->written : s->written;
        int64_t at = s->dataStart + int64_t(fileRow) * s->rowBytes;
        if (host::WriteAt(s->handle, at, s->row, size_t(s->rowBytes)) != s->rowBytes)
            return IMG_ERR_WRITE;
    }
    return IMG_OK;
}

void BmpStreamClose(int handle) {
    BmpStream *s = Find(handle);
    if (!s)
        return;
    BlockFree(s->row);
    host::File closing(s->handle);
    *s = BmpStream{};
}

} // namespace kivo
