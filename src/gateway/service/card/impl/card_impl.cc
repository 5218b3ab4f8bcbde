#include "gateway/service/card/impl/card_impl.h"

#include <vector>

#include "gateway/service/card/impl/config_convert.h"
#include "gateway/service/card/impl/convert.h"
#include "gateway/service/device_call.h"
#include "gateway/service/record_list_call.h"
#include "util/log/log.h"
#include "util/qr/qr.h"

namespace gateway::service::card::impl {
namespace {

using Conn = proto::device::Conn;
using ConnTable = proto::command::multi::ConnTable;
using proto::command::card::data::KXBlacklist;

absl::Status Invalid(const char* text) {
  util::log::ErrorLogger.Printf("%s", text);
  return absl::InvalidArgumentError(text);
}

constexpr char kNoCardConfig[] = "Card config should not be null";
constexpr char kNoQRConfig[] = "QR config should not be null";

}  // namespace

// --- Cards ------------------------------------------------------------------

absl::StatusOr<api::ScanResponse> DefaultCardImpl::Scan(const api::ScanRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::ScanResponse> {
    auto card = cardCmdHandler_.Scan(c, req.deviceid());
    if (!card.ok()) {
      return card.status();
    }
    api::ScanResponse resp;
    *resp.mutable_carddata() = ConvertToCardData(*card);
    return resp;
  });
}

absl::StatusOr<api::EraseResponse> DefaultCardImpl::Erase(const api::EraseRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    return service::Done<api::EraseResponse>(cardCmdHandler_.Erase(c, req.deviceid()));
  });
}

absl::StatusOr<api::WriteResponse> DefaultCardImpl::Write(const api::WriteRequest& req) {
  if (absl::Status s = CheckSmartCardData(req); !s.ok()) {
    return s;
  }
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    auto card = ConvertToKXSmartCard(req.smartcarddata());
    return service::Done<api::WriteResponse>(cardCmdHandler_.Write(c, req.deviceid(), card));
  });
}

absl::StatusOr<api::WriteQRCodeResponse> DefaultCardImpl::WriteQRCode(const api::WriteQRCodeRequest& req) {
  auto data = util::qr::ConvertToCardData(req.qrtext());
  if (!data.ok()) {
    return util::err::WithCode(data.status(), absl::StatusCode::kInvalidArgument);
  }
  api::WriteQRCodeResponse resp;
  api::CSNCardData& card = *resp.mutable_carddata();
  card.set_type(api::CARD_TYPE_QR);
  card.set_size(static_cast<int32_t>(data->size()));
  card.set_data(data->data(), data->size());
  return resp;
}

// --- Blacklist --------------------------------------------------------------

absl::StatusOr<api::GetBlacklistResponse> DefaultCardImpl::GetBlacklist(const api::GetBlacklistRequest& req) {
  return service::ReadListCall<api::GetBlacklistResponse>(
      devMgr_, cardCmdHandler_.Blacklist(), req.deviceid(),
      [](api::GetBlacklistResponse& resp, const KXBlacklist& item) { *resp.add_blacklist() = ConvertToBlacklistItem(item); });
}

absl::StatusOr<api::AddBlacklistResponse> DefaultCardImpl::AddBlacklist(const api::AddBlacklistRequest& req) {
  if (absl::Status s = CheckBlacklistItems(req.cardinfos()); !s.ok()) {
    return s;
  }
  return service::AddCall<api::AddBlacklistResponse>(devMgr_, cardCmdHandler_.Blacklist(), req.deviceid(),
                                                     req.cardinfos(), ConvertToKXBlacklist);
}

absl::StatusOr<api::AddBlacklistMultiResponse> DefaultCardImpl::AddBlacklistMulti(
    const api::AddBlacklistMultiRequest& req) {
  if (absl::Status s = CheckBlacklistItems(req.cardinfos()); !s.ok()) {
    return s;
  }
  return service::AddMultiCall<api::AddBlacklistMultiResponse>(devMgr_, cardCmdHandler_.Blacklist(), req.deviceids(),
                                                               req.cardinfos(), ConvertToKXBlacklist);
}

absl::StatusOr<api::DeleteBlacklistResponse> DefaultCardImpl::DeleteBlacklist(
    const api::DeleteBlacklistRequest& req) {
  if (absl::Status s = CheckBlacklistItems(req.cardinfos()); !s.ok()) {
    return s;
  }
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    auto items = service::ConvertAll<KXBlacklist>(req.cardinfos(), ConvertToKXBlacklist);
    return service::Done<api::DeleteBlacklistResponse>(cardCmdHandler_.DeleteBlacklist(c, req.deviceid(), items));
  });
}

absl::StatusOr<api::DeleteBlacklistMultiResponse> DefaultCardImpl::DeleteBlacklistMulti(
    const api::DeleteBlacklistMultiRequest& req) {
  if (absl::Status s = CheckBlacklistItems(req.cardinfos()); !s.ok()) {
    return s;
  }
  return service::CallMulti<api::DeleteBlacklistMultiResponse>(devMgr_, req.deviceids(), [&](const ConnTable& t) {
    auto items = service::ConvertAll<KXBlacklist>(req.cardinfos(), ConvertToKXBlacklist);
    return cardCmdHandler_.DeleteBlacklistMulti(t, items);
  });
}

