/*
 * Converts between the device's time-and-attendance records and the TNA API messages. The config
 * pair carries mode, key, the required flag, schedules and labels. The job-code pair is bounded by
 * kMaxJobCodes in both directions. FillBase writes the fields both extended log records share,
 * then FillTNALog or FillJobCodeLog adds its own field.
 */
#include "gateway/service/tna/impl/convert.h"

#include <algorithm>

#include "proto/command/event/data/event_code.h"
#include "util/conv/text.h"
#include "util/conv/utf8.h"

namespace gateway::service::tna::impl {

namespace {

// Device label text goes through TrimBufToString and then ToValidUTF8, the same treatment FillBase
// gives the user ID.
std::string LabelText(const std::string& field) { return util::conv::ToValidUTF8(util::conv::TrimBufToString(field)); }

// The fields every extended log record shares.
template <typename Log>
void FillBase(const event_data::KXExtEventBase& e, Log* out) {
  out->Clear();
  out->set_id(e.ID);
  out->set_timestamp(e.Timestamp);
  out->set_deviceid(e.DeviceID);
  out->set_userid(util::conv::ToValidUTF8(util::conv::TrimBufToString(e.UserID)));
  out->set_eventcode(event_data::MainCode(e.Code));
  out->set_subcode(event_data::SubCode(e.Code));
}

}  // namespace

api::TNAConfig ConvertToTNAConfig(const data::KXTNAConfig& record) {
  api::TNAConfig out;
  const data::KXTNAInfo& info = record.TNAInfo;
  out.set_mode(static_cast<api::Mode>(info.TNAMode));
  out.set_key(static_cast<api::Key>(info.TNAKey));
  // Only exactly 1 reads as required; any other stored byte reads false.
  out.set_isrequired(info.TNARequired == 1);
  for (uint32_t schedule : info.TNASchedule) {
    out.add_schedules(schedule);
  }
  for (const std::string& label : record.TNAExtInfo.TNALabel) {
    out.add_labels(LabelText(label));
  }
  return out;
}

data::KXTNAConfig ConvertToKXTNAConfig(const api::TNAConfig& config) {
  data::KXTNAConfig out;
  data::KXTNAInfo& info = out.TNAInfo;
  info.TNAMode = static_cast<uint8_t>(config.mode());
  info.TNAKey = static_cast<uint8_t>(config.key());
  info.TNARequired = config.isrequired() ? 1 : 0;
  // Entries past kMaxTNAKeys are dropped; with fewer entries, the remaining slots stay as the
  // fresh record had them.
  const int schedules = std::min(config.schedules_size(), data::kMaxTNAKeys);
  for (int i = 0; i < schedules; ++i) {
    info.TNASchedule[i] = config.schedules(i);
  }
  const int labels = std::min(config.labels_size(), data::kMaxTNAKeys);
  for (int i = 0; i < labels; ++i) {
    out.TNAExtInfo.TNALabel[i] = config.labels(i);  // trimmed and cut when encoded
  }
  return out;
}

std::vector<api::JobCode> ConvertToJobCodes(const std::optional<data::KXJob>& job) {
  std::vector<api::JobCode> out;
  if (!job) {
    return out;
  }
  // NumOfJobs comes from the device and is capped at kMaxJobCodes, so a claimed count of 20 reads
  // only kMaxJobCodes entries.
  const int n = std::min<int>(job->NumOfJobs, data::kMaxJobCodes);
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    api::JobCode& code = out.emplace_back();
    code.set_code(job->Jobs[i].Code);
    code.set_label(LabelText(job->Jobs[i].Label));
  }
  return out;
}

data::KXJob ConvertToKXJobData(const google::protobuf::RepeatedPtrField<api::JobCode>& job_codes) {
  data::KXJob out;
  const int n = std::min(job_codes.size(), data::kMaxJobCodes);
  // The count was already capped at kMaxJobCodes, so narrowing it to uint8_t cannot wrap.
  out.NumOfJobs = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    out.Jobs[i].Code = job_codes[i].code();
    out.Jobs[i].Label = job_codes[i].label();  // trimmed and cut when encoded
  }
  return out;
}

void FillTNALog(const event_data::KXTNAEvent& event, api::TNALog* out) {
  FillBase(event, out);
  out->set_tnakey(static_cast<api::Key>(event.TNAKey));
}

void FillJobCodeLog(const event_data::KXJobCodeEvent& event, api::JobCodeLog* out) {
  FillBase(event, out);
  out->set_jobcode(event.JobCode);
}

}  // namespace gateway::service::tna::impl
