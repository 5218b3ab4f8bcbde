/*
 * Reads a device's event log in two forms. Fixed 48-byte records are decoded by ParseLog from one
 * plain or filtered reply. Extended records, each a head followed by tagged parts, are fetched
 * page by page through ReadPaged, ReadPage, ParseExt and ReadExtRecord. ExtKind<Record> gives each
 * of the four extended record types its request code, selecting part, part reader, page size and
 * texts, so one set of templates serves the image, job-code, TNA and temperature logs. Every
 * command goes through Run or RunMulti, which DefaultEventHandler forwards to packet::Execute and
 * ExecuteMulti.
 */
#include "proto/command/event/event.h"

#include <algorithm>
#include <utility>

#include "proto/socket/connection/connection.h"
#include "util/conv/bytes.h"
#include "util/conv/record.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::event {
namespace {

using data::KXImageEvent;
using data::KXJobCodeEvent;
using data::KXTemperatureEvent;
using data::KXTNAEvent;
using packet::CommandArgs;
using proto::packet::PayloadHeader;
using util::conv::Reader;

// Turns the first wanted ID into the ID the device reads after: start 100 sends 99. Start 0 and
// start 1 both send 0, so the subtraction never wraps.
uint32_t AfterID(uint32_t start_id) { return start_id == 0 ? 0 : start_id - 1; }

// Takes `n` bytes that the part says follow, failing with `text` (and the
// bytes that were there logged as readLen) when the reply ends first.
absl::Status TakeBytes(Reader& r, size_t n, const char* text, std::span<const uint8_t>& out) {
  // Checking first makes a short reply fail, logging the bytes left, instead of reading past its
  // end.
  if (r.remaining() < n) {
    util::log::WithField("readLen", r.remaining()).Errorf("%s", text);
    return util::err::Error(text);
  }
  out = r.Bytes(n);
  return absl::OkStatus();
}

// A fixed-size part value; `text` wraps the read error.
template <typename T>
absl::Status ReadValue(Reader& r, T& v, const char* text) {
  // Decode reports failure through the reader rather than a return value, so the reader's status
  // is checked afterwards.
  util::conv::Decode(r, v);
  return r.ok() ? absl::OkStatus() : util::err::Wrap(r.status(), text);
}

// What distinguishes the four extended log readers: the part each selects
// records by, how it reads that part, its page size and its texts.
template <typename Record>
struct ExtKind;

// An image part's length is its own Size, so the whole part is read and counted as Size plus its
// 8-byte header; a 5000-byte image adds 5008 to consumed.
template <>
struct ExtKind<KXImageEvent> {
  static constexpr uint16_t kCode = 0x0103;
  static constexpr uint32_t kPart = data::kExtPartImage;
  static constexpr uint32_t kPageSize = 1024;
  static constexpr const char* kGet = "Cannot get image log";
  static constexpr const char* kConvert = "Cannot convert the image event";
  static absl::Status ReadOwn(Reader& r, uint32_t size, KXImageEvent& e, bool& selected, uint64_t& consumed) {
    std::span<const uint8_t> image;
    if (absl::Status s = TakeBytes(r, size, "Cannot read image", image); !s.ok()) {
      return s;
    }
    e.Image.assign(image.begin(), image.end());
    consumed += uint64_t{size} + PayloadHeader::kSize;
    selected = true;
    return absl::OkStatus();
  }
  // Image reads log nothing when a page is requested; ReadPaged logs after each image page
  // instead.
  static void LogPageStart(const ConnPtr&, uint32_t, uint32_t) {}
  static void LogPage(const ExtPage<KXImageEvent>& p) {
    util::log::DebugLogger.Printf("Image event list: %d", p.records.size());
  }
};

template <>
struct ExtKind<KXJobCodeEvent> {
  static constexpr uint16_t kCode = 0x0083;
  static constexpr uint32_t kPart = data::kExtPartJobCode;
  static constexpr uint32_t kPageSize = 4096;
  static constexpr const char* kGet = "Cannot get job code log";
  static constexpr const char* kConvert = "Cannot convert the job code event";
  // Reads a fixed 4-byte job code whatever the part's Size says, and counts 12: the 8-byte part
  // header plus the value.
  static absl::Status ReadOwn(Reader& r, uint32_t, KXJobCodeEvent& e, bool& selected, uint64_t& consumed) {
    if (absl::Status s = ReadValue(r, e.JobCode, "Cannot unmarshall the job code"); !s.ok()) {
      return s;
    }
    consumed += 12;
    selected = true;
    return absl::OkStatus();
  }
  static void LogPageStart(const ConnPtr& conn, uint32_t after, uint32_t size) {
    conn->Log().Debugf("GetJobCodeLogInt: %d %d", after, size);
  }
  static void LogPage(const ExtPage<KXJobCodeEvent>& p) {
    util::log::TraceLogger.Printf("Job code event list: %d %d %d", p.records.size(), p.parsed, p.last_id);
  }
};

template <>
struct ExtKind<KXTNAEvent> {
  static constexpr uint16_t kCode = 0x0043;
  static constexpr uint32_t kPart = data::kExtPartTNAKey;
  static constexpr uint32_t kPageSize = 4096;
  static constexpr const char* kGet = "Cannot get TNA log";
  static constexpr const char* kConvert = "Cannot convert the tna event";
  static absl::Status ReadOwn(Reader& r, uint32_t, KXTNAEvent& e, bool& selected, uint64_t& consumed) {
    if (absl::Status s = ReadValue(r, e.TNAKey, "Cannot unmarshall the TNA key"); !s.ok()) {
      return s;
    }
    // 8-byte header plus the 1-byte key.
    consumed += 9;
    // Only a nonzero key selects the record. A key-0 record still counts in parsed and last_id, so
    // paging moves past it, but it is left out of the result.
    selected = e.TNAKey != 0;
    return absl::OkStatus();
  }
  static void LogPageStart(const ConnPtr& conn, uint32_t after, uint32_t size) {
    conn->Log().Debugf("GetTNALogInt: %d %d", after, size);
  }
  static void LogPage(const ExtPage<KXTNAEvent>& p) {
    util::log::TraceLogger.Printf("TNA event list: %d %d %d", p.records.size(), p.parsed, p.last_id);
  }
};

template <>
struct ExtKind<KXTemperatureEvent> {
  static constexpr uint16_t kCode = 0x0203;
  static constexpr uint32_t kPart = data::kExtPartTemperature;
  static constexpr uint32_t kPageSize = 4096;
  static constexpr const char* kGet = "Cannot get temperature log";
  static constexpr const char* kConvert = "Cannot convert the temperature event";
  static absl::Status ReadOwn(Reader& r, uint32_t, KXTemperatureEvent& e, bool& selected, uint64_t& consumed) {
    if (absl::Status s = ReadValue(r, e.Temperature, "Cannot unmarshall the temperature"); !s.ok()) {
      return s;
    }
    // 8-byte header plus the 4-byte temperature.
    consumed += 12;
    selected = true;
    return absl::OkStatus();
  }
  static void LogPageStart(const ConnPtr& conn, uint32_t after, uint32_t size) {
    conn->Log().Debugf("GetTemperatureLogInt: %d %d", after, size);
  }
  static void LogPage(const ExtPage<KXTemperatureEvent>& p) {
    util::log::TraceLogger.Printf("Temperature event list: %d %d %d", p.records.size(), p.parsed, p.last_id);
  }
};

// Reads one extended record: its head, then parts until the head's Size is
// consumed (counted in 64 bits; nothing is read past the reply).
template <typename Record>
absl::Status ReadExtRecord(Reader& r, Record& rec, bool& selected) {
  data::KXEventExtHeader head;
  if (absl::Status s = ReadValue(r, head, "Cannot unmarshall KXEventExtHeader"); !s.ok()) {
    return s;
  }
  // Set before the parts are read, so a record that no part selects still gives its ID to last_id.
  rec.ID = head.ID;
  uint64_t consumed = 0;
  // Size counts the parts only, not this 12-byte head. Each branch below adds at least 8, so the
  // loop ends, and a head with Size 0 yields a record holding only its ID.
  while (consumed < head.Hdr.Size) {
    PayloadHeader part;
    if (absl::Status s = ReadValue(r, part, "Cannot unmarshall the sub header"); !s.ok()) {
      return s;
    }
    if (part.Mask == data::kExtPartInfo) {
      data::KXEventExtInfo info;
      if (absl::Status s = ReadValue(r, info, "Cannot unmarshall the ext info"); !s.ok()) {
        return s;
      }
      rec.Timestamp = info.Timestamp;
      rec.DeviceID = info.DeviceID;
      rec.Code = info.Code;
      // 8-byte part header plus the 12-byte KXEventExtInfo.
      consumed += 20;
    } else if (part.Mask == data::kExtPartUserID) {
      std::span<const uint8_t> user;
      // The user ID is always read as 32 bytes, whatever part.Size says, and counted as 40 with
      // its header.
      if (absl::Status s = TakeBytes(r, rec.UserID.size(), "Cannot read user ID", user); !s.ok()) {
        return s;
      }
      std::copy(user.begin(), user.end(), rec.UserID.begin());
      consumed += 40;
    } else if (part.Mask == ExtKind<Record>::kPart) {
      if (absl::Status s = ExtKind<Record>::ReadOwn(r, part.Size, rec, selected, consumed); !s.ok()) {
        return s;
      }
    } else {
      // An unused part is skipped, clipped to the bytes left, yet consumed counts its full length.
      // With Size 100 and 30 bytes left, the reader skips 30 and consumed grows by 108; if the
      // head's Size is still not reached, the next header read fails.
      r.Skip(std::min<size_t>(part.Size, r.remaining()));
      consumed += uint64_t{part.Size} + PayloadHeader::kSize;
    }
  }
  return absl::OkStatus();
}

// Reads records until the reply is used up. parsed counts every record and last_id is the final
// record's ID, selected or not, so paging can move past dropped records. An empty reply gives
// parsed 0, and one malformed record fails the whole page.
template <typename Record>
absl::StatusOr<ExtPage<Record>> ParseExt(std::span<const uint8_t> reply) {
  ExtPage<Record> page;
  Reader r(reply);
  while (r.remaining() > 0) {
    Record rec;
    bool selected = false;
    if (absl::Status s = ReadExtRecord(r, rec, selected); !s.ok()) {
      return util::err::Wrap(s, ExtKind<Record>::kConvert);
    }
    ++page.parsed;
    page.last_id = rec.ID;
    if (selected) {
      page.records.push_back(std::move(rec));
    }
  }
  return page;
}

// Sends Code = the kind's request code, Param1 = the ID to read after and Param2 = the page size.
// A command failure is wrapped with the kind's read text, while a parse failure keeps ParseExt's
// text; both are logged on the connection.
template <typename Record>
absl::StatusOr<ExtPage<Record>> ReadPage(EventHandler& h, const ConnPtr& conn, uint32_t device_id, uint32_t after_id,
                                         uint32_t page_size) {
  using Kind = ExtKind<Record>;
  Kind::LogPageStart(conn, after_id, page_size);
  CommandArgs args;
  args.code = Kind::kCode;
  args.param1 = after_id;
  args.param2 = page_size;
  packet::CommandResult reply = h.Run(conn, device_id, rows::kGetLogExt, args);
  if (!reply.ok()) {
    absl::Status err = util::err::Wrap(reply.status(), Kind::kGet);
    conn->Log().Errorf("%s", util::fmt::V(err));
    return err;
  }
  absl::StatusOr<ExtPage<Record>> page = ParseExt<Record>(reply->data);
  if (!page.ok()) {
    conn->Log().Errorf("%s", util::fmt::V(page.status()));
    return page.status();
  }
  Kind::LogPage(*page);
  return page;
}

template <typename Record>
absl::StatusOr<std::vector<Record>> ReadPaged(EventHandler& h, const ConnPtr& conn, uint32_t device_id,
                                              uint32_t start_id, uint32_t max) {
  using Kind = ExtKind<Record>;
  // A max below the kind's page size still asks for a whole page and trims at the end: max 10 on
  // the TNA log asks for 4096. Otherwise a page asks for max, and max 0 sends 0 and reads a single
  // page.
  const uint32_t page_size = (max != 0 && max < Kind::kPageSize) ? Kind::kPageSize : max;
  uint32_t after = AfterID(start_id);
  std::vector<Record> result;
  for (;;) {
    absl::StatusOr<ExtPage<Record>> page = ReadPage<Record>(h, conn, device_id, after, page_size);
    if (!page.ok()) {
      // A failing page returns only the error; records gathered from earlier pages are dropped.
      absl::Status err = util::err::Wrap(page.status(), Kind::kGet);
      conn->Log().Errorf("%s", util::fmt::V(err));
      return err;
    }
    if constexpr (std::is_same_v<Record, KXImageEvent>) {
      conn->Log().Debugf("Get image log int: %d %d %d", after, page->parsed, page->records.size());
    }
    std::move(page->records.begin(), page->records.end(), std::back_inserter(result));
    // Stops after an empty page, after the single page read when max is 0, or after a short page:
    // with page size 4096, 1200 parsed means no more. The test counts parsed records, not selected
    // ones, so TNA pages thinned by key-0 records continue.
    if (page->parsed == 0 || max == 0 || static_cast<uint32_t>(page->parsed) < page_size) {
      break;
    }
    if (result.size() >= max) {
      util::log::TraceLogger.Printf("Reach the maxNumOfLog: %d %d", result.size(), max);
      break;
    }
    // A device that ignores Param1 would send the same page for ever.
    if (page->last_id <= after) {
      conn->Log().Warningf("The log does not advance after %d: stop reading", after);
      break;
    }
    // The next page starts after the final record parsed, selected or not.
    after = page->last_id;
  }
  // A page can overshoot: with max 10 and a short first page of 37 selected records, the result is
  // cut to the first 10.
  if (max != 0 && result.size() > max) {
    result.resize(max);
  }
  return result;
}

}  // namespace

