#include "codec/output.h"

#include "codec/job_state.h"
#include "image/return_codes.h"

#include <cstring>

namespace kivo::codec {

namespace {

// Calls the write callback: length bytes of the current buffer are written out (at position
// when not -1, after a seek); the buffer to fill next comes back.
int CallWriter(int64_t position, uint32_t length) {
    CodecJobState &job = Job();
    OutputState &o = job.out;
    uint8_t *buf = o.buffer;
    uint16_t len = uint16_t(length);
    int rc = job.params.writeCallback(&buf, position, &len, 0);
    if (rc != 0)
        return rc;
    if (!buf || len == 0)
        return IMG_ERR_NOBUFFER;
    o.buffer = buf;
    o.capacity = len;
    return 0;
}

// Writes out the full buffer and takes the next one; the stream position becomes its base.
int NextBuffer() {
    OutputState &o = Job().out;
    o.base += o.capacity;
    int rc = CallWriter(-1, o.capacity);
    if (rc != 0)
        return rc;
    o.write = o.buffer;
    o.free = o.capacity;
    return 0;
}

} // namespace

void OutputReset() {
    Job().out = OutputState{};
}

int64_t OutputPosition() {
    const OutputState &o = Job().out;
    return o.base + o.capacity - o.free;
}

int OutputAdvance(uint32_t n, uint8_t **write, uint32_t *free) {
    OutputState &o = Job().out;
    if (n > 0) {
        o.free = n <= o.free ? o.free - n : 0;
        o.tileBytes += n;
        o.write += n;
    }
    if (o.free == 0) {
        int rc = NextBuffer();
        if (rc != 0)
            return rc;
    }
    *write = o.write;
    *free = o.free;
    return 0;
}

int OutputWrite(const void *source, int64_t position, uint32_t n) {
    OutputState &o = Job().out;
    const uint8_t *src = static_cast<const uint8_t *>(source);
    if (position == -1)
        position = OutputPosition();
    // A target inside the part of the buffer written so far (or at its end) is written in
    // place; one past it would leave unwritten buffer bytes in the stream before it.
    if (o.buffer && position >= o.base && position <= o.base + (o.capacity - o.free)) {
        o.write = o.buffer + (position - o.base);
    } else {
        // The target lies outside the buffer: write out its used part, then move there. A
        // target at the current stream position continues sequentially.
        uint32_t used = o.capacity - o.free;
        bool sequential = position == o.base + used;
        o.capacity = used;
        if (used != 0) {
            int rc = CallWriter(-1, used);
            if (rc != 0)
                return rc;
        }
        int rc = CallWriter(sequential ? -1 : position, 0);
        if (rc != 0)
            return rc;
        o.base = position;
        o.free = o.capacity;
        o.write = o.buffer;
    }
    while (n > 0) {
        uint8_t *bufEnd = o.buffer + o.capacity;
        if (o.write == bufEnd) {
            int rc = NextBuffer();
            if (rc != 0)
                return rc;
            bufEnd = o.buffer + o.capacity;
        }
        uint32_t k = uint32_t(bufEnd - o.write);
        if (k > n)
            k = n;
        std::memcpy(o.write, src, k);
        o.write += k;
        src += k;
        n -= k;
        uint32_t after = uint32_t(bufEnd - o.write);
        if (after < o.free)
            o.free = after;
    }
    return 0;
}

int FinishOutput() {
    OutputState &o = Job().out;
    o.capacity -= o.free;
    o.free = 0;
    if (!o.buffer)
        return 0;
    return CallWriter(-1, o.capacity);
}

} // namespace kivo::codec
