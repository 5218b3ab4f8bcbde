/*
 * Serves the Device API by turning each request into device-layer commands over one connection or
 * over a table of connections. Info and capability calls read a record through the configuration
 * or device handler and convert it with convert.h. The plain commands go through Single, so each
 * lambda only returns the handler's status. The Multi commands hand the handler a connection table
 * built from the requested IDs. The PIN-hash key calls compare the device's key with the
 * deployment's default key, or install one, and overwrite every key copy they hold.
 */
#include "gateway/service/device/impl/device_impl.h"

#include <span>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "gateway/service/device/impl/convert.h"
#include "gateway/service/common/device_call.h"
#include "proto/packet/lent_bytes.h"
#include "util/crypto/deployment_keys.h"
#include "util/err/error.h"
#include "gateway/err/multi.h"

namespace gateway::service::device::impl {
namespace {

using proto::packet::PayloadOf;

}  // namespace

// Lets a command that yields only a status share the single-device shape: CallDevice finds the
// connection and runs the lambda, and Done<Resp> makes a StatusOr of the response type from op's
// status.
template <typename Resp>
absl::StatusOr<Resp> DefaultDeviceImpl::Single(uint32_t device_id, const std::function<absl::Status(const Conn&)>& op) {
  return service::common::CallDevice(dev_mgr_, device_id, [&](const Conn& c) { return service::common::Done<Resp>(op(c)); });
}

// --- Information and capabilities ------------------------------------------

absl::StatusOr<api::GetInfoResponse> DefaultDeviceImpl::GetInfo(const api::GetInfoRequest& req) {
  // The device ID goes to the lookup and again to the handler, which addresses the device by ID on
  // the connection it is given.
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetInfoResponse> {
    auto factory = config_cmd_handler_.GetFactoryConfig(c, req.deviceid());
    if (!factory.ok()) {
      // The read's error is returned unchanged, so the surrounding call maps it to the service's
      // failure code with the device layer's text.
      return factory.status();
    }
    api::GetInfoResponse resp;
    *resp.mutable_info() = ConvertToInfo(*factory);
    return resp;
  });
}

absl::StatusOr<api::GetCapabilityResponse> DefaultDeviceImpl::GetCapability(const api::GetCapabilityRequest& req) {
  return service::common::CallDevice(
      dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetCapabilityResponse> {
        auto caps = device_cmd_handler_.GetCapability(c, req.deviceid());
        if (!caps.ok()) {
          return caps.status();
        }
        api::GetCapabilityResponse resp;
        *resp.mutable_devicecapability() = ConvertToCapability(*caps);
        return resp;
      });
}

// --- Device commands ---------------------------------------------------------

absl::StatusOr<api::ClearDBResponse> DefaultDeviceImpl::ClearDB(const api::ClearDBRequest& req) {
  // Every single-device command below has this form: the lambda returns the handler's status, and
  // Single supplies the lookup, the error mapping and the empty response.
  return Single<api::ClearDBResponse>(
      req.deviceid(), [&](const Conn& c) { return device_cmd_handler_.ClearDB(c, req.deviceid()); });
}
absl::StatusOr<api::ClearDBMultiResponse> DefaultDeviceImpl::ClearDBMulti(const api::ClearDBMultiRequest& req) {
  // Every Multi command below passes the requested IDs as they are, and the handler runs the
  // command over the whole connection table. Missing and failed devices come back as per-device
  // entries in the call's status.
  return service::common::CallMulti<api::ClearDBMultiResponse>(dev_mgr_, req.deviceids(),
                                          [&](const ConnTable& t) { return device_cmd_handler_.ClearDBMulti(t); });
}

absl::StatusOr<api::DeleteRootCAResponse> DefaultDeviceImpl::DeleteRootCA(const api::DeleteRootCARequest& req) {
  // Unlike the other commands here, this one is sent by the connection handler.
  return Single<api::DeleteRootCAResponse>(
      req.deviceid(), [&](const Conn& c) { return conn_cmd_handler_.DelRootCA(c, req.deviceid()); });
}