absl::StatusOr<api::DeleteAllBlacklistResponse> DefaultCardImpl::DeleteAllBlacklist(
    const api::DeleteAllBlacklistRequest& req) {
  return service::DeleteAllCall<api::DeleteAllBlacklistResponse>(devMgr_, cardCmdHandler_.Blacklist(),
                                                                 req.deviceid());
}

absl::StatusOr<api::DeleteAllBlacklistMultiResponse> DefaultCardImpl::DeleteAllBlacklistMulti(
    const api::DeleteAllBlacklistMultiRequest& req) {
  return service::DeleteAllMultiCall<api::DeleteAllBlacklistMultiResponse>(devMgr_, cardCmdHandler_.Blacklist(),
                                                                           req.deviceids());
}

// --- Settings ---------------------------------------------------------------

absl::StatusOr<api::GetConfigResponse> DefaultCardImpl::GetConfig(const api::GetConfigRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetConfigResponse> {
    auto configs = configCmdHandler_.GetCardConfig(c, req.deviceid());
    if (!configs.ok()) {
      return configs.status();
    }
    api::GetConfigResponse resp;
    *resp.mutable_config() = ConvertToCardConfig(*configs);
    return resp;
  });
}

absl::StatusOr<api::SetConfigResponse> DefaultCardImpl::SetConfig(const api::SetConfigRequest& req) {
  if (!req.has_config()) {
    return Invalid(kNoCardConfig);
  }
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    KXCardConfigs r = ConvertToKXCardConfig(req.config());
    return service::Done<api::SetConfigResponse>(
        configCmdHandler_.SetCardConfig(c, req.deviceid(), r.config, r.seos ? &*r.seos : nullptr));
  });
}

absl::StatusOr<api::SetConfigMultiResponse> DefaultCardImpl::SetConfigMulti(const api::SetConfigMultiRequest& req) {
  if (!req.has_config()) {
    return Invalid(kNoCardConfig);
  }
  KXCardConfigs r = ConvertToKXCardConfig(req.config());
  return service::CallMulti<api::SetConfigMultiResponse>(devMgr_, req.deviceids(), [&](const ConnTable& t) {
    return configCmdHandler_.SetCardConfigMulti(t, r.config, r.seos ? &*r.seos : nullptr);
  });
}

absl::StatusOr<api::Get1XConfigResponse> DefaultCardImpl::Get1XConfig(const api::Get1XConfigRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::Get1XConfigResponse> {
    auto config = configCmdHandler_.GetCard1xConfig(c, req.deviceid());
    if (!config.ok()) {
      return config.status();
    }
    api::Get1XConfigResponse resp;
    *resp.mutable_config() = ConvertToCard1xConfig(*config);
    return resp;
  });
}

absl::StatusOr<api::Set1XConfigResponse> DefaultCardImpl::Set1XConfig(const api::Set1XConfigRequest& req) {
  if (absl::Status s = Validate1xConfig(req.has_config() ? &req.config() : nullptr); !s.ok()) {
    return s;
  }
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    return service::Done<api::Set1XConfigResponse>(
        configCmdHandler_.SetCard1xConfig(c, req.deviceid(), ConvertToKX1CardConfig(req.config())));
  });
}

absl::StatusOr<api::Set1XConfigMultiResponse> DefaultCardImpl::Set1XConfigMulti(
    const api::Set1XConfigMultiRequest& req) {
  if (absl::Status s = Validate1xConfig(req.has_config() ? &req.config() : nullptr); !s.ok()) {
    return s;
  }
  const auto record = ConvertToKX1CardConfig(req.config());
  return service::CallMulti<api::Set1XConfigMultiResponse>(
      devMgr_, req.deviceids(), [&](const ConnTable& t) { return configCmdHandler_.SetCard1xConfigMulti(t, record); });
}

absl::StatusOr<api::GetQRConfigResponse> DefaultCardImpl::GetQRConfig(const api::GetQRConfigRequest& req) {
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetQRConfigResponse> {
    auto config = configCmdHandler_.GetBarcodeConfig(c, req.deviceid());
    if (!config.ok()) {
      return config.status();
    }
    api::GetQRConfigResponse resp;
    *resp.mutable_config() = ConvertToQRConfig(*config);
    return resp;
  });
}

absl::StatusOr<api::SetQRConfigResponse> DefaultCardImpl::SetQRConfig(const api::SetQRConfigRequest& req) {
  if (!req.has_config()) {
    return Invalid(kNoQRConfig);
  }
  return service::CallDevice(devMgr_, req.deviceid(), [&](const Conn& c) {
    return service::Done<api::SetQRConfigResponse>(
        configCmdHandler_.SetBarcodeConfig(c, req.deviceid(), ConvertToKXBarcodeConfig(req.config())));
  });
}

absl::StatusOr<api::SetQRConfigMultiResponse> DefaultCardImpl::SetQRConfigMulti(
    const api::SetQRConfigMultiRequest& req) {
  if (!req.has_config()) {
    return Invalid(kNoQRConfig);
  }
  const auto record = ConvertToKXBarcodeConfig(req.config());
  return service::CallMulti<api::SetQRConfigMultiResponse>(
      devMgr_, req.deviceids(), [&](const ConnTable& t) { return configCmdHandler_.SetBarcodeConfigMulti(t, record); });
}

}  // namespace gateway::service::card::impl
