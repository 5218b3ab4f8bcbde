// Event records and event log replies: the notification a monitoring device
// sends (decoded by the realtime registry and offered to a channel), the
// 48-byte records of a log read, the four extended log readers, the event
// configuration block, and the API messages made from all of them.

#include <algorithm>

#include "fuzz/fuzz_target.h"
#include "gateway/service/event/impl/convert.h"
#include "proto/command/config/data/event_config.h"
#include "proto/command/event/event.h"
#include "proto/command/event/realtime.h"
#include "support/event/event_bytes.h"
#include "util/conv/bytes.h"

namespace ev = proto::command::event;
namespace evdata = proto::command::event::data;

FUZZ_RECORD(proto::command::event::data::KXEvent);
FUZZ_RECORD(proto::command::event::data::KXEventFilter);
FUZZ_RECORD(proto::command::config::data::KXEventConfig);

namespace {

using eventtest::ExtRecord;

// Every reading of an event's entity, and its API message.
void CheckEvent(const evdata::KXEvent& e, uint32_t temperature) {
  (void)e.GetUID();
  (void)e.GetInputInfo();
  (void)e.GetAlarmZoneInfo();
  (void)e.GetInterlockZoneInfo();
  // The card bytes are either absent or exactly as long as EntityID, whatever the event's kind.
  const std::vector<uint8_t> card = e.GetCardData();
  FUZZ_CHECK(card.empty() || card.size() == e.EntityID.size());
  ruvo::event::EventLog log;
  // The temperature passed in is the one the notification carried (0 for log reads), and the
  // filled message must parse.
  gateway::service::event::impl::FillEventLog(e, temperature, &log);
  fuzz::CheckParses(log);
}

// One enabled channel that takes every event, drained after each input.
struct Channel {
  ev::RealtimeRegistry registry;
  std::shared_ptr<ev::RealtimeQueue> queue;

  // Opens a log channel and starts its realtime log, keeping the queue; if either step fails the
  // run stops here, before any input.
  Channel() {
    auto id = registry.MakeLogChan({}, {}, 4);
    FUZZ_CHECK(id.ok());
    auto q = registry.StartRealtimeLog(*id);
    FUZZ_CHECK(q.ok());
    queue = *q;
  }
};

template <typename Record>
void CheckPage(const absl::StatusOr<ev::ExtPage<Record>>& page) {
  if (!page.ok()) {
    return;
  }
  // A page never returns more records than it parsed, and one that parsed none reports a last_id
  // of 0.
  FUZZ_CHECK(page->records.size() <= static_cast<size_t>(page->parsed));
  if (page->parsed == 0) {
    FUZZ_CHECK(page->last_id == 0);
  }
}

// Lays out the three fields in the order event_notification reads them back with its Reader.
fuzz::Bytes Notification(uint32_t param2, uint32_t payload_size, const fuzz::Bytes& payload) {
  fuzz::Bytes out;
  util::conv::Writer w(out);
  w.U32(param2);
  w.U32(payload_size);
  w.Bytes(payload);
  return out;
}

}  // namespace

// Input: Param2 (u32), the header's PayloadSize (u32), then the payload.
FUZZ_TARGET(event_notification) {
  // Built on the first input and kept for the whole run; because the loop below empties the queue
  // every time, each item seen belongs to the current input.
  static Channel& channel = *new Channel();
  if (data.size() < 8) {
    return;
  }
  util::conv::Reader r(data);
  proto::packet::PacketHeader header;
  header.Param2 = r.U32();
  header.PayloadSize = r.U32();
  const auto rest = data.subspan(8);
  const proto::packet::SimplePacket packet(header, proto::packet::SharedBytes(fuzz::Bytes(rest.begin(), rest.end())));
  const bool ok = channel.registry.HandleNotifyEvent(packet).ok();
  // Acceptance depends on the smaller of the claimed size and the bytes present: a claim of 20
  // fails even with a full event behind it, and 40 bytes fail even under a full claim.
  FUZZ_CHECK(ok == (std::min<size_t>(header.PayloadSize, rest.size()) >= evdata::kEventSize));
  while (auto item = channel.queue->TryReceive()) {
    // Any queued item implies the handler succeeded and carries Param2 as its temperature, such as
    // 365 in the first seed.
    FUZZ_CHECK(ok && (*item)->Temperature == header.Param2);
    evdata::KXEvent direct;
    // The queued event must equal the first kEventSize bytes decoded directly, so extra payload,
    // like the 16 bytes of 0xEE in one seed, is ignored.
    FUZZ_CHECK(util::conv::FromBytes(rest.first(evdata::kEventSize), direct).ok() && direct == (*item)->Event);
    CheckEvent((*item)->Event, (*item)->Temperature);
  }
}