absl::StatusOr<api::FactoryResetResponse> DefaultDeviceImpl::FactoryReset(const api::FactoryResetRequest& req) {
  return Single<api::FactoryResetResponse>(
      req.deviceid(), [&](const Conn& c) { return device_cmd_handler_.FactoryReset(c, req.deviceid()); });
}
absl::StatusOr<api::FactoryResetMultiResponse> DefaultDeviceImpl::FactoryResetMulti(
    const api::FactoryResetMultiRequest& req) {
  return service::common::CallMulti<api::FactoryResetMultiResponse>(dev_mgr_, req.deviceids(), [&](const ConnTable& t) { return device_cmd_handler_.FactoryResetMulti(t); });
}

absl::StatusOr<api::LockResponse> DefaultDeviceImpl::Lock(const api::LockRequest& req) {
  return Single<api::LockResponse>(req.deviceid(),
                                   [&](const Conn& c) { return device_cmd_handler_.LockDevice(c, req.deviceid()); });
}
absl::StatusOr<api::LockMultiResponse> DefaultDeviceImpl::LockMulti(const api::LockMultiRequest& req) {
  return service::common::CallMulti<api::LockMultiResponse>(dev_mgr_, req.deviceids(),
                                       [&](const ConnTable& t) { return device_cmd_handler_.LockDeviceMulti(t); });
}

absl::StatusOr<api::UnlockResponse> DefaultDeviceImpl::Unlock(const api::UnlockRequest& req) {
  return Single<api::UnlockResponse>(
      req.deviceid(), [&](const Conn& c) { return device_cmd_handler_.UnlockDevice(c, req.deviceid()); });
}
absl::StatusOr<api::UnlockMultiResponse> DefaultDeviceImpl::UnlockMulti(const api::UnlockMultiRequest& req) {
  return service::common::CallMulti<api::UnlockMultiResponse>(dev_mgr_, req.deviceids(),
                                         [&](const ConnTable& t) { return device_cmd_handler_.UnlockDeviceMulti(t); });
}

absl::StatusOr<api::RebootResponse> DefaultDeviceImpl::Reboot(const api::RebootRequest& req) {
  return Single<api::RebootResponse>(req.deviceid(),
                                     [&](const Conn& c) { return device_cmd_handler_.Reboot(c, req.deviceid()); });
}
absl::StatusOr<api::RebootMultiResponse> DefaultDeviceImpl::RebootMulti(const api::RebootMultiRequest& req) {
  return service::common::CallMulti<api::RebootMultiResponse>(dev_mgr_, req.deviceids(),
                                         [&](const ConnTable& t) { return device_cmd_handler_.RebootMulti(t); });
}

absl::StatusOr<api::ResetConfigResponse> DefaultDeviceImpl::ResetConfig(const api::ResetConfigRequest& req) {
  return Single<api::ResetConfigResponse>(req.deviceid(), [&](const Conn& c) {
    // Both flags go to the device exactly as the request carries them; nothing here checks them.
    return device_cmd_handler_.ResetConfig(c, req.deviceid(), req.withnetwork(), req.withdb());
  });
}
absl::StatusOr<api::ResetConfigMultiResponse> DefaultDeviceImpl::ResetConfigMulti(
    const api::ResetConfigMultiRequest& req) {
  return service::common::CallMulti<api::ResetConfigMultiResponse>(dev_mgr_, req.deviceids(), [&](const ConnTable& t) {
    // The same two flags apply to every device in the table.
    return device_cmd_handler_.ResetConfigMulti(t, req.withnetwork(), req.withdb());
  });
}

