#include "tools/kernel/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

void heap_prefault(size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Blocks below the size come from the one heap, and freed memory stays
    // in it, so the pages made present here are the ones used later.
    mallopt(M_MMAP_THRESHOLD, int(2 * bytes));
    mallopt(M_TRIM_THRESHOLD, int(4 * bytes));
    void* block = std::malloc(bytes);
    if (!block) return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = uintptr_t(block) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    std::free(block);
#else
    (void)bytes;
#endif
}
