#include "util/mem/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace util::mem {

void ReleasePages(void* data, size_t size) {
  if (data == nullptr || size < kReleaseFrom) {
    return;
  }
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (begin + 64 + page - 1) & ~(page - 1);
  const uintptr_t end = (begin + size) & ~(page - 1);
  if (end > first) {
    // Only fails for a range that is not mapped, which a live block is not.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
  }
}

void FreeString(std::string& s) {
  ReleasePages(s.data(), s.capacity());
  std::string().swap(s);
}

}  // namespace util::mem
