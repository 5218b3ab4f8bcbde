/*
 * Implements the Card service operations by sending each request through shared helpers in
 * service::common. Single-device card commands go through CallDevice, whose lambda receives the
 * device's connection. Blacklist list work goes through the ReadListCall, AddCall and
 * DeleteAllCall family. Settings go through constexpr SettingsRow tables handed to the generic
 * settings GetConfig, SetConfig and SetConfigMulti. Request checks (CheckSmartCardData,
 * CheckBlacklistItems) run before any helper is called, so a refused request never reaches the
 * device manager. The object keeps no mutable state: only the device manager and card handler
 * references and the settings dependencies built at construction.
 */
#include "gateway/service/card/impl/card_impl.h"

#include <vector>

#include "gateway/service/card/impl/config_convert.h"
#include "gateway/service/card/impl/convert.h"
#include "gateway/service/common/device_call.h"
#include "gateway/service/common/record_list_call.h"
#include "util/log/log.h"
#include "util/qr/qr.h"

namespace gateway::service::card::impl {
namespace {

using Conn = proto::device::Conn;
using ConnTable = proto::command::multi::ConnTable;
using proto::command::card::data::KXBlacklist;

}  // namespace

// --- Cards ------------------------------------------------------------------

absl::StatusOr<api::ScanResponse> DefaultCardImpl::Scan(const api::ScanRequest& req) {
  // The lambda runs with the connection that CallDevice looked up for the device ID. A failed
  // scan's status is returned unchanged, and only a successful card is converted into CardData.
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::ScanResponse> {
    auto card = card_cmd_handler_.Scan(c, req.deviceid());
    if (!card.ok()) {
      return card.status();
    }
    api::ScanResponse resp;
    *resp.mutable_carddata() = ConvertToCardData(*card);
    return resp;
  });
}

absl::StatusOr<api::EraseResponse> DefaultCardImpl::Erase(const api::EraseRequest& req) {
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    // The handler yields only a status for an erase; Done wraps it into the typed Erase result
    // that the lambda must return.
    return service::common::Done<api::EraseResponse>(card_cmd_handler_.Erase(c, req.deviceid()));
  });
}

absl::StatusOr<api::WriteResponse> DefaultCardImpl::Write(const api::WriteRequest& req) {
  // The check runs before CallDevice, so a malformed card is refused without a device lookup or
  // any device traffic.
  if (absl::Status s = CheckSmartCardData(req); !s.ok()) {
    return s;
  }
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    // The conversion sits inside the lambda, so it runs only when CallDevice invokes it with a
    // connection.
    auto card = ConvertToKXSmartCard(req.smartcarddata());
    return service::common::Done<api::WriteResponse>(card_cmd_handler_.Write(c, req.deviceid(), card));
  });
}

absl::StatusOr<api::WriteQRCodeResponse> DefaultCardImpl::WriteQRCode(const api::WriteQRCodeRequest& req) {
  // No device is involved: the QR text becomes card bytes locally. Any conversion failure is
  // recoded as InvalidArgument, keeping its message whatever code it carried.
  auto data = util::qr::ConvertToCardData(req.qrtext());
  if (!data.ok()) {
    return util::err::WithCode(data.status(), absl::StatusCode::kInvalidArgument);
  }
  api::WriteQRCodeResponse resp;
  api::CSNCardData& card = *resp.mutable_carddata();
  card.set_type(api::CARD_TYPE_QR);
  // Size is the byte count narrowed to int32. Data is set with an explicit length, so zero bytes
  // inside the converted data are kept.
  card.set_size(static_cast<int32_t>(data->size()));
  card.set_data(data->data(), data->size());
  return resp;
}

// --- Blacklist --------------------------------------------------------------

absl::StatusOr<api::GetBlacklistResponse> DefaultCardImpl::GetBlacklist(const api::GetBlacklistRequest& req) {
  // ReadListCall is given the blacklist handler and an appender that turns each device record into
  // one response item, in the order the items are passed in.
  return service::common::ReadListCall<api::GetBlacklistResponse>(
      dev_mgr_, card_cmd_handler_.Blacklist(), req.deviceid(),
      [](api::GetBlacklistResponse& resp, const KXBlacklist& item) { *resp.add_blacklist() = ConvertToBlacklistItem(item); });
}

