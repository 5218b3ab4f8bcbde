#pragma once

// Fixed-size slots packed into blocks of their own, for small objects that a
// library keeps for the life of the process once made.
//
// An object that outlives the burst it was made in pins the page it lies on:
// the allocator can hand back only whole free pages. Asio keeps the state of
// every socket it ever registered for reuse (about 170 bytes each); made one
// by one among the memory of thousands of connections, 5,000 of them held
// 17 MiB of otherwise free pages after the connections had gone. From a
// SlotPool the same 5,000 take 13 blocks of 64 KiB.
//
// Thread-safe. Blocks are never freed: a slot given back is reused.

#include <cstddef>
#include <memory>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"

namespace util::mem {

class SlotPool {
 public:
  // Slots of `size` bytes aligned to `align` (a power of two, at most 64).
  SlotPool(size_t size, size_t align);
  ~SlotPool();
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  // A slot (uninitialised memory), any thread.
  void* Take();
  // Gives back a slot that Take returned; any thread.
  void Give(void* slot);

  size_t blocks() const;
  // Slots taken and not given back.
  size_t in_use() const;

  static constexpr size_t kBlockSize = 64 * 1024;

 private:
  struct FreeSlot {
    FreeSlot* next;
  };

  const size_t size_;
  const size_t align_;
  mutable absl::Mutex mu_;
  FreeSlot* free_ ABSL_GUARDED_BY(mu_) = nullptr;
  std::vector<void*> blocks_ ABSL_GUARDED_BY(mu_);
  size_t used_in_last_ ABSL_GUARDED_BY(mu_) = kBlockSize;  // bytes handed out of the newest block
  size_t in_use_ ABSL_GUARDED_BY(mu_) = 0;
};

}  // namespace util::mem
