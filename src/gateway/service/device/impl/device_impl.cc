#include "gateway/service/device/impl/device_impl.h"

#include <span>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "gateway/service/device/impl/convert.h"
#include "proto/packet/shared_bytes.h"
#include "util/crypto/deployment_keys.h"
#include "util/err/error.h"
#include "util/err/multi.h"

namespace gateway::service::device::impl {
namespace {

using proto::packet::SharedBytes;

absl::Status NotFound(const absl::Status& s) { return util::err::WithCode(s, absl::StatusCode::kNotFound); }
absl::Status Internal(const absl::Status& s) { return util::err::WithCode(s, absl::StatusCode::kInternal); }

SharedBytes CopyOf(const std::string& bytes) {
  return SharedBytes::CopyOf(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<util::err::DeviceError> ToServiceErrors(const std::vector<proto::err::DeviceError>& errors) {
  std::vector<util::err::DeviceError> out;
  out.reserve(errors.size());
  for (const auto& e : errors) {
    out.push_back({e.DeviceID, e.Error});
  }
  return out;
}

}  // namespace

template <typename Resp>
absl::StatusOr<Resp> DefaultDeviceImpl::Single(uint32_t device_id,
                                               const std::function<absl::Status(const Conn&)>& op) {
  absl::StatusOr<Conn> conn = devMgr_.GetConn(device_id);
  if (!conn.ok()) {
    return NotFound(conn.status());
  }
  if (absl::Status s = op(*conn); !s.ok()) {
    return Internal(s);
  }
  return Resp();
}

template <typename Resp, typename Ids>
absl::StatusOr<Resp> DefaultDeviceImpl::Multi(const Ids& device_ids, const MultiOp& op) {
  const std::vector<uint32_t> ids(device_ids.begin(), device_ids.end());
  auto [conns, missing] = devMgr_.GetConns(ids);
  if (conns.empty()) {
    return util::err::MakeNoDeviceError(util::err::GetNotFoundErrors(ids));
  }
  util::err::ErrorResponses entries = util::err::GetNotFoundErrors(missing);
  entries = util::err::GetDeviceErrors(std::move(entries), ToServiceErrors(op(conns)));
  if (absl::Status s = util::err::MakeMultiError(static_cast<int>(ids.size()), entries); !s.ok()) {
    return s;
  }
  return Resp();
}

// --- Information and capabilities ------------------------------------------

absl::StatusOr<api::GetInfoResponse> DefaultDeviceImpl::GetInfo(const api::GetInfoRequest& req) {
  absl::StatusOr<Conn> conn = devMgr_.GetConn(req.deviceid());
  if (!conn.ok()) {
    return NotFound(conn.status());
  }
  auto factory = configCmdHandler_.GetFactoryConfig(*conn, req.deviceid());
  if (!factory.ok()) {
    return Internal(factory.status());
  }
  api::GetInfoResponse resp;
  *resp.mutable_info() = ConvertToInfo(*factory);
  return resp;
}

absl::StatusOr<api::GetCapabilityResponse> DefaultDeviceImpl::GetCapability(const api::GetCapabilityRequest& req) {
  absl::StatusOr<Conn> conn = devMgr_.GetConn(req.deviceid());
  if (!conn.ok()) {
    return NotFound(conn.status());
  }
  auto caps = deviceCmdHandler_.GetCapability(*conn, req.deviceid());
  if (!caps.ok()) {
    return Internal(caps.status());
  }
  api::GetCapabilityResponse resp;
  *resp.mutable_devicecapability() = ConvertToCapability(*caps);
  return resp;
}

// --- Device commands ---------------------------------------------------------

absl::StatusOr<api::ClearDBResponse> DefaultDeviceImpl::ClearDB(const api::ClearDBRequest& req) {
  return Single<api::ClearDBResponse>(
      req.deviceid(), [&](const Conn& c) { return deviceCmdHandler_.ClearDB(c, req.deviceid()); });
}
absl::StatusOr<api::ClearDBMultiResponse> DefaultDeviceImpl::ClearDBMulti(const api::ClearDBMultiRequest& req) {
  return Multi<api::ClearDBMultiResponse>(req.deviceids(),
                                          [&](const ConnTable& t) { return deviceCmdHandler_.ClearDBMulti(t); });
}

absl::StatusOr<api::DeleteRootCAResponse> DefaultDeviceImpl::DeleteRootCA(const api::DeleteRootCARequest& req) {
  return Single<api::DeleteRootCAResponse>(
      req.deviceid(), [&](const Conn& c) { return connCmdHandler_.DelRootCA(c, req.deviceid()); });
}

absl::StatusOr<api::FactoryResetResponse> DefaultDeviceImpl::FactoryReset(const api::FactoryResetRequest& req) {
  return Single<api::FactoryResetResponse>(
      req.deviceid(), [&](const Conn& c) { return deviceCmdHandler_.FactoryReset(c, req.deviceid()); });
}
absl::StatusOr<api::FactoryResetMultiResponse> DefaultDeviceImpl::FactoryResetMulti(
    const api::FactoryResetMultiRequest& req) {
  return Multi<api::FactoryResetMultiResponse>(
      req.deviceids(), [&](const ConnTable& t) { return deviceCmdHandler_.FactoryResetMulti(t); });
}

absl::StatusOr<api::LockResponse> DefaultDeviceImpl::Lock(const api::LockRequest& req) {
  return Single<api::LockResponse>(req.deviceid(),
                                   [&](const Conn& c) { return deviceCmdHandler_.LockDevice(c, req.deviceid()); });
}
absl::StatusOr<api::LockMultiResponse> DefaultDeviceImpl::LockMulti(const api::LockMultiRequest& req) {
  return Multi<api::LockMultiResponse>(req.deviceids(),
                                       [&](const ConnTable& t) { return deviceCmdHandler_.LockDeviceMulti(t); });
}

absl::StatusOr<api::UnlockResponse> DefaultDeviceImpl::Unlock(const api::UnlockRequest& req) {
  return Single<api::UnlockResponse>(
      req.deviceid(), [&](const Conn& c) { return deviceCmdHandler_.UnlockDevice(c, req.deviceid()); });
}
absl::StatusOr<api::UnlockMultiResponse> DefaultDeviceImpl::UnlockMulti(const api::UnlockMultiRequest& req) {
  return Multi<api::UnlockMultiResponse>(req.deviceids(),
                                         [&](const ConnTable& t) { return deviceCmdHandler_.UnlockDeviceMulti(t); });
}

absl::StatusOr<api::RebootResponse> DefaultDeviceImpl::Reboot(const api::RebootRequest& req) {
  return Single<api::RebootResponse>(req.deviceid(),
                                     [&](const Conn& c) { return deviceCmdHandler_.Reboot(c, req.deviceid()); });
}
absl::StatusOr<api::RebootMultiResponse> DefaultDeviceImpl::RebootMulti(const api::RebootMultiRequest& req) {
  return Multi<api::RebootMultiResponse>(req.deviceids(),
                                         [&](const ConnTable& t) { return deviceCmdHandler_.RebootMulti(t); });
}

absl::StatusOr<api::ResetConfigResponse> DefaultDeviceImpl::ResetConfig(const api::ResetConfigRequest& req) {
  return Single<api::ResetConfigResponse>(req.deviceid(), [&](const Conn& c) {
    return deviceCmdHandler_.ResetConfig(c, req.deviceid(), req.withnetwork(), req.withdb());
  });
}
absl::StatusOr<api::ResetConfigMultiResponse> DefaultDeviceImpl::ResetConfigMulti(
    const api::ResetConfigMultiRequest& req) {
  return Multi<api::ResetConfigMultiResponse>(req.deviceids(), [&](const ConnTable& t) {
    return deviceCmdHandler_.ResetConfigMulti(t, req.withnetwork(), req.withdb());
  });
}

absl::StatusOr<api::UpgradeFirmwareResponse> DefaultDeviceImpl::UpgradeFirmware(
    const api::UpgradeFirmwareRequest& req) {
  return Single<api::UpgradeFirmwareResponse>(req.deviceid(), [&](const Conn& c) {
    return deviceCmdHandler_.UpgradeFirmware(c, req.deviceid(), CopyOf(req.firmwaredata()));
  });
}
absl::StatusOr<api::UpgradeFirmwareMultiResponse> DefaultDeviceImpl::UpgradeFirmwareMulti(
    const api::UpgradeFirmwareMultiRequest& req) {
  return Multi<api::UpgradeFirmwareMultiResponse>(req.deviceids(), [&](const ConnTable& t) {
    return deviceCmdHandler_.UpgradeFirmwareMulti(t, CopyOf(req.firmwaredata()));
  });
}

// --- PIN-hash key ------------------------------------------------------------

absl::StatusOr<api::GetHashKeyResponse> DefaultDeviceImpl::GetHashKey(const api::GetHashKeyRequest& req) {
  absl::StatusOr<Conn> conn = devMgr_.GetConn(req.deviceid());
  if (!conn.ok()) {
    return NotFound(conn.status());
  }
  absl::StatusOr<proto::command::device::HashKey> key = deviceCmdHandler_.GetHashKey(*conn, req.deviceid());
  if (!key.ok()) {
    return Internal(key.status());
  }
  api::GetHashKeyResponse resp;
  uint32_t checksum = 0;
  for (uint8_t b : *key) {
    checksum += b;
  }
  resp.set_checksum(checksum);
  absl::StatusOr<util::crypto::Key> default_key = util::crypto::GetPINHashKey();
  resp.set_isdefault(default_key.ok() && default_key->size() == key->size() &&
                     CRYPTO_memcmp(default_key->data(), key->data(), key->size()) == 0);
  if (default_key.ok()) {
    OPENSSL_cleanse(default_key->data(), default_key->size());
  }
  OPENSSL_cleanse(key->data(), key->size());
  return resp;
}

absl::StatusOr<api::SetHashKeyResponse> DefaultDeviceImpl::SetHashKey(const api::SetHashKeyRequest& req) {
  return Single<api::SetHashKeyResponse>(req.deviceid(), [&](const Conn& c) -> absl::Status {
    if (!req.setdefault()) {
      const std::string& key = req.hashkey();
      return deviceCmdHandler_.SetHashKey(c, req.deviceid(),
                                          std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    }
    absl::StatusOr<util::crypto::Key> key = util::crypto::GetPINHashKey();
    if (!key.ok()) {
      return key.status();
    }
    absl::Status s = deviceCmdHandler_.SetHashKey(c, req.deviceid(), *key);
    OPENSSL_cleanse(key->data(), key->size());
    return s;
  });
}

}  // namespace gateway::service::device::impl
