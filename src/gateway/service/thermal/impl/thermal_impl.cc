/*
 * Converts the thermal settings between the API message and the pair of device records in
 * ThermalConfigs. The face ext block goes through the generic FromRecord and ToRecord, driven by
 * the kFaceExtFields table. The thermal camera block is copied by hand. ValidateThermalConfig is
 * the row's validator and requires both the camera and its ROI. The temperature log is read
 * through common::ReadLog, which is given three pieces: a lambda that fetches one page from the
 * event handler, one that appends an empty entry to the response, and FillTemperatureLog, which
 * fills that entry from a device record.
 */
#include "gateway/service/thermal/impl/thermal_impl.h"

#include "gateway/service/common/read_log.h"
#include "gateway/service/common/settings/fields.h"
#include "proto/command/event/data/event_code.h"
#include "util/conv/text.h"
#include "util/conv/utf8.h"

namespace gateway::service::thermal::impl {
namespace {

using FaceExt = data::KXFaceConfigExt;
using ConfigType = api::ThermalConfig;
using RecordType = FaceExt;

// The face ext fields; the reserved bytes stay zero.
constexpr common::settings::FieldRow<api::ThermalConfig, FaceExt> kFaceExtFields[] = {
    GATEWAY_SETTINGS_NUMBER(checkmode, ThermalCheckMode),
    GATEWAY_SETTINGS_NUMBER(maskcheckmode, MaskCheckMode),
    GATEWAY_SETTINGS_NUMBER(temperatureformat, ThermalFormat),
    GATEWAY_SETTINGS_NUMBER(temperaturethresholdlow, ThermalThresholdLow),
    GATEWAY_SETTINGS_NUMBER(temperaturethresholdhigh, ThermalThresholdHigh),
    GATEWAY_SETTINGS_NUMBER(maskdetectionlevel, MaskDetectionLevel),
    GATEWAY_SETTINGS_BOOL(audittemperature, AuditTemperature),
    GATEWAY_SETTINGS_BOOL(userejectsound, UseRejectSound),
    GATEWAY_SETTINGS_BOOL(useoverlapthermal, UseOverlapThermal),
    GATEWAY_SETTINGS_BOOL(usedynamicroi, UseDynamicROI),
    GATEWAY_SETTINGS_NUMBER(checkorder, FaceCheckOrder),
};

}  // namespace

api::ThermalConfig ConvertToThermalConfig(const ThermalConfigs& records) {
  // Face ext fields come first from the table, and the camera sub-message is then filled by hand.
  api::ThermalConfig config = common::settings::FromRecord<api::ThermalConfig, FaceExt>(records.face_ext, kFaceExtFields);
  const data::KXThermalCameraConfig& cam = records.camera;
  api::ThermalCamera* camera = config.mutable_camera();
  camera->set_distance(cam.Distance);
  camera->set_emissionrate(cam.EmissionRate);
  api::ThermalCameraROI* roi = camera->mutable_roi();
  roi->set_x(cam.ROI.X);
  roi->set_y(cam.ROI.Y);
  roi->set_width(cam.ROI.Width);
  roi->set_height(cam.ROI.Height);
  // Only the byte 1 reads as true.
  camera->set_usebodycompensation(cam.UseBodyCompensation == 1);
  camera->set_compensationtemperature(cam.CompensationTemperature);  // sign-extended
  return config;
}

ThermalConfigs ConvertToThermalRecords(const api::ThermalConfig& config) {
  ThermalConfigs records;
  records.face_ext = common::settings::ToRecord<api::ThermalConfig, FaceExt>(config, kFaceExtFields);
  const api::ThermalCamera& camera = config.camera();
  data::KXThermalCameraConfig& cam = records.camera;
  // These casts narrow without a check: a distance of 300 is stored as 44, and an ROI width of
  // 70000 as 4464.
  cam.Distance = static_cast<uint8_t>(camera.distance());
  cam.EmissionRate = static_cast<uint8_t>(camera.emissionrate());
  cam.ROI.X = static_cast<uint16_t>(camera.roi().x());
  cam.ROI.Y = static_cast<uint16_t>(camera.roi().y());
  cam.ROI.Width = static_cast<uint16_t>(camera.roi().width());
  cam.ROI.Height = static_cast<uint16_t>(camera.roi().height());
  // Any true value is written as 1.
  cam.UseBodyCompensation = camera.usebodycompensation() ? 1 : 0;
  // The low byte as two's complement: 200 is stored as -56.
  cam.CompensationTemperature = static_cast<int8_t>(static_cast<uint8_t>(camera.compensationtemperature()));
  return records;
}

absl::Status ValidateThermalConfig(const api::ThermalConfig& config) {
  // Protobuf returns a default instance for an unset sub-message, so conversion alone would write
  // zeros. This check turns a missing camera into an error instead. The camera is tested before
  // the ROI, so a message lacking both reports the camera.
  if (!config.has_camera()) {
    return absl::InvalidArgumentError("Camera config should not be null");
  }
  if (!config.camera().has_roi()) {
    return absl::InvalidArgumentError("ROI config should not be null");
  }
  return absl::OkStatus();
}

void FillTemperatureLog(const proto::command::event::data::KXTemperatureEvent& record, api::TemperatureLog* out) {
  out->set_id(record.ID);
  out->set_timestamp(record.Timestamp);
  out->set_deviceid(record.DeviceID);
  // A proto string must hold valid UTF-8, so the trimmed device bytes are repaired before they are
  // set.
  out->set_userid(util::conv::ToValidUTF8(util::conv::TrimBufToString(std::span<const uint8_t>(record.UserID))));
  // The main code and the sub code both come from the same packed Code.
  out->set_eventcode(proto::command::event::data::MainCode(record.Code));
  out->set_subcode(proto::command::event::data::SubCode(record.Code));
  out->set_temperature(record.Temperature);
}

absl::StatusOr<api::GetTemperatureLogResponse> DefaultThermalImpl::GetTemperatureLog(
    const api::GetTemperatureLogRequest& req) {
  // ReadLog uses deps_ to find the device's connection and to page the log. Each page is fetched
  // by the first lambda, the second adds a response entry, and FillTemperatureLog fills it.
  return common::ReadLog<api::GetTemperatureLogResponse>(
      deps_, req,
      [this](const auto& conn, uint32_t id, uint32_t start, uint32_t max) {
        // The handler is reached through `this`, so a page request always uses the handler given
        // to the constructor.
        return event_cmd_handler_.GetTemperatureLog(conn, id, start, max);
      },
      [](api::GetTemperatureLogResponse& resp) { return resp.add_temperatureevents(); }, FillTemperatureLog);
}

}  // namespace gateway::service::thermal::impl
