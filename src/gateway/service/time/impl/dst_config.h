#pragma once

// Daylight-saving schedules between the API (ruvo.time.DSTConfig) and the
// device record (KXDSTConfig), and their validator. The gateway gives the
// week-time values no meaning: numbers keep their low 8 or 16 bits on the
// way to the device (ORDINAL_LAST -1 becomes 0xFF) and widen unchanged on
// the way back (the ordinal sign-extended). Pure and thread-safe.

#include "absl/status/status.h"
#include "orvelin/service/time/time.pb.h"
#include "proto/command/config/data/dst_config.h"

namespace gateway::service::time::impl {

namespace api = ::ruvo::time;
namespace data = ::proto::command::config::data;

// The message of a refused config (the row's validator; the frame adds the
// null text, status 3 and the log line): more than 2 schedules: "Too many
// DST schedules: <n> > 2".
absl::Status CheckDSTConfig(const api::DSTConfig& config);

// A fresh record: NumSchedules and one slot per schedule (at most 2, as
// validated); empty slots and reserved bytes zero. A schedule without a start
// or end time writes that week time as zeros.
data::KXDSTConfig ConvertToKXDSTConfig(const api::DSTConfig& config);

// One entry per used slot; a record claiming more than its 2 slots reads as
// its first two.
api::DSTConfig ConvertToDSTConfig(const data::KXDSTConfig& config);

}  // namespace gateway::service::time::impl
