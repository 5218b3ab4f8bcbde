// The real device_gateway process when its start-up fails: the messages it
// logs and a failure exit status.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/service/certs.h"
#include "support/shell/run_process.h"

namespace gateway {
namespace gateway_process_startup_test {

using ::testing::HasSubstr;

class ProcessStartupTest : public testing::Test {
 protected:
  void SetUp() override { test_support::service::MakeTestCertificates(dir_.path()); }

  // The configuration the tests start from: every certificate named, free
  // device ports, `grpc_port` for gRPC; `log` is the log section.
  std::string Config(int grpc_port, const std::string& log = R"({"level": 3})") const {
    return R"({
      "cert": {"dir": ")" + dir_.path() + R"(", "ca_cert": "ca.crt", "ca_key": "ca_key.pem",
               "server_cert": "server.crt", "server_key": "server_key.pem"},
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
    support::shell::ProcessSpec proc;
    proc.binary = GATEWAY_BINARY;
    proc.args = {"-f", dir_.File("config.json")};
    proc.cwd = dir_.path();
    proc.env = {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    return support::shell::RunProcess(proc);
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
                               "self-signed certificates, run device_gateway -c\n"));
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
       "Cannot get the certificates for the gateway: ",
       "You have to create or import certificates first. To create new self-signed certificates, run "
       "device_gateway -c\n"},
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

}  // namespace gateway_process_startup_test
}  // namespace gateway
