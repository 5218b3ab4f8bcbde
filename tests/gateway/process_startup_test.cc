// The real device_gateway process when its start-up fails: the messages it
// logs and a failure exit status.

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <grpcpp/grpcpp.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"
#include "orvelin/service/connect/connect.grpc.pb.h"
#include "support/service/certs.h"
#include "support/shell/run_process.h"

namespace gateway {
namespace gateway_process_startup_test {

using ::testing::HasSubstr;
using ::testing::Not;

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
       "Cannot get the certificates for the gateway: No file is named by cert.server_cert in the config file\n",
       "Name the certificate files in the cert section of the config file"},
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

// Only missing files are cured by making new ones: other faults of the
// server certificate and key name the file and what is wrong with it.
TEST_F(ProcessStartupTest, CertificateFaultsGetTheAdviceThatFits) {
  const std::string cert = dir_.File("server.crt");
  const std::string key = dir_.File("server_key.pem");
  const std::string good_key = support::shell::ReadFile(key);
  const std::string make_new = "To create new self-signed certificates, run device_gateway -c";
  const std::string replace = "Replace the server certificate and key with a matching pair in PEM form";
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
       "Let the gateway's user read the certificate and key files"},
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
    if (c.advice != make_new) {
      EXPECT_THAT(r.err, Not(HasSubstr(make_new)));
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

}  // namespace gateway_process_startup_test
}  // namespace gateway