absl::StatusOr<api::UpgradeFirmwareResponse> DefaultDeviceImpl::UpgradeFirmware(
    const api::UpgradeFirmwareRequest& req) {
  return Single<api::UpgradeFirmwareResponse>(req.deviceid(), [&](const Conn& c) {
    return device_cmd_handler_.UpgradeFirmware(c, req.deviceid(), PayloadOf(req.firmwaredata()));
  });
}
absl::StatusOr<api::UpgradeFirmwareMultiResponse> DefaultDeviceImpl::UpgradeFirmwareMulti(
    const api::UpgradeFirmwareMultiRequest& req) {
  return service::common::CallMulti<api::UpgradeFirmwareMultiResponse>(dev_mgr_, req.deviceids(), [&](const ConnTable& t) {
    // One payload taken from the request is given to the handler for the whole table.
    return device_cmd_handler_.UpgradeFirmwareMulti(t, PayloadOf(req.firmwaredata()));
  });
}

// --- PIN-hash key ------------------------------------------------------------

absl::StatusOr<api::GetHashKeyResponse> DefaultDeviceImpl::GetHashKey(const api::GetHashKeyRequest& req) {
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetHashKeyResponse> {
    // The key is kept in a local so that HashKeyResponse can take it by non-const reference and
    // overwrite it before it goes out of scope.
    absl::StatusOr<proto::command::device::HashKey> key = device_cmd_handler_.GetHashKey(c, req.deviceid());
    if (!key.ok()) {
      return key.status();
    }
    return HashKeyResponse(*key);
  });
}

absl::StatusOr<api::GetHashKeyResponse> DefaultDeviceImpl::HashKeyResponse(proto::command::device::HashKey& key) {
  api::GetHashKeyResponse resp;
  // The checksum is the plain byte sum in 32 bits: key bytes 0x01, 0x02, 0xFF give 1 + 2 + 255 =
  // 258.
  uint32_t checksum = 0;
  for (uint8_t b : key) {
    checksum += b;
  }
  resp.set_checksum(checksum);
  // Failing to get the default key is not an error here: isdefault is then false and the reply
  // still succeeds.
  absl::StatusOr<util::crypto::Key> default_key = util::crypto::GetPINHashKey();
  // The size check comes first because CRYPTO_memcmp reads key.size() bytes from both buffers. Its
  // running time does not depend on where the bytes differ.
  resp.set_isdefault(default_key.ok() && default_key->size() == key.size() &&
                     CRYPTO_memcmp(default_key->data(), key.data(), key.size()) == 0);
  // Only a default key that was actually obtained has bytes to overwrite.
  if (default_key.ok()) {
    OPENSSL_cleanse(default_key->data(), default_key->size());
  }
  // The device's key is overwritten last, after the comparison, so the caller's HashKey no longer
  // holds the key once the reply is built.
  OPENSSL_cleanse(key.data(), key.size());
  return resp;
}

absl::StatusOr<api::SetHashKeyResponse> DefaultDeviceImpl::SetHashKey(const api::SetHashKeyRequest& req) {
  // The lambda returns a bare status, so on success Single returns an empty SetHashKeyResponse.
  return Single<api::SetHashKeyResponse>(req.deviceid(), [&](const Conn& c) -> absl::Status {
    if (!req.setdefault()) {
      const std::string& key = req.hashkey();
      // The request's key string is viewed as bytes in place and sent with whatever length it has.
      return device_cmd_handler_.SetHashKey(c, req.deviceid(),
                                          std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    }
    // With setdefault the request's hashkey is ignored and the deployment's default key is
    // fetched. If that fetch fails, nothing is sent to the device.
    absl::StatusOr<util::crypto::Key> key = util::crypto::GetPINHashKey();
    if (!key.ok()) {
      return key.status();
    }
    absl::Status s = device_cmd_handler_.SetHashKey(c, req.deviceid(), *key);
    // The copy of the default key is overwritten after the command returns, whether or not the
    // device accepted it.
    OPENSSL_cleanse(key->data(), key->size());
    return s;
  });
}

}  // namespace gateway::service::device::impl
