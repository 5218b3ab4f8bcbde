// The realtime registry: channel life cycle, room, filters, notifications
// and the rate of its loss warnings.

#include "proto/command/event/realtime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "support/service/certs.h"
#include "util/conv/record.h"
#include "util/log/log.h"

namespace proto::command::event {
namespace event_realtime_test {

using data::KXEvent;
using data::KXEventWithTemperature;

// The number of captured lines that contain `text`.
int Count(const test_support::service::LogCapture& capture, const std::string& text) {
  int n = 0;
  for (const auto& l : capture.Lines()) {
    n += absl::StrContains(l, text);
  }
  return n;
}

// Each test gets a fresh registry and a log capture set to warning level, so the captured lines
// are the warnings under test; info level is restored afterwards.
class RealtimeRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    capture_ = std::make_unique<test_support::service::LogCapture>();
    util::log::SetLogLevel(util::log::kWarning);
  }
  void TearDown() override {
    capture_.reset();
    util::log::SetLogLevel(util::log::kInfo);
  }

  // The returned shared pointer is the object the channels receive, which lets a test compare
  // identity as well as fields.
  static RealtimeItem Item(uint32_t device, uint16_t code, uint32_t id = 1) {
    auto item = std::make_shared<KXEventWithTemperature>();
    item->Event.ID = id;
    item->Event.DeviceID = device;
    item->Event.Code = code;
    return item;
  }

  // A started channel and its queue.
  std::pair<uint32_t, std::shared_ptr<RealtimeQueue>> Started(std::vector<uint32_t> devices,
                                                              std::vector<uint32_t> codes, int64_t size) {
    // MakeLogChan leaves the channel stopped, and StartRealtimeLog is what returns its queue;
    // events sent between the two calls are lost.
    auto id = registry_.MakeLogChan(std::move(devices), std::move(codes), size);
    EXPECT_TRUE(id.ok()) << id.status();
    auto queue = registry_.StartRealtimeLog(*id);
    EXPECT_TRUE(queue.ok()) << queue.status();
    return {*id, *queue};
  }

  std::unique_ptr<test_support::service::LogCapture> capture_;
  RealtimeRegistry registry_;
};

// Size 0 is a valid size that can hold nothing. Even a pending AsyncReceive does not take the
// event, so the callback never runs, and two losses in a row give one warning.
TEST_F(RealtimeRegistryTest, SizeZeroLosesEveryEventEvenWhileItsReaderWaits) {
  auto [id, queue] = Started({}, {}, 0);
  bool got = false;
  queue->AsyncReceive([&](std::optional<RealtimeItem> item) { got = item.has_value(); });
  registry_.SendRealtimeLog(Item(1, 0x1000));
  registry_.SendRealtimeLog(Item(1, 0x1000));
  EXPECT_FALSE(got);
  EXPECT_EQ(Count(*capture_, "Monitoring queue for " + std::to_string(id) + " is full"), 1)
      << "one line for a burst of losses";
  registry_.DeleteLogChan(id).IgnoreError();
}

// With capacity 2, the first two events queue in order and the third is dropped with a single
// warning.
TEST_F(RealtimeRegistryTest, SizeTwoTakesTwoAndLosesTheThird) {
  auto [id, queue] = Started({}, {}, 2);
  for (uint32_t i = 1; i <= 3; ++i) {
    registry_.SendRealtimeLog(Item(1, 0x1000, i));
  }
  EXPECT_EQ(queue->Size(), 2u);
  EXPECT_EQ((*queue->TryReceive())->Event.ID, 1u);
  EXPECT_EQ((*queue->TryReceive())->Event.ID, 2u);
  EXPECT_EQ(Count(*capture_, "is full"), 1);
}

// Before start, events are dropped with a "disabled" warning. After start they queue, and after
// stop they are dropped again while the queue stays empty.
TEST_F(RealtimeRegistryTest, UnstartedChannelLosesEventsUntilStarted) {
  auto id = registry_.MakeLogChan({}, {}, 4);
  ASSERT_TRUE(id.ok());
  registry_.SendRealtimeLog(Item(1, 0x1000));
  EXPECT_EQ(Count(*capture_, "Monitoring for " + std::to_string(*id) + " is disabled"), 1);
  auto queue = registry_.StartRealtimeLog(*id);
  ASSERT_TRUE(queue.ok());
  registry_.SendRealtimeLog(Item(1, 0x1000, 2));
  ASSERT_EQ((*queue)->Size(), 1u);
  EXPECT_EQ((*(*queue)->TryReceive())->Event.ID, 2u);
  ASSERT_TRUE(registry_.StopRealtimeLog(*id).ok());
  registry_.SendRealtimeLog(Item(1, 0x1000, 3));
  EXPECT_EQ((*queue)->Size(), 0u);
}

