/*
 * Describes the intrusion alarm zone's wire layout as plain structs with field tables: a fixed
 * head, three fixed-size entry types, and a blob that holds the head together with six vectors.
 * Each struct's kFields lists its members in wire order, with reserved gaps between them. A
 * static_assert after each struct pins its total size, so any change to a field table that alters
 * the size breaks the build. The blob's kLists pairs each vector with its count field in the head
 * and with its own failure text, so the blob codec can handle every list the same way.
 */
#pragma once

// The intrusion alarm zone as a device stores it: a 168-byte head followed by
// six counted lists (member readers, inputs, outputs, cards, door IDs, group
// IDs), read and written by the blob codec (blob.h). The input and output
// entries are shared with the interlock zone (interlock.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "proto/command/card/data/card.h"
#include "proto/command/zone/data/blob.h"
#include "proto/command/zone/data/zone.h"
#include "util/conv/record.h"

namespace proto::command::zone::data {

using proto::command::card::data::KXCSNCard;

// Member input types (the API's InputType).
inline constexpr uint8_t kInputNone = 0;
inline constexpr uint8_t kInputCard = 1;
inline constexpr uint8_t kInputKey = 2;
inline constexpr uint8_t kInputAll = 255;

// Intrusion operation types (the API's OperationType).
inline constexpr uint8_t kOperationNone = 0;
inline constexpr uint8_t kOperationArm = 1;
inline constexpr uint8_t kOperationDisarm = 2;
inline constexpr uint8_t kOperationToggle = 3;
inline constexpr uint8_t kOperationAlarm = 4;
// The operation codes run 0 to 4 and then jump to 8; values 5 to 7 have no name here.
inline constexpr uint8_t kOperationClearAlarm = 8;

// 168 bytes.
struct KXIntrusionAlarmZone {
  uint32_t ZoneID = 0;
  // Held as a string but sent as a fixed text field of kNameSize, 144 bytes.
  std::string Name;
  uint8_t ArmDelay = 0;
  uint8_t AlarmDelay = 0;
  uint8_t Disabled = 0;  // 1: disabled
  // Each of the six counts is one byte, so no list in a blob can be counted past 255 entries.
  uint8_t NumReaders = 0;
  uint8_t NumInputs = 0;
  uint8_t NumOuts = 0;
  uint8_t NumCards = 0;
  uint8_t NumDoors = 0;
  uint8_t NumGroups = 0;

  bool operator==(const KXIntrusionAlarmZone&) const = default;
  // The sizes add up to the 168 asserted below: ZoneID 4, Name 144, three flags 3, reserved 1, six
  // counts 6, reserved 10.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("ZoneID", &KXIntrusionAlarmZone::ZoneID),
      util::conv::Text("Name", &KXIntrusionAlarmZone::Name, kNameSize),
      util::conv::Field("ArmDelay", &KXIntrusionAlarmZone::ArmDelay),
      util::conv::Field("AlarmDelay", &KXIntrusionAlarmZone::AlarmDelay),
      util::conv::Field("Disabled", &KXIntrusionAlarmZone::Disabled), util::conv::Reserved(1),
      util::conv::Field("NumReaders", &KXIntrusionAlarmZone::NumReaders),
      util::conv::Field("NumInputs", &KXIntrusionAlarmZone::NumInputs),
      util::conv::Field("NumOuts", &KXIntrusionAlarmZone::NumOuts),
      util::conv::Field("NumCards", &KXIntrusionAlarmZone::NumCards),
      util::conv::Field("NumDoors", &KXIntrusionAlarmZone::NumDoors),
      util::conv::Field("NumGroups", &KXIntrusionAlarmZone::NumGroups), util::conv::Reserved(10));
};
static_assert(util::conv::WireSize<KXIntrusionAlarmZone>() == 168);

