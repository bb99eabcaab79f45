/*
 * Decodes and encodes PCX run-length data one line at a time. PcxDecodeLine pulls bytes through
 * NextByte, which refills the decoder's buffer from a caller-supplied source, and keeps an
 * unfinished run in the decoder for the next call. RleReadStart, RleReadLine and RleReadEnd wrap
 * it around one decoder per thread, so a file's lines must be read in order between start and end.
 * RleEncodeLine keeps no state, so its runs stop at the end of the line.
 */
#include "formats/pcx_rle.h"

#include <algorithm>
#include <cstring>

#include "image/image_desc.h"

namespace kivo {

namespace {

thread_local PcxLineDecoder shared;

int64_t FillFromFile(void *source, uint8_t *buffer, uint32_t size) {
    return static_cast<host::File *>(source)->Read(buffer, size);
}

// The next input byte, or -1 when the source has no more. Once the source has ended it is not
// asked again: a header claiming many rows past a short file's end costs no read per row.
inline int NextByte(PcxLineDecoder *d, PcxFill fill, void *source) {
    if (d->position == d->valid) {
        if (d->ended)
            return -1;
        int64_t got = fill(source, d->buffer, d->size);
        // A negative result, such as a failed read, counts as the end of the data.
        d->valid = got > 0 ? uint32_t(got) : 0;
        d->position = 0;
        if (d->valid == 0) {
            d->ended = true;
            return -1;
        }
    }
    return d->buffer[d->position++];
}

} // namespace

int32_t PcxDecodeLine(PcxLineDecoder *d, PcxFill fill, void *source, uint8_t *out, int32_t count) {
    if (count <= 0)
        return 0;
    // Clearing first leaves zeros in whatever part of the line a short source can't fill.
    std::memset(out, 0, size_t(count));
    int32_t n = 0;
    // A run left over from the previous line comes first.
    while (d->runLeft > 0 && n < count) {
        out[n++] = d->runValue;
        --d->runLeft;
    }
    while (n < count) {
        int b = NextByte(d, fill, source);
        if (b < 0)
            break;
        if (b >= 192) {
            int v = NextByte(d, fill, source);
            if (v < 0)
                break;
            uint32_t run = uint32_t(b & 0x3F);
            uint32_t fit = std::min<uint32_t>(run, uint32_t(count - n));
            std::memset(out + n, v, fit);
            n += int32_t(fit);
            d->runValue = uint8_t(v);
            // With 3 bytes of room, 197 then 9 writes three 9s and leaves runLeft at 2 for the
            // next line.
            d->runLeft = run - fit;
        } else {
            out[n++] = uint8_t(b);
        }
    }
    return n;
}

int RleReadStart() {
    // Frees a buffer still held and drops any leftover run, so nothing carries into the new file.
    RleReadEnd();
    for (uint32_t size = PCX_RLE_BUFFER; size > 0; size /= 2) {
        if (void *p = BlockAlloc(size)) {
            shared.buffer = static_cast<uint8_t *>(p);
            shared.size = size;
            return 1;
        }
    }
    return 0;
}

int32_t RleReadLine(uint8_t *buffer, host::File *file, int32_t count) {
    if (!shared.buffer)
        return 0;
    return PcxDecodeLine(&shared, FillFromFile, file, buffer, count);
}

void RleReadEnd() {
    if (shared.buffer)
        BlockFree(shared.buffer);
    shared = PcxLineDecoder{};
}

int32_t RleEncodeLine(const uint8_t *line, uint8_t *output, int32_t length) {
    int32_t out = 0;
    auto emit = [&](uint8_t v, int n) {
        if (n == 0)
            return;
        // A lone 200 would read back as a count, so it goes out as 193, 200.
        if (n == 1 && v < 192) {
            output[out++] = v;
        } else {
            output[out++] = uint8_t(192 | n);
            output[out++] = v;
        }
    };
    if (length <= 0)
        return 0;
    uint8_t value = line[0];
    int run = 1;
    for (int32_t i = 1; i < length; ++i) {
        if (line[i] == value) {
            // The count has six bits, so 100 sevens become 255, 7, 229, 7 (63 + 37).
            if (++run == 63) {
                emit(value, run);
                run = 0;
            }
        } else {
            emit(value, run);
            value = line[i];
            run = 1;
        }
    }
    emit(value, run);
    return out;
}

} // namespace kivo
