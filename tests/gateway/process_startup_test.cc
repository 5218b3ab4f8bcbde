// The real device_gateway process when its start-up fails: the messages it
// logs and a failure exit status.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grpcpp/grpcpp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"
#include "orvelin/service/admin/admin.grpc.pb.h"
#include "orvelin/service/connect/connect.grpc.pb.h"
#include "orvelin/service/device/device.grpc.pb.h"
#include "support/service/admit.h"
#include "support/service/certs.h"
#include "support/shell/run_process.h"
#include "support/simdev/sim_device.h"
#include "support/wait/wait_for.h"
#include "util/cert/temp_dir.h"

namespace gateway {
namespace gateway_process_startup_test {

using support::shell::ProcessResult;
using support::shell::ReadFile;
using test_support::service::FreePort;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// A socket connected to 127.0.0.1:`port`, or -1.
int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    return fd;
  }
  ::close(fd);
  return -1;
}

// A loopback connection to `port` that sends nothing and reads what comes:
// how long until the other side closes it, nullopt when it is still open
// after `limit` (or cannot be made).
std::optional<std::chrono::milliseconds> SilentPeerClosedAfter(int port, std::chrono::seconds limit) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) {
    return std::nullopt;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + limit;
  std::optional<std::chrono::milliseconds> closed;
  char buf[4096];
  while (!closed && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) > 0 &&
        ::recv(fd, buf, sizeof(buf), 0) <= 0) {
      closed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
  }
  ::close(fd);
  return closed;
}

class ProcessStartupTest : public testing::Test {
 protected:
  void SetUp() override { test_support::service::MakeTestCertificates(dir_.path()); }

  // The configuration the tests start from: every certificate named (in
  // `cert_dir`, or the test certificates' directory), free device ports,
  // `grpc_port` for gRPC, no timeout section; `log` is the log section.
  std::string Config(int grpc_port, const std::string& log = R"({"level": 3})",
                     const std::string& cert_dir = "") const {
    return R"({
      "cert": {"dir": ")" + (cert_dir.empty() ? dir_.path() : cert_dir) + R"(",
               "ca_cert": "ca.crt", "ca_key": "ca_key.pem", "server_cert": "server.crt", "server_key": "server_key.pem"},
      "device_server": {"ip": "127.0.0.1", "port": )" + std::to_string(test_support::service::FreePort()) +
           R"(, "ssl_port": )" + std::to_string(test_support::service::FreePort()) + R"(},
      "rpc_server": {"port": )" + std::to_string(grpc_port) + R"(, "max_recv_size": 1048576},
      "log": )" + log + R"(
    })";
  }

  support::shell::ProcessResult Run(int grpc_port) { return RunWith(Config(grpc_port)); }

  // Starts the gateway in the certificate directory with `config`.
  support::shell::ProcessResult RunWith(const std::string& config) {
    dir_.Write("config.json", config);
    return support::shell::RunProcess(GatewayCommand());
  }

  // The gateway with the configuration file in the certificate directory.
  support::shell::ProcessSpec GatewayCommand() const {
    support::shell::ProcessSpec proc;
    proc.binary = GATEWAY_BINARY;
    proc.args = {"-f", dir_.File("config.json")};
    proc.cwd = dir_.path();
    proc.env = {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    return proc;
  }

  // The port the start-up log names after `what` ("gRPC", "devices on
  // TCP"), once the gateway writing `log_file` has logged it; 0 when it has
  // not within 30 seconds.
  static int LoggedPort(const std::string& log_file, const std::string& what) {
    const std::regex line("Listening for " + what + " port ([0-9]+)");
    std::smatch match;
    int port = 0;
    test_support::WaitFor(
        [&] {
          const std::string log = support::shell::ReadFile(log_file);
          if (std::regex_search(log, match, line)) {
            port = std::stoi(match[1].str());
          }
          return port != 0;
        },
        std::chrono::seconds(30));
    return port;
  }

  support::shell::TempDir dir_;
};

