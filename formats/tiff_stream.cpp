// Streaming TIFF writer: the decompression pipelines hand over rows band by band.
#include <algorithm>

#include "formats/formats.h"
#include "formats/tiff.h"
#include "host/buffered_writer.h"
#include "host/file.h"

namespace kivo {

namespace {

// Streams open at once on one thread.
constexpr int kMaxStreams = 4;

// One open stream.
struct TiffStream {
    int handle = -1;          // the open file, -1 when the slot is free
    int32_t width = 0;        // pixels per row
    int32_t height = 0;       // rows
    int bits = 0;             // 8 or 24
    bool bottomFirst = false; // rows arrive bottom row first
    int32_t written = 0;      // rows delivered so far
    int64_t dataOffset = 0;   // file offset of the top row
};

thread_local TiffStream streams[kMaxStreams];
// The rows each stream gathers for large writes, slot by slot.
thread_local host::RowRunWriter runs[kMaxStreams];

host::RowRunWriter &RunOf(const TiffStream *s) {
    return runs[s - streams];
}

TiffStream *Find(int handle) {
    for (auto &s : streams)
        if (s.handle >= 0 && s.handle == handle)
            return &s;
    return nullptr;
}

} // namespace

int TiffStreamOpen(const char *fileName, int32_t width, int32_t height, int bits,
                   const uint8_t *rgbPalette, int rowOrder) {
    if ((bits != 8 && bits != 24) || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return IMG_ERR_TYPE;
    TiffStream *slot = nullptr;
    for (auto &s : streams)
        if (!slot && s.handle < 0)
            slot = &s;
    if (!slot)
        return IMG_ERR_MEMORY;
    host::File file;
    if (int rc = CreateWriterFile(fileName, &file); rc != IMG_OK)
        return rc;
    int64_t dataOffset = 0;
    if (int rc = WriteTiffHeader(&file, width, height, bits, rgbPalette, &dataOffset); rc != IMG_OK)
        return rc;
    *slot = TiffStream{file.Release(), width, height, bits, rowOrder == 0 || rowOrder == 1, 0,
                       dataOffset};
    RunOf(slot).Start(slot->handle, dataOffset, bits == 24 ? int64_t(width) * 3 : width, height,
                      slot->bottomFirst);
    return slot->handle;
}

int TiffStreamWrite(int handle, uint8_t *rows, int32_t count, int bits) {
    TiffStream *s = Find(handle);
    if (!s || count < 0 || count > s->height - s->written)
        return IMG_ERR_WRITE;
    if (bits != s->bits)
        return IMG_ERR_WRITE;
    const int64_t rowBytes = bits == 24 ? int64_t(s->width) * 3 : s->width;
    if (bits == 24)
        for (int64_t i = 0; i < rowBytes * count; i += 3)
            std::swap(rows[i], rows[i + 2]);
    // Rows that arrive bottom first fill the file from its end.
    if (!RunOf(s).Add(rows, rowBytes, rowBytes, count))
        return IMG_ERR_WRITE;
    s->written += count;
    return IMG_OK;
}

void TiffStreamClose(int handle) {
    TiffStream *s = Find(handle);
    if (!s)
        return;
    // Rows still gathered when a stream ends early go to the file as they would have.
    host::RowRunWriter &run = RunOf(s);
    (void)run.Flush();
    run.End();
    host::CloseHandle(s->handle);
    *s = TiffStream{};
}

} // namespace kivo
