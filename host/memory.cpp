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

// Blocks of this size or more (whole pictures, not rows) are mapped apart, aligned to a huge
// page and backed by huge pages where the system offers them: a 36 MB picture then takes 18
// page faults rather than 9000. Mapping them here rather than through malloc keeps that true
// whatever malloc's own settings are (an arena with room at its top would hand out such a
// block from the heap and clear it page by page first).
constexpr size_t kHugeBlock = size_t(4) << 20;
// Huge page size on x86-64 and most others.
constexpr size_t kHugePage = size_t(2) << 20;
// The system's page size for the lengths of mappings (4 KiB here; a multiple of it elsewhere
// only wastes the rest of a page).
constexpr size_t kPage = size_t(4) << 10;

// Bytes mapped for a large block of `size` bytes with its header.
size_t MappedLength(size_t size) {
    return (kHeader + size + kPage - 1) & ~(kPage - 1);
}

// A zeroed mapping of `length` bytes that starts on a huge page, hinted for huge pages (a hint
// only: refused or unsupported, the mapping stays as it is); null when the system refuses it.
void *MapLarge(size_t length) {
    // Mapped with a huge page of slack, whose unaligned ends are given back at once.
    const size_t wide = length + kHugePage;
    void *p = ::mmap(nullptr, wide, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = (base + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (start > base)
        ::munmap(p, start - base);
    if (base + wide > start + length)
        ::munmap(reinterpret_cast<void *>(start + length), base + wide - (start + length));
    void *block = reinterpret_cast<void *>(start);
    (void)::madvise(block, length, MADV_HUGEPAGE);
    return block;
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
    void *raw = size >= kHugeBlock ? MapLarge(MappedLength(size)) : std::calloc(1, size + kHeader);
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
    if (size >= kHugeBlock)
        ::munmap(raw, MappedLength(size));
    else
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