TEST_F(ProcessStartupTest, MissingServerCertificateEndsWithFailureStatus) {
  ASSERT_EQ(::unlink(dir_.File("server.crt").c_str()), 0);
  support::shell::ProcessResult r = Run(test_support::service::FreePort());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Cannot get the certificates for the gateway: open " + dir_.File("server.crt") +
                               ": no such file or directory\n"));
  EXPECT_THAT(r.err, HasSubstr("You have to create or import certificates first. To create new "
                               "self-signed certificates, run device_gateway -f " +
                               dir_.File("config.json") + " -c\n"));
}

TEST_F(ProcessStartupTest, TakenGrpcPortEndsWithFailureStatus) {
  test_support::service::HeldPort taken;
  ASSERT_NE(taken.port(), 0);
  const int port = taken.port();

  support::shell::ProcessResult r = Run(port);
  EXPECT_EQ(r.status, 1);
  const std::string cause = "listen tcp :" + std::to_string(port) + ": bind: address already in use";
  EXPECT_THAT(r.err, HasSubstr("Cannot start the GRPC server: " + cause + "\n\n"));
  EXPECT_THAT(r.err, HasSubstr("Cannot start the GRPC server: " + cause + "\n["));
  EXPECT_THAT(r.err, HasSubstr("Please check if the port of rpc_server is already used by other applications\n"));
}

// Whatever the log level and wherever the log goes, a failed start tells why
// on standard error before its failure status; each line once.
TEST_F(ProcessStartupTest, FailedStartTellsWhyOnStandardErrorWhateverTheLogSays) {
  test_support::service::HeldPort taken;
  ASSERT_NE(taken.port(), 0);
  const std::string log_file = dir_.File("gateway.log");
  const std::string taken_cause =
      "Cannot start the GRPC server: listen tcp :" + std::to_string(taken.port()) + ": bind: address already in use";
  const std::string port_advice = "Please check if the port of rpc_server is already used by other applications\n";
  struct Case {
    std::string name;
    std::string config;
    std::string reason;
    std::string once;  // a line the failure gives once: standard error shows it once
  };
  const Case cases[] = {
      // Missing keys stay zero: log level 0 and no certificate file names.
      {"only a gRPC port", R"({"rpc_server": {"port": )" + std::to_string(test_support::service::FreePort()) + "}}",
       "Cannot get the certificates for the gateway: No file is named by cert.server_cert in the config file\n",
       "Name the certificate files in the cert section of " + dir_.File("config.json")},
      {"log level 0", Config(taken.port(), R"({"level": 0})"), taken_cause, port_advice},
      {"log to a file", Config(taken.port(), R"({"level": 3, "use_file": true, "filename": ")" + log_file + R"("})"),
       taken_cause, port_advice},
      {"log level 3 on standard error", Config(taken.port()), taken_cause, port_advice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::shell::ProcessResult r = RunWith(c.config);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("[ERRO] "));
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    const size_t first = r.err.find(c.once);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.once, first + 1), std::string::npos) << r.err;
  }
  EXPECT_THAT(support::shell::ReadFile(log_file), HasSubstr(taken_cause));
}

