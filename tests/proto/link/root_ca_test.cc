// Root-CA commands: sent only where they make sense, fanned out for Multi.

#include <gtest/gtest.h>

#include "absl/strings/match.h"

#include "support/link/link_fixture.h"

namespace linktest {
namespace link_root_ca_test {

using proto::packet::Command;
using proto::packet::SharedBytes;

using RootCATest = LinkTest;

// Both calls must succeed on either link, but the device receives only the command that fits it:
// the delete on TLS, the set on plain TCP. The other command's count must stay at zero.
TEST_P(RootCATest, SetGoesOnlyToPlainTcpAndDeleteOnlyToTls) {
  Device& d = Connect({.id = 9});
  std::vector<uint8_t> cert = {'-', '-', 'C', 'A'};
  ASSERT_TRUE(graph_->conn_cmd.SetRootCA(d.gw.conn, 9, SharedBytes(cert)).ok());
  ASSERT_TRUE(graph_->conn_cmd.DelRootCA(d.gw.conn, 9).ok());
  if (tls()) {
    simdev::Received del;
    ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_DEL_ROOT_CA_CERT, 5s, &del));
    EXPECT_EQ(d.sim->CountReceived(Command::KX_CMD_SET_ROOT_CA), 0u);
  } else {
    simdev::Received set;
    ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_SET_ROOT_CA, 5s, &set));
    EXPECT_EQ(set.header.Param1, 16u);
    EXPECT_EQ(set.header.DeviceID, 9u);
    EXPECT_EQ(set.payload, cert);
    EXPECT_EQ(d.sim->CountReceived(Command::KX_CMD_DEL_ROOT_CA_CERT), 0u);
  }
}

// On TLS the set is never sent, so there is no device answer that could carry an error.
TEST_P(RootCATest, FailedSetIsNamedPerDevice) {
  if (tls()) {
    GTEST_SKIP() << "a TLS device gets no set-root-CA command";
  }
  Device& ok = Connect({.id = 1});
  Device& bad = Connect({.id = 2});
  // The device answers with code 0x0109, which the failure text prints in decimal as 265.
  bad.sim->Script(Command::KX_CMD_SET_ROOT_CA, {.code = 0x0109});
  // SetRootCAMulti returns only the failures, so device 1's success adds no entry. Each failure
  // names its device and carries its own error.
  auto failures = graph_->conn_cmd.SetRootCAMulti({{1, ok.gw.conn}, {2, bad.gw.conn}}, SharedBytes({1, 2, 3}));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].DeviceID, 2u);
  // The message continues after the error name, so only its start is compared.
  EXPECT_TRUE(absl::StartsWith(failures[0].Error.message(),
                               "Cannot set root CA: Packet error: 265: Async packet error: Packet error: "
                               "KX_ERR_SSL_INVALID_CERT "))
      << failures[0].Error;
}

// The bool parameter selects the link that tls() reports: TLS when it is true, plain TCP when it
// is false.
INSTANTIATE_TEST_SUITE_P(Link, RootCATest, testing::Bool(), LinkName);

}  // namespace link_root_ca_test
}  // namespace linktest
