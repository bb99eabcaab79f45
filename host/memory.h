#pragma once
// Memory blocks with a settable cap. A request that the cap refuses is how "memory cannot be
// had" happens: image storage then goes to a swap file, a scratch buffer fails with -1.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kivo::host {

// Sets the cap on the bytes held in blocks at once (0 = no cap). The cap starts as the value
// of the environment variable KV_MEMORY_LIMIT when set: a count of bytes as ParseByteCount
// reads it ("64M"). A value it cannot read is reported once on standard error and ignored.
void SetMemoryLimit(uint64_t bytes);
// Reads a count of bytes: digits with an optional K, M or G suffix (powers of 1024, either
// case). False for anything else (empty, a sign, other suffixes, a count beyond 64 bits).
bool ParseByteCount(const char *text, uint64_t *bytes);
// KV_MEMORY_LIMIT as it stands: true with *bytes set (0 when unset), or false with the message
// that explains the value (for programs that refuse it rather than ignore it).
bool EnvironmentMemoryLimit(uint64_t *bytes, std::string *error);
uint64_t MemoryLimit();
// Bytes currently held in blocks, over all threads.
uint64_t MemoryInUse();

// A zero-filled block of size bytes, or null when the cap or the system refuses it.
void *MemoryAllocate(size_t size);
// Frees a block from MemoryAllocate (null is ignored).
void MemoryFree(void *p);

// Owner of one block.
class Block {
public:
    Block() = default;
    explicit Block(size_t size) : p_(MemoryAllocate(size)), size_(p_ ? size : 0) {}
    ~Block() { MemoryFree(p_); }
    Block(Block &&o) noexcept : p_(o.p_), size_(o.size_) {
        o.p_ = nullptr;
        o.size_ = 0;
    }
    Block &operator=(Block &&o) noexcept;
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    // Replaces the block by a new zeroed one; false (and empty) when refused.
    bool Allocate(size_t size);
    void Free();
    // Gives up ownership; the caller frees with MemoryFree.
    void *Release();

    uint8_t *data() const { return static_cast<uint8_t *>(p_); }
    size_t size() const { return size_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    void *p_ = nullptr; // the block, null when none
    size_t size_ = 0;   // its size in bytes
};

} // namespace kivo::host