// The 1000 losses come in one burst, so exactly one line is logged. It is the only captured line,
// and it names the first event lost.
TEST_F(RealtimeRegistryTest, LossWarningsCarryTheCountAtMostOnceASecond) {
  auto [id, queue] = Started({}, {}, 0);
  for (int i = 0; i < 1000; ++i) {
    registry_.SendRealtimeLog(Item(1, 0x1000));
  }
  EXPECT_EQ(Count(*capture_, "is full"), 1);
  auto lines = capture_->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(absl::StrContains(lines[0], "[event:{Event:{ID:1 ")) << lines[0];
}

// What the one-a-second lines have not reported yet is reported when the
// loss is over: a disabled channel started, a channel deleted. The counts of
// all lines add up to the events lost.
TEST_F(RealtimeRegistryTest, LossesNotYetReportedAreReportedWhenTheLossEnds) {
  // Sums losses across lines: a line with "[lost:N" adds N, and a line without it adds 1. The 6
  // skipped characters are the "[lost:" prefix, and stoll stops at the first non-digit.
  auto total = [&](const std::string& text) {
    int64_t n = 0;
    for (const auto& l : capture_->Lines()) {
      if (absl::StrContains(l, text)) {
        const size_t at = l.find("[lost:");
        n += at == std::string::npos ? 1 : std::stoll(l.substr(at + 6));
      }
    }
    return n;
  };
  auto id = registry_.MakeLogChan({}, {}, 0);
  ASSERT_TRUE(id.ok());
  for (int i = 0; i < 500; ++i) {
    registry_.SendRealtimeLog(Item(1, 0x1000));
  }
  // Starting the channel ends the disabled period, which must report the rest of the 500 losses.
  auto queue = registry_.StartRealtimeLog(*id);
  ASSERT_TRUE(queue.ok());
  EXPECT_EQ(total("Monitoring for " + std::to_string(*id) + " is disabled"), 500);
  for (int i = 0; i < 700; ++i) {
    registry_.SendRealtimeLog(Item(1, 0x1000, 9));
  }
  // Deleting the channel ends the queue-full period, so every one of the 700 losses is counted by
  // then.
  ASSERT_TRUE(registry_.DeleteLogChan(*id).ok());
  EXPECT_EQ(total("Monitoring queue for " + std::to_string(*id) + " is full"), 700);
  // The last line names the last event lost.
  EXPECT_TRUE(absl::StrContains(capture_->Lines().back(), "[event:{Event:{ID:9 ")) << capture_->Lines().back();
}

// One case holds the channel's device and code filters, the single event sent, and whether the
// channel should queue it.
struct FilterCase {
  std::string name;
  std::vector<uint32_t> devices;
  std::vector<uint32_t> codes;
  uint32_t device;
  uint16_t code;
  bool accepted;
};

class RealtimeFilterTest : public RealtimeRegistryTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(RealtimeFilterTest, FiltersDecideWhatAChannelGets) {
  const FilterCase& c = GetParam();
  auto [id, queue] = Started(c.devices, c.codes, 10);
  registry_.SendRealtimeLog(Item(c.device, c.code));
  EXPECT_EQ(queue->Size(), c.accepted ? 1u : 0u);
}

