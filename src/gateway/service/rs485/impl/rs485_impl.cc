/*
 * Serves the RS485 operations. Each blocking call opens the device through CallDevice or
 * CallMulti, reads records or sends slave commands through the handlers, and converts the results
 * with convert.h. Settings writes go through SetConfigHandler as a read-check-patch-write on the
 * raw wire bytes, which lets the Multi path run the same asynchronous step for each device. Slave
 * search and registration choose between legacy and extended commands by the parent's model
 * capability, while the settings reads go by the records the device returns.
 */
#include "gateway/service/rs485/impl/rs485_impl.h"

#include <utility>
#include <vector>

#include "gateway/service/device/impl/cap/capability.h"
#include "gateway/service/common/device_call.h"
#include "gateway/service/rs485/impl/convert.h"
#include "proto/command/multi/multi.h"
#include "proto/socket/io/await.h"
#include "util/err/error.h"

namespace gateway::service::rs485::impl {
namespace {

using proto::command::config::common::DoneCallback;
using proto::command::config::rs485::RS485ConfigWire;

}  // namespace

// --- Read-modify-write of the channel settings --------------------------------

absl::Status SetConfigHandler::SetConfig(const Conn& conn, uint32_t device_id, const api::RS485Config* config) {
  // The blocking form runs the asynchronous one and returns the status that `done` delivers.
  return proto::socket::io::Await<absl::Status>(
      [&](DoneCallback done) { SetConfigAsync(conn, device_id, config, std::move(done)); });
}

void DefaultSetConfigHandler::SetConfigAsync(const Conn& conn, uint32_t device_id, const api::RS485Config* config,
                                             DoneCallback done) {
  proto::command::config::ConfigHandler& handler = config_cmd_handler_;
  // The callback holds a reference to the handler and the `config` pointer, so both must still be
  // alive when the read completes.
  handler.GetRS485ConfigWireAsync(
      conn, device_id,
      [&handler, conn, device_id, config, done = std::move(done)](absl::StatusOr<RS485ConfigWire> wire) mutable {
        // When the read fails, its status goes to `done` and nothing is written.
        if (!wire.ok()) {
          done(wire.status());
          return;
        }
        // A device that sends both records is treated as legacy; only the
        // record in use is written back.
        const bool legacy = wire->records.first.has_value();
        // The check comes after the read because the limit depends on the record form. A 3-channel
        // request passes on an extended device (limit 5) but fails on a legacy one (limit 1).
        if (absl::Status s = CheckChannels(config, legacy); !s.ok()) {
          done(s);
          return;
        }
        // Only one of first/second is filled, so the other record is left out of the write.
        RS485ConfigWire out;
        if (legacy) {
          out.first = PatchConfig(wire->first, *wire->records.first, *config);
        } else {
          out.second = PatchConfig(wire->second, *wire->records.second, *config);
        }
        handler.SetRS485ConfigWireAsync(conn, device_id, out, std::move(done));
      });
}

// --- Settings -----------------------------------------------------------------

absl::StatusOr<api::GetConfigResponse> DefaultRS485Impl::GetConfig(const api::GetConfigRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<api::GetConfigResponse> {
    auto configs = config_cmd_handler_.GetRS485Config(conn, req.deviceid());
    if (!configs.ok()) {
      return configs.status();
    }
    api::GetConfigResponse resp;
    *resp.mutable_config() = configs->config ? ToRS485Config(*configs->config) : ToRS485Config(*configs->config_ex);
    return resp;
  });
}

absl::StatusOr<api::SetConfigResponse> DefaultRS485Impl::SetConfig(const api::SetConfigRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) {
    return common::Done<api::SetConfigResponse>(
        set_config_handler_.SetConfig(conn, req.deviceid(), req.has_config() ? &req.config() : nullptr));
  });
}

absl::StatusOr<api::SetConfigMultiResponse> DefaultRS485Impl::SetConfigMulti(const api::SetConfigMultiRequest& req) {
  // Each device is held to its own record form: nothing is checked before
  // the devices are read.
  const api::RS485Config* config = req.has_config() ? &req.config() : nullptr;
  SetConfigHandler& handler = set_config_handler_;
  return common::CallMulti<api::SetConfigMultiResponse>(dev_mgr_, req.deviceids(), [&](const auto& conns) {
    return proto::command::multi::DefaultMultiCommandHandler(
               [&handler, config](const Conn& conn, uint32_t device_id, DoneCallback done) {
                 // Each device goes through its own read, check, patch and write, so one request
                 // can succeed on one device and fail on another.
                 handler.SetConfigAsync(conn, device_id, config, std::move(done));
               })
        .Handle(conns);
  });
}

