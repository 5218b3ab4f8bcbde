#pragma once

// The Finger service (ruvo.finger.Finger): fingerprint scans, verification of
// one finger's templates by a device, the fingerprint image as a BMP file and
// the fingerprint settings.
//
// Status codes: 3 for a refused request (before the device lookup), 5 when
// the device is not connected (the lookup's text), 13 when its command fails
// (the device layer's text unchanged). Template bytes reach no log line.
//
// Every operation blocks its calling thread for its device exchanges; the
// object has no mutable state and serves any number of threads at once.

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "orvelin/service/finger/finger.pb.h"
#include "gateway/service/common/settings/settings.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/finger/finger.h"
#include "proto/device/device_manager.h"

namespace gateway::service::finger::impl {

namespace api = ::ruvo::finger;

// The settings conversions (a field table): numbers cut to the record
// field's 8 or 16 bits, booleans 1 or 0, and back true only from 1.
api::FingerConfig ConvertToFingerConfig(const proto::command::config::data::KXFingerprintConfig& record);
proto::command::config::data::KXFingerprintConfig ConvertToKXFingerprintConfig(const api::FingerConfig& config);

inline constexpr common::settings::SettingsRow<api::FingerConfig, proto::command::config::data::KXFingerprintConfig> kFingerRow{
    .null_text = "Fingerprint config should not be null",
    .from_record = ConvertToFingerConfig,
    .to_record = ConvertToKXFingerprintConfig,
    .get = common::settings::Facade<&proto::command::config::ConfigHandler::GetFingerConfig>,
    .set = common::settings::Facade<&proto::command::config::ConfigHandler::SetFingerConfig>,
    .set_multi = common::settings::Facade<&proto::command::config::ConfigHandler::SetFingerConfigMulti>,
};

class FingerImpl {
 public:
  virtual ~FingerImpl() = default;
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  // Status 13 "Invalid BMP image: …" when the pixels are fewer than width ×
  // height or the file would exceed 4 GiB.
  virtual absl::StatusOr<api::GetImageResponse> GetImage(const api::GetImageRequest& req) = 0;
  virtual absl::StatusOr<api::ScanResponse> Scan(const api::ScanRequest& req) = 0;
  // Without config: status 3 "Fingerprint config should not be null".
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
  // Status 3 for a finger without exactly two templates of at most 384 bytes.
  virtual absl::StatusOr<api::VerifyResponse> Verify(const api::VerifyRequest& req) = 0;
};

class DefaultFingerImpl final : public FingerImpl {
 public:
  DefaultFingerImpl(proto::device::DeviceManager& dev_mgr, proto::command::finger::FingerHandler& cmd_handler,
                    proto::command::config::ConfigHandler& config_cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler), deps_{dev_mgr, config_cmd_handler} {}

  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override;
  absl::StatusOr<api::GetImageResponse> GetImage(const api::GetImageRequest& req) override;
  absl::StatusOr<api::ScanResponse> Scan(const api::ScanRequest& req) override;
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override;
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override;
  absl::StatusOr<api::VerifyResponse> Verify(const api::VerifyRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  proto::command::finger::FingerHandler& cmd_handler_;
  common::settings::Deps deps_;  // the device lookup and the configuration facade
};

// The template check of Verify: status 3 "There should be 2 templates per
// finger: [[1 2 3]]" (every template's byte values) or "Too large template:
// <n> > 384". The error is logged with the template count and lengths only.
absl::Status CheckFingerprint(const api::FingerData& finger);

// The device record Verify sends: index and flag cut to 8 bits, each
// template zero-padded to 384 bytes. The finger has passed CheckFingerprint.
proto::command::finger::data::KXFingerprint ToKXFingerprint(const api::FingerData& finger);

}  // namespace gateway::service::finger::impl
