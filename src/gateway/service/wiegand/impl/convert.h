#pragma once

// Conversions between the Wiegand API messages and the Wiegand device
// records, and the checks of a configuration.
//
// Bit arrays: element i of an API array is bit i of the format; on the device
// a format of length L occupies the last L of the field's 256 positions, most
// significant bit first (element 0 of a 26-bit format is the 0x02 bit of byte
// 28). Writing, an element other than 1 is a 0 bit; reading, a field without
// any set bit is absent.
//
// Forms: a configuration with exactly one format, no slave format and no CSN
// format is written in the single-format form (the Wiegand block alone);
// every other one in the multi-format form, where each card format takes a
// slot of its own and a slave or CSN format shares the lowest filled slot of
// its ID (only filled slots match, also for ID 0) or takes the next one.

#include <cstdint>
#include <optional>
#include <string>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "orvelin/service/wiegand/wiegand.pb.h"
#include "proto/command/config/data/wiegand.h"

namespace gateway::service::wiegand::impl {

namespace api = ::ruvo::wiegand;
namespace data = ::proto::command::config::data;

// The bit array of a field for a format of `length` bits (at most 256);
// nullopt when no bit is set.
std::optional<std::string> GetBitArray(const data::WiegandBitField& field, uint32_t length);
// The field of an array; elements from `length` on are ignored, missing ones
// are 0 bits.
data::WiegandBitField MakeBitField(const std::string& array, uint32_t length);

data::KXWiegandFormat ToKXWiegandFormat(const api::WiegandFormat& format);
// `format` has passed CheckWiegandRecords (a Length above 256 reads as 256).
api::WiegandFormat ToWiegandFormat(uint32_t format_id, const data::KXWiegandFormat& format);

// The device records of a configuration: the Wiegand block and, in the
// multi-format form, the multi block.
struct KXWiegandConfigs {
  data::KXWiegandConfig config;
  std::optional<data::KXWiegandMultiConfig> multi;
};
// `config` has passed ValidateWiegandConfig.
KXWiegandConfigs ToKXWiegandConfig(const api::WiegandConfig& config);
// The records as a device returned them (both present), once they have
// passed CheckWiegandRecords.
api::WiegandConfig ToWiegandConfig(const KXWiegandConfigs& records);
// Whether the records can be read: a format in use with a Length above 256
// ("Invalid wiegand format <id>: length <n> > 256") or a WiegandCSNIndex
// above 15 ("Invalid wiegand CSN index: <n> > 15") cannot.
absl::Status CheckWiegandRecords(const KXWiegandConfigs& records);

// The checks of a configuration, in order: "At least one format should be
// defined"; each format of `formats`, then `slaveFormats`, then `CSNFormat`
// (ValidateWiegandFormat); "Too many wiegand formats: <n> > 15" for more than
// 15 distinct format IDs, or for more than 15 slots needed (repeated IDs in
// `formats` each take a slot). Plain errors; the settings frame logs them
// and answers status 3.
absl::Status ValidateWiegandConfig(const api::WiegandConfig& config);
// "Maximum bit length of a wiegand format is 256: <length>", "There should
// be at least one ID field", "Too may ID field <id>: <n> > 4", "Insufficient
// ID fields: <size> <length>", "Too may parity fields <id>: <n> > 4",
// "Invaliid parity bit position: <pos> <length>", "Insufficient parity
// field: <size> <length>" (odd and even parity only).
absl::Status ValidateWiegandFormat(const api::WiegandFormat& format);

// A Wiegand slave's wiring. Led[0] is the green LED, Led[1] the red one.
api::WiegandDeviceInfo ToWiegandDevice(uint32_t slave_id, const data::KXWiegandDeviceConfig& config);
data::KXWiegandDeviceConfig ToDeviceConfig(const api::WiegandDeviceInfo& info);

}  // namespace gateway::service::wiegand::impl
