// Keep-alive in both directions and the dispatch of device-originated
// packets, for plain TCP and TLS.

#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <thread>

#include "proto/command/packet/device_command.h"
#include "support/link/link_fixture.h"

namespace linktest {
namespace link_keep_alive_test {

using proto::command::packet::DeviceCommand;
using proto::command::packet::Execute;
using proto::packet::Command;
using proto::packet::SimplePacket;

using KeepAliveTest = LinkTest;

bool IsKeepAliveRequest(const simdev::Received& r) {
  return r.header.Command == Command::KX_CMD_KEEP_ALIVE && !r.header.IsResponse();
}

TEST_P(KeepAliveTest, SilenceBringsAKeepAliveAndAnAnswerKeepsTheConnection) {
  // The answer must come within timeout.cmd: ample, so that a loaded machine
  // does not lose the connection the test expects to stay.
  SetTimeouts(600, 150);
  simdev::Options o;
  o.id = 4242;
  Device& d = Connect(o);
  simdev::Received ka;
  ASSERT_TRUE(d.sim->ExpectPacket(IsKeepAliveRequest, 5s, &ka, "keep-alive"));
  EXPECT_EQ(ka.header.DeviceID, 4242u);
  EXPECT_NEAR(static_cast<double>(ka.header.Param1), static_cast<double>(std::time(nullptr)), 5.0);
  EXPECT_EQ(ka.header.Flag & proto::packet::kFlagResponse, 0);
  // The device answers; the gateway goes on watching and asks again later.
  ASSERT_TRUE(d.sim->ExpectPacket(IsKeepAliveRequest, 5s, nullptr, "second keep-alive"));
  EXPECT_TRUE(graph_->table.GetConn(4242).ok());
}

// After an answer the next probe follows one keep-alive period of silence,
// not the end of the answer's wait (long here, or without limit).
TEST_P(KeepAliveTest, AnswerRestartsAFullKeepAliveWait) {
  for (int64_t answer_wait : {5000, 0}) {
    SCOPED_TRACE(answer_wait);
    SetTimeouts(answer_wait, 100);
    Device& d = Connect();
    ASSERT_TRUE(d.sim->ExpectPacket(IsKeepAliveRequest, 2s, nullptr, "keep-alive"));
    ASSERT_TRUE(d.sim->ExpectPacket(IsKeepAliveRequest, 2s, nullptr, "second keep-alive"));
    ASSERT_TRUE(d.sim->ExpectPacket(IsKeepAliveRequest, 2s, nullptr, "third keep-alive"));
  }
}

TEST_P(KeepAliveTest, UnansweredKeepAliveClosesTheConnection) {
  // timeout.cmd also bounds the handshake: not too short for a loaded machine.
  SetTimeouts(500, 150);
  simdev::Options o;
  o.answer_keep_alive = false;
  auto start = std::chrono::steady_clock::now();  // before the watch starts
  Device& d = Connect(o);
  ASSERT_TRUE(d.sim->ExpectPacket(IsKeepAliveRequest, 5s, nullptr, "keep-alive"));
  EXPECT_TRUE(d.sim->WaitClosed(3s));
  // Silence for timeout.keep_alive, then no answer for timeout.cmd.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 650ms);
  EXPECT_FALSE(graph_->table.GetConn(d.gw.info.ID).ok());
}

TEST_P(KeepAliveTest, AnyPacketCountsAsActivity) {
  // Silence of 600 ms would bring a keep-alive request; notifications come
  // every 50 ms (far more often, even when a loaded machine delays some)
  // for twice that time: the gateway never needs to ask.
  SetTimeouts(1000, 600);
  Device& d = Connect();
  for (int i = 0; i < 24; ++i) {
    d.sim->SendRequest(Command::KX_CMD_NOTIFY_ALARM, 0, 0, 0);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(d.sim->CountReceived(Command::KX_CMD_KEEP_ALIVE), 0u);
}

TEST_P(KeepAliveTest, DevicesKeepAliveIsAnswered) {
  simdev::Options o;
  o.id = 31;
  Device& d = Connect(o);
  uint16_t seq = d.sim->SendKeepAlive();
  simdev::Received answer;
  ASSERT_TRUE(d.sim->ExpectPacket(
      [](const simdev::Received& r) { return r.header.Command == Command::KX_CMD_KEEP_ALIVE && r.header.IsResponse(); },
      2s, &answer, "keep-alive answer"));
  EXPECT_EQ(answer.header.SequenceNO, seq);
  EXPECT_EQ(answer.header.DeviceID, 31u);
  EXPECT_EQ(answer.header.Flag & 0x06, proto::packet::kFlagResponse);
  // The answer kept the device's number; the gateway's own next request
  // carries the connection's next number (1 after the handshake's 0 and
  // the answer's advance).
  constexpr DeviceCommand kGetTime{.command = Command::KX_CMD_GET_TIME};
  ASSERT_TRUE(Execute(graph_->async, d.gw.conn, 31, kGetTime, {}).ok());
  simdev::Received req;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &req));
  EXPECT_EQ(req.header.SequenceNO, 2);
}

// Collects what the dispatcher hands to the event and server handlers.
class Recorder : public proto::handler::packet::NotifyEventHandler,
                 public proto::handler::packet::ServerRequestHandler {
 public:
  absl::Status HandleNotifyEvent(const SimplePacket& p) override { return Put(p); }
  absl::Status HandleRequest(const SimplePacket& p) override { return Put(p); }
  util::queue::Queue<SimplePacket> got{64};

 private:
  absl::Status Put(const SimplePacket& p) {
    got.TrySend(p);
    return absl::OkStatus();
  }
};

class DispatchTest : public LinkTest {
 protected:
  void SetUp() override {
    SetTimeouts(1000, 0);
    recorder_ = std::make_shared<Recorder>();
    graph_ = std::make_unique<LinkGraph>(recorder_, recorder_);
  }
  std::shared_ptr<Recorder> recorder_;
};

TEST_P(DispatchTest, NotificationsAndMatchingRequestsReachTheirHandlers) {
  Device& d = Connect();
  d.sim->SendRequest(Command::KX_CMD_NOTIFY_EVENT, 0, 0, 36, std::vector<uint8_t>(48, 5));
  d.sim->SendRequest(Command::KX_CMD_NOTIFY_STATUS, 0, 0, 0);  // logged and dropped
  d.sim->SendRequest(Command::KX_CMD_SERVER_VERIFY, 0, 1, 2, {'7'});
  std::vector<Command> seen;
  for (int i = 0; i < 2; ++i) {
    auto [status, p] = recorder_->got.ReceiveFor(2s);
    ASSERT_EQ(status, util::queue::RecvStatus::kItem);
    seen.push_back(p->Header.Command);
    if (p->Header.Command == Command::KX_CMD_NOTIFY_EVENT) {
      EXPECT_EQ(p->Header.Param2, 36u);
      EXPECT_EQ(p->Header.PayloadSize, 48u);
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<Command>{Command::KX_CMD_NOTIFY_EVENT, Command::KX_CMD_SERVER_VERIFY}));
  EXPECT_EQ(recorder_->got.ReceiveFor(100ms).first, util::queue::RecvStatus::kTimeout);
}

TEST_P(DispatchTest, NotificationWithAPendingNumberNeverAnswersTheRequest) {
  Device& d = Connect();
  // The request still waits when the device's two packets arrive.
  SetTimeouts(1000, 0);
  d.sim->Script(Command::KX_CMD_GET_TIME, {.silent = true});
  constexpr DeviceCommand kGetTime{.command = Command::KX_CMD_GET_TIME};
  auto call = std::async(std::launch::async, [&] { return Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {}); });
  simdev::Received req;
  ASSERT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, 5s, &req));
  // An alarm notification and an unsolicited ACK with the request's number.
  d.sim->SendResponse(req.header.SequenceNO, Command::KX_CMD_NOTIFY_ALARM, 0);
  d.sim->SendResponse(req.header.SequenceNO, Command::KX_CMD_GET_TIME, 1);
  auto r = call.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "Cannot receive the async packet: Timeout for receiving an async packet");
}

INSTANTIATE_TEST_SUITE_P(Link, KeepAliveTest, testing::Bool(), LinkName);
INSTANTIATE_TEST_SUITE_P(Link, DispatchTest, testing::Bool(), LinkName);

}  // namespace link_keep_alive_test
}  // namespace linktest
