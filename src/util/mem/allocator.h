#pragma once

// The C allocator's settings for a long-running server.

namespace util::mem {

// A Multi call to a thousand devices allocates and frees tens of megabytes
// of packets and buffers, and the next call does the same. By default the
// allocator hands freed memory at the top of its heap back to the system as
// soon as 128 KiB are free, so every such call takes its memory anew, one
// page fault per page (costly, most of all on virtual machines): it more
// than doubled a settings write to 1,000 devices. This keeps up to
// kKeptPerHeap of freed memory at the top of each heap for reuse, and serves
// allocations up to 32 MiB from the heaps (the most the allocator's own
// adaptive rule would reach).
//
// What is kept multiplies with the heaps: by default the allocator gives
// every busy thread a heap of its own, up to eight per core, and a burst of
// large calls on a thousand gRPC threads left gigabytes in sixty-four heaps.
// The threads share at most kMaxHeaps heaps here: freed memory is reused
// across threads instead of piling up per thread. Fewer heaps cost time:
// with four, a settings write to 1,000 devices took 40 % longer, the threads
// waiting on each other's heap locks; with eight it took as long as with
// sixty-four. The idle trimmer (idle_trim.h) hands back the free memory a
// burst leaves inside the heaps and at the top of the first; what it cannot
// reach is the top of each other heap, under kKeptPerHeap each (about
// 100 MiB in all after a 1 GiB burst, bench/RESULTS.md). Call once, at
// start, before any thread is made.
void ConfigureAllocator();

// The most heaps the threads share.
inline constexpr int kMaxHeaps = 8;
// The most freed memory kept at the top of one heap.
inline constexpr int kKeptPerHeap = 64 << 20;

}  // namespace util::mem
