#pragma once

// The Face service (ruvo.face.Face): face scans, template extraction, image
// normalisation, the device's face authentication groups (one device or
// many) and the face settings.
//
// Status codes: 3 for a refused request (before the device lookup), 5 when
// the device is not connected (the lookup's text), 12 when a device without
// extended faces is asked to extract or normalise, 13 when its command fails
// (the device layer's text unchanged). A failed Multi call is status 5 "No
// device found" when none of its devices is connected, otherwise status 13
// "<n> successes, <m> failures" with the per-device entries. Face data
// reaches no log line.
//
// Every operation blocks its calling thread for its device exchanges; the
// object has no mutable state and serves any number of threads at once.

#include "absl/status/statusor.h"
#include "orvelin/service/face/face.pb.h"
#include "gateway/service/common/settings/settings.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/face/face.h"
#include "proto/device/device_manager.h"

namespace gateway::service::face::impl {

namespace api = ::ruvo::face;

// The settings conversions (a field table): numbers cut to the record
// field's 8 or 16 bits, booleans 1 or 0, and back true only from 1.
api::FaceConfig ConvertToFaceConfig(const proto::command::config::data::KXFaceConfig& record);
proto::command::config::data::KXFaceConfig ConvertToKXFaceConfig(const api::FaceConfig& config);

inline constexpr common::settings::SettingsRow<api::FaceConfig, proto::command::config::data::KXFaceConfig> kFaceRow{
    .null_text = "Face config should not be null",
    .from_record = ConvertToFaceConfig,
    .to_record = ConvertToKXFaceConfig,
    .get = common::settings::Facade<&proto::command::config::ConfigHandler::GetFaceConfig>,
    .set = common::settings::Facade<&proto::command::config::ConfigHandler::SetFaceConfig>,
    .set_multi = common::settings::Facade<&proto::command::config::ConfigHandler::SetFaceConfigMulti>,
};

class FaceImpl {
 public:
  virtual ~FaceImpl() = default;
  virtual absl::StatusOr<api::AddAuthGroupResponse> AddAuthGroup(const api::AddAuthGroupRequest& req) = 0;
  virtual absl::StatusOr<api::AddAuthGroupMultiResponse> AddAuthGroupMulti(
      const api::AddAuthGroupMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllAuthGroupResponse> DeleteAllAuthGroup(
      const api::DeleteAllAuthGroupRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllAuthGroupMultiResponse> DeleteAllAuthGroupMulti(
      const api::DeleteAllAuthGroupMultiRequest& req) = 0;
  // An empty groupIDs deletes nothing (DeleteAllAuthGroup deletes all).
  virtual absl::StatusOr<api::DeleteAuthGroupResponse> DeleteAuthGroup(const api::DeleteAuthGroupRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAuthGroupMultiResponse> DeleteAuthGroupMulti(
      const api::DeleteAuthGroupMultiRequest& req) = 0;
  // Status 12 "Only Z4 support extraction" without extended faces.
  virtual absl::StatusOr<api::ExtractResponse> Extract(const api::ExtractRequest& req) = 0;
  // Group names become valid UTF-8.
  virtual absl::StatusOr<api::GetAuthGroupResponse> GetAuthGroup(const api::GetAuthGroupRequest& req) = 0;
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  // Status 12 "Only Z4 support normalization" without extended faces.
  virtual absl::StatusOr<api::NormalizeResponse> Normalize(const api::NormalizeRequest& req) = 0;
  // The extended scan when the device has extended faces, else the plain one.
  virtual absl::StatusOr<api::ScanResponse> Scan(const api::ScanRequest& req) = 0;
  // Without config: status 3 "Face config should not be null".
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
};

class DefaultFaceImpl final : public FaceImpl {
 public:
  DefaultFaceImpl(proto::device::DeviceManager& dev_mgr, proto::command::face::FaceHandler& cmd_handler,
                  proto::command::config::ConfigHandler& config_cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler), deps_{dev_mgr, config_cmd_handler} {}

  absl::StatusOr<api::AddAuthGroupResponse> AddAuthGroup(const api::AddAuthGroupRequest& req) override;
  absl::StatusOr<api::AddAuthGroupMultiResponse> AddAuthGroupMulti(const api::AddAuthGroupMultiRequest& req) override;
  absl::StatusOr<api::DeleteAllAuthGroupResponse> DeleteAllAuthGroup(
      const api::DeleteAllAuthGroupRequest& req) override;
  absl::StatusOr<api::DeleteAllAuthGroupMultiResponse> DeleteAllAuthGroupMulti(
      const api::DeleteAllAuthGroupMultiRequest& req) override;
  absl::StatusOr<api::DeleteAuthGroupResponse> DeleteAuthGroup(const api::DeleteAuthGroupRequest& req) override;
  absl::StatusOr<api::DeleteAuthGroupMultiResponse> DeleteAuthGroupMulti(
      const api::DeleteAuthGroupMultiRequest& req) override;
  absl::StatusOr<api::ExtractResponse> Extract(const api::ExtractRequest& req) override;
  absl::StatusOr<api::GetAuthGroupResponse> GetAuthGroup(const api::GetAuthGroupRequest& req) override;
  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override;
  absl::StatusOr<api::NormalizeResponse> Normalize(const api::NormalizeRequest& req) override;
  absl::StatusOr<api::ScanResponse> Scan(const api::ScanRequest& req) override;
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override;
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  proto::command::face::FaceHandler& cmd_handler_;
  common::settings::Deps deps_;  // the device lookup and the configuration facade
};

}  // namespace gateway::service::face::impl
