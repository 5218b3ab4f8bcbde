// Device commands of a call whose caller has gone: with a cancellation token
// on the calling thread, a wait for a reply ends within the token's poll
// interval of the caller going (not at the command's time-out), its pending
// entry is removed, a command not sent yet is not sent, and a Multi fan-out
// ends on every target. Without a token nothing changes. Over plain TCP and
// TLS.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "proto/command/multi/multi.h"
#include "proto/command/packet/device_command.h"
#include "support/link/link_fixture.h"
#include "support/wait/wait_for.h"
#include "util/cancel/call_token.h"

namespace linktest {
namespace link_cancelled_call_test {

using proto::command::packet::DeviceCommand;
using proto::command::packet::Execute;
using proto::packet::Command;
using util::cancel::CallToken;
using util::cancel::ScopedToken;
using Clock = std::chrono::steady_clock;

constexpr DeviceCommand kGetTime{.command = Command::KX_CMD_GET_TIME};
constexpr auto kGoneAfter = 300ms;
// A wait that ended with its caller ends long before the 30 s time-out of
// these tests, however busy the machine.
constexpr auto kPromptly = 5s;

// A token whose caller goes `after` from now.
std::shared_ptr<CallToken> GoneAfter(std::chrono::milliseconds after) {
  const auto at = Clock::now() + after;
  return std::make_shared<CallToken>([at] { return Clock::now() >= at; });
}

class CancelledCallTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    SetTimeouts(30000, 0);  // far beyond the test: only the caller going ends a wait
  }
};

TEST_P(CancelledCallTest, WaitForASilentDeviceEndsWhenTheCallerGoes) {
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_TIME, {.silent = true});
  const auto start = Clock::now();
  ScopedToken call(GoneAfter(kGoneAfter));
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  const auto took = Clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(absl::IsCancelled(r.status())) << r.status();
  EXPECT_EQ(r.status().message(), "Cannot receive the async packet: the caller has gone");
  EXPECT_GE(took, kGoneAfter);
  EXPECT_LT(took, kGoneAfter + kPromptly);
  EXPECT_TRUE(test_support::WaitFor([&] { return graph_->pending.Size() == 0; }, kPromptly));
  EXPECT_TRUE(d.sim->ExpectCommand(Command::KX_CMD_GET_TIME, kPromptly)) << "the command went out";
}

TEST_P(CancelledCallTest, CommandOfACallerThatHasGoneIsNotSent) {
  Device& d = Connect();
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 5});
  {
    auto gone = std::make_shared<CallToken>();
    gone->Cancel();
    ScopedToken call(gone);
    auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
    EXPECT_TRUE(absl::IsCancelled(r.status())) << r.status();
  }
  // Without a token the next one goes out and is answered; it is the first
  // the device sees.
  auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
  ASSERT_TRUE(r.ok()) << r.status();
  EXPECT_EQ(r->packet().Header.Param1, 5u);
  EXPECT_EQ(d.sim->CountReceived(Command::KX_CMD_GET_TIME), 1u);
}

// A reply that stops inside a packet after its caller went away: it might
// still have come whole, so the reader keeps its beginning until the
// command's time-out and then drops it; later answers are not read as its
// rest (a cut of 2,000 bytes would otherwise swallow dozens of them).
TEST_P(CancelledCallTest, ReplyCutAfterTheCallerWentIsDroppedAtTheTimeout) {
  SetTimeouts(600, 0);
  Device& d = Connect();
  d.sim->ScriptOnce(Command::KX_CMD_GET_TIME,
                    {.payload = std::vector<uint8_t>(4000, 1), .stop_after = 1, .cut_last = true});
  {
    ScopedToken call(GoneAfter(kGoneAfter));
    auto r = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
    EXPECT_TRUE(absl::IsCancelled(r.status())) << r.status();
  }
  d.sim->Script(Command::KX_CMD_GET_TIME, {.param1 = 5});
  // The first try may still fall before the drop; the second comes after it.
  bool answered = false;
  for (int i = 0; i < 2 && !answered; ++i) {
    auto next = Execute(graph_->async, d.gw.conn, d.gw.info.ID, kGetTime, {});
    answered = next.ok() && next->packet().Header.Param1 == 5u;
  }
  EXPECT_TRUE(answered) << "the answers after the cut packet were read as its rest";
}

TEST_P(CancelledCallTest, MultiFanOutEndsOnEveryTargetWhenTheCallerGoes) {
  Device& a = Connect({.id = 11});
  Device& b = Connect({.id = 12});
  a.sim->Script(Command::KX_CMD_GET_TIME, {.silent = true});
  b.sim->Script(Command::KX_CMD_GET_TIME, {.silent = true});
  const proto::command::multi::ConnTable targets{{11, a.gw.conn}, {12, b.gw.conn}};
  const auto start = Clock::now();
  ScopedToken call(GoneAfter(kGoneAfter));
  std::vector<proto::err::DeviceError> failed =
      proto::command::multi::DefaultMultiCommandHandler(
          proto::command::multi::CommandConverter(graph_->async, kGetTime, {}))
          .Handle(targets);
  EXPECT_LT(Clock::now() - start, kGoneAfter + kPromptly);
  ASSERT_EQ(failed.size(), 2u);
  for (const proto::err::DeviceError& e : failed) {
    EXPECT_TRUE(absl::IsCancelled(e.Error)) << e.Error;
  }
  EXPECT_TRUE(test_support::WaitFor([&] { return graph_->pending.Size() == 0; }, kPromptly));
}

INSTANTIATE_TEST_SUITE_P(Links, CancelledCallTest, testing::Bool(), LinkName);

}  // namespace link_cancelled_call_test
}  // namespace linktest
