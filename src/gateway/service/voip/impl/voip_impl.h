#pragma once

// The VOIP service (ruvo.voip.VOIP) on the settings frame
// (gateway/service/common/settings/settings.h), split by capability: a device whose
// capability record has the extended-VoIP bit takes the extended block
// (0x100, EX pair, 128 phone-book slots), every other device the legacy
// block (0x40000, 32 slots).
//
// GetConfig and SetConfig ask the device's capability (a record that cannot
// be read counts as legacy). SetConfigMulti splits the IDs with
// GetVoipExDevices, writes the extended group first and the legacy group
// after it, and never answers "No device found": IDs without a readable
// capability record get "Not found" after both groups, and an empty list
// succeeds with nothing sent.
//
// A write builds a fresh record from the request alone (the authorisation
// code included: leaving it out would erase the device's code at every
// set). Texts read from a device are made valid UTF-8; a phone count beyond
// the record's slots reads as the slots. Passwords and the authorisation
// code never reach a log line.

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/voip/voip.pb.h"
#include "proto/command/config/data/voip.h"

namespace gateway::service::voip::impl {

namespace api = ::ruvo::voip;
namespace data = ::proto::command::config::data;
using proto::command::config::ConfigHandler;
using common::settings::ConnPtr;
using common::settings::ConnTable;
using common::settings::DeviceError;

// Both records built from one VOIPConfig, and which one a read filled.
struct VoipRecords {
  bool extended = false;
  data::KXVoipConfig legacy;
  data::KXVoipConfigExt ex;
};

data::KXVoipConfig ConvertToKXVoipConfig(const api::VOIPConfig& config);
data::KXVoipConfigExt ConvertToKXVoipConfigExt(const api::VOIPConfig& config);
api::VOIPConfig ConvertFromKXVoipConfig(const data::KXVoipConfig& record);
api::VOIPConfig ConvertFromKXVoipConfigExt(const data::KXVoipConfigExt& record);

// More than 32 phones: "Too many phones: <n> > 32".
absl::Status ValidateVoipConfig(const api::VOIPConfig& config);

// The row's operations over both records.
VoipRecords ConvertToVoipRecords(const api::VOIPConfig& config);
api::VOIPConfig ConvertFromVoipRecords(const VoipRecords& records);
absl::StatusOr<VoipRecords> GetVoipRecords(common::settings::Deps& deps, const ConnPtr& conn, uint32_t device_id);
absl::Status SetVoipRecords(common::settings::Deps& deps, const ConnPtr& conn, uint32_t device_id,
                            const VoipRecords& records);
// {extended group, legacy group} by capability.
std::vector<std::vector<uint32_t>> SplitByCapability(common::settings::Deps& deps, const std::vector<uint32_t>& device_ids);
std::vector<DeviceError> SetVoipRecordsGroup(common::settings::Deps& deps, size_t group, const ConnTable& conns,
                                             const VoipRecords& records);

inline constexpr common::settings::SettingsRow<api::VOIPConfig, VoipRecords> kVoipRow{
    .null_text = "Config should not be null",
    .validate = ValidateVoipConfig,
    .from_record = ConvertFromVoipRecords,
    .to_record = ConvertToVoipRecords,
    .get = GetVoipRecords,
    .set = SetVoipRecords,
    .split = SplitByCapability,
    .set_group = SetVoipRecordsGroup,
};

using VoipImpl = common::settings::ConfigImpl<GATEWAY_SETTINGS_MESSAGES(api)>;
using DefaultVoipImpl = common::settings::DefaultConfigImpl<VoipImpl, kVoipRow>;

}  // namespace gateway::service::voip::impl
