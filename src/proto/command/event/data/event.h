#pragma once

// Event log records: the 48-byte event record that log replies and event
// notifications carry, the 44-byte search filter, the entity layouts read from
// an event's 32-byte entity field, the head and part records of the extended
// log, the records assembled from extended log parts, and the item of the
// realtime queues. Every record is a plain value owned by whoever decoded it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proto/command/event/data/event_code.h"
#include "proto/packet/packet.h"
#include "util/conv/record.h"

namespace proto::command::event::data {

using util::conv::FormatValue;
using EntityBytes = std::array<uint8_t, 32>;

struct KXEventInputInfo {
  uint32_t IODeviceID = 0;
  uint16_t Port = 0;
  int8_t Value = 0;  // the API's PortValue number

  bool operator==(const KXEventInputInfo&) const = default;
  static constexpr auto kFields = util::conv::Fields(util::conv::Field("IODeviceID", &KXEventInputInfo::IODeviceID),
                                                     util::conv::Field("Port", &KXEventInputInfo::Port),
                                                     util::conv::Field("Value", &KXEventInputInfo::Value));
};
static_assert(util::conv::WireSize<KXEventInputInfo>() == 7);

struct KXEventAlarmZoneInfo {
  uint32_t ZoneID = 0;
  uint32_t DoorID = 0;
  uint32_t IODeviceID = 0;
  uint16_t Port = 0;

  bool operator==(const KXEventAlarmZoneInfo&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("ZoneID", &KXEventAlarmZoneInfo::ZoneID),
                         util::conv::Field("DoorID", &KXEventAlarmZoneInfo::DoorID),
                         util::conv::Field("IODeviceID", &KXEventAlarmZoneInfo::IODeviceID),
                         util::conv::Field("Port", &KXEventAlarmZoneInfo::Port));
};
static_assert(util::conv::WireSize<KXEventAlarmZoneInfo>() == 14);

struct KXEventInterlockZoneInfo {
  uint32_t ZoneID = 0;
  std::array<uint32_t, 4> DoorIDs{};  // 0: no door

  bool operator==(const KXEventInterlockZoneInfo&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("ZoneID", &KXEventInterlockZoneInfo::ZoneID),
                         util::conv::Field("DoorIDs", &KXEventInterlockZoneInfo::DoorIDs));
};
static_assert(util::conv::WireSize<KXEventInterlockZoneInfo>() == 20);

// One event log record.
struct KXEvent {
  uint32_t ID = 0;
  uint32_t Timestamp = 0;
  uint32_t DeviceID = 0;
  EntityBytes EntityID{};  // user ID text, a number, card data or an entity record, by Code
  EventCode Code = 0;
  uint8_t TNAKey = 0;
  uint8_t Flag = 0;  // bit 0x01: an image is stored with the event

  bool operator==(const KXEvent&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ID", &KXEvent::ID), util::conv::Field("Timestamp", &KXEvent::Timestamp),
      util::conv::Field("DeviceID", &KXEvent::DeviceID), util::conv::Field("EntityID", &KXEvent::EntityID),
      util::conv::Field("Code", &KXEvent::Code), util::conv::Field("TNAKey", &KXEvent::TNAKey),
      util::conv::Field("Flag", &KXEvent::Flag));

  bool HasImage() const { return (Flag & 0x01) != 0; }
  // The entity as a number: EntityID bytes 0-3 little-endian for door, lift
  // and zone codes, and for other codes whose 32 entity bytes are not valid
  // UTF-8; 0 otherwise (the entity is a user ID text).
  uint32_t GetUID() const;
  // All 32 entity bytes for code 0x1102 (a failed card verification); empty
  // for every other code.
  std::vector<uint8_t> GetCardData() const;
  // The entity records, for the main codes that carry them.
  std::optional<KXEventInputInfo> GetInputInfo() const;
  std::optional<KXEventAlarmZoneInfo> GetAlarmZoneInfo() const;
  std::optional<KXEventInterlockZoneInfo> GetInterlockZoneInfo() const;
};
inline constexpr size_t kEventSize = util::conv::WireSize<KXEvent>();
static_assert(kEventSize == 48);

// True when the code's main code names a zone event.
bool IsZoneEvent(EventCode code);

// One search criterion of the filtered log read.
struct KXEventFilter {
  std::string UserID;  // NUL-padded to 32 bytes
  uint32_t Start = 0;
  uint32_t End = 0;
  EventCode Code = 0;
  uint8_t TNAKey = 0;

  bool operator==(const KXEventFilter&) const = default;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Text("UserID", &KXEventFilter::UserID, 32), util::conv::Field("Start", &KXEventFilter::Start),
      util::conv::Field("End", &KXEventFilter::End), util::conv::Field("Code", &KXEventFilter::Code),
      util::conv::Field("TNAKey", &KXEventFilter::TNAKey), util::conv::Reserved(1));
};
static_assert(util::conv::WireSize<KXEventFilter>() == 44);

// The head of one extended log record: its ID and the total length of its
// parts (each part's 8-byte header included).
struct KXEventExtHeader {
  uint32_t ID = 0;
  proto::packet::PayloadHeader Hdr;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("ID", &KXEventExtHeader::ID),
                                                     util::conv::Field("Hdr", &KXEventExtHeader::Hdr));
};
static_assert(util::conv::WireSize<KXEventExtHeader>() == 12);

// Part 0x0001 of an extended record.
struct KXEventExtInfo {
  uint32_t Timestamp = 0;
  uint32_t DeviceID = 0;
  EventCode Code = 0;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Timestamp", &KXEventExtInfo::Timestamp),
                                                     util::conv::Field("DeviceID", &KXEventExtInfo::DeviceID),
                                                     util::conv::Field("Code", &KXEventExtInfo::Code),
                                                     util::conv::Reserved(2));
};
static_assert(util::conv::WireSize<KXEventExtInfo>() == 12);

// Part kinds of an extended record (also the bits of the request's Code).
inline constexpr uint32_t kExtPartInfo = 0x0001;
inline constexpr uint32_t kExtPartUserID = 0x0002;
inline constexpr uint32_t kExtPartTNAKey = 0x0040;
inline constexpr uint32_t kExtPartJobCode = 0x0080;
inline constexpr uint32_t kExtPartImage = 0x0100;
inline constexpr uint32_t kExtPartTemperature = 0x0200;

// What every record assembled from extended parts holds: the head's ID, part
// 0x0001 and part 0x0002; a part that was absent leaves its fields zero.
struct KXExtEventBase {
  uint32_t ID = 0;
  uint32_t Timestamp = 0;
  uint32_t DeviceID = 0;
  EntityBytes UserID{};  // NUL-padded text
  EventCode Code = 0;
};

struct KXImageEvent : KXExtEventBase {
  std::vector<uint8_t> Image;  // JPEG bytes as received
};
struct KXJobCodeEvent : KXExtEventBase {
  uint32_t JobCode = 0;
};
struct KXTNAEvent : KXExtEventBase {
  uint8_t TNAKey = 0;
};
struct KXTemperatureEvent : KXExtEventBase {
  uint32_t Temperature = 0;
};

// The item of the realtime queues: an event and the temperature its
// notification carried (Param2). Shared read-only by every queue that
// takes it; never changed once made.
struct KXEventWithTemperature {
  KXEvent Event;
  uint32_t Temperature = 0;

  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Event", &KXEventWithTemperature::Event),
                         util::conv::Field("Temperature", &KXEventWithTemperature::Temperature));
};
using RealtimeItem = std::shared_ptr<const KXEventWithTemperature>;

}  // namespace proto::command::event::data
