#pragma once

// The C allocator's settings for a long-running server.

namespace util::mem {

// A Multi call to a thousand devices allocates and frees tens of megabytes
// of packets and buffers, and the next call does the same. By default the
// allocator hands freed memory at the top of its heap back to the system as
// soon as 128 KiB are free, so every such call takes its memory anew, one
// page fault per page (costly, most of all on virtual machines): it more
// than doubled a settings write to 1,000 devices. This keeps up to 64 MiB of
// freed memory per heap for reuse, and serves allocations up to 32 MiB from
// the heaps (the most the allocator's own adaptive rule would reach). Call
// once, at start.
void KeepFreedMemoryForReuse();

}  // namespace util::mem
