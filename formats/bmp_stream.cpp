// The streaming 24-bit BMP writer: headers at open, rows as the decompression delivers them.
#include "formats/bmp_header.h"
#include "formats/formats.h"
#include "host/buffered_writer.h"

namespace kivo {

namespace {

// One open stream.
struct BmpStream {
    int handle = -1;       // the open file, -1 for a free slot
    int32_t width = 0;     // pixels per row
    int32_t height = 0;    // rows in the file
    int32_t written = 0;   // rows delivered so far
    bool topFirst = false; // rows arrive from the top of the picture
    int64_t dataStart = 0; // file position of the bottom row
    int64_t rowBytes = 0;  // padded file row size
};

// Streams open on this thread (one in normal use; a few slots cost nothing).
constexpr int kSlots = 4;
thread_local BmpStream streams[kSlots];
// The rows each stream gathers for large writes, slot by slot.
thread_local host::RowRunWriter runs[kSlots];

host::RowRunWriter &RunOf(const BmpStream *s) {
    return runs[s - streams];
}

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
    s.handle = file.Release();
    *slot = s;
    RunOf(slot).Start(s.handle, s.dataStart, s.rowBytes, height, s.topFirst);
    return slot->handle;
}

int BmpStreamWrite(int handle, const uint8_t *rows, int32_t count) {
    BmpStream *s = Find(handle);
    if (!s || count < 0 || count > s->height - s->written)
        return IMG_ERR_WRITE;
    // Each row becomes one padded file row; the file holds the bottom row first, so rows that
    // arrive from the top fill it from its end.
    const int64_t packed = int64_t(3) * s->width;
    if (!RunOf(s).Add(rows, packed, packed, count))
        return IMG_ERR_WRITE;
    s->written += count;
    return IMG_OK;
}

void BmpStreamClose(int handle) {
    BmpStream *s = Find(handle);
    if (!s)
        return;
    // Rows still gathered when a stream ends early go to the file as they would have.
    host::RowRunWriter &run = RunOf(s);
    (void)run.Flush();
    run.End();
    host::File closing(s->handle);
    *s = BmpStream{};
}

} // namespace kivo