// Decodes only whole 48-byte records, ignoring a trailing partial one, and keeps at most max (0:
// all). A 150-byte reply holds 3 records with 6 bytes left over; with max 2, only the first 2 are
// decoded.
std::vector<data::KXEvent> ParseLog(std::span<const uint8_t> reply, uint32_t max) {
  const size_t whole = reply.size() / data::kEventSize;
  const size_t n = max == 0 ? whole : std::min<size_t>(whole, max);
  std::vector<data::KXEvent> events(n);
  Reader r(reply);
  for (auto& e : events) {
    util::conv::Decode(r, e);
  }
  return events;
}

absl::StatusOr<ExtPage<KXImageEvent>> ParseImageLog(std::span<const uint8_t> reply) {
  return ParseExt<KXImageEvent>(reply);
}
absl::StatusOr<ExtPage<KXJobCodeEvent>> ParseJobCodeLog(std::span<const uint8_t> reply) {
  return ParseExt<KXJobCodeEvent>(reply);
}
absl::StatusOr<ExtPage<KXTNAEvent>> ParseTNALog(std::span<const uint8_t> reply) {
  return ParseExt<KXTNAEvent>(reply);
}
absl::StatusOr<ExtPage<KXTemperatureEvent>> ParseTemperatureLog(std::span<const uint8_t> reply) {
  return ParseExt<KXTemperatureEvent>(reply);
}

