#pragma once

// The zone kinds of the zone services as one table for tests that run the same
// forms over every kind: each kind's command codes, record size and texts, its
// limits, a golden record, and its calls, which fill their requests from plain
// arguments (zones serialised, so that one test body serves every kind).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <grpcpp/support/status.h>

#include "google/protobuf/message.h"
#include "orvelin/service/zone/zone.pb.h"
#include "proto/packet/command.h"
#include "support/accessctl/record_case.h"
#include "support/simdev/sim_device.h"

namespace zonetest {

class ZoneGraph;

using accesstest::Ids;
using accesstest::Patch;
using accesstest::Records;
using proto::packet::Command;
using simdev::Bytes;
using Statuses = std::vector<ruvo::zone::ZoneStatus>;

// "Too many <what>: <limit + 1> > <limit>" when the repeated `field` of a zone
// holds more than `limit` entries.
struct Limit {
  std::string field;
  int limit = 0;
  std::string text;  // "Too many readers"
};

struct ZoneKindCase {
  std::string name;
  std::string label;  // as the texts name the kind: "APB zone"
  Command set{}, get{}, del{}, alarm{};
  std::optional<Command> clear;
  uint32_t zone_type = 0;
  size_t size = 0;  // of one record
  // Byte offsets in the record.
  size_t alarmed_offset = 0;
  size_t actions_offset = 0;
  std::vector<Patch> over_counts;  // each makes a record bad data
  std::vector<Limit> limits;       // in the order the service checks them
  const google::protobuf::Message* zone = nullptr;  // the kind's ZoneInfo
  // A zone and the record it must make.
  std::string golden_zone;
  Bytes golden_record;
  // n distinct sample zones that round-trip exactly.
  std::function<Records(int n)> samples;

  std::function<grpc::Status(ZoneGraph&, uint32_t device, Records* out)> read;
  std::function<grpc::Status(ZoneGraph&, uint32_t device, const Records& zones)> add;
  std::function<grpc::Status(ZoneGraph&, uint32_t device, const Ids& zone_ids)> remove;
  std::function<grpc::Status(ZoneGraph&, uint32_t device)> remove_all;
  std::function<grpc::Status(ZoneGraph&, uint32_t device, const Ids& zone_ids, bool alarmed)> set_alarm;
  std::function<grpc::Status(ZoneGraph&, uint32_t device, const Ids& zone_ids, Statuses* out)> status;
  // The anti-passback kinds only.
  std::function<grpc::Status(ZoneGraph&, uint32_t device, uint32_t zone_id, const std::vector<std::string>& users)>
      clear_users;
  std::function<grpc::Status(ZoneGraph&, uint32_t device, uint32_t zone_id)> clear_all;
};

std::vector<ZoneKindCase> ZoneKinds();
// The kinds whose records have a variable length (intrusion alarm, interlock):
// their `size` is that of a zone with every list at its limit; the layout
// fields and samples' record sizes do not apply.
std::vector<ZoneKindCase> BlobZoneKinds();

// The header fields and payload a request must carry.
struct Wire {
  Command command{};
  uint16_t code = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  uint16_t total_no = 1;
  Bytes payload;
};
// The next `want.command` the device received is `want`.
testing::AssertionResult Sent(simdev::SimDevice& d, const Wire& want);
// The payload of the next `command`, whose header must say Code 0, TotalNo 1
// and Param1 `count`.
Bytes Added(simdev::SimDevice& d, Command command, uint32_t count);
Bytes U32s(const Ids& ids);

// A copy of the serialised `zone` of kind `k` changed by `edit`.
std::string Edited(const ZoneKindCase& k, const std::string& zone,
                   const std::function<void(google::protobuf::Message&)>& edit);
// Sets the repeated `field` of `zone` to `n` default entries.
void Resize(google::protobuf::Message& zone, const std::string& field, int n);

// A record under construction: little-endian values at their offsets.
class RecordBytes {
 public:
  explicit RecordBytes(size_t size) : bytes_(size, 0) {}
  RecordBytes& U8(size_t at, uint8_t v);
  RecordBytes& U16(size_t at, uint16_t v);
  RecordBytes& U32(size_t at, uint32_t v);
  RecordBytes& Text(size_t at, const std::string& text);
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace zonetest
