/*
 * Checks DefaultUDPHandler's life cycle: InitUDP binds a socket that LocalEndpoint reports until
 * CloseUDP, and a failed InitUDP leaves no endpoint. LogCapture confirms the log line each step
 * writes.
 */
#include "proto/socket/udp/udp.h"

#include <gtest/gtest.h>

#include "support/service/certs.h"

namespace proto::socket::udp {
namespace socket_udp_test {

using test_support::service::LogCapture;

TEST(UDPHandlerTest, BindsAndCloses) {
  LogCapture log;
  DefaultUDPHandler udp;
  // Port 0 lets the system pick a free port, so the test reads the chosen one back instead of
  // assuming it.
  ASSERT_TRUE(udp.InitUDP("127.0.0.1", 0).ok());
  auto ep = udp.LocalEndpoint();
  ASSERT_TRUE(ep.has_value());
  EXPECT_EQ(ep->address().to_string(), "127.0.0.1");
  EXPECT_NE(ep->port(), 0);
  EXPECT_TRUE(log.Contains("UDP is initialized: {IP:127.0.0.1 Port:" + std::to_string(ep->port()) + " Zone:}"));
  udp.CloseUDP();
  EXPECT_FALSE(udp.LocalEndpoint().has_value());
  EXPECT_TRUE(log.Contains("UDP is closed"));
  udp.CloseUDP();  // closing twice does nothing
}

TEST(UDPHandlerTest, TakenPortFailsAndLeavesNothingOpen) {
  DefaultUDPHandler first;
  ASSERT_TRUE(first.InitUDP("127.0.0.1", 0).ok());
  // The second handler asks for this exact port while the first still holds it.
  const int port = first.LocalEndpoint()->port();

  LogCapture log;
  DefaultUDPHandler second;
  absl::Status st = second.InitUDP("127.0.0.1", port);
  EXPECT_FALSE(st.ok());
  // rfind starting at 0 can only match at position 0, so this checks that the message begins with
  // the prefix.
  EXPECT_EQ(std::string(st.message()).rfind("Cannot init UDP: ", 0), 0u) << st;
  EXPECT_FALSE(second.LocalEndpoint().has_value());
  EXPECT_TRUE(log.Contains("[laddr:127.0.0.1:" + std::to_string(port) + "]"));
  EXPECT_TRUE(log.Contains("[port:" + std::to_string(port) + "]"));
}

TEST(UDPHandlerTest, BadAddressFails) {
  DefaultUDPHandler udp;
  absl::Status st = udp.InitUDP("not an address", 0);
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(udp.LocalEndpoint().has_value());
}

}  // namespace socket_udp_test
}  // namespace proto::socket::udp
