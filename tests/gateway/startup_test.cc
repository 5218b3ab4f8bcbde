// The start-up and the gRPC server end to end: a real TLS client against the
// server started in-process on a free port.

#include "gateway/startup.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "gateway/service/service.h"
#include "gateway/version.h"
#include "orvelin/service/admin/admin.grpc.pb.h"
#include "orvelin/service/cert/cert.grpc.pb.h"
#include "orvelin/service/gateway/gateway.grpc.pb.h"
#include "orvelin/service/tenant/tenant.grpc.pb.h"
#include "support/service/certs.h"
#include "support/service/gateway_fixture.h"
#include "util/err/error.h"

namespace gateway {
namespace gateway_startup_test {

using test_support::service::LogCapture;
using test_support::service::TempDir;

using StartupTest = test_support::service::GatewayFixture;

// `Start()` is the fixture's helper. After it, the fake device server must report started, and a
// unary `GetInfo` over the fixture's TLS channel must succeed. The reply must carry the version
// text and the `kBuildDate` constant from gateway/version.h.
TEST_F(StartupTest, GetInfoOverTlsReturnsTheVersionTexts) {
  Start();
  EXPECT_TRUE(device_server_.started);
  auto stub = ruvo::admin::Admin::NewStub(channel_);
  grpc::ClientContext ctx;
  ruvo::admin::GetInfoResponse resp;
  grpc::Status st = stub->GetInfo(&ctx, {}, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(resp.version(), "Ruvo Device Gateway V1.6.0");
  EXPECT_EQ(resp.builddate(), kBuildDate);
}

// The Tenant and Gateway services exist in the schema, but the expected answer for them is
// UNIMPLEMENTED. gRPC returns that code for a method the server has no handler for, so these calls
// fail without breaking the channel.
TEST_F(StartupTest, UnservedServicesAreUnimplemented) {
  Start();
  {
    // Each call gets its own `ClientContext` inside its own braces, because a gRPC client context
    // may be used for one call only.
    grpc::ClientContext ctx;
    ruvo::tenant::GetListResponse resp;
    EXPECT_EQ(ruvo::tenant::Tenant::NewStub(channel_)->GetList(&ctx, {}, &resp).error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
  }
  {
    grpc::ClientContext ctx;
    ruvo::gateway::GetListResponse resp;
    EXPECT_EQ(ruvo::gateway::Gateway::NewStub(channel_)->GetList(&ctx, {}, &resp).error_code(),
              grpc::StatusCode::UNIMPLEMENTED);
  }
}

// The certificate text alone is `MaxRecvSize + 1` bytes, and the encoded request adds a tag and a
// length on top. The request is therefore over the limit whatever the limit is, and the server
// refuses it with RESOURCE_EXHAUSTED before any handler sees it.
TEST_F(StartupTest, RequestOverMaxRecvSizeIsRefused) {
  Start();
  ruvo::cert::SetServerCertificateRequest req;
  req.set_servercert(std::string(config_.GRPCServer.MaxRecvSize + 1, 'x'));
  grpc::ClientContext ctx;
  ruvo::cert::SetServerCertificateResponse resp;
  grpc::Status st = ruvo::cert::Cert::NewStub(channel_)->SetServerCertificate(&ctx, req, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << st.error_message();
  // Nothing reached the store.
  EXPECT_EQ(test_support::service::ReadFileOrDie(dir_.File("server.crt")).find("xxx"), std::string::npos);
}

// `options.master_address` must take precedence over `config_.MasterGateway`. The test calls
// `StartGateway` directly instead of `Start()` so it can pass those options. The fake master link
// records the address and receive size it was run with and notifies `ran`. The 30-second wait lets
// that report arrive after `StartGateway` returns.
TEST_F(StartupTest, MasterAddressFromOptionWinsOverConfig) {
  config_.MasterGateway = {true, "10.1.2.3", 4010};
  Options options;
  options.master_address = "192.0.2.1:4999";
  absl::StatusOr<std::unique_ptr<RunningGateway>> g = StartGateway(config_, options, deps_);
  ASSERT_TRUE(g.ok()) << g.status();
  gateway_ = std::move(*g);
  ASSERT_TRUE(master_.ran.WaitForNotificationWithTimeout(absl::Seconds(30)));
  EXPECT_EQ(master_.address, "192.0.2.1:4999");
  EXPECT_EQ(master_.max_recv_size, config_.GRPCServer.MaxRecvSize);
}

TEST_F(StartupTest, MasterAddressFromConfig) {
  config_.MasterGateway = {true, "10.1.2.3", 4010};
  Start();
  ASSERT_TRUE(master_.ran.WaitForNotificationWithTimeout(absl::Seconds(30)));
  EXPECT_EQ(master_.address, "10.1.2.3:4010");
}

// The first member of `MasterGateway` is false, so no link may start even though a host and port
// are filled in. `HasBeenNotified` is checked at once, without waiting.
TEST_F(StartupTest, NoMasterConfiguredStartsNoLink) {
  config_.MasterGateway = {false, "10.1.2.3", 4010};
  Start();
  EXPECT_FALSE(master_.ran.HasBeenNotified());
}

// Deleting server_key.pem makes loading the certificates fail. `StartServices`, the process entry,
// must log the open error with the full path and the hint about `-c`, and return exit status 1
// instead of serving.
TEST_F(StartupTest, MissingCertificatesEndWithMessagesAndFailureStatus) {
  ASSERT_EQ(::unlink(dir_.File("server_key.pem").c_str()), 0);
  LogCapture log;
  EXPECT_EQ(StartServices(config_, {}), 1);
  EXPECT_TRUE(log.Contains("Cannot get the certificates for the gateway: open " +
                           dir_.File("server_key.pem") + ": no such file or directory"));
  EXPECT_TRUE(log.Contains(
      "You have to create or import certificates first. To create new self-signed certificates, "
      "run device_gateway -c"));
}

// Overwriting server_key.pem with the CA's key gives a key that is valid but does not belong to
// server.crt. Start-up must fail with the mismatch message, naming both paths, and the device
// server must never be started.
TEST_F(StartupTest, KeyOfAnotherCertificateIsRefused) {
  test_support::service::WriteFile(dir_.File("server_key.pem"),
                                   test_support::service::ReadFileOrDie(dir_.File("ca_key.pem")));
  LogCapture log;
  EXPECT_FALSE(StartGateway(config_, {}, deps_).ok());
  EXPECT_TRUE(log.Contains("Cannot get the certificates for the gateway: The private key in " +
                           dir_.File("server_key.pem") + " does not match the certificate in " +
                           dir_.File("server.crt")));
  EXPECT_FALSE(device_server_.started);
}

TEST_F(StartupTest, TakenGrpcPortStopsWhatWasStarted) {
  // Hold a port the way another application would.
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Clearing `IPV6_V6ONLY` makes the wildcard IPv6 socket cover IPv4 as well. The gateway then
  // cannot take the port through either address family.
  int off = 0;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  // The value-initialised `sin6_port` is 0, so `bind` picks any free port. `getsockname` then
  // reads back which port it chose.
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port comes back in network byte order, so `ntohs` turns it into the host value the config
  // expects.
  config_.GRPCServer.Port = ntohs(addr.sin6_port);

  // The gRPC bind failure must be logged with the listen cause built from the held port.
  // Everything started before it must be undone: the device server is stopped, no UDP endpoint is
  // bound and the master link never runs. `StartServices` must then also return 1 while the port
  // is still held. The socket is closed only after that check.
  LogCapture log;
  EXPECT_FALSE(StartGateway(config_, {}, deps_).ok());
  const std::string cause =
      "listen tcp :" + std::to_string(config_.GRPCServer.Port) + ": bind: address already in use";
  EXPECT_TRUE(log.Contains("Cannot start the GRPC server: " + cause));
  EXPECT_TRUE(log.Contains("Please check if the port of rpc_server is already used by other applications"));
  EXPECT_TRUE(device_server_.stopped);
  EXPECT_FALSE(udp_.LocalEndpoint().has_value());
  EXPECT_FALSE(master_.ran.HasBeenNotified());

  // The process entry's view: a failure exit status.
  EXPECT_EQ(StartServices(config_, {}), 1);
  ::close(fd);
}

// The fake device server's start error is passed through unchanged after "Cannot start the device
// server: ", followed by the port hint. The start-up fails, and no UDP endpoint is left bound.
TEST_F(StartupTest, DeviceServerFailureEndsTheStartUp) {
  device_server_.start_error = util::err::Error("listen tcp :51212: bind: Address already in use");
  LogCapture log;
  absl::StatusOr<std::unique_ptr<RunningGateway>> g = StartGateway(config_, {}, deps_);
  EXPECT_FALSE(g.ok());
  EXPECT_TRUE(log.Contains("Cannot start the device server: listen tcp :51212: bind: Address already in use"));
  EXPECT_TRUE(log.Contains(
      "Please check if the port or ssl_port of device_server is already used by other applications"));
  EXPECT_FALSE(udp_.LocalEndpoint().has_value());
}

// An IP text that does not parse makes UDP initialisation fail, but this failure is only logged:
// `Start()` still succeeds and `GetInfo` still answers. The log is matched on the prefix only,
// because the detail of the UDP error follows it.
TEST_F(StartupTest, UnboundUdpIsLoggedAndTheGatewayStillServes) {
  config_.DeviceServer.IP = "not-an-address";
  LogCapture log;
  Start();
  EXPECT_TRUE(log.Contains("Cannot start udp server: Cannot init UDP: "));
  EXPECT_FALSE(udp_.LocalEndpoint().has_value());
  grpc::ClientContext ctx;
  ruvo::admin::GetInfoResponse resp;
  EXPECT_TRUE(ruvo::admin::Admin::NewStub(channel_)->GetInfo(&ctx, {}, &resp).ok());
}

// Every row of the service table must name a fully qualified service that the generated descriptor
// pool knows. A misspelled or stale name gives nullptr, and the failure message prints that row's
// name.
TEST(ServiceTableTest, EveryRowNamesAServiceOfTheSchema) {
  for (const service::ServiceRow& row : service::Services()) {
    EXPECT_NE(google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(row.name), nullptr)
        << row.name;
  }
}

// Runs admin_client.py under python3 with the generated Python proto directory, the gateway's real
// gRPC port and ca.crt. The script's output must be the version and the build date joined by "|",
// ending in one newline. A nonzero exit status prints whatever the script wrote.
TEST_F(StartupTest, PythonClientCallsGetInfo) {
  Start();
  std::string output;
  const std::string cmd = std::string("/usr/bin/python3 ") + TEST_SOURCE_DIR +
                          "/gateway/admin_client.py " + PY_PROTO_DIR + " " +
                          std::to_string(gateway_->grpc_port()) + " " + dir_.File("ca.crt");
  ASSERT_EQ(test_support::service::RunCommand(cmd, &output), 0) << output;
  EXPECT_EQ(output, "Ruvo Device Gateway V1.6.0|" + std::string(kBuildDate) + "\n");
}

}  // namespace gateway_startup_test
}  // namespace gateway
