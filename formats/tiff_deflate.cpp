// TIFF Deflate decoding through zlib (TIFF Technical Note 2 for compression 8 and 32946).
#include "formats/tiff_deflate.h"

#include <algorithm>
#include <climits>

namespace kivo {

namespace {

constexpr int kInputBytes = 16384; // coded bytes read ahead at a time

} // namespace

TiffDeflateDecoder::~TiffDeflateDecoder() {
    if (ready_)
        inflateEnd(&zs_);
}

bool TiffDeflateDecoder::Init() {
    if (!input_.Allocate(kInputBytes))
        return false;
    zs_ = z_stream{};
    ready_ = inflateInit(&zs_) == Z_OK;
    return ready_;
}

void TiffDeflateDecoder::StartStrip(host::File *file, int64_t offset, int64_t count,
                                    bool reverseBits) {
    file_ = file;
    reverseBits_ = reverseBits;
    position_ = offset;
    remaining_ = std::max<int64_t>(count, 0);
    zs_.next_in = input_.data();
    zs_.avail_in = 0;
    ended_ = !ready_ || inflateReset(&zs_) != Z_OK;
}

// Reads the next piece of the strip's coded bytes; false when none are left.
bool TiffDeflateDecoder::Refill() {
    if (remaining_ == 0)
        return false;
    const int want = int(std::min<int64_t>(remaining_, kInputBytes));
    if (file_->Seek(position_) != position_)
        return false;
    const int64_t got = file_->Read(input_.data(), size_t(want));
    if (got <= 0)
        return false;
    if (reverseBits_)
        TiffReverseBits(input_.data(), got);
    position_ += got;
    remaining_ -= got;
    zs_.next_in = input_.data();
    zs_.avail_in = uInt(got);
    return true;
}

int64_t TiffDeflateDecoder::Read(uint8_t *out, int64_t n) {
    int64_t done = 0;
    while (done < n && !ended_) {
        if (zs_.avail_in == 0 && !Refill()) {
            ended_ = true;
            break;
        }
        zs_.next_out = out + done;
        zs_.avail_out = uInt(std::min<int64_t>(n - done, UINT_MAX));
        const uInt before = zs_.avail_out;
        const int rc = inflate(&zs_, Z_NO_FLUSH);
        done += before - zs_.avail_out;
        // Z_BUF_ERROR only says no progress was possible with the input given: more is read.
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            ended_ = true;
    }
    return done;
}

} // namespace kivo
