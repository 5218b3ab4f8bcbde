#pragma once

// The real device_gateway process for benchmarks: the binary of the same
// build, started with test certificates (and, for a master, the master's
// certificate files in the same directory) on free loopback ports, logging
// errors to a file in the directory. Killed at destruction.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/service/certs.h"

namespace test_support::bench {

// The gateway binary next to the bench directory of the build, or the one
// the environment variable GATEWAY_BINARY names (to measure another build
// in the same run).
std::string GatewayBinary();

class GatewayProcess {
 public:
  // `keep_alive_ms` as timeout.keep_alive, `cmd_ms` as timeout.cmd,
  // `long_cmd_ms` as timeout.long_cmd (log reads, user enrolment) and
  // `upgrade_cmd_ms` as timeout.upgrade_cmd (firmware images); `master`
  // "host:port" makes the gateway run under that master (its certificate
  // files in `dir`, as mastertest::MakeMasterCertificates leaves them); `env`
  // ("NAME=value") is added to its environment (a heap profiler's
  // LD_PRELOAD, say).
  GatewayProcess(const test_support::service::TempDir& dir, int64_t keep_alive_ms, const std::string& master = "",
                 const std::vector<std::string>& env = {}, int64_t cmd_ms = 5000, int64_t long_cmd_ms = 10000,
                 int64_t upgrade_cmd_ms = 30000);
  ~GatewayProcess();
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // Resident memory in KiB and threads of the process now (0 once gone).
  long RssKiB() const;
  long Threads() const;
  // Whether it still runs.
  bool Alive() const;

  uint16_t port(bool tls) const { return static_cast<uint16_t>(tls ? tls_port_ : tcp_port_); }
  int grpc_port() const { return grpc_port_; }
  pid_t pid() const { return pid_; }

 private:
  int tcp_port_;
  int tls_port_;
  int grpc_port_;
  pid_t pid_ = -1;
};

}  // namespace test_support::bench
