#include "host/memory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace kivo::host {

namespace {

// The environment variable that sets the starting cap.
constexpr const char *kLimitVariable = "KV_MEMORY_LIMIT";

// The cap in bytes (0 = none), read once from KV_MEMORY_LIMIT.
std::atomic<uint64_t> &LimitRef() {
    static std::atomic<uint64_t> limit{[] {
        uint64_t bytes = 0;
        std::string error;
        if (!EnvironmentMemoryLimit(&bytes, &error))
            std::fprintf(stderr, "%s; no cap is set\n", error.c_str());
        return bytes;
    }()};
    return limit;
}

// Bytes held in blocks now, over all threads.
std::atomic<uint64_t> inUse{0};

// Each block carries its size in a header so that MemoryFree can account for it; 16 bytes keep
// the payload aligned for any type.
constexpr size_t kHeader = 16;

} // namespace

bool ParseByteCount(const char *text, uint64_t *bytes) {
    if (!text || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0)
        return false;
    int shift = 0;
    if (*end && !end[1]) {
        switch (*end) {
        case 'K':
        case 'k':
            shift = 10;
            break;
        case 'M':
        case 'm':
            shift = 20;
            break;
        case 'G':
        case 'g':
            shift = 30;
            break;
        default:
            return false;
        }
    } else if (*end) {
        return false;
    }
    if (shift && v > (~0ull >> shift))
        return false;
    *bytes = uint64_t(v) << shift;
    return true;
}

bool EnvironmentMemoryLimit(uint64_t *bytes, std::string *error) {
    *bytes = 0;
    const char *s = std::getenv(kLimitVariable);
    if (!s || !*s)
        return true;
    if (ParseByteCount(s, bytes))
        return true;
    *error = std::string(kLimitVariable) + "=" + s +
             ": not a number of bytes (digits, K, M or G may follow)";
    return false;
}

void SetMemoryLimit(uint64_t bytes) {
    LimitRef() = bytes;
}
uint64_t MemoryLimit() {
    return LimitRef();
}
uint64_t MemoryInUse() {
    return inUse;
}

void *MemoryAllocate(size_t size) {
    // A size that cannot carry the header (or pass any cap) is refused before any arithmetic.
    if (size > std::numeric_limits<size_t>::max() / 2)
        return nullptr;
    uint64_t limit = LimitRef();
    uint64_t before = inUse.fetch_add(size);
    if (limit && before + size > limit) {
        inUse.fetch_sub(size);
        return nullptr;
    }
    void *raw = std::calloc(1, size + kHeader);
    if (!raw) {
        inUse.fetch_sub(size);
        return nullptr;
    }
    std::memcpy(raw, &size, sizeof size);
    return static_cast<uint8_t *>(raw) + kHeader;
}

void MemoryFree(void *p) {
    if (!p)
        return;
    uint8_t *raw = static_cast<uint8_t *>(p) - kHeader;
    size_t size;
    std::memcpy(&size, raw, sizeof size);
    inUse.fetch_sub(size);
    std::free(raw);
}

Block &Block::operator=(Block &&o) noexcept {
    if (this != &o) {
        Free();
        p_ = o.p_;
        size_ = o.size_;
        o.p_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}

bool Block::Allocate(size_t size) {
    Free();
    p_ = MemoryAllocate(size);
    size_ = p_ ? size : 0;
    return p_ != nullptr;
}

void Block::Free() {
    MemoryFree(p_);
    p_ = nullptr;
    size_ = 0;
}

void *Block::Release() {
    void *p = p_;
    p_ = nullptr;
    size_ = 0;
    return p;
}

} // namespace kivo::host
