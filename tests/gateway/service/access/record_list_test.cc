// The record-list calls of the Access and Schedule services end to end (gRPC
// client → service → record-list handler → simulated device over TCP and
// TLS), one table over the five kinds: the packet of every form, reads that
// round-trip what was added (across fragments), malformed and over-counted
// replies, time-outs, and the Multi convention of all fifteen Multi calls.

#include <gtest/gtest.h>

#include <future>

#include "absl/strings/match.h"
#include "absl/time/clock.h"
#include "support/accessctl/record_kinds.h"

namespace accesstest {
namespace access_record_list_test {

using namespace std::chrono_literals;
using servicetest::kCmdMs;
using simdev::Bytes;

// The error of one unanswered single reply; the Multi test expects it for the connected device
// that never replies.
constexpr char kTimeoutText[] = "Cannot receive the async packet: Timeout for receiving an async packet";
// A read waits for a reply that may come in fragments.
constexpr char kReadTimeoutText[] = "Cannot receive multiple async packets: Timeout for receiving async packets";

// Expected header of a packet the simulated device received, in the field order used by brace
// initialisers such as {k.set, 0, 3, 1, 3 * k.size}; by default it is one packet with no payload.
struct Wire {
  Command command{};
  uint16_t code = 0;
  uint32_t param1 = 0;
  uint16_t total_no = 1;
  size_t payload_size = 0;
};

// Waits up to five seconds for the next command of `want.command`, then checks every header field;
// Param2 has to be zero in each form, and the payload size is checked both in the header and in
// the bytes received. The AssertionResult prints the actual header on a mismatch.
testing::AssertionResult Sent(simdev::SimDevice& d, const Wire& want, Bytes* payload = nullptr) {
  simdev::Received got;
  testing::AssertionResult r = d.ExpectCommand(want.command, 5s, &got);
  if (!r) {
    return r;
  }
  const auto& h = got.header;
  if (h.Code != want.code || h.Param1 != want.param1 || h.Param2 != 0 || h.TotalNo != want.total_no ||
      h.PayloadSize != want.payload_size || got.payload.size() != want.payload_size) {
    return testing::AssertionFailure() << "Code " << h.Code << " Param1 " << h.Param1 << " Param2 " << h.Param2
                                       << " TotalNo " << h.TotalNo << " PayloadSize " << h.PayloadSize;
  }
  if (payload != nullptr) {
    *payload = got.payload;
  }
  return testing::AssertionSuccess();
}

using RecordListTest = AccessTest;

// Per kind, the single and Multi forms are checked in a fixed order; each Sent consumes one
// packet, so the order of calls and checks must match.
TEST_P(RecordListTest, EveryFormSendsItsPacket) {
  simdev::SimDevice& d = Connect(11);
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    Records got;
    // The device's empty answer is an empty list.
    ASSERT_TRUE(k.read(*graph_, 11, &got).ok());
    EXPECT_TRUE(got.empty());
    // A read sends the get command with code 1 and no payload.
    EXPECT_TRUE(Sent(d, {k.get, 1, 0, 1, 0}));

    ASSERT_TRUE(k.add(*graph_, 11, 3).ok());
    // Adding n sample records sends param1 = n with n * k.size payload bytes; adding 0 still sends
    // a set packet, with an empty payload.
    EXPECT_TRUE(Sent(d, {k.set, 0, 3, 1, 3 * k.size}));
    ASSERT_TRUE(k.add(*graph_, 11, 0).ok());
    EXPECT_TRUE(Sent(d, {k.set, 0, 0, 1, 0}));

    Bytes ids;
    ASSERT_TRUE(k.remove(*graph_, 11, {7, 9}).ok());
    EXPECT_TRUE(Sent(d, {k.del, 0, 2, 1, 8}, &ids));
    // The ids go as 32-bit little-endian values: 7 and 9 make 8 bytes.
    EXPECT_EQ(ids, (Bytes{7, 0, 0, 0, 9, 0, 0, 0}));
    ASSERT_TRUE(k.remove(*graph_, 11, {}).ok());
    EXPECT_TRUE(Sent(d, {k.del, 0, 0, 1, 0}));
    ASSERT_TRUE(k.remove_all(*graph_, 11).ok());
    // Deleting all records uses code 1 with TotalNo 0, unlike the other forms.
    EXPECT_TRUE(Sent(d, {k.del, 1, 0, 0, 0}));

    // The Multi forms send the same packets.
    ASSERT_TRUE(k.add_multi(*graph_, {11}, 3).ok());
    EXPECT_TRUE(Sent(d, {k.set, 0, 3, 1, 3 * k.size}));
    ASSERT_TRUE(k.remove_multi(*graph_, {11}, {7, 9}).ok());
    EXPECT_TRUE(Sent(d, {k.del, 0, 2, 1, 8}, &ids));
    EXPECT_EQ(ids, (Bytes{7, 0, 0, 0, 9, 0, 0, 0}));
    ASSERT_TRUE(k.remove_multi(*graph_, {11}, {}).ok());
    EXPECT_TRUE(Sent(d, {k.del, 0, 0, 1, 0}));
    ASSERT_TRUE(k.remove_all_multi(*graph_, {11}).ok());
    EXPECT_TRUE(Sent(d, {k.del, 1, 0, 0, 0}));
  }
}

// The records a device was sent come back whole, also when a record begins
// in one reply fragment and ends in the next.
TEST_P(RecordListTest, ReadReturnsTheAddedRecordsAcrossFragments) {
  simdev::SimDevice& d = Connect(12);
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.add(*graph_, 12, 3).ok());
    Bytes stored;
    // The bytes the gateway wrote for three samples are scripted back as the get reply, split into
    // two fragments, so a record can straddle them.
    ASSERT_TRUE(Sent(d, {k.set, 0, 3, 1, 3 * k.size}, &stored));
    d.ScriptOnce(k.get, {.payload = stored, .fragments = 2});
    Records got;
    ASSERT_TRUE(k.read(*graph_, 12, &got).ok());
    EXPECT_EQ(got, k.samples(3));
    // Consumes the get packet the read sent, so the next kind starts with no unchecked packet.
    ASSERT_TRUE(d.ExpectCommand(k.get, 5s));
  }
}

