// Start-up step 2 with the device link's real device server.

#include "gateway/device_link.h"


#include <gtest/gtest.h>

#include "proto/config/config.h"
#include "proto/server/link_wiring.h"
#include "support/service/gateway_fixture.h"

namespace gateway {
namespace gateway_device_link_test {

class DeviceLinkStartupTest : public test_support::service::GatewayFixture {
 protected:
  // Points the process-wide certificate configuration at the fixture's directory, as the process
  // entry would, and injects the link's real device server through deps_ so that start-up uses it.
  void SetUp() override {
    GatewayFixture::SetUp();
    // What the process entry hands to the device side from the configuration.
    proto::config::CertConfig certs;
    certs.SetDefault();
    certs.Dir = dir_.path();
    proto::config::SetCertConfig(certs);
    deps_.device_server = &GetLinkDeviceServer();
  }
  // Stops the shared server after the fixture's own teardown, so a listener opened by one test
  // does not carry into the next.
  void TearDown() override {
    GatewayFixture::TearDown();
    proto::server::GetServer().Stop();
  }
};

TEST_F(DeviceLinkStartupTest, DeviceListenersOpenOnTheConfiguredPorts) {
  // Both ports come from FreePort, so the check compares the server's reported ports with exactly
  // what the configuration asked for.
  config_.DeviceServer.Port = test_support::service::FreePort();
  config_.DeviceServer.SSLPort = test_support::service::FreePort();
  Start();
  EXPECT_EQ(proto::server::GetServer().tcp_port(), config_.DeviceServer.Port);
  EXPECT_EQ(proto::server::GetServer().tls_port(), config_.DeviceServer.SSLPort);
}

TEST_F(DeviceLinkStartupTest, TakenDevicePortEndsTheStartUp) {
  // HeldPort keeps the SSL port bound for the whole test, so the TLS listen fails with the bind
  // error.
  test_support::service::HeldPort held;
  config_.DeviceServer.Port = test_support::service::FreePort();
  config_.DeviceServer.SSLPort = held.port();
  test_support::service::LogCapture log;
  // StartGateway is called directly, not through Start, so that its failing status can be checked.
  EXPECT_FALSE(StartGateway(config_, {}, deps_).ok());
  const std::string cause = "Cannot start the SSL server: listen tcp :" + std::to_string(held.port()) +
                            ": bind: address already in use";
  EXPECT_TRUE(log.Contains(cause));
  EXPECT_TRUE(log.Contains("Cannot start the device server: " + cause));
  EXPECT_TRUE(log.Contains(
      "Please check if the port or ssl_port of device_server is already used by other applications"));
  // Nothing of the device server is left listening.
  EXPECT_EQ(proto::server::GetServer().tcp_port(), 0);
}

}  // namespace gateway_device_link_test
}  // namespace gateway
