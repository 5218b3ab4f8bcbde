#pragma once

// Time-and-attendance records to TNA API messages and back. Pure functions
// that never fail; any thread. Device text becomes valid UTF-8 on the way
// out (a label cut inside a character loses the partial character).

#include <optional>
#include <vector>

#include "google/protobuf/repeated_ptr_field.h"
#include "orvelin/service/tna/tna.pb.h"
#include "proto/command/config/data/tna.h"
#include "proto/command/event/data/event.h"

namespace gateway::service::tna::impl {

namespace api = ::ruvo::tna;
namespace data = ::proto::command::config::data;
namespace event_data = ::proto::command::event::data;

// Always 16 schedules and 16 labels; mode and key pass as their byte values.
api::TNAConfig ConvertToTNAConfig(const data::KXTNAConfig& record);
// A fresh record: the low 8 bits of mode and key, the first 16 schedules and
// labels (labels trimmed and cut to 48 bytes), everything else zero.
data::KXTNAConfig ConvertToKXTNAConfig(const api::TNAConfig& config);

// The first NumOfJobs entries (at most 16); no record: none.
std::vector<api::JobCode> ConvertToJobCodes(const std::optional<data::KXJob>& job);
// The first 16 job codes; NumOfJobs their count.
data::KXJob ConvertToKXJobData(const google::protobuf::RepeatedPtrField<api::JobCode>& job_codes);

// Log records: the event code split into main and sub code, the user ID as
// valid UTF-8. Fill clears `out` first.
void FillTNALog(const event_data::KXTNAEvent& event, api::TNALog* out);
void FillJobCodeLog(const event_data::KXJobCodeEvent& event, api::JobCodeLog* out);

}  // namespace gateway::service::tna::impl
