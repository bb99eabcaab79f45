#include "formats/tga_rle.h"

#include <algorithm>
#include <cstring>

#include "image/image_desc.h"

namespace kivo {

namespace {

// The decoder of the free functions, one per thread.
thread_local TgaRleDecoder threadDecoder;

} // namespace

// Makes unread input available; false at the end of the file.
bool TgaRleDecoder::Fill() {
    if (position_ < valid_)
        return true;
    if (ended_)
        return false;
    bufferStart_ += valid_;
    int64_t got = file_->Read(buffer_, size_);
    valid_ = got > 0 ? uint32_t(got) : 0;
    position_ = 0;
    ended_ = valid_ == 0;
    return !ended_;
}

// Copies n input bytes to out (0 bytes past the end of the file); false when the file ended.
bool TgaRleDecoder::TakeBytes(uint8_t *out, uint32_t n) {
    // Packets are small (a header byte, a run's pixel, a few raw pixels): most lie in the
    // buffer whole and go in one copy, without the refill loop.
    if (n <= valid_ - position_) {
        std::memcpy(out, buffer_ + position_, n);
        position_ += n;
        return true;
    }
    while (n > 0) {
        if (!Fill()) {
            std::memset(out, 0, n);
            return false;
        }
        uint32_t take = std::min(n, valid_ - position_);
        std::memcpy(out, buffer_ + position_, take);
        position_ += take;
        out += take;
        n -= take;
    }
    return true;
}

// Reads the next packet's header (and a run's pixel); false when the data ended first.
bool TgaRleDecoder::OpenPacket() {
    uint8_t header;
    if (!TakeBytes(&header, 1))
        return false;
    left_ = (header & 0x7Fu) + 1;
    run_ = (header & 0x80) != 0;
    return !run_ || TakeBytes(value_, uint32_t(bytesPerPixel_));
}

int TgaRleDecoder::Start(host::File *file, int bytesPerPixel, uint32_t bufferBytes) {
    End();
    for (uint32_t size = bufferBytes; size >= TGA_RLE_MIN_BUFFER; size /= 2) {
        if (void *p = BlockAlloc(size)) {
            buffer_ = static_cast<uint8_t *>(p);
            size_ = size;
            break;
        }
    }
    if (!buffer_)
        return -1;
    file_ = file;
    bufferStart_ = file->Tell();
    bytesPerPixel_ = std::clamp(bytesPerPixel, 1, 4);
    return 0;
}

bool TgaRleDecoder::Row(uint8_t *buffer, int32_t pixels) {
    const uint32_t bpp = uint32_t(bytesPerPixel_);
    uint32_t wanted = pixels > 0 ? uint32_t(pixels) : 0;
    bool whole = true; // every pixel came from the file
    while (wanted > 0) {
        if (left_ == 0 && !OpenPacket()) {
            // The data ended: the rest of the picture is black.
            std::memset(buffer, 0, size_t(wanted) * bpp);
            return false;
        }
        uint32_t n = std::min(wanted, left_);
        if (run_) {
            // Runs are the common case in real files: repeat the pixel with one small copy
            // per pixel (bpp is 1 to 4), or a memset for 8-bit pixels.
            if (bpp == 1)
                std::memset(buffer, value_[0], n);
            else
                for (uint32_t i = 0; i < n; ++i)
                    std::memcpy(buffer + i * bpp, value_, bpp);
        } else if (!TakeBytes(buffer, n * bpp)) {
            whole = false;
        }
        buffer += size_t(n) * bpp;
        left_ -= n;
        wanted -= n;
    }
    return whole;
}

bool TgaRleDecoder::Skip(int64_t pixels) {
    const uint32_t bpp = uint32_t(bytesPerPixel_);
    while (pixels > 0) {
        if (left_ == 0 && !OpenPacket())
            return false;
        const uint32_t n = uint32_t(std::min<int64_t>(pixels, left_));
        // A raw stretch's bytes are stepped over in the input buffer, refilled as needed.
        for (uint32_t bytes = run_ ? 0 : n * bpp; bytes > 0;) {
            if (!Fill())
                return false;
            const uint32_t take = std::min(bytes, valid_ - position_);
            position_ += take;
            bytes -= take;
        }
        left_ -= n;
        pixels -= n;
    }
    return true;
}

TgaRleMark TgaRleDecoder::Tell() const {
    TgaRleMark m;
    m.offset = bufferStart_ + position_;
    m.left = left_;
    m.run = run_;
    std::memcpy(m.value, value_, sizeof m.value);
    return m;
}

bool TgaRleDecoder::Resume(const TgaRleMark &mark) {
    if (file_->Seek(mark.offset) != mark.offset)
        return false;
    bufferStart_ = mark.offset;
    valid_ = position_ = 0;
    ended_ = false;
    left_ = mark.left;
    run_ = mark.run;
    std::memcpy(value_, mark.value, sizeof value_);
    return true;
}

void TgaRleDecoder::End() {
    if (buffer_)
        BlockFree(buffer_);
    file_ = nullptr;
    buffer_ = nullptr;
    bufferStart_ = 0;
    size_ = valid_ = position_ = 0;
    ended_ = false;
    bytesPerPixel_ = 1;
    left_ = 0;
    run_ = false;
    std::memset(value_, 0, sizeof value_);
}

int TgaRleStart(host::File *file, int bytesPerPixel) {
    return threadDecoder.Start(file, bytesPerPixel);
}

bool TgaRleRow(uint8_t *buffer, int32_t pixels) {
    return threadDecoder.Row(buffer, pixels);
}

void TgaRleEnd() {
    threadDecoder.End();
}

} // namespace kivo
