// The multi-device fan-out and the isolation of devices from each other,
// for plain TCP and TLS.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "absl/strings/match.h"

#include "proto/command/multi/multi.h"
#include "support/link/link_fixture.h"
#include "support/wait/wait_for.h"

namespace linktest {
namespace link_multi_test {

using proto::command::multi::CommandConverter;
using proto::command::multi::ConnTable;
using proto::command::multi::DefaultMultiCommandHandler;
using proto::command::packet::DeviceCommand;
using proto::command::packet::Execute;
using proto::packet::Command;
using proto::packet::SharedBytes;

using MultiTest = LinkTest;

constexpr DeviceCommand kSetTime{.command = Command::KX_CMD_SET_TIME, .error_context = "Cannot set time"};

TEST_P(MultiTest, FailuresAreReportedPerDeviceWithTheirTexts) {
  ConnTable targets;
  std::vector<Device*> devices;
  for (uint32_t id : {11u, 12u, 13u, 14u, 15u, 16u}) {
    simdev::Options o;
    o.id = id;
    Device& d = Connect(o);
    targets[id] = d.gw.conn;
    devices.push_back(&d);
  }
  // Device 13 stays silent until the time-out, device 14 answers after 60 %
  // of it, 15 and 16 after 90 %: one after the other, they would take 3.4
  // time-outs, at once one. The bound between leaves a loaded machine 1.5
  // time-outs of slack.
  constexpr auto kTimeout = 1500ms;
  SetTimeouts(kTimeout.count(), 0);
  devices[1]->sim->Script(Command::KX_CMD_SET_TIME, {.code = 0xFFFF});
  devices[2]->sim->Script(Command::KX_CMD_SET_TIME, {.silent = true});
  devices[3]->sim->Script(Command::KX_CMD_SET_TIME, {.delay = kTimeout * 6 / 10});
  devices[4]->sim->Script(Command::KX_CMD_SET_TIME, {.delay = kTimeout * 9 / 10});
  devices[5]->sim->Script(Command::KX_CMD_SET_TIME, {.delay = kTimeout * 9 / 10});

  std::vector<uint8_t> plain(40, 0xAB);
  SharedBytes payload(plain);
  auto start = std::chrono::steady_clock::now();
  auto failures =
      DefaultMultiCommandHandler(CommandConverter(graph_->async, kSetTime, {.param1 = 1700000000, .payload = payload}))
          .Handle(targets);
  auto took = std::chrono::steady_clock::now() - start;
  // As long as the slowest device (the time-out), not the sum of all.
  EXPECT_GE(took, kTimeout);
  EXPECT_LT(took, kTimeout * 5 / 2);

  ASSERT_EQ(failures.size(), 2u);
  std::map<uint32_t, std::string> by_id;
  for (auto& f : failures) {
    by_id[f.DeviceID] = std::string(f.Error.message());
  }
  EXPECT_TRUE(absl::StartsWith(by_id[12], "Cannot set time: Packet error: 65535: Async packet error: Packet error: "
                                          "KX_ERR_FROM_DEVICE_DRIVER "))
      << by_id[12];
  EXPECT_EQ(by_id[13], "Cannot set time: Cannot receive the async packet: Timeout for receiving an async packet");
  // The error that finished first comes first.
  EXPECT_EQ(failures.front().DeviceID, 12u);

  // Every device got the same plain payload, encrypted with its own key on
  // TCP; the caller's bytes are untouched.
  for (Device* d : devices) {
    simdev::Received r;
    ASSERT_TRUE(d->sim->ExpectCommand(Command::KX_CMD_SET_TIME, 5s, &r));
    EXPECT_EQ(r.payload, plain);
    EXPECT_EQ(r.header.Param1, 1700000000u);
    EXPECT_EQ(r.encrypted, !tls());
  }
  EXPECT_EQ(std::vector<uint8_t>(payload.span().begin(), payload.span().end()), plain);
}

TEST_P(MultiTest, EmptyTargetsAndAllSuccessesGiveNoFailures) {
  DefaultMultiCommandHandler multi(CommandConverter(graph_->async, kSetTime, {}));
  EXPECT_TRUE(multi.Handle({}).empty());
  Device& a = Connect({.id = 1});
  Device& b = Connect({.id = 2});
  EXPECT_TRUE(multi.Handle({{1, a.gw.conn}, {2, b.gw.conn}}).empty());
}

TEST_P(MultiTest, DeviceThatStopsReadingDoesNotHoldUpOthers) {
  // The stalled write gives up after kStall; a command to the other device
  // that had to wait behind it would not finish before the stalled one fails.
  constexpr auto kStall = 3000ms;
  SetTimeouts(kStall.count(), 0);
  simdev::Options stuck_options;
  stuck_options.id = 66;
  stuck_options.receive_buffer = 4096;
  Device& stuck = Connect(stuck_options);
  Device& fine = Connect({.id = 67});
  stuck.sim->StopReading();

  // A request far larger than every socket buffer on the way.
  auto big = std::async(std::launch::async, [&] {
    return Execute(graph_->async, stuck.gw.conn, 66, kSetTime,
                   {.payload = SharedBytes(std::vector<uint8_t>(8 << 20, 1))});
  });
  // Its sequence number is registered just before its bytes are queued.
  ASSERT_TRUE(test_support::WaitFor([&] { return graph_->pending.Size() == 1; }));
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto r = Execute(graph_->async, fine.gw.conn, 67, kSetTime, {});
    ASSERT_TRUE(r.ok()) << r.status();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStall / 2);
    if (i == 0) {
      // Done while the stalled write still holds its connection.
      EXPECT_EQ(big.wait_for(0s), std::future_status::timeout);
    }
  }
  // Table operations are not held up either.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(graph_->table.GetDeviceIDList(), (std::vector<uint32_t>{66, 67}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kStall / 2);
  auto r = big.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(),
            "Cannot set time: Cannot send the sync packet: Cannot send the async packet: i/o timeout");
  // The stalled connection is gone: its receive loop ends on the closed
  // socket and unregisters it, without waiting for anything of the write.
  EXPECT_TRUE(test_support::WaitFor([&] { return !graph_->table.GetConn(66).ok(); }, kStall));
  EXPECT_TRUE(Execute(graph_->async, fine.gw.conn, 67, kSetTime, {}).ok());
}

INSTANTIATE_TEST_SUITE_P(Link, MultiTest, testing::Bool(), LinkName);

}  // namespace link_multi_test
}  // namespace linktest
