// The face settings: the face block through the settings frame.

#include "gateway/service/face/impl/face_impl.h"
#include "gateway/service/common/settings/fields.h"

namespace gateway::service::face::impl {
namespace {

using ConfigType = api::FaceConfig;
using RecordType = proto::command::config::data::KXFaceConfig;

// Both conversions below walk this one table, so a row added or removed here changes reading and
// writing together. Each row ties a lowercase message field to its record field: NUMBER rows for
// numeric values, BOOL rows for flags.
constexpr common::settings::FieldRow<ConfigType, RecordType> kFaceFields[] = {
    GATEWAY_SETTINGS_NUMBER(securitylevel, SecurityLevel),
    GATEWAY_SETTINGS_NUMBER(lightcondition, LightCondition),
    GATEWAY_SETTINGS_NUMBER(enrollthreshold, EnrollThreshold),
    GATEWAY_SETTINGS_NUMBER(detectsensitivity, DetectSensitivity),
    GATEWAY_SETTINGS_NUMBER(enrolltimeout, EnrollTimeout),
    GATEWAY_SETTINGS_NUMBER(lfdlevel, LFDLevel),
    GATEWAY_SETTINGS_BOOL(quickenrollment, QuickEnrollment),
    GATEWAY_SETTINGS_NUMBER(previewoption, PreviewOption),
    GATEWAY_SETTINGS_BOOL(checkduplicate, CheckDuplicate),
    GATEWAY_SETTINGS_NUMBER(operationmode, OperationMode),
    GATEWAY_SETTINGS_NUMBER(maxrotation, MaxRotation),
    GATEWAY_SETTINGS_NUMBER(facewidthmin, FaceWidthMin),
    GATEWAY_SETTINGS_NUMBER(facewidthmax, FaceWidthMax),
    GATEWAY_SETTINGS_NUMBER(searchrangex, SearchRangeX),
    GATEWAY_SETTINGS_NUMBER(searchrangewidth, SearchRangeWidth),
    GATEWAY_SETTINGS_NUMBER(detectdistancemin, DetectDistanceMin),
    GATEWAY_SETTINGS_NUMBER(detectdistancemax, DetectDistanceMax),
    GATEWAY_SETTINGS_BOOL(widesearch, WideSearch),
};

}  // namespace

// Builds the API message from a device record by walking kFaceFields; each row's macro decides how
// its value is converted.
api::FaceConfig ConvertToFaceConfig(const RecordType& record) {
  return common::settings::FromRecord<ConfigType, RecordType>(record, kFaceFields);
}

// The reverse of ConvertToFaceConfig, over the same rows.
RecordType ConvertToKXFaceConfig(const api::FaceConfig& config) {
  return common::settings::ToRecord<ConfigType, RecordType>(config, kFaceFields);
}

// The device lookup, the config command and the status handling all happen in the shared settings
// frame through deps_; this method only chooses kFaceRow and the response type.
absl::StatusOr<api::GetConfigResponse> DefaultFaceImpl::GetConfig(const api::GetConfigRequest& req) {
  return common::settings::GetConfig<kFaceRow, api::GetConfigResponse>(deps_, req);
}

// Same delegation as GetConfig, with the frame's SetConfig path.
absl::StatusOr<api::SetConfigResponse> DefaultFaceImpl::SetConfig(const api::SetConfigRequest& req) {
  return common::settings::SetConfig<kFaceRow, api::SetConfigResponse>(deps_, req);
}

// Same delegation again, for the SetConfigMulti request.
absl::StatusOr<api::SetConfigMultiResponse> DefaultFaceImpl::SetConfigMulti(const api::SetConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kFaceRow, api::SetConfigMultiResponse>(deps_, req);
}

}  // namespace gateway::service::face::impl
