#include "util/mem/allocator.h"

#include <malloc.h>

namespace util::mem {

void ConfigureAllocator() {
  // Setting either threshold turns the adaptive thresholds off, so both are
  // set.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, kKeptPerHeap);
  mallopt(M_ARENA_MAX, kMaxHeaps);
}

}  // namespace util::mem