absl::StatusOr<api::AddBlacklistResponse> DefaultCardImpl::AddBlacklist(const api::AddBlacklistRequest& req) {
  // Only the card ID lengths are checked here; AddCall receives ConvertToKXBlacklist as the
  // per-item converter.
  if (absl::Status s = CheckBlacklistItems(req.cardinfos()); !s.ok()) {
    return s;
  }
  return service::common::AddCall<api::AddBlacklistResponse>(dev_mgr_, card_cmd_handler_.Blacklist(), req.deviceid(),
                                                     req.cardinfos(), ConvertToKXBlacklist);
}

absl::StatusOr<api::AddBlacklistMultiResponse> DefaultCardImpl::AddBlacklistMulti(
    const api::AddBlacklistMultiRequest& req) {
  // The items are checked once, however many device IDs the request names.
  if (absl::Status s = CheckBlacklistItems(req.cardinfos()); !s.ok()) {
    return s;
  }
  return service::common::AddMultiCall<api::AddBlacklistMultiResponse>(dev_mgr_, card_cmd_handler_.Blacklist(), req.deviceids(),
                                                               req.cardinfos(), ConvertToKXBlacklist);
}

absl::StatusOr<api::DeleteBlacklistResponse> DefaultCardImpl::DeleteBlacklist(
    const api::DeleteBlacklistRequest& req) {
  if (absl::Status s = CheckBlacklistItems(req.cardinfos()); !s.ok()) {
    return s;
  }
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    // The device records are built inside the lambda, after the device has been resolved.
    auto items = service::common::ConvertAll<KXBlacklist>(req.cardinfos(), ConvertToKXBlacklist);
    return service::common::Done<api::DeleteBlacklistResponse>(card_cmd_handler_.DeleteBlacklist(c, req.deviceid(), items));
  });
}

absl::StatusOr<api::DeleteBlacklistMultiResponse> DefaultCardImpl::DeleteBlacklistMulti(
    const api::DeleteBlacklistMultiRequest& req) {
  if (absl::Status s = CheckBlacklistItems(req.cardinfos()); !s.ok()) {
    return s;
  }
  // Unlike the single-device path, the lambda hands the handler's result straight back to
  // CallMulti without Done, and works on the connection table for all the requested devices.
  return service::common::CallMulti<api::DeleteBlacklistMultiResponse>(dev_mgr_, req.deviceids(), [&](const ConnTable& t) {
    auto items = service::common::ConvertAll<KXBlacklist>(req.cardinfos(), ConvertToKXBlacklist);
    return card_cmd_handler_.DeleteBlacklistMulti(t, items);
  });
}

absl::StatusOr<api::DeleteAllBlacklistResponse> DefaultCardImpl::DeleteAllBlacklist(
    const api::DeleteAllBlacklistRequest& req) {
  // There is nothing to check beyond the device ID, so the helper is called directly.
  return service::common::DeleteAllCall<api::DeleteAllBlacklistResponse>(dev_mgr_, card_cmd_handler_.Blacklist(),
                                                                 req.deviceid());
}

absl::StatusOr<api::DeleteAllBlacklistMultiResponse> DefaultCardImpl::DeleteAllBlacklistMulti(
    const api::DeleteAllBlacklistMultiRequest& req) {
  return service::common::DeleteAllMultiCall<api::DeleteAllBlacklistMultiResponse>(dev_mgr_, card_cmd_handler_.Blacklist(),
                                                                           req.deviceids());
}

// --- Settings ---------------------------------------------------------------