packet::CommandResult DefaultEventHandler::Run(const ConnPtr& conn, uint32_t device_id,
                                               const packet::DeviceCommand& row, const CommandArgs& args) {
  return packet::Execute(async_handler_, conn, device_id, row, args);
}

std::vector<DeviceError> DefaultEventHandler::RunMulti(const ConnTable& targets, const packet::DeviceCommand& row,
                                                       CommandArgs args) {
  return packet::ExecuteMulti(async_handler_, targets, row, std::move(args));
}

// These log and monitoring commands send default arguments; each single-device form returns only
// the status and drops the reply's data.
absl::Status EventHandler::ClearLog(const ConnPtr& conn, uint32_t device_id) {
  return Run(conn, device_id, rows::kClearLog, {}).status();
}
std::vector<DeviceError> EventHandler::ClearLogMulti(const ConnTable& targets) {
  return RunMulti(targets, rows::kClearLog, {});
}
absl::Status EventHandler::EnableMonitoring(const ConnPtr& conn, uint32_t device_id) {
  return Run(conn, device_id, rows::kEnableMonitoring, {}).status();
}
std::vector<DeviceError> EventHandler::EnableMonitoringMulti(const ConnTable& targets) {
  return RunMulti(targets, rows::kEnableMonitoring, {});
}
absl::Status EventHandler::DisableMonitoring(const ConnPtr& conn, uint32_t device_id) {
  return Run(conn, device_id, rows::kDisableMonitoring, {}).status();
}
std::vector<DeviceError> EventHandler::DisableMonitoringMulti(const ConnTable& targets) {
  return RunMulti(targets, rows::kDisableMonitoring, {});
}

