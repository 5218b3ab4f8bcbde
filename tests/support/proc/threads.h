#pragma once

// The number of threads of this process, as the kernel counts them: a test
// that starts the gateway in-process sees the threads a call pins there.

#include "support/proc/proc_status.h"

namespace test_support {

// The "Threads:" line of /proc/self/status (or of /proc/<pid>/status); -1
// when it cannot be read.
inline int ThreadCount(int pid = 0) { return static_cast<int>(ProcStatusNumber(pid, "Threads:")); }

}  // namespace test_support
