#include "shell/platform/heap.h"

#include <cstdlib>

#include "shell/platform/machine.h"

namespace pc {

namespace {

// A block costs its size plus the allocator's 4-byte header, in 8-byte
// units, as the small-model DOS heap kept them.
std::size_t footprint(std::size_t bytes) { return (bytes + 4 + 7) & ~std::size_t{7}; }

// Every block is on the machine's list, so that whatever the program still
// holds when it ends goes back with it, as DOS took back a program's memory.
struct alignas(std::max_align_t) Block {
    std::size_t bytes;
    Block* prev;
    Block* next;
};

}  // namespace

void* malloc(std::size_t bytes) {
    Machine& mc = m();
    mc.charge(mc.costs().heap);
    std::size_t need = footprint(bytes);
    if (need > mc.config().heap_bytes - mc.heap_in_use) return nullptr;
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + bytes));
    if (!b) return nullptr;
    b->bytes = bytes;
    b->prev = nullptr;
    b->next = static_cast<Block*>(mc.heap_blocks);
    if (b->next) b->next->prev = b;
    mc.heap_blocks = b;
    mc.heap_in_use += need;
    return b + 1;
}

void free(void* block) {
    if (!block) return;
    Machine& mc = m();
    mc.charge(mc.costs().heap);
    Block* b = static_cast<Block*>(block) - 1;
    if (b->prev) b->prev->next = b->next;
    else mc.heap_blocks = b->next;
    if (b->next) b->next->prev = b->prev;
    mc.heap_in_use -= footprint(b->bytes);
    std::free(b);
}

std::size_t heap_used() { return m().heap_in_use; }

void release_heap(Machine& mc) {
    for (auto* b = static_cast<Block*>(mc.heap_blocks); b;) {
        Block* next = b->next;
        std::free(b);
        b = next;
    }
    mc.heap_blocks = nullptr;
    mc.heap_in_use = 0;
}

}  // namespace pc