namespace {

using proto::command::config::card::CardConfigs;
using common::settings::SettingsRow;
namespace cfg = proto::command::config::data;

// Returns a pointer into r, valid only while r lives. It is null when the record carries no SEOS
// part, so the handler sees the block as absent rather than as a zeroed block.
const cfg::KXCardConfigEx* SEOSOf(const CardConfigs& r) { return r.seos.has_value() ? &*r.seos : nullptr; }

// The card row's record bundles two blocks, so a plain Facade over one handler method does not
// fit. This adapter splits the record into the card block and the optional SEOS pointer.
absl::Status SetCardConfigs(common::settings::Deps& deps, const common::settings::ConnPtr& conn, uint32_t device_id,
                            const CardConfigs& r) {
  return deps.config.SetCardConfig(conn, device_id, r.config, SEOSOf(r));
}
// Same split for the multi-device write; the per-device errors come from the handler unchanged.
std::vector<common::settings::DeviceError> SetCardConfigsMulti(common::settings::Deps& deps, const common::settings::ConnTable& targets,
                                                       const CardConfigs& r) {
  return deps.config.SetCardConfigMulti(targets, r.config, SEOSOf(r));
}

// The card and SEOS card blocks travel together: the row's record holds both.
constexpr SettingsRow<api::CardConfig, CardConfigs> kCardRow{
    .null_text = "Card config should not be null",
    .from_record = ConvertToCardConfig,
    .to_record = ConvertToKXCardConfig,
    .get = common::settings::Facade<&common::settings::ConfigHandler::GetCardConfig>,
    .set = SetCardConfigs,
    .set_multi = SetCardConfigsMulti,
};

// This row is the only one of the three with a validate step; the card and QR rows rely on the
// null check alone.
constexpr SettingsRow<api::Card1XConfig, cfg::KX1CardConfig> kCard1xRow{
    .null_text = "Card1x config should not be null",
    .validate = Validate1xConfig,
    .from_record = ConvertToCard1xConfig,
    .to_record = ConvertToKX1CardConfig,
    .get = common::settings::Facade<&common::settings::ConfigHandler::GetCard1xConfig>,
    .set = common::settings::Facade<&common::settings::ConfigHandler::SetCard1xConfig>,
    .set_multi = common::settings::Facade<&common::settings::ConfigHandler::SetCard1xConfigMulti>,
};

// The QR settings map to the handler's barcode calls; only the names differ.
constexpr SettingsRow<api::QRConfig, cfg::KXBarcodeConfig> kQRRow{
    .null_text = "QR config should not be null",
    .from_record = ConvertToQRConfig,
    .to_record = ConvertToKXBarcodeConfig,
    .get = common::settings::Facade<&common::settings::ConfigHandler::GetBarcodeConfig>,
    .set = common::settings::Facade<&common::settings::ConfigHandler::SetBarcodeConfig>,
    .set_multi = common::settings::Facade<&common::settings::ConfigHandler::SetBarcodeConfigMulti>,
};

}  // namespace

absl::StatusOr<api::GetConfigResponse> DefaultCardImpl::GetConfig(const api::GetConfigRequest& req) {
  // Each settings method is one row combined with one generic operation. Changing a row changes
  // the Get, Set and SetMulti calls of that group together.
  return common::settings::GetConfig<kCardRow, api::GetConfigResponse>(settings_, req);
}
absl::StatusOr<api::SetConfigResponse> DefaultCardImpl::SetConfig(const api::SetConfigRequest& req) {
  return common::settings::SetConfig<kCardRow, api::SetConfigResponse>(settings_, req);
}
absl::StatusOr<api::SetConfigMultiResponse> DefaultCardImpl::SetConfigMulti(const api::SetConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kCardRow, api::SetConfigMultiResponse>(settings_, req);
}

absl::StatusOr<api::Get1XConfigResponse> DefaultCardImpl::Get1XConfig(const api::Get1XConfigRequest& req) {
  return common::settings::GetConfig<kCard1xRow, api::Get1XConfigResponse>(settings_, req);
}
absl::StatusOr<api::Set1XConfigResponse> DefaultCardImpl::Set1XConfig(const api::Set1XConfigRequest& req) {
  return common::settings::SetConfig<kCard1xRow, api::Set1XConfigResponse>(settings_, req);
}
absl::StatusOr<api::Set1XConfigMultiResponse> DefaultCardImpl::Set1XConfigMulti(
    const api::Set1XConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kCard1xRow, api::Set1XConfigMultiResponse>(settings_, req);
}

absl::StatusOr<api::GetQRConfigResponse> DefaultCardImpl::GetQRConfig(const api::GetQRConfigRequest& req) {
  return common::settings::GetConfig<kQRRow, api::GetQRConfigResponse>(settings_, req);
}
absl::StatusOr<api::SetQRConfigResponse> DefaultCardImpl::SetQRConfig(const api::SetQRConfigRequest& req) {
  return common::settings::SetConfig<kQRRow, api::SetQRConfigResponse>(settings_, req);
}
absl::StatusOr<api::SetQRConfigMultiResponse> DefaultCardImpl::SetQRConfigMulti(
    const api::SetQRConfigMultiRequest& req) {
  return common::settings::SetConfigMulti<kQRRow, api::SetQRConfigMultiResponse>(settings_, req);
}

}  // namespace gateway::service::card::impl
