#pragma once

// The Auth service (ruvo.auth.Auth) on the settings frame
// (gateway/service/common/settings/settings.h), family-split: a device takes either the
// legacy authentication block (modes 0-10) or the extended one (modes
// 11-127).
//
// Two rules choose the record, and they disagree for some devices on
// purpose: GetConfig and SetConfig ask the device's capability record
// (ExtendedMode not 0: extended; a record that cannot be read: legacy);
// SetConfigMulti asks the device family (connected devices of type 29 or 30:
// extended, every other ID legacy), writes the extended group first and the
// legacy group after it has finished, and never answers "No device found".

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/auth/auth.pb.h"
#include "proto/command/config/data/auth.h"

namespace gateway::service::auth::impl {

namespace api = ::ruvo::auth;
namespace data = ::proto::command::config::data;
using proto::command::config::ConfigHandler;
using common::settings::ConnPtr;
using common::settings::ConnTable;
using common::settings::DeviceError;

// Both records built from one AuthConfig, and which one a read filled.
struct AuthRecords {
  bool extended = false;
  data::KXAuthConfig legacy;
  data::KXAuthConfigEx ex;
};

// A fresh record: each schedule whose mode lies in the record's range (0-10
// legacy, 11-127 extended) in its slot, a later one of a mode winning; other
// modes (254, 255, negatives, the other record's) dropped. Flags 1 or 0;
// numbers cut to their low 8 bits; the first operators, trimmed and cut to
// 32 bytes (at most 10: validated).
data::KXAuthConfig ConvertToKXAuthConfig(const api::AuthConfig& config);
data::KXAuthConfigEx ConvertToKXAuthConfigEx(const api::AuthConfig& config);
// Non-zero slots ascending; flags true only for the byte 1; at most the ten
// operators the record holds, user IDs as valid UTF-8.
api::AuthConfig ConvertFromKXAuthConfig(const data::KXAuthConfig& record);
api::AuthConfig ConvertFromKXAuthConfigEx(const data::KXAuthConfigEx& record);

// More than 10 operators: "Too many operators: <n> > 10".
absl::Status ValidateAuthConfig(const api::AuthConfig& config);

// The row's operations over both records.
AuthRecords ConvertToAuthRecords(const api::AuthConfig& config);
api::AuthConfig ConvertFromAuthRecords(const AuthRecords& records);
absl::StatusOr<AuthRecords> GetAuthRecords(common::settings::Deps& deps, const ConnPtr& conn, uint32_t device_id);
absl::Status SetAuthRecords(common::settings::Deps& deps, const ConnPtr& conn, uint32_t device_id,
                            const AuthRecords& records);
// {extended group, legacy group} by device family.
std::vector<std::vector<uint32_t>> SplitByFamily(common::settings::Deps& deps, const std::vector<uint32_t>& device_ids);
std::vector<DeviceError> SetAuthRecordsGroup(common::settings::Deps& deps, size_t group, const ConnTable& conns,
                                             const AuthRecords& records);

inline constexpr common::settings::SettingsRow<api::AuthConfig, AuthRecords> kAuthRow{
    .null_text = "Auth config should not be null",
    .validate = ValidateAuthConfig,
    .from_record = ConvertFromAuthRecords,
    .to_record = ConvertToAuthRecords,
    .get = GetAuthRecords,
    .set = SetAuthRecords,
    .split = SplitByFamily,
    .set_group = SetAuthRecordsGroup,
};

using AuthImpl = common::settings::ConfigImpl<GATEWAY_SETTINGS_MESSAGES(api)>;
using DefaultAuthImpl = common::settings::DefaultConfigImpl<AuthImpl, kAuthRow>;

}  // namespace gateway::service::auth::impl
