#pragma once

// Names the calling thread, as /proc/<pid>/task/*/comm, top -H and gdb show
// it (the first 15 characters). A thread otherwise carries the name of the
// thread that made it: the master link's workers, made on a gRPC thread, all
// showed as gRPC's "nexting_thread".

namespace util::queue {

void NameThisThread(const char* name);

}  // namespace util::queue
