#include "Memory.h"

#include <malloc.h>

namespace quorvel {

void tune_allocator_for_images() {
    // The largest threshold the allocator accepts on 64-bit systems.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

void give_free_memory_back() { ::malloc_trim(0); }

}  // namespace quorvel
