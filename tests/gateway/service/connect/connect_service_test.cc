// The Connect service end to end: the gateway started in-process with its
// real device server and DeviceManager, a real TLS gRPC client and simulated
// devices on loopback, over plain TCP and TLS device links.

#include <gtest/gtest.h>

#include "absl/strings/match.h"
#include "gateway/service/connect/connect_fixture.h"
#include "support/devmgr/relay.h"

namespace gateway::service::connect {
namespace connect_service_test {

TEST_P(ConnectServiceTest, AcceptedDevicesAreListedWithTheirStatus) {
  // Allow-all lets the device in. The stream is opened before the device connects, so its
  // connected change is seen.
  ASSERT_TRUE(SetFilter(true).ok());
  StatusStream stream(*stub_, 16);
  // The device dials the gateway's device port for its link kind and reports type 29.
  ASSERT_TRUE(NewSim(301, tls(), 29).Connect(DevicePort(tls())).ok());
  std::optional<pb::StatusChange> change = stream.Next(301);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->status(), Connected());
  // The change's timestamp is in Unix seconds, within 5 s of now.
  EXPECT_NEAR(change->timestamp(), static_cast<double>(absl::ToUnixSeconds(absl::Now())), 5);

  std::optional<pb::DeviceInfo> info = Listed(301);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->type(), 29);
  // A device that connected on its own is listed as DEVICE_TO_SERVER, with port 0 and no automatic
  // reconnection.
  EXPECT_EQ(info->connectionmode(), pb::DEVICE_TO_SERVER);
  EXPECT_EQ(info->ipaddr(), "127.0.0.1");
  EXPECT_EQ(info->port(), 0);
  EXPECT_EQ(info->status(), Connected());
  EXPECT_FALSE(info->autoreconnect());
  EXPECT_EQ(info->usessl(), tls());
}

TEST_P(ConnectServiceTest, RefusedDeviceIsPendingAndReported) {
  pb::SetAcceptFilterRequest absent;  // no filter: refuse everything
  pb::SetAcceptFilterResponse set_resp;
  grpc::ClientContext set_ctx;
  ASSERT_TRUE(stub_->SetAcceptFilter(&set_ctx, absent, &set_resp).ok());
  StatusStream stream(*stub_, 16);
  simdev::SimDevice& sim = NewSim(302, tls(), 9);
  ASSERT_TRUE(sim.Connect(DevicePort(tls())).ok());
  std::optional<pb::StatusChange> change = stream.Next(302);
  ASSERT_TRUE(change);
  // The refused device is reported as NOT_ALLOWED for its link kind. Its connection is closed, and
  // it appears only in the pending list.
  EXPECT_EQ(change->status(), tls() ? pb::TLS_NOT_ALLOWED : pb::TCP_NOT_ALLOWED);
  EXPECT_TRUE(sim.WaitClosed(5s));
  EXPECT_FALSE(Listed(302));

  pb::GetPendingListResponse pending;
  grpc::ClientContext ctx;
  ASSERT_TRUE(stub_->GetPendingList(&ctx, {}, &pending).ok());
  ASSERT_EQ(pending.deviceinfos_size(), 1);
  EXPECT_EQ(pending.deviceinfos(0).deviceid(), 302u);
  EXPECT_EQ(pending.deviceinfos(0).type(), 9);
  EXPECT_EQ(pending.deviceinfos(0).ipaddr(), "127.0.0.1");
  EXPECT_NEAR(pending.deviceinfos(0).lasttry(), static_cast<double>(absl::ToUnixSeconds(absl::Now())), 5);

  pb::GetAcceptFilterResponse filter;
  grpc::ClientContext get_ctx;
  ASSERT_TRUE(stub_->GetAcceptFilter(&get_ctx, {}, &filter).ok());
  // The request without a filter reads back as allowall false with no device ids.
  EXPECT_FALSE(filter.filter().allowall());
  EXPECT_EQ(filter.filter().deviceids_size(), 0);
}