// Param1 is the ID to read after and Param2 the count asked for; ParseLog trims to max again, so a
// reply holding more still yields at most max events.
absl::StatusOr<std::vector<data::KXEvent>> EventHandler::GetLog(const ConnPtr& conn, uint32_t device_id,
                                                                 uint32_t start_id, uint32_t max) {
  CommandArgs args;
  args.param1 = AfterID(start_id);
  args.param2 = max;
  packet::CommandResult reply = Run(conn, device_id, rows::kGetLog, args);
  if (!reply.ok()) {
    return reply.status();
  }
  std::vector<data::KXEvent> events = ParseLog(reply->data, max);
  util::log::TraceLogger.Printf("Event list: %d", events.size());
  return events;
}

absl::StatusOr<std::vector<data::KXEvent>> EventHandler::GetLogWithFilter(
    const ConnPtr& conn, uint32_t device_id, uint32_t start_id, uint32_t max,
    const std::vector<data::KXEventFilter>& filters) {
  // Filters are encoded back to back, 44 bytes each: three filters make a 132-byte payload, and no
  // filters an empty one.
  std::vector<uint8_t> payload;
  payload.reserve(filters.size() * util::conv::WireSize<data::KXEventFilter>());
  util::conv::Writer w(payload);
  for (const auto& f : filters) {
    util::conv::Encode(w, f);
    util::log::DebugLogger.Printf("Event filter: %s %d", util::fmt::PlusV(f), payload.size());
  }
  CommandArgs args;
  args.param1 = AfterID(start_id);
  args.param2 = max;
  args.payload = proto::packet::SharedBytes(std::move(payload));
  packet::CommandResult reply = Run(conn, device_id, rows::kSearchLog, args);
  if (!reply.ok()) {
    return reply.status();
  }
  std::vector<data::KXEvent> events = ParseLog(reply->data, max);
  util::log::TraceLogger.Printf("Event list with filter: %d", events.size());
  return events;
}

