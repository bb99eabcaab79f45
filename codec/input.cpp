#include "codec/input.h"

#include "image/return_codes.h"

#include <algorithm>
#include <cstring>

namespace kivo::codec {

namespace {

// The input the input functions of this thread work on: its own, or a ScopedInput's.
thread_local InputState *tCurrent = nullptr;

InputState &State() {
    static thread_local InputState own;
    return tCurrent ? *tCurrent : own;
}

// Reads the next buffer of a ScopedInput at offset (the buffer's end when -1): as a callback
// would, 0 bytes say the input ended.
int FillAt(InputState &in, int64_t offset, uint16_t want, const uint8_t **buffer,
           uint16_t *length) {
    const int64_t at = offset == -1 ? in.base + in.length : offset;
    const int64_t got =
        in.readAt(in.readAtContext, at, in.own, std::min<uint32_t>(want, in.ownCapacity));
    if (got < 0)
        return int(got);
    *buffer = in.own;
    *length = uint16_t(got);
    return 0;
}

// Asks the callback for the next buffer, at offset or (-1) where the last one ended. A request
// never reaches past the current tile and the tiles that follow it back to back.
int Fill(InputState &in, int64_t offset) {
    if (!in.callback && !in.readAt)
        return IMG_ERR_CALLBACK;
    const uint64_t span = in.tileLimit + std::min(in.lookAhead, kUnlimitedTile); // no overflow
    uint16_t want = static_cast<uint16_t>(std::min<uint64_t>(kMaxInputRequest, span));
    if (want == 0)
        want = 1; // a positioning read at a tile end still needs one byte of the next
    const uint8_t *buffer = nullptr;
    uint16_t length = want;
    uint16_t endOfData = 0;
    const int rc = in.readAt ? FillAt(in, offset, want, &buffer, &length)
                             : in.callback(&buffer, offset, &length, &endOfData);
    if (rc != 0)
        return rc;
    if (!buffer || length == 0) {
        in.ended = true; // the stream ends here (a file read to its end delivers nothing)
        return IMG_ERR_NOBUFFER;
    }
    length = std::min(length, want); // never trust a callback to stay inside its request
    in.base = offset == -1 ? in.base + in.length : offset;
    in.buffer = buffer;
    in.length = length;
    in.read = buffer;
    in.unread = length;
    in.endOfData = endOfData != 0;
    return 0;
}

// True when nothing is unread and the input has said (or shown) that no more bytes follow.
bool AtInputEnd(const InputState &in) {
    return in.unread == 0 && (in.endOfData || in.ended);
}

} // namespace

void InputReset(CodecReadCallback callback) {
    State() = InputState{};
    State().callback = callback;
}

ScopedInput::ScopedInput(InputState *input, CodecReadAtCallback readAt, void *context,
                         uint8_t *buffer, uint32_t capacity)
    : previous_(tCurrent) {
    *input = InputState{};
    input->readAt = readAt;
    input->readAtContext = context;
    input->own = buffer;
    input->ownCapacity = capacity;
    tCurrent = input;
}

ScopedInput::~ScopedInput() {
    tCurrent = previous_;
}

int InputNext(const uint8_t **buffer, uint32_t *count, bool *end) {
    InputState &in = State();
    const uint32_t wanted = *count;
    *count = 0;
    *buffer = in.read;
    *end = in.tileLimit == 0;
    if (*end || wanted == 0)
        return 0;
    if (in.unread == 0) {
        if (AtInputEnd(in)) {
            *end = true;
            return 0;
        }
        if (const int rc = Fill(in, -1); rc != 0) {
            // Entropy-coded data that runs to the end of the input: the decoder decides from
            // the bits it still needs whether the stream was cut short.
            *end = in.ended;
            return in.ended ? 0 : rc;
        }
    }
    const uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>(std::min(in.unread, wanted), in.tileLimit));
    *buffer = in.read;
    *count = n;
    in.read += n;
    in.unread -= n;
    in.tileLimit -= n;
    *end = in.tileLimit == 0 || AtInputEnd(in);
    return 0;
}

int InputSeek(int64_t offset) {
    InputState &in = State();
    if (offset < 0)
        return 0;
    const int64_t bufferEnd = in.base + in.length;
    if (offset >= in.base && offset <= bufferEnd) {
        // Inside the current buffer (or right at its end: the next read continues there).
        const uint32_t at = static_cast<uint32_t>(offset - in.base);
        in.read = in.buffer + at;
        in.unread = in.length - at;
        return 0;
    }
    if (offset > bufferEnd && offset - bufferEnd < kSequentialGap) {
        in.read += in.unread;
        in.unread = 0;
        return InputSkip(static_cast<uint64_t>(offset - bufferEnd));
    }
    in.ended = false; // a read elsewhere may find bytes again
    // Nothing of the old buffer is handed out again, even when the read there finds no bytes
    // (an offset past the end of a cut file): the position is the offset from now on.
    in.base = offset;
    in.buffer = in.read = nullptr;
    in.length = in.unread = 0;
    return Fill(in, offset);
}

int InputSeekTile(int64_t offset) {
    const int rc = InputSeek(offset);
    // A tile that starts at or past the end of the input has none of its bytes: the decoder
    // treats it as cut short, not as a read error.
    return rc == IMG_ERR_NOBUFFER && State().ended ? 0 : rc;
}

int InputRead(void *dest, int64_t offset, uint32_t count) {
    InputState &in = State();
    if (offset != -1) {
        if (const int rc = InputSeek(offset); rc != 0)
            return rc;
    }
    auto *out = static_cast<uint8_t *>(dest);
    while (count > 0) {
        if (in.unread == 0) {
            if (const int rc = Fill(in, -1); rc != 0)
                return rc;
        }
        const uint32_t k = std::min(in.unread, count);
        std::memcpy(out, in.read, k);
        out += k;
        in.read += k;
        in.unread -= k;
        count -= k;
    }
    return 0;
}

int InputSkip(uint64_t count) {
    InputState &in = State();
    while (count > 0) {
        if (in.unread == 0) {
            if (const int rc = Fill(in, -1); rc != 0)
                return rc;
        }
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(in.unread, count));
        in.read += k;
        in.unread -= k;
        count -= k;
    }
    return 0;
}

int InputSetTile(uint64_t byteLimit, uint64_t lookAhead, const uint8_t **buffer, uint32_t *count,
                 bool *end) {
    InputState &in = State();
    in.tileLimit = byteLimit;
    in.lookAhead = lookAhead;
    return InputNext(buffer, count, end);
}

uint64_t InputTileBytesLeft() {
    return State().tileLimit;
}

void InputUnread(uint32_t count) {
    InputState &in = State();
    count = std::min<uint32_t>(count, uint32_t(in.read - in.buffer));
    in.read -= count;
    in.unread += count;
    if (in.tileLimit != kUnlimitedTile)
        in.tileLimit += count;
}

bool InputEnded() {
    return AtInputEnd(State());
}

int64_t InputPosition() {
    const InputState &in = State();
    return in.base + (in.length - in.unread);
}

} // namespace kivo::codec