// Only missing files are cured by making new ones, a pair that does not
// parse or match by signing a new one; other faults name the files to
// change. Every command named is the one for this configuration file, and
// no advice sends the operator to the API of a gateway that cannot start.
TEST_F(ProcessStartupTest, CertificateFaultsGetTheAdviceThatFits) {
  const std::string cert = dir_.File("server.crt");
  const std::string key = dir_.File("server_key.pem");
  const std::string config = dir_.File("config.json");
  const std::string good_key = support::shell::ReadFile(key);
  const std::string make_new = "To create new self-signed certificates, run device_gateway -f " + config + " -c\n";
  const std::string replace = "Put a matching certificate and key in PEM form (an unencrypted key) in " + cert +
                              " and " + key + ", or sign a new pair with the CA: run device_gateway -f " + config +
                              " -cs\n";
  struct Case {
    std::string name;
    std::string key_text;
    mode_t key_mode;
    std::string reason;
    std::string advice;
  } cases[] = {
      {"missing key", "", 0, "open " + key + ": no such file or directory\n", make_new},
      {"garbage key", "not a key\n", 0600, "Cannot parse the private key in " + key + "\n", replace},
      {"key of another certificate", support::shell::ReadFile(dir_.File("ca_key.pem")), 0600,
       "The private key in " + key + " does not match the certificate in " + cert + "\n", replace},
      // Run unprivileged: root would read any file.
      {"unreadable key", good_key, 0000, "open " + key + ": permission denied\n",
       "Let the gateway's user read " + cert + " and " + key + " and search their directory\n"},
  };
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(key.c_str());
    if (c.key_mode != 0 || !c.key_text.empty()) {
      dir_.Write("server_key.pem", c.key_text);
      ASSERT_EQ(::chmod(key.c_str(), c.key_mode), 0);
    }
    dir_.Write("config.json", Config(test_support::service::FreePort()));
    support::shell::GiveToUnprivileged(dir_.path());
    support::shell::ProcessResult r = support::shell::RunProcess(support::shell::Unprivileged(GatewayCommand()));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Cannot get the certificates for the gateway: " + c.reason));
    EXPECT_THAT(r.err, HasSubstr(c.advice));
    EXPECT_THAT(r.err, Not(HasSubstr("Cert.")));
    if (c.advice != make_new) {
      EXPECT_THAT(r.err, Not(HasSubstr(" -c\n")));
    }
  }
}

// Every key of the documented configuration that a file leaves out is named
// on standard error, before the failure it may cause.
TEST_F(ProcessStartupTest, MissingKeysAreNamedBeforeTheFailure) {
  std::vector<std::string> documented;
  const nlohmann::json full = nlohmann::json::parse(support::shell::ReadFile(TEST_SOURCE_DIR "/../config/config.json"));
  for (const auto& [section, keys] : full.items()) {
    for (const auto& [key, value] : keys.items()) {
      documented.push_back(section + "." + key);
    }
  }
  support::shell::ProcessResult r =
      RunWith(R"({"rpc_server": {"port": )" + std::to_string(test_support::service::FreePort()) + "}}");
  EXPECT_EQ(r.status, 1);
  const size_t named = r.err.find("Keys missing from the config file are taken as zero: ");
  const size_t failure = r.err.find("Cannot get the certificates for the gateway: ");
  ASSERT_NE(named, std::string::npos) << r.err;
  ASSERT_NE(failure, std::string::npos) << r.err;
  EXPECT_LT(named, failure);
  const std::string line = r.err.substr(named, r.err.find('\n', named) - named);
  for (const std::string& key : documented) {
    // The port is given; the gRPC address is read by nothing.
    const bool listed = key != "rpc_server.port" && key != "rpc_server.ip";
    EXPECT_EQ(line.find(" " + key) != std::string::npos, listed) << key << " in " << line;
  }
  EXPECT_THAT(line, HasSubstr("rpc_server.max_recv_size (taken as 75497472)"));

  // A log file gets the line too.
  const std::string log_file = dir_.File("gateway.log");
  r = RunWith(R"({"rpc_server": {"port": )" + std::to_string(test_support::service::FreePort()) +
              R"(}, "log": {"level": 2, "use_file": true, "filename": ")" + log_file + R"("}})");
  EXPECT_THAT(r.err, HasSubstr("Keys missing from the config file are taken as zero: cert.dir, "));
  EXPECT_THAT(support::shell::ReadFile(log_file), HasSubstr("Keys missing from the config file are taken as zero: "
                                                            "cert.dir, "));
}

