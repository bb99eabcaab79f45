#include "formats/buffered_reader.h"

#include <algorithm>
#include <cstring>

#include "image/image_desc.h"

namespace kivo {

namespace {

// The reader's state: one file at a time on each thread.
struct BufferedState {
    uint8_t *buffer = nullptr; // BlockAlloc block, null when none could be had
    uint32_t size = 0;         // capacity of buffer
    uint32_t valid = 0;        // bytes of file data in buffer
    uint32_t position = 0;     // next unread byte in buffer
};

thread_local BufferedState state;

// Refills the whole buffer from the file; returns the bytes now valid.
uint32_t Refill(host::File *file) {
    int64_t got = file->Read(state.buffer, state.size);
    state.valid = got > 0 ? uint32_t(got) : 0;
    state.position = 0;
    return state.valid;
}

} // namespace

void BufferedReadStart() {
    BufferedReadEnd();
    for (uint32_t size = BUFFERED_READ_SIZE; size > 0; size -= 1024) {
        if (void *p = BlockAlloc(size)) {
            state.buffer = static_cast<uint8_t *>(p);
            state.size = size;
            break;
        }
    }
    state.valid = state.position = 0;
}

int64_t BufferedRead(host::File *file, void *buffer, uint32_t count) {
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (!state.buffer) {
        int64_t got = file->Read(out, count);
        return got > 0 ? got : 0;
    }
    // Large requests loop over refills, so any count is served whatever the buffer size.
    uint32_t done = 0;
    while (done < count) {
        if (state.position == state.valid && Refill(file) == 0)
            break;
        uint32_t take = std::min(count - done, state.valid - state.position);
        std::memcpy(out + done, state.buffer + state.position, take);
        state.position += take;
        done += take;
    }
    return done;
}

int BufferedReadByte(host::File *file) {
    if (state.position < state.valid)
        return state.buffer[state.position++];
    uint8_t b;
    return BufferedRead(file, &b, 1) == 1 ? b : -1;
}

void BufferedReadEnd() {
    if (state.buffer)
        BlockFree(state.buffer);
    state = BufferedState{};
}

} // namespace kivo
