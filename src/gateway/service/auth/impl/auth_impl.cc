/*
 * Converts AuthConfig messages to and from the device's legacy and extended authentication
 * records, and supplies the Auth settings row's read, write and group-write steps. A write builds
 * both records from one message so either family can take it; a read fills only the record the
 * device's capability picks, and ConvertFromAuthRecords reports from that one by the extended
 * flag. Schedules are spread over slots indexed by mode, and one template handles the shared
 * settings and operators for both record types.
 */
#include "gateway/service/auth/impl/auth_impl.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "util/conv/text.h"
#include "util/conv/utf8.h"

namespace gateway::service::auth::impl {

namespace {

// Mode slots [first, N) of `slots` are this record's; other modes are dropped.
template <size_t N>
void StoreSchedules(std::array<uint32_t, N>& slots, int first, const api::AuthConfig& config) {
  // The slot index is the mode itself, so a repeated mode overwrites and the last one wins; a mode
  // below first or at or above N is skipped.
  for (const api::AuthSchedule& s : config.authschedules()) {
    const int mode = s.mode();
    if (mode >= first && mode < static_cast<int>(N)) {
      slots[mode] = s.scheduleid();
    }
  }
}

template <size_t N>
void ReportSchedules(const std::array<uint32_t, N>& slots, int first, api::AuthConfig& out) {
  // Only non-zero slots are reported, ascending by mode, so a schedule ID of 0 written in does not
  // come back.
  for (int mode = first; mode < static_cast<int>(N); ++mode) {
    if (slots[mode] != 0) {
      api::AuthSchedule* s = out.add_authschedules();
      s->set_mode(static_cast<api::AuthMode>(mode));
      s->set_scheduleid(slots[mode]);
    }
  }
}

template <typename Record>
void StoreSettings(Record& out, const api::AuthConfig& config) {
  // Flags become 1 or 0; enum and number fields keep their low 8 bits, so a match timeout of 300
  // stores 44.
  out.APB.UseGlobalAPB = config.useglobalapb() ? 1 : 0;
  out.APB.GlobalAPBFailAction = static_cast<uint8_t>(config.globalapbfailaction());
  out.APB.UseGroupMatching = config.usegroupmatching() ? 1 : 0;
  data::KXAuthOptions& o = out.Options;
  o.UsePrivateAuth = config.useprivateauth() ? 1 : 0;
  o.FaceDetectionLevel = static_cast<uint8_t>(config.facedetectionlevel());
  o.UseServerMatching = config.useservermatching() ? 1 : 0;
  o.UseFullAccess = config.usefullaccess() ? 1 : 0;
  o.MatchTimeout = static_cast<uint8_t>(config.matchtimeout());
  o.AuthTimeout = static_cast<uint8_t>(config.authtimeout());
  // More than the slots is refused by the validator; never written past them.
  const int n = std::min(config.operators_size(), data::kMaxOperators);
  // Records only the count actually copied.
  o.NumOperators = static_cast<uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    o.Operators[i].UserID = config.operators(i).userid();  // trimmed and cut when encoded
    o.Operators[i].Level = static_cast<uint8_t>(config.operators(i).level());
  }
}

template <typename Record>
void ReportSettings(const Record& record, api::AuthConfig& out) {
  // Flags read true only for the byte 1, so a stored 2 reads as false.
  out.set_useglobalapb(record.APB.UseGlobalAPB == 1);
  out.set_globalapbfailaction(static_cast<api::GlobalAPBFailActionType>(record.APB.GlobalAPBFailAction));
  out.set_usegroupmatching(record.APB.UseGroupMatching == 1);
  const data::KXAuthOptions& o = record.Options;
  out.set_useprivateauth(o.UsePrivateAuth == 1);
  out.set_facedetectionlevel(static_cast<api::FaceDetectionLevel>(o.FaceDetectionLevel));
  out.set_useservermatching(o.UseServerMatching == 1);
  out.set_usefullaccess(o.UseFullAccess == 1);
  out.set_matchtimeout(o.MatchTimeout);
  out.set_authtimeout(o.AuthTimeout);
  // A count above the record's ten slots reads as those ten.
  const int n = std::min<int>(o.NumOperators, data::kMaxOperators);
  for (int i = 0; i < n; ++i) {
    api::Operator* op = out.add_operators();
    // Device bytes pass through ToValidUTF8 before going into a string field.
    op->set_userid(util::conv::ToValidUTF8(o.Operators[i].UserID));
    op->set_level(static_cast<api::OperatorLevel>(o.Operators[i].Level));
  }
}

}  // namespace

