/*
 * Starts the device_gateway binary as a child process, on three free ports and with a JSON config
 * written into the temporary directory, and kills and reaps it at destruction. The accessors read
 * the child's /proc status, so they keep working after it has died and then report 0 or false.
 */
#include "support/bench/gateway_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/proc/proc_status.h"

namespace test_support::bench {

std::string GatewayBinary() {
  // A set but empty GATEWAY_BINARY is ignored.
  if (const char* other = std::getenv("GATEWAY_BINARY"); other != nullptr && *other != '\0') {
    return other;
  }
  char self[4096] = {};
  // readlink does not add a terminating NUL, so only the n bytes it returns are used; a failure (n
  // of -1) gives an empty path.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  // Two cuts turn /x/build/bench/runner into /x/build, and the gateway is then looked for as
  // /x/build/device_gateway.
  path = path.substr(0, path.rfind('/'));  // .../build/bench
  return path.substr(0, path.rfind('/')) + "/device_gateway";
}

GatewayProcess::GatewayProcess(const test_support::service::TempDir& dir, int64_t keep_alive_ms,
                               const std::string& master, const std::vector<std::string>& env, int64_t cmd_ms,
                               int64_t long_cmd_ms, int64_t upgrade_cmd_ms)
    : tcp_port_(test_support::service::FreePort()),
      tls_port_(test_support::service::FreePort()),
      grpc_port_(test_support::service::FreePort()) {
  test_support::service::MakeTestCertificates(dir.path());
  // The temporary stream is flushed and closed at the end of this statement, before the fork, so
  // the child reads the whole file.
  std::ofstream(dir.File("config.json"))
      << R"({"cert": {"dir": ")" << dir.path()
      << R"(", "ca_cert": "ca.crt", "ca_key": "ca_key.pem", "server_cert": "server.crt", "server_key": "server_key.pem",
           "master_ca_cert": "master_ca.crt", "gateway_cert": "gateway.crt", "gateway_key": "gateway_key.pem"},
  "device_server": {"ip": "127.0.0.1", "port": )"
      << tcp_port_ << R"(, "ssl_port": )" << tls_port_ << R"(, "reconnect_interval": 30000},
  "timeout": {"cmd": )" << cmd_ms << R"(, "long_cmd": )" << long_cmd_ms
      << R"(, "input_cmd": 10000, "face_input_cmd": 60000, "upgrade_cmd": )" << upgrade_cmd_ms
      << R"(, "keep_alive": )" << keep_alive_ms << R"(},
  "rpc_server": {"port": )" << grpc_port_ << R"(, "max_recv_size": 75497472},
  "log": {"level": 1, "use_file": true, "filename": ")"
      << dir.File("gateway.log") << R"(", "max_size_MB": 100, "max_days": 1, "max_backups": 1}})";
  const std::string binary = GatewayBinary();
  const std::string config = dir.File("config.json");
  // putenv keeps pointers to these strings rather than copies, so the child uses its own copy of
  // this vector, which lives until exec replaces the process.
  std::vector<std::string> added = env;  // putenv keeps the strings: the child's own copies
  // If fork fails pid_ is -1, and the destructor and Alive then leave the process alone.
  pid_ = fork();
  if (pid_ == 0) {
    for (std::string& entry : added) {
      putenv(entry.data());
    }
    if (master.empty()) {
      execl(binary.c_str(), binary.c_str(), "-f", config.c_str(), static_cast<char*>(nullptr));
    } else {
      execl(binary.c_str(), binary.c_str(), "-f", config.c_str(), "-g", master.c_str(), static_cast<char*>(nullptr));
    }
    // Reached only when execl fails. _exit leaves the child without running the parent's exit
    // handlers or flushing its buffers.
    _exit(127);
  }
}

GatewayProcess::~GatewayProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the child so that no zombie is left behind.
    waitpid(pid_, nullptr, 0);
  }
}

long GatewayProcess::RssKiB() const { return std::max<long>(0, ProcStatusNumber(pid_, "VmRSS:")); }

long GatewayProcess::Threads() const { return std::max<long>(0, ProcStatusNumber(pid_, "Threads:")); }

// kill with signal 0 only checks that the pid exists; the VmRSS figure must also be positive.
bool GatewayProcess::Alive() const { return pid_ > 0 && kill(pid_, 0) == 0 && ProcStatusNumber(pid_, "VmRSS:") > 0; }

}  // namespace test_support::bench
