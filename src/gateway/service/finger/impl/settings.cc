// The fingerprint settings: the fingerprint block through the settings frame.

#include "gateway/service/finger/impl/finger_impl.h"
#include "gateway/service/common/settings/fields.h"

namespace gateway::service::finger::impl {
namespace {

using ConfigType = api::FingerConfig;
using RecordType = proto::command::config::data::KXFingerprintConfig;

// SuccessiveScan and the reserved bytes have no message field.
constexpr common::settings::FieldRow<ConfigType, RecordType> kFingerFields[] = {
    GATEWAY_SETTINGS_NUMBER(securitylevel, SecurityLevel),
    GATEWAY_SETTINGS_NUMBER(fastmode, FastMode),
    GATEWAY_SETTINGS_NUMBER(sensitivity, Sensitivity),
    GATEWAY_SETTINGS_NUMBER(sensormode, SensorMode),
    GATEWAY_SETTINGS_NUMBER(templateformat, TemplateFormat),
    GATEWAY_SETTINGS_NUMBER(scantimeout, ScanTimeout),
    GATEWAY_SETTINGS_BOOL(advancedenrollment, AdvancedEnrollment),
    GATEWAY_SETTINGS_BOOL(showimage, ShowImage),
    GATEWAY_SETTINGS_NUMBER(lfdlevel, LFDLevel),
    GATEWAY_SETTINGS_BOOL(checkduplicate, CheckDuplicate),
};

}  // namespace

// Fills the message by walking kFingerFields. A BOOL row reads true only from a record byte of 1,
// so a byte of 2 reads as false.
api::FingerConfig ConvertToFingerConfig(const RecordType& record) {
  return common::settings::FromRecord<ConfigType, RecordType>(record, kFingerFields);
}

// Numbers keep only the low 8 or 16 bits of their record field: 300 written to an 8-bit field
// becomes 44 (300 − 256).
RecordType ConvertToKXFingerprintConfig(const api::FingerConfig& config) {
  return common::settings::ToRecord<ConfigType, RecordType>(config, kFingerFields);
}

// kFingerRow supplies the two conversions above and the ConfigHandler calls; the frame does the
// device lookup and command through deps_.
absl::StatusOr<api::GetConfigResponse> DefaultFingerImpl::GetConfig(const api::GetConfigRequest& req) {
  return common::settings::GetConfig<kFingerRow, api::GetConfigResponse>(deps_, req);
}

// A request without a config fails with status 3 and kFingerRow's null_text.
absl::StatusOr<api::SetConfigResponse> DefaultFingerImpl::SetConfig(const api::SetConfigRequest& req) {
  return common::settings::SetConfig<kFingerRow, api::SetConfigResponse>(deps_, req);
}

absl::StatusOr<api::SetConfigMultiResponse> DefaultFingerImpl::SetConfigMulti(
    const api::SetConfigMultiRequest& req) {
  // Same frame and row as SetConfig, using the row's set_multi facade.
  return common::settings::SetConfigMulti<kFingerRow, api::SetConfigMultiResponse>(deps_, req);
}

}  // namespace gateway::service::finger::impl