// A code entry matches by its high byte. 0x1000 takes 0x1000–0x10FF but not 0x1100, and bits above
// 16 are ignored, so 0x11000 acts as 0x1000. An entry with a nonzero low byte, such as 0x1001 or
// 0x3201, matches nothing. When both filters are given, an event must pass both.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealtimeFilterTest,
    testing::Values(FilterCase{"EmptyFiltersTakeAll", {}, {}, 9, 0x5301, true},
                    FilterCase{"DeviceInFilter", {7}, {}, 7, 0x1000, true},
                    FilterCase{"DeviceNotInFilter", {7}, {}, 8, 0x1000, false},
                    FilterCase{"MainCodeTakesItsSubCodes", {}, {0x1000}, 1, 0x10FF, true},
                    FilterCase{"MainCodeRefusesOthers", {}, {0x1000}, 1, 0x1100, false},
                    FilterCase{"HighBitsOfAnEntryIgnored", {}, {0x11000}, 1, 0x1001, true},
                    FilterCase{"EntryWithSubCodeMatchesNothing", {}, {0x1001}, 1, 0x1001, false},
                    FilterCase{"WholeCodeComparedByHighByte", {}, {0x3200}, 1, 0x3201, true},
                    FilterCase{"WholeCodeEntryMatchesNothing", {}, {0x3201}, 1, 0x3201, false},
                    FilterCase{"BothFilters", {7}, {0x1000}, 7, 0x1003, true}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// The first 48 payload bytes become the event, and Param2 becomes the temperature. Bytes past 48
// (52 sent) are ignored, while a 40-byte payload is refused and nothing is queued.
TEST_F(RealtimeRegistryTest, NotificationPayloadsAndTemperature) {
  auto [id, queue] = Started({}, {}, 10);
  KXEvent e;
  e.ID = 5;
  e.DeviceID = 7;
  e.Code = 0x1000;
  std::vector<uint8_t> bytes = util::conv::ToBytes(e);
  auto notify = [](std::vector<uint8_t> payload, uint32_t param2) {
    auto h = proto::packet::PacketHeader::Make(7, 0, 1, 0, 1, static_cast<uint32_t>(payload.size()), 0,
                                               proto::packet::Command::KX_CMD_NOTIFY_EVENT, 0, param2);
    return proto::packet::SimplePacket(h, proto::packet::SharedBytes(std::move(payload)));
  };
  std::vector<uint8_t> longer = bytes;
  longer.resize(52, 0xEE);
  ASSERT_TRUE(registry_.HandleNotifyEvent(notify(longer, 365)).ok());
  auto item = queue->TryReceive();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ((*item)->Event, e);
  EXPECT_EQ((*item)->Temperature, 365u);

  std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + 40);
  absl::Status s = registry_.HandleNotifyEvent(notify(shorter, 0));
  EXPECT_EQ(s.message(), "Invalid log record: unexpected EOF");
  EXPECT_EQ(queue->Size(), 0u);
}

// Stop, start and delete of an unknown ID fail with messages naming it. A negative size is refused
// before any channel is created.
TEST_F(RealtimeRegistryTest, UnknownChannelAndNegativeSize) {
  EXPECT_EQ(registry_.StopRealtimeLog(12345).message(), "Chan 12345 does not exist");
  EXPECT_EQ(registry_.StartRealtimeLog(12345).status().message(), "Chan 12345 does not exist");
  EXPECT_EQ(registry_.DeleteLogChan(12345).message(), "Chan 12345 does not exist");
  auto id = registry_.MakeLogChan({}, {}, -1);
  EXPECT_EQ(id.status().message(), "Invalid queue size: -1");
  EXPECT_EQ(registry_.ChannelCount(), 0u);
}

// Deleting removes the channel from the registry at once. Items already queued can still be
// received in order, and after them Receive returns no value.
TEST_F(RealtimeRegistryTest, ReaderDrainsQueuedItemsAfterDeleteThenSeesTheEnd) {
  auto [id, queue] = Started({}, {}, 4);
  registry_.SendRealtimeLog(Item(1, 0x1000, 1));
  registry_.SendRealtimeLog(Item(1, 0x1000, 2));
  ASSERT_TRUE(registry_.DeleteLogChan(id).ok());
  EXPECT_EQ(registry_.ChannelCount(), 0u);
  EXPECT_EQ((*queue->Receive())->Event.ID, 1u);
  EXPECT_EQ((*queue->Receive())->Event.ID, 2u);
  EXPECT_FALSE(queue->Receive().has_value());
  EXPECT_EQ(registry_.StopRealtimeLog(id).message(), absl::StrCat("Chan ", id, " does not exist"));
}

// The two channels get distinct IDs, and each receives the very same shared pointer, so one event
// object is shared.
TEST_F(RealtimeRegistryTest, OneEventSharedByEveryChannelThatTakesIt) {
  auto [a, qa] = Started({}, {}, 2);
  auto [b, qb] = Started({}, {}, 2);
  EXPECT_NE(a, b);
  RealtimeItem item = Item(1, 0x1000);
  registry_.SendRealtimeLog(item);
  EXPECT_EQ(qa->TryReceive()->get(), item.get());
  EXPECT_EQ(qb->TryReceive()->get(), item.get());
}

}  // namespace event_realtime_test
}  // namespace proto::command::event
