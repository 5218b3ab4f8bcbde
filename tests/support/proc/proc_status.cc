/*
 * Reads figures of a process from its /proc directory: one number from the status file, resident
 * memory, a count of open descriptors and thread counts by name. In every function pid 0 resolves
 * to /proc/self.
 */
#include "support/proc/proc_status.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "absl/strings/str_cat.h"

namespace test_support {
namespace {

std::string ProcDir(int pid) { return pid == 0 ? "/proc/self" : absl::StrCat("/proc/", pid); }

}  // namespace

int64_t ProcStatusNumber(int pid, const char* key) {
  std::ifstream in(ProcDir(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 is a prefix test; atoll skips the spaces after the key and stops at the
    // unit, so "VmRSS:  1234 kB" gives 1234.
    if (line.rfind(key, 0) == 0) {
      return std::atoll(line.c_str() + std::strlen(key));
    }
  }
  return -1;
}

size_t ResidentBytes(int pid) {
  const int64_t kib = ProcStatusNumber(pid, "VmRSS:");
  return kib > 0 ? static_cast<size_t>(kib) * 1024 : 0;
}

int OpenDescriptors(int pid) {
  std::error_code ec;
  int n = 0;
  // An error while opening or advancing the iterator ends the loop, and the result is then -1
  // rather than a partial count.
  for (std::filesystem::directory_iterator it(ProcDir(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
    ++n;
  }
  return ec ? -1 : n;
}

std::map<std::string, int> ThreadNames(int pid) {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(ProcDir(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) {
      ++names[name];
    }
  }
  return names;
}

std::string ThreadNamesText(const std::map<std::string, int>& names) {
  std::string text;
  for (const auto& [name, count] : names) {
    // The separator comes only after the first entry, and a count of one stays bare; the map is
    // sorted, so {b:3, a:1} gives "a, b x3".
    absl::StrAppend(&text, text.empty() ? "" : ", ", name, count > 1 ? absl::StrCat(" x", count) : "");
  }
  return text;
}

}  // namespace test_support
