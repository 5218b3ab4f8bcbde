#pragma once

// The number of threads of this process, as the kernel counts them: a test
// that starts the gateway in-process sees the threads a call pins there.

#include <fstream>
#include <string>

namespace test_support {

// The "Threads:" line of /proc/self/status; -1 when it cannot be read.
inline int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) {
      return std::stoi(line.substr(8));
    }
  }
  return -1;
}

}  // namespace test_support
