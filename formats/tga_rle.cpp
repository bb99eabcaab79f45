#include "formats/tga_rle.h"

#include <algorithm>
#include <cstring>

#include "image/image_desc.h"

namespace kivo {

namespace {

// Decoder state for the one file being read on this thread.
struct TgaRleState {
    host::File *file = nullptr; // the TGA file
    uint8_t *buffer = nullptr;  // input buffer (BlockAlloc)
    uint32_t size = 0;          // its capacity
    uint32_t valid = 0;         // bytes of file data in it
    uint32_t position = 0;      // next unread byte
    bool ended = false;         // the file gave no more bytes
    int bytesPerPixel = 1;      // 1 to 4
    uint32_t left = 0;          // pixels left in the open packet
    bool run = false;           // the open packet repeats one pixel
    uint8_t value[4] = {};      // the run's pixel
};

thread_local TgaRleState rle;

// Makes unread input available; false at the end of the file.
bool Fill() {
    if (rle.position < rle.valid)
        return true;
    if (rle.ended)
        return false;
    int64_t got = rle.file->Read(rle.buffer, rle.size);
    rle.valid = got > 0 ? uint32_t(got) : 0;
    rle.position = 0;
    rle.ended = rle.valid == 0;
    return !rle.ended;
}

// Copies n input bytes to out (0 bytes past the end of the file); false when the file ended.
bool TakeBytes(uint8_t *out, uint32_t n) {
    while (n > 0) {
        if (!Fill()) {
            std::memset(out, 0, n);
            return false;
        }
        uint32_t take = std::min(n, rle.valid - rle.position);
        std::memcpy(out, rle.buffer + rle.position, take);
        rle.position += take;
        out += take;
        n -= take;
    }
    return true;
}

} // namespace

int TgaRleStart(host::File *file, int bytesPerPixel) {
    TgaRleEnd();
    for (uint32_t size = TGA_RLE_BUFFER; size >= TGA_RLE_MIN_BUFFER; size /= 2) {
        if (void *p = BlockAlloc(size)) {
            rle.buffer = static_cast<uint8_t *>(p);
            rle.size = size;
            break;
        }
    }
    if (!rle.buffer)
        return -1;
    rle.file = file;
    rle.bytesPerPixel = std::clamp(bytesPerPixel, 1, 4);
    return 0;
}

bool TgaRleRow(uint8_t *buffer, int32_t pixels) {
    const uint32_t bpp = uint32_t(rle.bytesPerPixel);
    uint32_t wanted = pixels > 0 ? uint32_t(pixels) : 0;
    bool whole = true; // every pixel came from the file
    while (wanted > 0) {
        if (rle.left == 0) {
            uint8_t header;
            if (!TakeBytes(&header, 1)) {
                // The data ended: the rest of the picture is black.
                std::memset(buffer, 0, size_t(wanted) * bpp);
                return false;
            }
            rle.left = (header & 0x7Fu) + 1;
            rle.run = (header & 0x80) != 0;
            if (rle.run && !TakeBytes(rle.value, bpp))
                whole = false;
        }
        uint32_t n = std::min(wanted, rle.left);
        if (rle.run) {
            // Runs are the common case in real files: repeat the pixel with one small copy
            // per pixel (bpp is 1 to 4), or a memset for 8-bit pixels.
            if (bpp == 1)
                std::memset(buffer, rle.value[0], n);
            else
                for (uint32_t i = 0; i < n; ++i)
                    std::memcpy(buffer + i * bpp, rle.value, bpp);
        } else if (!TakeBytes(buffer, n * bpp)) {
            whole = false;
        }
        buffer += size_t(n) * bpp;
        rle.left -= n;
        wanted -= n;
    }
    return whole;
}

void TgaRleEnd() {
    if (rle.buffer)
        BlockFree(rle.buffer);
    rle = TgaRleState{};
}

} // namespace kivo
