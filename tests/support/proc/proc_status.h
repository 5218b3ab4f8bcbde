#pragma once

// What the kernel shows of a running process under /proc: the figures of its
// status file and the names of its threads. Tests and benchmarks measure the
// real gateway process (or themselves) with them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace test_support {

// The number on the line starting with `key` ("VmRSS:", "Threads:") of
// /proc/<pid>/status, as written there (kB for the memory lines); pid 0 is
// this process. -1 when the file or the line cannot be read.
int64_t ProcStatusNumber(int pid, const char* key);

// The resident memory of process `pid` (0: this process) in bytes; 0 when
// it cannot be read.
size_t ResidentBytes(int pid);

// The descriptors process `pid` (0: this process) holds open; -1 when they
// cannot be read.
int OpenDescriptors(int pid);

// The threads of process `pid` by name (/proc/<pid>/task/*/comm): name ->
// how many threads carry it.
std::map<std::string, int> ThreadNames(int pid);

// "name xN, ..." of ThreadNames, for a line of output.
std::string ThreadNamesText(const std::map<std::string, int>& names);

}  // namespace test_support
