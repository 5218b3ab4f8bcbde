// A dial of the reconnection task that outlives its entry: the entry is
// deleted while the dial waits for a TLS handshake that never completes, the
// device comes back on its own connection, and the dial's failure must leave
// the status of that connection alone.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "asio/ip/tcp.hpp"
#include "gateway/service/connect/connect_fixture.h"

namespace gateway::service::connect {
namespace connect_stale_dial_test {

// A listener that never accepts: the system completes the TCP handshake of
// a dial, and nothing ever answers on it, so a TLS handshake never ends.
class SilentListener {
 public:
  SilentListener() {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
  }
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Whether the connection waiting in the backlog is closed by its dialler
  // within `timeout`.
  bool DialClosedWithin(std::chrono::milliseconds timeout) {
    asio::ip::tcp::socket socket(io_);
    std::error_code ec;
    acceptor_.accept(socket, ec);
    if (ec) {
      return false;
    }
    pollfd pfd{socket.native_handle(), POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(timeout.count())) != 1) {
      return false;
    }
    char byte;
    return ::read(socket.native_handle(), &byte, 1) <= 0;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
};

using StaleDialTest = ConnectServiceTest;

TEST_P(StaleDialTest, FailedDialOfADeletedEntryLeavesTheDevicesOwnConnection) {
  constexpr uint32_t kId = 71001;
  ASSERT_TRUE(SetFilter(true).ok());
  StatusStream stream(*stub_, 64);
  ASSERT_TRUE(NewSim(kId, tls()).Connect(DevicePort(tls())).ok());
  ASSERT_EQ(stream.Next(kId)->status(), Connected());

  SilentListener silent;
  pb::AddAsyncConnectionRequest add;
  pb::AsyncConnectInfo* info = add.add_connectinfos();
  info->set_deviceid(kId);
  info->set_ipaddr("127.0.0.1");
  info->set_port(silent.port());
  info->set_usessl(true);
  pb::AddAsyncConnectionResponse added;
  grpc::ClientContext add_ctx;
  ASSERT_TRUE(stub_->AddAsyncConnection(&add_ctx, add, &added).ok());
  std::this_thread::sleep_for(500ms);
  pb::DeleteAsyncConnectionRequest del;
  del.add_deviceids(kId);
  pb::DeleteAsyncConnectionResponse deleted;
  grpc::ClientContext del_ctx;
  ASSERT_TRUE(stub_->DeleteAsyncConnection(&del_ctx, del, &deleted).ok());
  // Whatever the replaced connection's end reported comes before the device
  // dials in again (on a loaded machine its connection's own report can
  // still be on its way).
  while (stream.Next(kId, 300ms)) {
  }

  // The device dials in again on its own.
  ASSERT_TRUE(NewSim(kId, tls()).Connect(DevicePort(tls())).ok());
  std::optional<pb::StatusChange> change;
  do {
    change = stream.Next(kId);
    ASSERT_TRUE(change) << "the device did not come back";
  } while (change->status() != Connected());
  // The dial gives up once its handshake has waited timeout.cmd (1 s here).
  ASSERT_TRUE(silent.DialClosedWithin(5s)) << "the dial did not end";
  // Its end is handled on the dial's thread right after: no change of the
  // device's status follows for a second.
  change = stream.Next(kId, 1s);
  EXPECT_FALSE(change) << "the dead dial's failure changed the status to " << pb::Status_Name(change->status());
  std::optional<pb::DeviceInfo> listed = Listed(kId);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->status(), Connected());
  EXPECT_EQ(listed->connectionmode(), pb::DEVICE_TO_SERVER);
}

INSTANTIATE_TEST_SUITE_P(Links, StaleDialTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; });

}  // namespace connect_stale_dial_test
}  // namespace gateway::service::connect
