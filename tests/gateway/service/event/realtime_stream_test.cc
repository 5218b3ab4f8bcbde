// The realtime log stream end to end: device notifications over TCP and TLS
// into gRPC streams with their filters, full queues, cancellation.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

#include "event_fixture.h"
#include "support/wait/wait_for.h"

namespace eventtest {
namespace event_realtime_stream_test {

using namespace std::chrono_literals;
using proto::packet::Command;
using test_support::WaitFor;

// Adds nothing to EventTest; it exists so that INSTANTIATE_TEST_SUITE_P at the end runs each test
// here once per bool parameter, with LinkName naming the two runs.
class EventStreamTest : public EventTest {};

// An open SubscribeRealtimeLog stream, live once constructed.
struct Stream {
  // Empty devices or codes leave the request unfiltered, as the `all` stream below shows by
  // getting all three events. WaitForInitialMetadata blocks until the server answers, so
  // ChannelCount can be checked right after construction.
  Stream(api::Event::Stub* stub, int32_t queue_size, std::vector<uint32_t> devices = {},
         std::vector<uint32_t> codes = {}) {
    api::SubscribeRealtimeLogRequest req;
    req.set_queuesize(queue_size);
    for (uint32_t d : devices) {
      req.add_deviceids(d);
    }
    for (uint32_t c : codes) {
      req.add_eventcodes(c);
    }
    // The 60 s deadline bounds any Read that waits for an event which never comes, so a failing
    // test ends instead of hanging.
    ctx.set_deadline(std::chrono::system_clock::now() + 60s);
    reader = stub->SubscribeRealtimeLog(&ctx, req);
    reader->WaitForInitialMetadata();  // the channel is started
  }
  // Cancelling first makes the drain loop end at once instead of waiting out the deadline. Finish
  // comes after the last Read, and its cancelled status is expected, so it is ignored.
  ~Stream() {
    ctx.TryCancel();
    api::EventLog drop;
    while (reader->Read(&drop)) {
    }
    reader->Finish().IgnoreError();
  }
  // EXPECT rather than ASSERT: a failed Read marks the test failed and returns a default EventLog,
  // whose id 0 then fails the caller's own checks.
  api::EventLog Next() {
    api::EventLog log;
    EXPECT_TRUE(reader->Read(&log));
    return log;
  }

  grpc::ClientContext ctx;
  std::unique_ptr<grpc::ClientReader<api::EventLog>> reader;
};

// Event 3 is sent with code 0x1302 and arrives as eventcode 0x1300 with subcode 2, which lets the
// {0x1300} code filter match it. Event 2 (code 0x1000) and event 1 (device 8) fail that stream's
// filters. The second SendEvent argument, 365, comes back as the temperature.
TEST_P(EventStreamTest, StreamDeliversFilteredEventsWithTheirTemperature) {
  auto& a = Connect(7);
  auto& b = Connect(8);
  Stream all(graph_->stub.get(), 100);
  Stream only7(graph_->stub.get(), 100, {7}, {0x1300});
  b.SendEvent(Record(Event(1, 8, 0x1301, "bob")), 0);
  a.SendEvent(Record(Event(2, 7, 0x1000, "al")), 0);
  a.SendEvent(Record(Event(3, 7, 0x1302, "al")), 365);

  // Each notification has its own task: their order is not kept.
  std::set<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    ids.insert(all.Next().id());
  }
  EXPECT_EQ(ids, (std::set<uint32_t>{1, 2, 3}));
  api::EventLog got = only7.Next();
  EXPECT_EQ(got.id(), 3u);
  EXPECT_EQ(got.deviceid(), 7u);
  EXPECT_EQ(got.eventcode(), 0x1300u);
  EXPECT_EQ(got.subcode(), 2u);
  EXPECT_EQ(got.userid(), "al");
  EXPECT_EQ(got.temperature(), 365u);
  // The device gets no answer to a notification.
  std::this_thread::sleep_for(50ms);
  // The 50 ms pause above gives a stray answer time to arrive before the device's received packets
  // are scanned.
  for (const auto& r : a.ReceivedPackets()) {
    EXPECT_NE(r.header.Command, Command::KX_CMD_NOTIFY_EVENT);
  }
}

// The queue-size-0 stream is registered like the others (count 3) but is never read; the event
// must still reach both queue-10 streams.
TEST_P(EventStreamTest, FullChannelLosesWhatOthersGet) {
  auto& dev = Connect(7);
  Stream first(graph_->stub.get(), 10);
  Stream second(graph_->stub.get(), 10);
  Stream none(graph_->stub.get(), 0);
  EXPECT_EQ(graph_->realtime->ChannelCount(), 3u);
  dev.SendEvent(Record(Event(1, 7, 0x1000)), 0);
  EXPECT_EQ(first.Next().id(), 1u);
  EXPECT_EQ(second.Next().id(), 1u);
}

// Covers two ways of leaving: an explicit TryCancel, and a client that drops its reader and
// context without Finish. In each case WaitFor polls until the registry is empty.
TEST_P(EventStreamTest, CancelledStreamLeavesTheRegistryAtOnce) {
  Connect(7);
  {
    Stream s(graph_->stub.get(), 10);
    ASSERT_EQ(graph_->realtime->ChannelCount(), 1u);
    s.ctx.TryCancel();
    // No event arrives: the channel still goes at once.
    EXPECT_TRUE(WaitFor([&] { return graph_->realtime->ChannelCount() == 0; }));
  }
  {
    auto ctx = std::make_unique<grpc::ClientContext>();
    api::SubscribeRealtimeLogRequest req;
    req.set_queuesize(10);
    auto reader = graph_->stub->SubscribeRealtimeLog(ctx.get(), req);
    reader->WaitForInitialMetadata();
    ASSERT_EQ(graph_->realtime->ChannelCount(), 1u);
    // The reader is destroyed before the context, since a ClientContext must outlive the call that
    // uses it.
    reader.reset();  // the client goes away without a word
    ctx.reset();
    EXPECT_TRUE(WaitFor([&] { return graph_->realtime->ChannelCount() == 0; }));
  }
}

// The server refuses before sending anything: Read fails at once, Finish carries INTERNAL with the
// queue size in its text, and no channel stays registered.
TEST_P(EventStreamTest, NegativeQueueSizeIsRefused) {
  grpc::ClientContext ctx;
  api::SubscribeRealtimeLogRequest req;
  req.set_queuesize(-1);
  auto reader = graph_->stub->SubscribeRealtimeLog(&ctx, req);
  api::EventLog log;
  EXPECT_FALSE(reader->Read(&log));
  grpc::Status s = reader->Finish();
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot make log channel: Invalid queue size: -1");
  EXPECT_EQ(graph_->realtime->ChannelCount(), 0u);
}

// Runs every EventStreamTest once for false and once for true.
INSTANTIATE_TEST_SUITE_P(Links, EventStreamTest, testing::Bool(), servicetest::LinkName);

}  // namespace event_realtime_stream_test
}  // namespace eventtest
