#include "support/bench/process.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "absl/synchronization/mutex.h"
#include "proto/config/config.h"
#include "util/log/log.h"

namespace test_support::bench {

void PrepareProcess() {
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

size_t StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      return static_cast<size_t>(std::atoll(line.c_str() + std::strlen(key) + 1)) * 1024;
    }
  }
  return 0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void PrepareDeviceBench() {
  PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(t);
}

proto::socket::io::IoPool& SimDevicePool() {
  static auto* pool = new proto::socket::io::IoPool(4);
  return *pool;
}

double Median(std::vector<double> v) {
  if (v.empty()) {
    return 0;
  }
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

}  // namespace test_support::bench
