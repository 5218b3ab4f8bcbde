// GetCapabilityInfo: the capability summary of a device or of an RS-485 slave.

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "gateway/service/device/impl/cap/capability.h"
#include "gateway/service/device/impl/convert.h"
#include "gateway/service/device/impl/device_impl.h"
#include "util/err/error.h"

namespace gateway::service::device::impl {
namespace {

using proto::command::config::rs485::RS485Configs;
using proto::socket::connection::KXHandshake;

constexpr int32_t kModel34 = 34;

absl::Status NotFound(const absl::Status& s) { return util::err::WithCode(s, absl::StatusCode::kNotFound); }

// The model the configuration lists for `slave_id`: only the legacy record
// when it is present, else the extended one; channels and slave entries in
// order, never past the record's capacity whatever the counts say.
template <typename Config>
std::optional<int32_t> FindSlaveModel(const Config& config, int max_channels, uint32_t slave_id) {
  const int channels = std::min<int>(config.NumOfChannels, max_channels);
  for (int c = 0; c < channels; ++c) {
    const auto& channel = config.Channels[c];
    const int slaves = std::min<int>(channel.NumOfDevice, static_cast<int>(channel.SlaveDevices.size()));
    for (int s = 0; s < slaves; ++s) {
      if (channel.SlaveDevices[s].DeviceID == slave_id) {
        return channel.SlaveDevices[s].Type;
      }
    }
  }
  return std::nullopt;
}

std::optional<int32_t> FindSlaveModel(const RS485Configs& configs, uint32_t slave_id) {
  namespace data = proto::command::config::data;
  if (configs.config) {
    return FindSlaveModel(*configs.config, data::kMaxRS485Channels, slave_id);
  }
  if (configs.config_ex) {
    return FindSlaveModel(*configs.config_ex, data::kMaxRS485ChannelsEx, slave_id);
  }
  return std::nullopt;
}

}  // namespace

absl::StatusOr<std::pair<int32_t, KXHandshake>> DefaultDeviceImpl::GetModel(uint32_t device_id) {
  auto info = dev_mgr_.GetInfo(device_id);
  if (info.ok()) {
    return std::make_pair(static_cast<int32_t>(info->first.Type), info->second);
  }
  std::optional<uint32_t> parent_id = dev_mgr_.GetParentID(device_id);
  if (!parent_id || *parent_id == 0) {
    return NotFound(info.status());
  }
  auto parent_info = dev_mgr_.GetInfo(*parent_id);
  if (!parent_info.ok()) {
    return NotFound(parent_info.status());
  }
  absl::StatusOr<Conn> parent_conn = dev_mgr_.GetConn(*parent_id);
  if (!parent_conn.ok()) {
    return NotFound(parent_conn.status());
  }
  absl::StatusOr<RS485Configs> configs = config_cmd_handler_.GetRS485Config(*parent_conn, *parent_id);
  if (!configs.ok()) {
    return NotFound(configs.status());
  }
  std::optional<int32_t> model = FindSlaveModel(*configs, device_id);
  if (!model) {
    // A Wiegand slave, or an RS-485 slave its parent no longer lists: no model.
    return absl::NotFoundError(
        absl::StrCat("Cannot find the slave ", device_id, " in the RS485 config of its parent ", *parent_id));
  }
  return std::make_pair(*model, parent_info->second);
}

absl::StatusOr<api::GetCapabilityInfoResponse> DefaultDeviceImpl::GetCapabilityInfo(
    const api::GetCapabilityInfoRequest& req) {
  auto model = GetModel(req.deviceid());
  if (!model.ok()) {
    return model.status();
  }
  const auto& [type, handshake] = *model;
  const bool alphanumeric_id = handshake.DualIDSupported == 1;
  absl::StatusOr<Conn> conn = dev_mgr_.GetConn(req.deviceid());
  if (!conn.ok()) {
    return NotFound(conn.status());
  }
  auto caps = device_cmd_handler_.GetCapability(*conn, req.deviceid());
  api::GetCapabilityInfoResponse resp;
  if (caps.ok() && type != kModel34) {
    *resp.mutable_capinfo() = ConvertToCapabilityInfo(*caps, type, alphanumeric_id);
    return resp;
  }
  // The device cannot say (its failure is not the caller's), or its record
  // is not trusted for this model: the per-model table answers.
  absl::StatusOr<api::CapabilityInfo> row = cap::GetCapability(type);
  if (!row.ok()) {
    return row.status();
  }
  row->set_type(static_cast<api::Type>(type));
  row->set_alphanumericidsupported(alphanumeric_id);
  *resp.mutable_capinfo() = std::move(*row);
  return resp;
}

}  // namespace gateway::service::device::impl