// A file without rpc_server.max_recv_size gets the default limit, not a
// limit of 0 bytes that refuses every request with a body.
TEST_F(ProcessStartupTest, MissingMessageSizeLimitTakesTheDefault) {
  const int port = test_support::service::FreePort();
  std::string config = Config(port);
  const std::string limit = R"(, "max_recv_size": 1048576)";
  ASSERT_NE(config.find(limit), std::string::npos);
  config.erase(config.find(limit), limit.size());
  dir_.Write("config.json", config);
  support::shell::RunningProcess gateway(GatewayCommand(), dir_.File("gateway.log"));

  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = support::shell::ReadFile(dir_.File("ca.crt"));
  grpc::ChannelArguments args;
  args.SetSslTargetNameOverride("localhost");
  auto channel = grpc::CreateCustomChannel("127.0.0.1:" + std::to_string(port), grpc::SslCredentials(tls), args);
  ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(30)))
      << support::shell::ReadFile(dir_.File("gateway.log"));
  auto connect = ruvo::connect::Connect::NewStub(channel);
  grpc::ClientContext ctx;
  ruvo::connect::SetAcceptFilterRequest request;
  request.mutable_filter()->add_deviceids(7);
  ASSERT_GT(request.ByteSizeLong(), 0u);
  ruvo::connect::SetAcceptFilterResponse response;
  grpc::Status status = connect->SetAcceptFilter(&ctx, request, &response);
  EXPECT_TRUE(status.ok()) << status.error_code() << " " << status.error_message();
  EXPECT_THAT(support::shell::ReadFile(dir_.File("gateway.log")),
              HasSubstr("rpc_server.max_recv_size (taken as 75497472)"));
}

// A file without its timeout section: every time-out takes its default, so a
// peer that never answers the handshake is closed after timeout.cmd (5 s) and
// a command to a device that stops reading ends with the gateway's own
// time-out error, not at the client's deadline. The gRPC port 0 listens on a
// free port that the start-up log names.
TEST_F(ProcessStartupTest, FileWithoutTimeoutsEndsEveryWait) {
  const std::string log = dir_.File("gateway.log");
  dir_.Write("config.json", Config(0));
  support::shell::RunningProcess gateway(GatewayCommand(), log);
  const int grpc_port = LoggedPort(log, "gRPC on");
  const int device_port = LoggedPort(log, "devices on TCP");
  ASSERT_NE(grpc_port, 0) << ReadFile(log);
  ASSERT_NE(device_port, 0) << ReadFile(log);
  EXPECT_THAT(ReadFile(log), HasSubstr("timeout.cmd (taken as 5000)"));

  // Side by side: each waits for the same 5 s.
  auto silent = std::async(std::launch::async, [&] { return SilentPeerClosedAfter(device_port, 30s); });

  auto channel = test_support::service::TlsChannel(grpc_port, ReadFile(dir_.File("ca.crt")));
  auto connect = ruvo::connect::Connect::NewStub(channel);
  // A device that answers nothing after its handshake, and then stops reading.
  simdev::Options options;
  options.id = 7;
  options.reply_by_default = false;
  simdev::SimDevice device(options);
  ASSERT_TRUE(test_support::service::AdmitDevice(*connect, device, static_cast<uint16_t>(device_port)))
      << ReadFile(log);
  device.StopReading();
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 60s);
  ruvo::device::RebootRequest request;
  request.set_deviceid(7);
  ruvo::device::RebootResponse response;
  const auto start = std::chrono::steady_clock::now();
  grpc::Status status = ruvo::device::Device::NewStub(channel)->Reboot(&ctx, request, &response);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL) << status.error_message();
  EXPECT_THAT(status.error_message(), HasSubstr("Timeout for receiving"));
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 50s);

  const std::optional<std::chrono::milliseconds> closed = silent.get();
  ASSERT_TRUE(closed.has_value()) << "a peer that never answered the handshake was still connected after 30 s";
  EXPECT_GE(*closed, 4s);
}