// A member reader, 8 bytes.
struct KXAlarmZoneMember {
  uint32_t DeviceID = 0;
  uint8_t InputType = 0;
  uint8_t OperationType = 0;

  bool operator==(const KXAlarmZoneMember&) const = default;
  // DeviceID 4, one byte each for the two types, 2 reserved: 8 bytes.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DeviceID", &KXAlarmZoneMember::DeviceID),
      util::conv::Field("InputType", &KXAlarmZoneMember::InputType),
      util::conv::Field("OperationType", &KXAlarmZoneMember::OperationType), util::conv::Reserved(2));
};
static_assert(util::conv::WireSize<KXAlarmZoneMember>() == 8);

// A watched input, 12 bytes. SwitchType: 0 normally open, 1 normally closed.
struct KXAlarmZoneInput {
  uint32_t DeviceID = 0;
  uint8_t Port = 0;
  uint8_t SwitchType = 0;
  uint16_t Duration = 0;
  uint8_t OperationType = 0;

  bool operator==(const KXAlarmZoneInput&) const = default;
  // DeviceID 4, Port 1, SwitchType 1, Duration 2, OperationType 1, reserved 3: 12 bytes.
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("DeviceID", &KXAlarmZoneInput::DeviceID), util::conv::Field("Port", &KXAlarmZoneInput::Port),
      util::conv::Field("SwitchType", &KXAlarmZoneInput::SwitchType),
      util::conv::Field("Duration", &KXAlarmZoneInput::Duration),
      util::conv::Field("OperationType", &KXAlarmZoneInput::OperationType), util::conv::Reserved(3));
};
static_assert(util::conv::WireSize<KXAlarmZoneInput>() == 12);

// An event code and the action it triggers, 36 bytes.
struct KXAlarmZoneOutput {
  uint16_t Event = 0;
  KXAction Action;

  bool operator==(const KXAlarmZoneOutput&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("Event", &KXAlarmZoneOutput::Event), util::conv::Reserved(2),
                         util::conv::Field("Action", &KXAlarmZoneOutput::Action));
};
// With Event at 2 bytes and 2 reserved, this assert holds only while KXAction is 32 bytes on the
// wire.
static_assert(util::conv::WireSize<KXAlarmZoneOutput>() == 36);

// A whole zone as one value, compared field by field by the defaulted operator==; the aliases and
// constants below describe its layout to the blob codec.
struct KXIntrusionAlarmZoneBlob {
  KXIntrusionAlarmZone IntrusionAlarmZone;
  // Counted by the head's NumReaders, as kLists pairs them.
  std::vector<KXAlarmZoneMember> Members;
  std::vector<KXAlarmZoneInput> Inputs;
  std::vector<KXAlarmZoneOutput> Outputs;
  std::vector<KXCSNCard> Cards;
  std::vector<uint32_t> DoorIDs;
  std::vector<uint32_t> GroupIDs;

  bool operator==(const KXIntrusionAlarmZoneBlob&) const = default;

  using Head = KXIntrusionAlarmZone;
  using Blob = KXIntrusionAlarmZoneBlob;
  static constexpr const char* kBadHead = "Invalid intrusion alarm zone data";
  // Member pointer to the head, for reaching it from a blob.
  static constexpr auto kHead = &Blob::IntrusionAlarmZone;
  // Wire order; not the order of the API's field numbers.
  static constexpr auto kLists = std::make_tuple(
      BlobList("Invalid member data", &Head::NumReaders, &Blob::Members),
      BlobList("Invalid input data", &Head::NumInputs, &Blob::Inputs),
      BlobList("Invalid output data", &Head::NumOuts, &Blob::Outputs),
      BlobList("Invalid card data", &Head::NumCards, &Blob::Cards),
      BlobList("Invalid door ID data", &Head::NumDoors, &Blob::DoorIDs),
      BlobList("Invalid group ID data", &Head::NumGroups, &Blob::GroupIDs));
};

}  // namespace proto::command::zone::data
