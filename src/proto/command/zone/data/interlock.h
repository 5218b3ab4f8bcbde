#pragma once

// The interlock zone as a device stores it: a 160-byte head followed by three
// counted lists (inputs, outputs, door IDs), read and written by the blob
// codec (blob.h). Its input and output entries have the intrusion zone's
// layouts.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "proto/command/zone/data/blob.h"
#include "proto/command/zone/data/intrusion.h"
#include "util/conv/record.h"

namespace proto::command::zone::data {

// Interlock input operation types (the API's OperationType).
inline constexpr uint8_t kInterlockOperationNone = 0;
inline constexpr uint8_t kInterlockOperationEntry = 1;
inline constexpr uint8_t kInterlockOperationExit = 2;
inline constexpr uint8_t kInterlockOperationAll = 255;

// 160 bytes.
struct KXInterlockZone {
  uint32_t ZoneID = 0;
  std::string Name;
  uint8_t Disabled = 0;  // 1: disabled
  uint8_t NumInputs = 0;
  uint8_t NumOutputs = 0;
  uint8_t NumDoors = 0;

  bool operator==(const KXInterlockZone&) const = default;
  static constexpr auto kFields =
      util::conv::Fields(util::conv::Field("ZoneID", &KXInterlockZone::ZoneID),
                         util::conv::Text("Name", &KXInterlockZone::Name, kNameSize),
                         util::conv::Field("Disabled", &KXInterlockZone::Disabled),
                         util::conv::Field("NumInputs", &KXInterlockZone::NumInputs),
                         util::conv::Field("NumOutputs", &KXInterlockZone::NumOutputs),
                         util::conv::Field("NumDoors", &KXInterlockZone::NumDoors), util::conv::Reserved(8));
};
static_assert(util::conv::WireSize<KXInterlockZone>() == 160);

using KXInterlockZoneInput = KXAlarmZoneInput;
using KXInterlockZoneOutput = KXAlarmZoneOutput;

struct KXInterlockZoneBlob {
  KXInterlockZone InterlockZone;
  std::vector<KXInterlockZoneInput> Inputs;
  std::vector<KXInterlockZoneOutput> Outputs;
  std::vector<uint32_t> DoorIDs;

  bool operator==(const KXInterlockZoneBlob&) const = default;

  using Head = KXInterlockZone;
  using Blob = KXInterlockZoneBlob;
  static constexpr const char* kBadHead = "Invalid interlock zone data";
  static constexpr auto kHead = &Blob::InterlockZone;
  static constexpr auto kLists =
      std::make_tuple(BlobList("Invalid input data", &Head::NumInputs, &Blob::Inputs),
                      BlobList("Invalid output data", &Head::NumOutputs, &Blob::Outputs),
                      BlobList("Invalid door ID data", &Head::NumDoors, &Blob::DoorIDs));
};

}  // namespace proto::command::zone::data