// --- Slave devices ------------------------------------------------------------

absl::StatusOr<bool> DefaultRS485Impl::UsesExtendedCommands(uint32_t parent_id) {
  auto info = dev_mgr_.GetInfo(parent_id);
  if (!info.ok()) {
    // A failed lookup keeps its text but is re-coded as kNotFound.
    return util::err::WithCode(info.status(), absl::StatusCode::kNotFound);
  }
  // A model without a row has been logged by the table; it takes the
  // legacy commands.
  auto capability = device::impl::cap::GetCapability(static_cast<int32_t>(info->first.Type));
  // A failed capability lookup or a false flag both select the legacy commands.
  return capability.ok() && capability->rs485extsupported();
}

absl::StatusOr<api::GetDeviceResponse> DefaultRS485Impl::GetDevice(const api::GetDeviceRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<api::GetDeviceResponse> {
    auto configs = config_cmd_handler_.GetRS485Config(conn, req.deviceid());
    if (!configs.ok()) {
      return configs.status();
    }
    const std::vector<api::SlaveDeviceInfo> slaves =
        configs->config ? ListSlaves(*configs->config) : ListSlaves(*configs->config_ex);
    api::GetDeviceResponse resp;
    resp.mutable_slaveinfos()->Assign(slaves.begin(), slaves.end());
    return resp;
  });
}

absl::StatusOr<api::SearchDeviceResponse> DefaultRS485Impl::SearchDevice(const api::SearchDeviceRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<api::SearchDeviceResponse> {
    absl::StatusOr<bool> extended = UsesExtendedCommands(req.deviceid());
    if (!extended.ok()) {
      return extended.status();
    }
    api::SearchDeviceResponse resp;
    // The generic lambda accepts either search result; the ToSlaveInfo overload chosen matches the
    // slave record type.
    auto add_all = [&resp](const auto& found) -> absl::Status {
      if (!found.ok()) {
        return found.status();
      }
      for (const auto& slave : *found) {
        *resp.add_slaveinfos() = ToSlaveInfo(slave);
      }
      return absl::OkStatus();
    };
    absl::Status s = *extended ? add_all(slave_cmd_handler_.SearchRS485Ex(conn, req.deviceid()))
                               : add_all(slave_cmd_handler_.SearchRS485(conn, req.deviceid()));
    if (!s.ok()) {
      return s;
    }
    return resp;
  });
}

absl::StatusOr<api::SetDeviceResponse> DefaultRS485Impl::SetDevice(const api::SetDeviceRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<api::SetDeviceResponse> {
    absl::StatusOr<bool> extended = UsesExtendedCommands(req.deviceid());
    if (!extended.ok()) {
      return extended.status();
    }
    std::vector<uint32_t> ids;
    // The IDs keep request order and any duplicates, exactly as they are passed to
    // ReplaceSlaveList.
    ids.reserve(req.slaveinfos_size());
    for (const api::SlaveDeviceInfo& info : req.slaveinfos()) {
      ids.push_back(info.deviceid());
    }
    absl::Status s;
    if (*extended) {
      std::vector<data::KXRS485SlaveDeviceEx> slaves;
      for (const api::SlaveDeviceInfo& info : req.slaveinfos()) {
        slaves.push_back(ToSlaveDeviceEx(info));
      }
      s = slave_cmd_handler_.SetRS485Ex(conn, req.deviceid(), slaves);
    } else {
      std::vector<data::KXRS485SlaveDevice> slaves;
      for (const api::SlaveDeviceInfo& info : req.slaveinfos()) {
        slaves.push_back(ToSlaveDevice(info));
      }
      s = slave_cmd_handler_.SetRS485(conn, req.deviceid(), slaves);
    }
    if (!s.ok()) {
      return s;
    }
    dev_mgr_.ReplaceSlaveList(req.deviceid(), proto::device::SlaveKind::kRS485, ids);
    return api::SetDeviceResponse();
  });
}

}  // namespace gateway::service::rs485::impl