// Input: the most records wanted (one byte), then the reply.
FUZZ_TARGET(event_log) {
  if (data.empty()) {
    return;
  }
  // The limit runs 0 to 7, and 0 means no limit: a first byte of 10 gives 2.
  const uint32_t max = data[0] % 8;
  const auto reply = data.subspan(1);
  const std::vector<evdata::KXEvent> events = ev::ParseLog(reply, max);
  const size_t whole = reply.size() / evdata::kEventSize;
  // Only whole records count and a partial tail is dropped: with a limit of 2 and two and a half
  // records of bytes, whole is 2 and two events are expected.
  FUZZ_CHECK(events.size() == (max == 0 ? whole : std::min<size_t>(whole, max)));
  for (const evdata::KXEvent& e : events) {
    CheckEvent(e, 0);
  }
}

FUZZ_TARGET(image_log) {
  const auto page = ev::ParseImageLog(data);
  CheckPage(page);
  if (page.ok()) {
    // Each parsed image record must fill an ImageLog that parses.
    for (const evdata::KXImageEvent& e : page->records) {
      ruvo::event::ImageLog log;
      gateway::service::event::impl::FillImageLog(e, &log);
      fuzz::CheckParses(log);
    }
  }
}
// These three readers are held only to the page rules of CheckPage.
FUZZ_TARGET(job_code_log) { CheckPage(ev::ParseJobCodeLog(data)); }
FUZZ_TARGET(tna_log) { CheckPage(ev::ParseTNALog(data)); }
FUZZ_TARGET(temperature_log) { CheckPage(ev::ParseTemperatureLog(data)); }

FUZZ_SEEDS(event_notification) {
  const fuzz::Bytes event = eventtest::Record(eventtest::Event(7, 3, 0x1000, "alice"));
  fuzz::Bytes longer = event;
  longer.resize(event.size() + 16, 0xEE);
  fuzz::Bytes card = eventtest::Record(eventtest::Event(8, 3, 0x1102));
  // Overwrites bytes 12 through 43 of the second event's record with 0xC7.
  std::fill(card.begin() + 12, card.begin() + 44, 0xC7);
  // The last two seeds must be refused: one claims only 20 bytes, the other claims a full event
  // but brings only its first 40 bytes.
  return {Notification(365, evdata::kEventSize, event), Notification(0, evdata::kEventSize + 16, longer),
          Notification(0, evdata::kEventSize, card), Notification(0, 20, event),
          Notification(0, evdata::kEventSize, fuzz::Bytes(event.begin(), event.begin() + 40))};
}

FUZZ_SEEDS(event_log) {
  // A first byte of 0 reads every record; two_cut asks for 2 and drops the last five bytes of the
  // records.
  fuzz::Bytes all{0};
  const fuzz::Bytes records = eventtest::Records(1, 3);
  all.insert(all.end(), records.begin(), records.end());
  fuzz::Bytes two_cut{2};
  two_cut.insert(two_cut.end(), records.begin(), records.end() - 5);
  return {all, two_cut};
}

namespace {

// Replies of every part kind, a part of an unknown kind, and records cut
// inside a part.
std::vector<fuzz::Bytes> ExtSeeds() {
  using eventtest::Join;
  const fuzz::Bytes jpg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xD9};
  fuzz::Bytes cut = ExtRecord(1).Part(evdata::kExtPartImage, fuzz::Bytes(100, 1)).Build();
  // Keeps 40 bytes of a record whose image part holds 100.
  cut.resize(40);
  return {Join({ExtRecord(7).Info(100, 3, 0x1000).User("alice").Part(evdata::kExtPartImage, jpg).Build(),
                ExtRecord(8).Info(101, 3, 0x1300).User("bob").Build()}),
          Join({ExtRecord(1).Info(1, 1, 0x1000).Key(0).Build(),
                ExtRecord(2).Info(1, 1, 0x1000).Key(3).U32Part(evdata::kExtPartJobCode, 4).Build(),
                ExtRecord(3).U32Part(evdata::kExtPartTemperature, 365).Build()}),
          ExtRecord(1).Part(0x4000, fuzz::Bytes(5, 0xAA)).U32Part(evdata::kExtPartTemperature, 9).Build(),
          ExtRecord(1).User("x").Build(24), cut};
}

}  // namespace

// The four extended readers share one seed set, so each also meets parts of kinds it does not
// read.
FUZZ_SEEDS(image_log) { return ExtSeeds(); }
FUZZ_SEEDS(job_code_log) { return ExtSeeds(); }
FUZZ_SEEDS(tna_log) { return ExtSeeds(); }
FUZZ_SEEDS(temperature_log) { return ExtSeeds(); }