// Full reads go page after page from start_id until one of ReadPaged's stop conditions, trimmed to
// max.
absl::StatusOr<std::vector<KXImageEvent>> EventHandler::GetImageLog(const ConnPtr& conn, uint32_t device_id,
                                                                    uint32_t start_id, uint32_t max) {
  return ReadPaged<KXImageEvent>(*this, conn, device_id, start_id, max);
}
absl::StatusOr<std::vector<KXJobCodeEvent>> EventHandler::GetJobCodeLog(const ConnPtr& conn, uint32_t device_id,
                                                                        uint32_t start_id, uint32_t max) {
  return ReadPaged<KXJobCodeEvent>(*this, conn, device_id, start_id, max);
}
absl::StatusOr<std::vector<KXTNAEvent>> EventHandler::GetTNALog(const ConnPtr& conn, uint32_t device_id,
                                                                uint32_t start_id, uint32_t max) {
  return ReadPaged<KXTNAEvent>(*this, conn, device_id, start_id, max);
}
absl::StatusOr<std::vector<KXTemperatureEvent>> EventHandler::GetTemperatureLog(const ConnPtr& conn,
                                                                                uint32_t device_id,
                                                                                uint32_t start_id, uint32_t max) {
  return ReadPaged<KXTemperatureEvent>(*this, conn, device_id, start_id, max);
}

// Single-page reads let the caller choose the after ID and page size, and return parsed and
// last_id for paging on its own.
absl::StatusOr<ExtPage<KXImageEvent>> EventHandler::GetImageLogInt(const ConnPtr& conn, uint32_t device_id,
                                                                   uint32_t after_id, uint32_t page_size) {
  return ReadPage<KXImageEvent>(*this, conn, device_id, after_id, page_size);
}
absl::StatusOr<ExtPage<KXJobCodeEvent>> EventHandler::GetJobCodeLogInt(const ConnPtr& conn, uint32_t device_id,
                                                                       uint32_t after_id, uint32_t page_size) {
  return ReadPage<KXJobCodeEvent>(*this, conn, device_id, after_id, page_size);
}
absl::StatusOr<ExtPage<KXTNAEvent>> EventHandler::GetTNALogInt(const ConnPtr& conn, uint32_t device_id,
                                                               uint32_t after_id, uint32_t page_size) {
  return ReadPage<KXTNAEvent>(*this, conn, device_id, after_id, page_size);
}
absl::StatusOr<ExtPage<KXTemperatureEvent>> EventHandler::GetTemperatureLogInt(const ConnPtr& conn,
                                                                               uint32_t device_id,
                                                                               uint32_t after_id,
                                                                               uint32_t page_size) {
  return ReadPage<KXTemperatureEvent>(*this, conn, device_id, after_id, page_size);
}

// The static holds a heap shared_ptr that is never freed, so the registry is never destroyed; each
// call returns a new reference to the same registry.
std::shared_ptr<RealtimeRegistry> GetRealtimeRegistry() {
  static auto* const registry = new std::shared_ptr<RealtimeRegistry>(std::make_shared<RealtimeRegistry>());
  return *registry;
}

DefaultEventHandler& GetEventHandler() {
  // The handler receives the registry object itself, which stays alive because the static
  // shared_ptr in GetRealtimeRegistry is never released.
  static auto* handler = new DefaultEventHandler(packet::GetAsyncCmdHandler(), *GetRealtimeRegistry());
  return *handler;
}

}  // namespace proto::command::event