TEST_P(RecordListTest, MalformedRepliesFailTheWholeRead) {
  simdev::SimDevice& d = Connect(13);
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(k.add(*graph_, 13, 2).ok());
    Bytes stored;
    ASSERT_TRUE(Sent(d, {k.set, 0, 2, 1, 2 * k.size}, &stored));
    const std::string bad_data = "Invalid " + k.label + " list data";

    // One byte beyond two whole records fails the entire read; `got` starts non-empty and must
    // come back cleared.
    Bytes longer = stored;
    longer.push_back(0);
    d.ScriptOnce(k.get, {.payload = longer});
    Records got{"untouched"};
    grpc::Status s = k.read(*graph_, 13, &got);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), bad_data + ": unexpected EOF");
    EXPECT_TRUE(got.empty());

    // Each patch rewrites bytes of the second record at offsets relative to its start, making a
    // count in it too large; every patch has to fail with the kind's "Invalid ... list data: "
    // prefix.
    for (const Patch& patch : k.over_counts) {
      Bytes bad = stored;
      for (auto [offset, value] : patch) {
        bad[k.size + offset] = value;  // the second record
      }
      d.ScriptOnce(k.get, {.payload = bad});
      s = k.read(*graph_, 13, &got);
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
      EXPECT_TRUE(absl::StartsWith(s.error_message(), bad_data + ": ")) << s.error_message();
      EXPECT_TRUE(got.empty());
    }
  }
}

// With short timeouts, a get that is never answered has to fail no sooner than kCmdMs, and its
// error wraps the multi-packet timeout text.
TEST_P(RecordListTest, SilentDeviceFailsTheReadAfterTheCommandTimeout) {
  simdev::SimDevice& d = Connect(14);
  ShortTimeouts();
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    d.ScriptOnce(k.get, {.silent = true});
    const absl::Time start = absl::Now();
    Records got;
    grpc::Status s = k.read(*graph_, 14, &got);
    EXPECT_GE(absl::ToInt64Milliseconds(absl::Now() - start), kCmdMs);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), "Cannot get " + k.label + ": " + kReadTimeoutText);
  }
}