TEST_P(ConnectServiceTest, SubscriberSeesConnectAndDisconnect) {
  StatusStream stream(*stub_, 16);
  simdev::SimDevice& sim = NewSim(303, tls());
  absl::StatusOr<uint16_t> port = sim.Listen();
  ASSERT_TRUE(port.ok());
  pb::ConnectRequest req;
  req.mutable_connectinfo()->set_ipaddr("127.0.0.1");
  req.mutable_connectinfo()->set_port(*port);
  req.mutable_connectinfo()->set_usessl(tls());
  pb::ConnectResponse resp;
  grpc::ClientContext ctx;
  // Here the gateway dials the listening device, and the response carries the id the device
  // reports.
  grpc::Status st = stub_->Connect(&ctx, req, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(resp.deviceid(), 303u);
  EXPECT_EQ(stream.Next(303)->status(), Connected());
  // A device the gateway dialled is listed as SERVER_TO_DEVICE.
  EXPECT_EQ(Listed(303)->connectionmode(), pb::SERVER_TO_DEVICE);

  pb::DisconnectRequest disc;
  disc.add_deviceids(303);
  pb::DisconnectResponse disc_resp;
  grpc::ClientContext disc_ctx;
  ASSERT_TRUE(stub_->Disconnect(&disc_ctx, disc, &disc_resp).ok());
  // Disconnect reports DISCONNECTED, closes the device's socket and removes the device from the
  // list.
  EXPECT_EQ(stream.Next(303)->status(), pb::DISCONNECTED);
  EXPECT_TRUE(sim.WaitClosed(5s));
  EXPECT_FALSE(Listed(303));
}

TEST_P(ConnectServiceTest, ConnectFailureIsUnavailableWithTheDialError) {
  pb::ConnectRequest req;
  req.mutable_connectinfo()->set_ipaddr("127.0.0.1");
  // A free port has no listener, so the dial fails and the call returns UNAVAILABLE.
  req.mutable_connectinfo()->set_port(test_support::service::FreePort());
  req.mutable_connectinfo()->set_usessl(tls());
  pb::ConnectResponse resp;
  grpc::ClientContext ctx;
  grpc::Status st = stub_->Connect(&ctx, req, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_TRUE(absl::StartsWith(st.error_message(), "Cannot connect to the device: ")) << st.error_message();
}

TEST_P(ConnectServiceTest, ReconnectionEntryGetsCannotConnectThenConnects) {
  StatusStream stream(*stub_, 16);
  const int port = test_support::service::FreePort();
  pb::AddAsyncConnectionRequest req;
  auto* info = req.add_connectinfos();
  info->set_deviceid(304);
  info->set_ipaddr("127.0.0.1");
  info->set_port(port);
  info->set_usessl(tls());
  pb::AddAsyncConnectionResponse resp;
  grpc::ClientContext ctx;
  // The entry is added although nothing listens on the port. The first attempt is reported as
  // CANNOT_CONNECT, and the entry is listed with that status.
  ASSERT_TRUE(stub_->AddAsyncConnection(&ctx, req, &resp).ok());
  EXPECT_EQ(stream.Next(304)->status(), tls() ? pb::TLS_CANNOT_CONNECT : pb::TCP_CANNOT_CONNECT);
  EXPECT_EQ(Listed(304)->status(), tls() ? pb::TLS_CANNOT_CONNECT : pb::TCP_CANNOT_CONNECT);

  simdev::SimDevice& sim = NewSim(304, tls());
  absl::StatusOr<uint16_t> listening = sim.Listen();
  ASSERT_TRUE(listening.ok());
  devmgrtest::Relay relay;
  // The relay makes the registered port reach the simulated device, so a later retry, at the
  // ReconnectInterval of 200 set in SetUp, connects.
  ASSERT_TRUE(relay.Start(static_cast<uint16_t>(port), *listening).ok());
  EXPECT_EQ(stream.Next(304)->status(), Connected());
  std::optional<pb::DeviceInfo> listed = Listed(304);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->autoreconnect());
  EXPECT_EQ(listed->type(), 0);

  pb::DeleteAsyncConnectionRequest del;
  del.add_deviceids(304);
  pb::DeleteAsyncConnectionResponse del_resp;
  grpc::ClientContext del_ctx;
  ASSERT_TRUE(stub_->DeleteAsyncConnection(&del_ctx, del, &del_resp).ok());
  // Deleting the entry disconnects the device and drops it from the list.
  EXPECT_EQ(stream.Next(304)->status(), pb::DISCONNECTED);
  EXPECT_FALSE(Listed(304));
}

TEST_P(ConnectServiceTest, PythonClientDrivesTheService) {
  simdev::SimDevice& sim = NewSim(305, tls());
  absl::StatusOr<uint16_t> port = sim.Listen();
  ASSERT_TRUE(port.ok());
  std::string output;
  // The script gets the proto directory, the gateway's gRPC port, the CA file, the device's
  // listening port, and 1 or 0 for TLS. Its captured output is compared whole.
  const std::string cmd = std::string("/usr/bin/python3 ") + TEST_SOURCE_DIR +
                          "/gateway/service/connect/connect_client.py " + PY_PROTO_DIR + " " +
                          std::to_string(gateway_->grpc_port()) + " " + dir_.File("ca.crt") + " " +
                          std::to_string(*port) + " " + (tls() ? "1" : "0");
  ASSERT_EQ(test_support::service::RunCommand(cmd, &output), 0) << output;
  const std::string status = tls() ? "TLS_CONNECTED" : "TCP_CONNECTED";
  // Four lines are expected: the filter read back, the connected id, the device entry, and a
  // stream call ending with INVALID_ARGUMENT.
  EXPECT_EQ(output,
            "filter False [5, 6] ['10.0.0.1'] ['255.0.0.0']\n"
            "connected 305\n"
            "device 305 " + status + " SERVER_TO_DEVICE True " + (tls() ? "True" : "False") + "\n"
            "stream INVALID_ARGUMENT\n");
}

INSTANTIATE_TEST_SUITE_P(Links, ConnectServiceTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; });

