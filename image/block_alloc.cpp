// The tracked allocator of scratch blocks: every block handed out is recorded on this
// thread's block list, so that BlockFree(nullptr) can release all of them at once.
#include <new>

#include "host/memory.h"
#include "image/image_desc.h"

namespace kivo {

namespace {

// One recorded block. The node lives at the front of the block's own allocation, so a block
// is never handed out without its node (an unrecorded block could never be freed by address).
struct alignas(16) BlockNode {
    BlockNode *next = nullptr; // the next node, null at the tail
    void *address = nullptr;   // the block's address as handed to the caller
};

// Bytes before each block's payload: its node, padded so the payload stays 16-byte aligned.
constexpr size_t kNodeBytes = sizeof(BlockNode);

// The block list of one thread. Blocks still recorded when the thread ends are released then.
struct BlockList {
    BlockNode *head = nullptr; // first node, null when the list is empty
    BlockNode *tail = nullptr; // last node; new nodes are appended here
    int count = 0;             // number of nodes
    ~BlockList() { FreeAll(); }

    void FreeAll() {
        while (head) {
            BlockNode *next = head->next;
            host::MemoryFree(head);
            head = next;
        }
        tail = nullptr;
        count = 0;
    }
};

thread_local BlockList blocks; // this thread's block list

} // namespace

void *BlockAlloc(uint32_t size) {
    void *raw = host::MemoryAllocate(kNodeBytes + size);
    if (!raw)
        return nullptr;
    auto *node = new (raw) BlockNode;
    node->address = static_cast<uint8_t *>(raw) + kNodeBytes;
    if (blocks.tail)
        blocks.tail->next = node;
    else
        blocks.head = node;
    blocks.tail = node;
    blocks.count++;
    return node->address;
}

void BlockFree(void *address) {
    if (!address) {
        blocks.FreeAll();
        return;
    }
    BlockNode *prev = nullptr;
    for (BlockNode *n = blocks.head; n; prev = n, n = n->next) {
        if (n->address != address)
            continue;
        (prev ? prev->next : blocks.head) = n->next;
        if (blocks.tail == n)
            blocks.tail = prev;
        blocks.count--;
        host::MemoryFree(n);
        return;
    }
    // An address not on the list is ignored.
}

int BlockCount() {
    return blocks.count;
}

} // namespace kivo