// Device 99 is never connected, so all four single-device forms fail the same way.
TEST_P(RecordListTest, SingleDeviceCallsOnAnUnconnectedDeviceAreNotFound) {
  for (const KindCase& k : Kinds()) {
    SCOPED_TRACE(k.name);
    Records got;
    for (grpc::Status s : {k.read(*graph_, 99, &got), k.add(*graph_, 99, 1), k.remove(*graph_, 99, {1}),
                           k.remove_all(*graph_, 99)}) {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
      EXPECT_EQ(s.error_message(), "Cannot get connection");
    }
  }
}

// --- Multi ---------------------------------------------------------------------

using MultiCall = std::function<grpc::Status(AccessGraph&, const Ids&)>;

// Three calls per kind over five kinds gives the fifteen asserted below; the lambdas fix the
// arguments (2 records, ids 1 and 2) and copy the kind's function so the list stays usable after
// Kinds() returns.
std::vector<std::pair<std::string, MultiCall>> MultiCalls() {
  std::vector<std::pair<std::string, MultiCall>> calls;
  for (const KindCase& k : Kinds()) {
    calls.emplace_back(k.name + "AddMulti", [add = k.add_multi](AccessGraph& g, const Ids& d) { return add(g, d, 2); });
    calls.emplace_back(k.name + "DeleteMulti",
                       [del = k.remove_multi](AccessGraph& g, const Ids& d) { return del(g, d, {1, 2}); });
    calls.emplace_back(k.name + "DeleteAllMulti", k.remove_all_multi);
  }
  return calls;
}

TEST_P(RecordListTest, MultiCallsReportMissingAndSilentDevices) {
  // Device 21 answers, 22 is never connected and 23 is connected but silent, so every call gets
  // one success and two failures.
  Connect(21);
  simdev::Options silent;
  silent.id = 23;
  silent.reply_by_default = false;
  Connect(silent);
  ShortTimeouts();
  const auto calls = MultiCalls();
  ASSERT_EQ(calls.size(), 15u);
  // All at once: the test lasts about one time-out, not fifteen.
  std::vector<std::future<grpc::Status>> results;
  for (const auto& [name, call] : calls) {
    // Each call is copied into its own task, so results[i] belongs to calls[i].
    results.push_back(std::async(std::launch::async, [this, call = call] { return call(*graph_, {21, 22, 23}); }));
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].first);
    grpc::Status s = results[i].get();
    // The failures are listed in device order, 22 with gRPC NOT_FOUND (5) and 23 with INTERNAL
    // (13); the successful device 21 has no entry.
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
    auto entries = Entries(s);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].deviceid(), 22u);
    EXPECT_EQ(entries[0].code(), 5);
    EXPECT_EQ(entries[0].msg(), "Not found");
    EXPECT_EQ(entries[1].deviceid(), 23u);
    EXPECT_EQ(entries[1].code(), 13);
    EXPECT_EQ(entries[1].msg(), kTimeoutText);
  }
}

// With no device connected, an empty id list and a list of unknown ids both give one NOT_FOUND
// status, with no per-device entries.
TEST_P(RecordListTest, MultiCallsWithoutConnectedDeviceFindNoDevice) {
  for (const auto& [name, call] : MultiCalls()) {
    SCOPED_TRACE(name);
    for (const Ids& ids : {Ids{}, Ids{31, 32}}) {
      grpc::Status s = call(*graph_, ids);
      EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
      EXPECT_EQ(s.error_message(), "No device found");
    }
  }
}

// Every test runs once per value of testing::Bool(), the two link types, with
// servicetest::LinkName naming each instance.
INSTANTIATE_TEST_SUITE_P(Links, RecordListTest, testing::Bool(), servicetest::LinkName);

}  // namespace access_record_list_test
}  // namespace accesstest
