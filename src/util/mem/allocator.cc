#include "util/mem/allocator.h"

#include <malloc.h>

namespace util::mem {

void KeepFreedMemoryForReuse() {
  // Setting either value turns the adaptive thresholds off, so both are set.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace util::mem