// Calls that do not depend on the device link's kind.
class ConnectCallsTest : public ConnectServiceTest {};

TEST_P(ConnectCallsTest, NegativeQueueSizeIsRefused) {
  pb::SubscribeStatusRequest req;
  // Read returns false without any change, and Finish gives INVALID_ARGUMENT.
  req.set_queuesize(-1);
  grpc::ClientContext ctx;
  auto reader = stub_->SubscribeStatus(&ctx, req);
  pb::StatusChange change;
  EXPECT_FALSE(reader->Read(&change));
  grpc::Status st = reader->Finish();
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << st.error_message();
}

TEST_P(ConnectCallsTest, CancelledSubscriptionLeavesAtOnce) {
  size_t before = Manager().NumSubscribers();
  {
    // A queue size of 0 is accepted. The constructor has already waited for the subscription, so
    // the count is one more at once.
    StatusStream stream(*stub_, 0);
    EXPECT_EQ(Manager().NumSubscribers(), before + 1);
    stream.Cancel();
    // Wait joins the reader thread and returns the CANCELLED status the stream ended with; the
    // destructor then joins the placeholder thread.
    EXPECT_EQ(stream.Wait().error_code(), grpc::StatusCode::CANCELLED);
  }
  // No status change is needed to notice the cancellation.
  EXPECT_TRUE(test_support::WaitFor([&] { return Manager().NumSubscribers() == before; }));
  EXPECT_EQ(Manager().NumSubscribers(), before);
}

TEST_P(ConnectCallsTest, SlaveTableIsReplacedWhole) {
  pb::SetSlaveDeviceRequest req;
  auto* a = req.add_slavedeviceinfos();
  a->set_deviceid(1);
  a->add_rs485slavedeviceids(11);
  a->add_wiegandslavedeviceids(12);
  auto* b = req.add_slavedeviceinfos();
  b->set_deviceid(2);
  b->add_rs485slavedeviceids(21);
  pb::SetSlaveDeviceResponse resp;
  grpc::ClientContext ctx;
  ASSERT_TRUE(stub_->SetSlaveDevice(&ctx, req, &resp).ok());
  // 12 was given as a Wiegand slave of device 1.
  EXPECT_EQ(*Manager().GetParentID(12), 1u);

  pb::SetSlaveDeviceRequest only;
  only.add_slavedeviceinfos()->CopyFrom(*b);
  grpc::ClientContext ctx2;
  // Setting only device 2 replaces the whole table, so device 1 and its slaves 11 and 12 are gone.
  ASSERT_TRUE(stub_->SetSlaveDevice(&ctx2, only, &resp).ok());
  pb::GetSlaveDeviceResponse got;
  grpc::ClientContext ctx3;
  ASSERT_TRUE(stub_->GetSlaveDevice(&ctx3, {}, &got).ok());
  ASSERT_EQ(got.slavedeviceinfos_size(), 1);
  EXPECT_EQ(got.slavedeviceinfos(0).deviceid(), 2u);
  EXPECT_EQ(got.slavedeviceinfos(0).rs485slavedeviceids(0), 21u);
  EXPECT_FALSE(Manager().GetParentID(12));
}

TEST_P(ConnectCallsTest, DeviceCallsWithoutADeviceAreNotFound) {
  grpc::ClientContext c1, c2, c3;
  pb::EnableSSLRequest enable_req;
  // 4242 is not connected. The single call, the empty multi call and the multi call with only
  // unknown ids each return NOT_FOUND.
  enable_req.set_deviceid(4242);
  pb::EnableSSLResponse enable;
  grpc::Status st = stub_->EnableSSL(&c1, enable_req, &enable);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(st.error_message(), "No device found");
  pb::SetConnectionModeMultiResponse mode;
  st = stub_->SetConnectionModeMulti(&c2, {}, &mode);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(st.error_message(), "No device found");
  pb::DisableSSLMultiRequest disable_req;
  disable_req.add_deviceids(4242);
  pb::DisableSSLMultiResponse disable;
  st = stub_->DisableSSLMulti(&c3, disable_req, &disable);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
}

// The link kind does not matter here, so the suite runs once, with false, under the name Calls.
INSTANTIATE_TEST_SUITE_P(Gateway, ConnectCallsTest, testing::Values(false),
                         [](const testing::TestParamInfo<bool>&) { return "Calls"; });

}  // namespace connect_service_test
}  // namespace gateway::service::connect
