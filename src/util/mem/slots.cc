/*
 * Hands out fixed-size slots carved in order from 64 KiB blocks; Give threads a returned slot onto
 * a free list that Take pops before carving more.
 */
#include "util/mem/slots.h"

#include <algorithm>
#include <new>

namespace util::mem {

SlotPool::SlotPool(size_t size, size_t align)
    : size_((std::max(size, sizeof(FreeSlot)) + align - 1) / align * align), align_(align) {}

SlotPool::~SlotPool() {
  absl::MutexLock lock(&mu_);
  for (void* block : blocks_) {
    ::operator delete(block, std::align_val_t(align_));
  }
}

void* SlotPool::Take() {
  absl::MutexLock lock(&mu_);
  ++in_use_;
  if (free_ != nullptr) {
    FreeSlot* slot = free_;
    free_ = slot->next;
    return slot;
  }
  // used_in_last_ starts at kBlockSize, so the first Take allocates the first block.
  if (used_in_last_ + size_ > kBlockSize) {
    blocks_.push_back(::operator new(kBlockSize, std::align_val_t(align_)));
    used_in_last_ = 0;
  }
  void* slot = static_cast<char*>(blocks_.back()) + used_in_last_;
  used_in_last_ += size_;
  return slot;
}

void SlotPool::Give(void* slot) {
  absl::MutexLock lock(&mu_);
  --in_use_;
  free_ = new (slot) FreeSlot{free_};
}

size_t SlotPool::in_use() const {
  absl::MutexLock lock(&mu_);
  return in_use_;
}

size_t SlotPool::blocks() const {
  absl::MutexLock lock(&mu_);
  return blocks_.size();
}

}  // namespace util::mem
