// Answers that stop: a device that sends some fragments of a reply, or part
// of one packet, and then nothing. Every wait ends with its time-out, again
// and again on one connection, its pending entry is removed, and the next
// command on that connection gets its answer, over plain TCP and TLS.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "asio/post.hpp"
#include "proto/command/packet/device_command.h"
#include "proto/socket/connection/connection.h"
#include "support/link/link_fixture.h"
#include "support/wait/wait_for.h"

namespace linktest {
namespace link_stopped_reply_test {

using proto::command::packet::DeviceCommand;
using proto::command::packet::Execute;
using proto::command::packet::ResponseKind;
using proto::packet::Command;
using Clock = std::chrono::steady_clock;

constexpr DeviceCommand kGetLog{.command = Command::KX_CMD_GET_LOG, .response = ResponseKind::kData};
constexpr DeviceCommand kGetConfig{.command = Command::KX_CMD_GET_CONFIG, .response = ResponseKind::kJoined};
constexpr DeviceCommand kGetTime{.command = Command::KX_CMD_GET_TIME};

constexpr int64_t kTimeoutMs = 100;
constexpr int kFragments = 16;

constexpr char kSeveralTimedOut[] = "Cannot receive multiple async packets: Timeout for receiving async packets";
constexpr char kOneTimedOut[] = "Cannot receive the async packet: Timeout for receiving an async packet";

struct StopCase {
  const char* name;
  const DeviceCommand* row;
  int sent;  // packets that go out (the last one cut in half with `cut`)
  bool cut;
  const char* text;
};

const StopCase kCases[] = {
    {"data_after_1", &kGetLog, 1, false, kSeveralTimedOut},
    {"data_after_3", &kGetLog, 3, false, kSeveralTimedOut},
    {"data_after_15", &kGetLog, 15, false, kSeveralTimedOut},
    {"data_half_of_4th", &kGetLog, 4, true, kSeveralTimedOut},
    {"joined_after_1", &kGetConfig, 1, false, kSeveralTimedOut},
    {"joined_after_3", &kGetConfig, 3, false, kSeveralTimedOut},
    {"joined_after_15", &kGetConfig, 15, false, kSeveralTimedOut},
    {"joined_half_of_1st", &kGetConfig, 1, true, kOneTimedOut},
    {"joined_half_of_9th", &kGetConfig, 9, true, kSeveralTimedOut},
};

simdev::Reply Stopping(int sent, bool cut) {
  simdev::Reply r;
  r.payload.assign(kFragments * 64, 0x5A);
  r.fragments = kFragments;
  r.stop_after = sent;
  r.cut_last = cut;
  return r;
}

using StoppedReplyTest = LinkTest;

// The command's result, or nullopt when it has not ended within five
// seconds: a wait without end fails the test instead of hanging it (its
// thread is left behind).
std::optional<proto::command::packet::CommandResult> ExecuteWithin(LinkGraph& graph, const Device& d,
                                                                    const DeviceCommand& row) {
  auto result = std::make_shared<std::promise<proto::command::packet::CommandResult>>();
  std::future<proto::command::packet::CommandResult> ended = result->get_future();
  std::thread([&graph, conn = d.gw.conn, id = d.gw.info.ID, &row, result] {
    result->set_value(Execute(graph.async, conn, id, row, {}));
  }).detach();
  if (ended.wait_for(5s) != std::future_status::ready) {
    return std::nullopt;
  }
  return ended.get();
}

// Every kind of stop, several times in a row on one connection: each call
// fails with its time-out text at its time-out (not before it, and within
// seconds where there is no other end), nothing
// stays pending, and a command answered whole still works afterwards.
TEST_P(StoppedReplyTest, EveryWaitEndsWithItsTimeout) {
  SetTimeouts(kTimeoutMs, 0);
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 9});
  for (const StopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    d.sim->Script(c.row->command, Stopping(c.sent, c.cut));
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      auto r = ExecuteWithin(*graph_, d, *c.row);
      const auto took = Clock::now() - start;
      ASSERT_TRUE(r.has_value()) << "the call never ended";
      ASSERT_FALSE(r->ok());
      EXPECT_EQ(r->status().message(), c.text);
      // Not before the time-out; the end itself is checked by ExecuteWithin.
      EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
    }
    EXPECT_TRUE(test_support::WaitFor([&] { return graph_->pending.Size() == 0; }))
        << graph_->pending.Size() << " still pending";
    auto next = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
    ASSERT_TRUE(next.ok()) << next.status();
    EXPECT_EQ(next->packet().Header.Param1, 9u);
  }
}

// A reply whose last packet stopped half way: once its wait gave up, the
// reader drops what it holds of that packet, so the next answer is not read
// as the rest of it and reaches its own command whole.
TEST_P(StoppedReplyTest, NextAnswerAfterACutPacketIsReadWhole) {
  SetTimeouts(kTimeoutMs, 0);
  Device& d = Connect();
  d.sim->ScriptOnce(Command::KX_CMD_GET_LOG, Stopping(2, true));
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetLog, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), kSeveralTimedOut);
  d.sim->Script(Command::KX_CMD_GET_LOG, {.param1 = 77, .payload = std::vector<uint8_t>(100, 1), .fragments = 3});
  auto next = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetLog, {});
  ASSERT_TRUE(next.ok()) << next.status();
  EXPECT_EQ(next->packets.size(), 3u);
  EXPECT_EQ(next->data, std::vector<uint8_t>(100, 1));
}

// Fragments read before their wait starts (a reply that came in before the
// request's write was reported done): they are waiting in the response
// queue, the wait takes them at once, one inside the other, and still ends
// with its time-out when the rest never comes.
TEST_P(StoppedReplyTest, FragmentsReadBeforeTheWaitStillEndWithTheTimeout) {
  SetTimeouts(kTimeoutMs, 0);
  Device& d = Connect();
  const ConnPtr conn = d.gw.conn;
  auto queue = std::make_shared<proto::command::queue::ResponseQueue>(0);
  auto done = std::make_shared<std::promise<proto::command::packet::DataResult>>();
  std::future<proto::command::packet::DataResult> result = done->get_future();
  asio::post(conn->strand(), [this, conn, queue, done] {
    for (uint16_t i = 0; i < 3; ++i) {
      proto::packet::SimplePacket fragment;
      fragment.Header = proto::packet::PacketHeader::Make(
          1, proto::packet::kFlagResponse | proto::packet::kFlagMorePacket, 5, i, 1, 0, 0, Command::KX_CMD_GET_LOG,
          0, 0);
      queue->AsyncSend(std::move(fragment), [](bool) {});
    }
    graph_->packets.ReceiveAsyncPacketMulti(conn, queue, kTimeoutMs,
                                            [done](proto::command::packet::DataResult r) { done->set_value(r); });
  });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready) << "the wait never ended";
  proto::command::packet::DataResult r = result.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "Timeout for receiving async packets");
  // The handler that reported the end may still be unwinding on the
  // connection's strand: the graph it uses goes only after it has.
  auto drained = std::make_shared<std::promise<void>>();
  std::future<void> strand_done = drained->get_future();
  asio::post(conn->strand(), [drained] { drained->set_value(); });
  EXPECT_EQ(strand_done.wait_for(5s), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(Links, StoppedReplyTest, testing::Bool(), LinkName);

}  // namespace link_stopped_reply_test
}  // namespace linktest
