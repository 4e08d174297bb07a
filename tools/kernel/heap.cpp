#include "tools/kernel/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

void populate(uintptr_t from, uintptr_t to) {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = from & ~(page - 1);
    const uintptr_t end = (to + page - 1) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace

// Bounds of the zero-initialised data, set by the linker.
extern "C" char __bss_start[], _end[];

void heap_prefault(size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    populate(uintptr_t(__bss_start), uintptr_t(_end));
    // Blocks below the size come from the one heap, and freed memory stays
    // in it, so the pages made present here are the ones used later.
    mallopt(M_MMAP_THRESHOLD, int(2 * bytes));
    mallopt(M_TRIM_THRESHOLD, int(4 * bytes));
    void* block = std::malloc(bytes);
    if (!block) return;
    populate(uintptr_t(block), uintptr_t(block) + bytes);
    std::free(block);
#else
    (void)bytes;
#endif
}