data::KXAuthConfig ConvertToKXAuthConfig(const api::AuthConfig& config) {
  data::KXAuthConfig out;
  // Legacy slots start at mode 0.
  StoreSchedules(out.AuthSchedules, 0, config);
  StoreSettings(out, config);
  return out;
}

data::KXAuthConfigEx ConvertToKXAuthConfigEx(const api::AuthConfig& config) {
  data::KXAuthConfigEx out;
  // Slots below kFirstExtAuthMode are never written, so legacy modes do not reach the extended
  // record.
  StoreSchedules(out.ExtAuthSchedules, data::kFirstExtAuthMode, config);
  StoreSettings(out, config);
  return out;
}

api::AuthConfig ConvertFromKXAuthConfig(const data::KXAuthConfig& record) {
  api::AuthConfig out;
  ReportSchedules(record.AuthSchedules, 0, out);
  ReportSettings(record, out);
  return out;
}

api::AuthConfig ConvertFromKXAuthConfigEx(const data::KXAuthConfigEx& record) {
  api::AuthConfig out;
  // Only slots from kFirstExtAuthMode up are reported; the lower slots are ignored.
  ReportSchedules(record.ExtAuthSchedules, data::kFirstExtAuthMode, out);
  ReportSettings(record, out);
  return out;
}

absl::Status ValidateAuthConfig(const api::AuthConfig& config) {
  // Only the operator count is refused; schedules with modes outside a record's range are dropped
  // during conversion instead.
  if (config.operators_size() > data::kMaxOperators) {
    return absl::InvalidArgumentError(
        absl::StrCat("Too many operators: ", config.operators_size(), " > ", data::kMaxOperators));
  }
  return absl::OkStatus();
}

AuthRecords ConvertToAuthRecords(const api::AuthConfig& config) {
  // Both records are built on every write; SetAuthRecords and SetAuthRecordsGroup each send the
  // one that fits the target.
  return AuthRecords{.legacy = ConvertToKXAuthConfig(config), .ex = ConvertToKXAuthConfigEx(config)};
}

api::AuthConfig ConvertFromAuthRecords(const AuthRecords& records) {
  // The flag GetAuthRecords set picks the record to report; the other is left default.
  return records.extended ? ConvertFromKXAuthConfigEx(records.ex) : ConvertFromKXAuthConfig(records.legacy);
}

absl::StatusOr<AuthRecords> GetAuthRecords(common::settings::Deps& deps, const ConnPtr& conn, uint32_t device_id) {
  AuthRecords out;
  // Capability is asked per device, and only the matching record is read; a read error is returned
  // unchanged.
  out.extended = deps.dev_mgr.IsExtendedAuthSupported(device_id);
  if (out.extended) {
    auto ex = deps.config.GetAuthConfigEx(conn, device_id);
    if (!ex.ok()) {
      return ex.status();
    }
    out.ex = std::move(*ex);
  } else {
    auto legacy = deps.config.GetAuthConfig(conn, device_id);
    if (!legacy.ok()) {
      return legacy.status();
    }
    out.legacy = std::move(*legacy);
  }
  return out;
}

absl::Status SetAuthRecords(common::settings::Deps& deps, const ConnPtr& conn, uint32_t device_id,
                            const AuthRecords& records) {
  // Capability is asked again at write time, not carried over from an earlier read.
  if (deps.dev_mgr.IsExtendedAuthSupported(device_id)) {
    return deps.config.SetAuthConfigEx(conn, device_id, records.ex);
  }
  return deps.config.SetAuthConfig(conn, device_id, records.legacy);
}

std::vector<std::vector<uint32_t>> SplitByFamily(common::settings::Deps& deps, const std::vector<uint32_t>& device_ids) {
  // GetZ4 returns two ID lists; the first becomes group 0 and the second group 1, which
  // SetAuthRecordsGroup maps to extended and legacy.
  auto [extended, legacy] = deps.dev_mgr.GetZ4(device_ids);
  return {std::move(extended), std::move(legacy)};
}

std::vector<DeviceError> SetAuthRecordsGroup(common::settings::Deps& deps, size_t group, const ConnTable& conns,
                                             const AuthRecords& records) {
  // Group 0 gets the extended record and any other index the legacy one, so the order of
  // SplitByFamily's result ties indices to families.
  return group == 0 ? deps.config.SetAuthConfigExMulti(conns, records.ex)
                    : deps.config.SetAuthConfigMulti(conns, records.legacy);
}

}  // namespace gateway::service::auth::impl
