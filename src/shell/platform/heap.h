// The program's heap: a fixed amount of memory, as a DOS program had, so
// that running out is a real and testable event.
#pragma once

#include <cstddef>

namespace pc {

// nullptr when the heap cannot supply the block.
void* malloc(std::size_t bytes);
void free(void* block);
std::size_t heap_used();  // bytes taken, block overheads included

class Machine;
// Everything still allocated goes back: the program has ended.
void release_heap(Machine& mc);

}  // namespace pc
