#pragma once

// Handing the pages of a large block back to the system before the block is
// freed.
//
// The allocator serves blocks up to 32 MiB from its heaps and keeps what is
// freed there for the next calls (allocator.h): the right thing for the
// buffers every Multi call takes and frees again, but a large block that is
// used once (a 24 MiB request from the master) stays resident after it is
// freed, in whichever heap it came from, until the gateway is quiet long
// enough to be trimmed. Released first, its pages leave the process at once;
// the heap keeps only the address range, and a later block placed there
// takes fresh pages as it is written.

#include <cstddef>
#include <string>

namespace util::mem {

// Blocks at least this large are worth releasing: smaller ones are reused
// soon enough, and their pages are as often shared with their neighbours.
inline constexpr size_t kReleaseFrom = size_t{1} << 20;

// Releases the whole pages of [data, data + size) but the first 64 bytes
// (where the allocator writes its list links once the block is freed): their
// contents become zero. For a block the caller is about to free; nothing
// for a block below kReleaseFrom.
void ReleasePages(void* data, size_t size);

// Frees `s` (its capacity too), releasing the pages of a large buffer first.
void FreeString(std::string& s);

}  // namespace util::mem
