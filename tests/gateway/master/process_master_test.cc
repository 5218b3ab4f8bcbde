// The device_gateway process under a master: -g, or master_gateway in the
// configuration, starts the link; the master's commands reach the gateway's
// own services.

#include <gtest/gtest.h>

#include "orvelin/service/connect/connect.pb.h"
#include "support/master/fake_master.h"
#include "support/service/certs.h"
#include "support/shell/run_process.h"

namespace mastertest {
namespace master_process_master_test {

// Parameterized on one bool. True starts the gateway with -g and the fake master's address. False
// writes a master_gateway section into the configuration instead. Each test gets its own temporary
// directory, certificates and fake master.
class ProcessMasterTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test_support::service::MakeTestCertificates(dir_.path());
    // The master certificates must exist before the FakeMaster is built, because it is constructed
    // from certs_.
    certs_ = MakeMasterCertificates(dir_.path());
    master_ = std::make_unique<FakeMaster>(certs_);
  }

  // Starts the gateway toward the master, by -g or by its configuration.
  std::unique_ptr<support::shell::RunningProcess> Start(bool by_option) {
    // With -g the configuration carries no master_gateway section, so only the option can start
    // the link. Otherwise the section, which opens with a comma, is appended after the "log"
    // object and points at the fake master's port on loopback.
    const std::string master = by_option ? "" : R"(, "master_gateway": {"use": true, "ip": "127.0.0.1", "port": )" +
                                                    std::to_string(master_->port()) + "}";
    // Every listening port comes from FreePort when the test starts, and all certificate file
    // names resolve against dir_.
    dir_.Write("config.json", R"({
      "cert": {"dir": ")" + dir_.path() + R"(", "ca_cert": "ca.crt", "ca_key": "ca_key.pem",
               "server_cert": "server.crt", "server_key": "server_key.pem", "master_ca_cert": "master_ca.crt",
               "gateway_cert": "gateway.crt", "gateway_key": "gateway_key.pem"},
      "device_server": {"ip": "127.0.0.1", "port": )" + std::to_string(test_support::service::FreePort()) +
                                  R"(, "ssl_port": )" + std::to_string(test_support::service::FreePort()) + R"(},
      "rpc_server": {"port": )" + std::to_string(test_support::service::FreePort()) +
                                  R"(, "max_recv_size": 75497472},
      "timeout": {"cmd": 5000, "long_cmd": 10000, "input_cmd": 10000, "face_input_cmd": 60000,
                  "upgrade_cmd": 30000, "keep_alive": 32000},
      "log": {"level": 3})" + master + "}");
    support::shell::ProcessSpec proc;
    proc.binary = GATEWAY_BINARY;
    proc.args = {"-f", dir_.File("config.json")};
    if (by_option) {
      proc.args.push_back("-g");
      proc.args.push_back(master_->address());
    }
    proc.cwd = dir_.path();
    // The environment is replaced by a fixed locale and a minimal PATH rather than inherited.
    proc.env = {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    // The gateway's output goes to gateway.log, which the test prints if the command stream never
    // opens.
    return std::make_unique<support::shell::RunningProcess>(proc, dir_.File("gateway.log"));
  }

  // Members are destroyed in reverse order: master_ first, then certs_, and dir_ last, so the
  // directory outlives the master.
  support::shell::TempDir dir_;
  MasterCerts certs_;
  std::unique_ptr<FakeMaster> master_;
};

TEST_P(ProcessMasterTest, TheGatewayServesTheMastersCommands) {
  auto gateway = Start(GetParam());
  ASSERT_TRUE(master_->WaitForCommandStream(30s)) << support::shell::ReadFile(dir_.File("gateway.log"));
  // With no devices connected, the first subscription carries empty metadata and the first device
  // list is empty. at(0) fails the test if nothing was recorded.
  EXPECT_EQ(master_->Subscriptions().at(0).metadata, "");
  EXPECT_TRUE(master_->DeviceLists().at(0).device_ids.empty());
  std::optional<ruvo::master::CommandResponse> answer = master_->Call(ruvo::connect::GetAcceptFilterRequest(), 10s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->sessionid(), 4096u);
  // The answer's type URL uses the orvelin.sdk/ prefix, not type.googleapis.com/.
  EXPECT_EQ(answer->response().type_url(), "orvelin.sdk/ruvo.connect.GetAcceptFilterResponse");
  EXPECT_TRUE(gateway->Alive());
}

// The name generator gives the two instances readable suffixes instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Start, ProcessMasterTest, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "ByOption" : "ByConfiguration";
});

}  // namespace master_process_master_test
}  // namespace mastertest
