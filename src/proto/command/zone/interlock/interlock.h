#pragma once

// The interlock zone kind: its codes, texts and blob codec.

#include "proto/command/zone/data/blob.h"
#include "proto/command/zone/data/interlock.h"
#include "proto/command/zone/zone.h"

namespace proto::command::zone {

struct Interlock {
  using Record = data::KXInterlockZoneBlob;
  static constexpr ZoneKind<Record> kKind{
      // The blob decoder gives its own texts, one per part of a zone.
      .records = {.list = {.set = Command::KX_CMD_SET_INTERLOCK_ZONE,
                           .get = Command::KX_CMD_GET_INTERLOCK_ZONE,
                           .del = Command::KX_CMD_DEL_INTERLOCK_ZONE,
                           .read_failure = "Cannot get interlock alarm zone",
                           .count_label = "Interlock Zone List",
                           .get_header = "Get interlock zone",
                           .add_header = "Add interlock zone"},
                  .decode = data::DecodeBlobs<Record>,
                  .encode = data::EncodeBlobs<Record>},
      .zone_type = data::kZoneInterlock,
      .alarm = Command::KX_CMD_SET_INTERLOCK_ZONE_ALARM};
};

}  // namespace proto::command::zone
