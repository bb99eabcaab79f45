#include "host/memory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sys/mman.h>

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

// Blocks of this size or more (whole pictures, not rows) are backed by huge pages where the
// system offers them: a 36 MB picture then takes 18 page faults rather than 9000.
constexpr size_t kHugeBlock = size_t(4) << 20;
// Huge page size on x86-64 and most others; only the whole huge pages inside a block are hinted.
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// Asks the system to back the whole huge pages of [p, p + size) with huge pages. A hint only:
// refused or unsupported, the block stays as it is.
void HintHugePages(void *p, size_t size) {
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHugePage - 1);
    if (end > start)
        (void)::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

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
    if (size >= kHugeBlock)
        HintHugePages(raw, size + kHeader);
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
