#pragma once

// The Card service (ruvo.card.Card): scan, write and erase cards on a
// device's reader, the device's card blacklist on one device or many, QR
// card data, and the card, 1x card and QR reader settings.
//
// Implementations return absl::StatusOr<Response> and know nothing of gRPC;
// the gRPC wrapper and the master link call the same object. Status codes:
// 3 for a refused request (checked before the device is looked up, so also
// for a device that is not connected; nothing is sent), 5 when a device is
// not connected (the lookup's text), 13 when its command fails (the device
// layer's text unchanged). A failed Multi call is status 5 "No device found"
// when none of its devices is connected, otherwise 13 "<n> successes, <m>
// failures" carrying the per-device entries.
//
// Every operation blocks its calling thread for its device exchanges (never
// call it on a device I/O thread); the object has no mutable state and serves
// any number of threads at once.

#include <cstdint>

#include "absl/status/statusor.h"
#include "orvelin/service/card/card.pb.h"
#include "gateway/service/common/settings/settings.h"
#include "proto/command/card/card.h"
#include "proto/command/config/config_handler.h"
#include "proto/device/device_manager.h"

namespace gateway::service::card::impl {

namespace api = ::ruvo::card;

class CardImpl {
 public:
  virtual ~CardImpl() = default;

  // Card IDs over 32 bytes are refused (3) before the lookup.
  virtual absl::StatusOr<api::AddBlacklistResponse> AddBlacklist(const api::AddBlacklistRequest& req) = 0;
  // The items are encoded once and shared by every target.
  virtual absl::StatusOr<api::AddBlacklistMultiResponse> AddBlacklistMulti(
      const api::AddBlacklistMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllBlacklistResponse> DeleteAllBlacklist(
      const api::DeleteAllBlacklistRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllBlacklistMultiResponse> DeleteAllBlacklistMulti(
      const api::DeleteAllBlacklistMultiRequest& req) = 0;
  // An empty list deletes nothing (DeleteAllBlacklist empties the list).
  virtual absl::StatusOr<api::DeleteBlacklistResponse> DeleteBlacklist(const api::DeleteBlacklistRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteBlacklistMultiResponse> DeleteBlacklistMulti(
      const api::DeleteBlacklistMultiRequest& req) = 0;
  virtual absl::StatusOr<api::EraseResponse> Erase(const api::EraseRequest& req) = 0;
  virtual absl::StatusOr<api::Get1XConfigResponse> Get1XConfig(const api::Get1XConfigRequest& req) = 0;
  virtual absl::StatusOr<api::GetBlacklistResponse> GetBlacklist(const api::GetBlacklistRequest& req) = 0;
  // SEOSConfig only when the device holds the SEOS block.
  virtual absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::GetQRConfigResponse> GetQRConfig(const api::GetQRConfigRequest& req) = 0;
  virtual absl::StatusOr<api::ScanResponse> Scan(const api::ScanRequest& req) = 0;
  virtual absl::StatusOr<api::Set1XConfigResponse> Set1XConfig(const api::Set1XConfigRequest& req) = 0;
  virtual absl::StatusOr<api::Set1XConfigMultiResponse> Set1XConfigMulti(const api::Set1XConfigMultiRequest& req) = 0;
  // The SEOS block is written only when SEOSConfig is given.
  virtual absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) = 0;
  // The settings calls refuse an absent config (3, "Card config should not
  // be null", "Card1x config should not be null", "QR config should not be
  // null") before the lookup.
  virtual absl::StatusOr<api::SetQRConfigResponse> SetQRConfig(const api::SetQRConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetQRConfigMultiResponse> SetQRConfigMulti(const api::SetQRConfigMultiRequest& req) = 0;
  // Checksums are computed here; the client's values are ignored.
  virtual absl::StatusOr<api::WriteResponse> Write(const api::WriteRequest& req) = 0;
  // Touches no device.
  virtual absl::StatusOr<api::WriteQRCodeResponse> WriteQRCode(const api::WriteQRCodeRequest& req) = 0;
};

class DefaultCardImpl final : public CardImpl {
 public:
  DefaultCardImpl(proto::device::DeviceManager& dev_mgr, proto::command::card::CardHandler& card_cmd_handler,
                  proto::command::config::ConfigHandler& config_cmd_handler)
      : dev_mgr_(dev_mgr), card_cmd_handler_(card_cmd_handler), settings_{dev_mgr, config_cmd_handler} {}

  absl::StatusOr<api::AddBlacklistResponse> AddBlacklist(const api::AddBlacklistRequest& req) override;
  absl::StatusOr<api::AddBlacklistMultiResponse> AddBlacklistMulti(const api::AddBlacklistMultiRequest& req) override;
  absl::StatusOr<api::DeleteAllBlacklistResponse> DeleteAllBlacklist(
      const api::DeleteAllBlacklistRequest& req) override;
  absl::StatusOr<api::DeleteAllBlacklistMultiResponse> DeleteAllBlacklistMulti(
      const api::DeleteAllBlacklistMultiRequest& req) override;
  absl::StatusOr<api::DeleteBlacklistResponse> DeleteBlacklist(const api::DeleteBlacklistRequest& req) override;
  absl::StatusOr<api::DeleteBlacklistMultiResponse> DeleteBlacklistMulti(
      const api::DeleteBlacklistMultiRequest& req) override;
  absl::StatusOr<api::EraseResponse> Erase(const api::EraseRequest& req) override;
  absl::StatusOr<api::Get1XConfigResponse> Get1XConfig(const api::Get1XConfigRequest& req) override;
  absl::StatusOr<api::GetBlacklistResponse> GetBlacklist(const api::GetBlacklistRequest& req) override;
  absl::StatusOr<api::GetConfigResponse> GetConfig(const api::GetConfigRequest& req) override;
  absl::StatusOr<api::GetQRConfigResponse> GetQRConfig(const api::GetQRConfigRequest& req) override;
  absl::StatusOr<api::ScanResponse> Scan(const api::ScanRequest& req) override;
  absl::StatusOr<api::Set1XConfigResponse> Set1XConfig(const api::Set1XConfigRequest& req) override;
  absl::StatusOr<api::Set1XConfigMultiResponse> Set1XConfigMulti(const api::Set1XConfigMultiRequest& req) override;
  absl::StatusOr<api::SetConfigResponse> SetConfig(const api::SetConfigRequest& req) override;
  absl::StatusOr<api::SetConfigMultiResponse> SetConfigMulti(const api::SetConfigMultiRequest& req) override;
  absl::StatusOr<api::SetQRConfigResponse> SetQRConfig(const api::SetQRConfigRequest& req) override;
  absl::StatusOr<api::SetQRConfigMultiResponse> SetQRConfigMulti(const api::SetQRConfigMultiRequest& req) override;
  absl::StatusOr<api::WriteResponse> Write(const api::WriteRequest& req) override;
  absl::StatusOr<api::WriteQRCodeResponse> WriteQRCode(const api::WriteQRCodeRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  proto::command::card::CardHandler& card_cmd_handler_;
  // The settings calls are rows of the settings frame over these.
  common::settings::Deps settings_;
};

}  // namespace gateway::service::card::impl
