// TIFF LZW decoding (TIFF 6.0 section 13).
#include "formats/tiff_lzw.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

constexpr int kCodes = 4096;      // entries of the 12-bit string table
constexpr int kClearCode = 256;   // resets the table
constexpr int kEndCode = 257;     // end of the strip's information
constexpr int kFirstFree = 258;   // first entry a string is assigned to
constexpr int kMaxWidth = 12;     // widest code
constexpr int kInputBytes = 4096; // coded bytes read ahead at a time

} // namespace

bool TiffLzwDecoder::Init() {
    const size_t need = kCodes * (2 + 1 + 1 + 2) + kCodes + kInputBytes;
    if (!tables_.Allocate(need))
        return false;
    uint8_t *p = tables_.data();
    prefix_ = reinterpret_cast<uint16_t *>(p);
    length_ = reinterpret_cast<uint16_t *>(p + 2 * kCodes);
    suffix_ = p + 4 * kCodes;
    first_ = p + 5 * kCodes;
    pending_ = p + 6 * kCodes;
    input_ = p + 7 * kCodes;
    for (int i = 0; i < 256; ++i) {
        prefix_[i] = 0;
        length_[i] = 1;
        suffix_[i] = first_[i] = uint8_t(i);
    }
    return true;
}

void TiffLzwDecoder::StartStrip(host::File *file, int64_t offset, int64_t count, bool reverseBits) {
    file_ = file;
    reverseBits_ = reverseBits;
    position_ = offset;
    remaining_ = std::max<int64_t>(count, 0);
    inputLength_ = inputPosition_ = 0;
    bits_ = 0;
    bitCount_ = 0;
    pendingStart_ = pendingEnd_ = 0;
    ResetTable();
    ended_ = false;
}

void TiffLzwDecoder::ResetTable() {
    width_ = 9;
    nextFree_ = kFirstFree;
    oldCode_ = -1;
}

// The next code, or -1 when the strip's bytes are used up.
int TiffLzwDecoder::ReadCode() {
    while (bitCount_ < width_) {
        if (inputPosition_ == inputLength_) {
            if (remaining_ == 0)
                return -1;
            int want = int(std::min<int64_t>(remaining_, kInputBytes));
            if (file_->Seek(position_) != position_)
                return -1;
            int64_t got = file_->Read(input_, size_t(want));
            if (got <= 0)
                return -1;
            if (reverseBits_)
                TiffReverseBits(input_, got);
            position_ += got;
            remaining_ -= got;
            inputLength_ = int(got);
            inputPosition_ = 0;
        }
        bits_ = bits_ << 8 | input_[inputPosition_++];
        bitCount_ += 8;
    }
    bitCount_ -= width_;
    return int(bits_ >> bitCount_) & ((1 << width_) - 1);
}

// Places the string of `code` in the pending buffer (written from its end, following the
// prefix chain; every entry's prefix is an older entry, so the chain ends at a root).
void TiffLzwDecoder::PushString(int code) {
    int n = length_[code];
    pendingStart_ = 0;
    pendingEnd_ = n;
    for (int i = n - 1; i >= 0; --i) {
        pending_[i] = suffix_[code];
        code = prefix_[code];
    }
}

int64_t TiffLzwDecoder::Read(uint8_t *out, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        if (pendingStart_ < pendingEnd_) {
            int64_t take = std::min<int64_t>(n - done, pendingEnd_ - pendingStart_);
            std::memcpy(out + done, pending_ + pendingStart_, size_t(take));
            pendingStart_ += int(take);
            done += take;
            continue;
        }
        if (ended_)
            break;
        int code = ReadCode();
        if (code < 0 || code == kEndCode) {
            ended_ = true;
            break;
        }
        if (code == kClearCode) {
            ResetTable();
            continue;
        }
        if (oldCode_ < 0) {
            // The first code after a clear is a single byte.
            if (code > 255) {
                ended_ = true;
                break;
            }
            PushString(code);
            oldCode_ = code;
            continue;
        }
        if (code > nextFree_ || (code == nextFree_ && nextFree_ >= kCodes)) {
            ended_ = true; // a code no encoder writes
            break;
        }
        if (nextFree_ < kCodes) {
            // The new entry is the previous string plus the first byte of this one (of the
            // previous one itself when this code is the entry being defined).
            const int e = nextFree_;
            prefix_[e] = uint16_t(oldCode_);
            suffix_[e] = code < e ? first_[code] : first_[oldCode_];
            first_[e] = first_[oldCode_];
            length_[e] = uint16_t(length_[oldCode_] + 1);
            ++nextFree_;
            if (nextFree_ >= (1 << width_) - 1 && width_ < kMaxWidth)
                ++width_;
        }
        PushString(code);
        oldCode_ = code;
    }
    return done;
}

} // namespace kivo