// A port outside 0-65535, wherever it is given, ends the start with status 1
// and a line on standard error naming it with its value, whatever the log
// level, before any listener opens. The port it would wrap to is held
// listening by the test: a gateway that tried to listen there first would
// fail on it (also at log level 0) instead of naming the port it was given.
TEST_F(ProcessStartupTest, OutOfRangePortEndsTheStartBeforeAnythingListens) {
  struct Case {
    std::string key;  // the section and the key, or "-g"
    std::string log;
  } cases[] = {
      {"rpc_server.port", R"({"level": 3})"},
      {"device_server.port", R"({"level": 3})"},
      {"device_server.ssl_port", R"({"level": 0})"},
      {"master_gateway.port", R"({"level": 3})"},
      {"-g", R"({"level": 3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    test_support::service::HeldPort held;
    ASSERT_NE(held.port(), 0);
    const int wrapped = held.port();
    const std::string written = std::to_string(wrapped + 65536);
    nlohmann::json config = nlohmann::json::parse(Config(FreePort(), c.log));
    support::shell::ProcessSpec proc = GatewayCommand();
    std::string line;
    if (c.key == "-g") {
      proc.args.insert(proc.args.end(), {"-g", "127.0.0.1:" + written});
      line = "Invalid port of the master gateway address -g 127.0.0.1:" + written + ": " + written;
    } else {
      const size_t dot = c.key.find('.');
      config[c.key.substr(0, dot)][c.key.substr(dot + 1)] = wrapped + 65536;
      config["master_gateway"]["use"] = true;
      config["master_gateway"]["ip"] = "127.0.0.1";
      line = "Invalid " + c.key + " in the config file: " + written;
    }
    dir_.Write("config.json", config.dump());
    ProcessResult r = support::shell::RunProcess(proc);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(line + " is not a port (0 to 65535)\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Listening for")));
    EXPECT_THAT(r.err, Not(HasSubstr("Starting the device server")));
    EXPECT_THAT(r.err, Not(HasSubstr("address already in use")));
  }
}

// Started from another folder with -f and no certificate directory, the
// advice names that -f path; run as written, from the same folder, it makes
// the certificates that the next start serves with.
TEST_F(ProcessStartupTest, AdviceRunAsWrittenMakesTheCertificatesTheNextStartUses) {
  ASSERT_EQ(::mkdir(dir_.File("gwdir").c_str(), 0755), 0);
  dir_.Write("gwdir/config.json", Config(0, R"({"level": 3})", "cert"));
  support::shell::ProcessSpec start = GatewayCommand();
  start.args = {"-f", "gwdir/config.json"};
  ProcessResult failed = support::shell::RunProcess(start);
  EXPECT_EQ(failed.status, 1);
  const std::string kRun = "To create new self-signed certificates, run ";
  const size_t at = failed.err.find(kRun);
  ASSERT_NE(at, std::string::npos) << failed.err;
  const std::string command = failed.err.substr(at + kRun.size(), failed.err.find('\n', at) - at - kRun.size());
  EXPECT_EQ(command, "device_gateway -f gwdir/config.json -c");

  support::shell::ProcessSpec fix = start;
  fix.args.clear();
  std::istringstream words(command.substr(command.find(' ') + 1));
  for (std::string word; words >> word;) {
    fix.args.push_back(word);
  }
  // The subject and the CA's years by default, then the names a client dials.
  fix.input = "\n\n\n\n\n\n\nlocalhost\ny\nlocalhost\n\ny\n127.0.0.1\n\n\n";
  ProcessResult made = support::shell::RunProcess(fix);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(util::cert::testing::ModeOf(dir_.File("gwdir/cert")), 0700);

  const std::string log = dir_.File("gateway.log");
  support::shell::RunningProcess gateway(start, log);
  const int port = LoggedPort(log, "gRPC on");
  ASSERT_NE(port, 0) << ReadFile(log);
  auto channel = test_support::service::TlsChannel(port, ReadFile(dir_.File("gwdir/cert/ca.crt")));
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 30s);
  ruvo::admin::GetInfoResponse info;
  grpc::Status status = ruvo::admin::Admin::NewStub(channel)->GetInfo(&ctx, {}, &info);
  EXPECT_TRUE(status.ok()) << status.error_code() << " " << status.error_message() << "\n" << ReadFile(log);
}

}  // namespace gateway_process_startup_test
}  // namespace gateway
