#pragma once

// The Display service (ruvo.display.Display): the display block on the
// settings frame (gateway/service/common/settings/settings.h) and the ten resource uploads.
//
// A settings write builds a fresh block from the request: the fields the API
// does not carry (home formation, shortcuts, T&A icons) are written as zero.
//
// Every upload is one resource command per device (DeviceHandler:
// UpgradeResource for the raw language pack, UpgradeMultipleResource for the
// headed resources), chosen by one row per RPC (upload.cc). Nothing in an
// upload request is validated and the content is not examined; a Multi
// upload's content is held once and shared read-only by every target.

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "gateway/service/common/settings/settings.h"
#include "orvelin/service/display/display.pb.h"
#include "proto/command/config/data/display.h"
#include "proto/command/device/device.h"

namespace gateway::service::display::impl {

namespace api = ::ruvo::display;
namespace data = ::proto::command::config::data;
using proto::command::config::ConfigHandler;

api::DisplayConfig ConvertToDisplayConfig(const data::KXDisplayConfig& record);
data::KXDisplayConfig ConvertToKXDisplayConfig(const api::DisplayConfig& config);
// The first failure of: "Max volume is 100: <v>", "Max menu time is 255 sec:
// <v>", "Message timeout should be between 500 ms and 5000ms: <v>".
absl::Status ValidateDisplayConfig(const api::DisplayConfig& config);

inline constexpr common::settings::SettingsRow<api::DisplayConfig, data::KXDisplayConfig> kDisplayRow{
    .null_text = "Display config should not be null",
    .validate = ValidateDisplayConfig,
    .from_record = ConvertToDisplayConfig,
    .to_record = ConvertToKXDisplayConfig,
    .get = common::settings::Facade<&ConfigHandler::GetDisplayConfig>,
    .set = common::settings::Facade<&ConfigHandler::SetDisplayConfig>,
    .set_multi = common::settings::Facade<&ConfigHandler::SetDisplayConfigMulti>,
};

// Every operation blocks its calling thread for the device exchanges and
// keeps no state: any number of threads may call at once. An upload fails
// with status 5 (the lookup's text) for a device without a connection and 13
// with the device layer's text; a Multi upload as every Multi call
// (device_call.h: CallMulti).
class DisplayImpl {
 public:
  virtual ~DisplayImpl() = default;
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateBackgroundImageResponse> UpdateBackgroundImage(
      const api::UpdateBackgroundImageRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateBackgroundImageMultiResponse> UpdateBackgroundImageMulti(
      const api::UpdateBackgroundImageMultiRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateLanguagePackResponse> UpdateLanguagePack(
      const api::UpdateLanguagePackRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateLanguagePackMultiResponse> UpdateLanguagePackMulti(
      const api::UpdateLanguagePackMultiRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateNoticeResponse> UpdateNotice(const api::UpdateNoticeRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateNoticeMultiResponse> UpdateNoticeMulti(
      const api::UpdateNoticeMultiRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateSlideImagesResponse> UpdateSlideImages(
      const api::UpdateSlideImagesRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateSlideImagesMultiResponse> UpdateSlideImagesMulti(
      const api::UpdateSlideImagesMultiRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateSoundResponse> UpdateSound(const api::UpdateSoundRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateSoundMultiResponse> UpdateSoundMulti(const api::UpdateSoundMultiRequest& req) = 0;
};

class DefaultDisplayImpl final : public DisplayImpl {
 public:
  DefaultDisplayImpl(proto::device::DeviceManager& dev_mgr, ConfigHandler& config_cmd_handler,
                     proto::command::device::DeviceHandler& device_cmd_handler)
      : deps_{dev_mgr, config_cmd_handler}, device_cmd_handler_(device_cmd_handler) {}

  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override {
    return common::settings::GetConfig<kDisplayRow, api::GetConfigResponse>(deps_, req);
  }
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override {
    return common::settings::SetConfig<kDisplayRow, api::SetConfigResponse>(deps_, req);
  }
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override {
    return common::settings::SetConfigMulti<kDisplayRow, api::SetConfigMultiResponse>(deps_, req);
  }
  absl::StatusOr<api::UpdateBackgroundImageResponse> UpdateBackgroundImage(
      const api::UpdateBackgroundImageRequest& req) override;
  absl::StatusOr<api::UpdateBackgroundImageMultiResponse> UpdateBackgroundImageMulti(
      const api::UpdateBackgroundImageMultiRequest& req) override;
  absl::StatusOr<api::UpdateLanguagePackResponse> UpdateLanguagePack(
      const api::UpdateLanguagePackRequest& req) override;
  absl::StatusOr<api::UpdateLanguagePackMultiResponse> UpdateLanguagePackMulti(
      const api::UpdateLanguagePackMultiRequest& req) override;
  absl::StatusOr<api::UpdateNoticeResponse> UpdateNotice(const api::UpdateNoticeRequest& req) override;
  absl::StatusOr<api::UpdateNoticeMultiResponse> UpdateNoticeMulti(const api::UpdateNoticeMultiRequest& req) override;
  absl::StatusOr<api::UpdateSlideImagesResponse> UpdateSlideImages(const api::UpdateSlideImagesRequest& req) override;
  absl::StatusOr<api::UpdateSlideImagesMultiResponse> UpdateSlideImagesMulti(
      const api::UpdateSlideImagesMultiRequest& req) override;
  absl::StatusOr<api::UpdateSoundResponse> UpdateSound(const api::UpdateSoundRequest& req) override;
  absl::StatusOr<api::UpdateSoundMultiResponse> UpdateSoundMulti(const api::UpdateSoundMultiRequest& req) override;

 private:
  common::settings::Deps deps_;
  proto::command::device::DeviceHandler& device_cmd_handler_;
};

}  // namespace gateway::service::display::impl
