/*
 * Implements the Connect calls that touch only the DeviceManager: connecting, the reconnection
 * list, disconnecting, the listings, the slave table and the accept filter. Each method converts
 * the request with FromProto, calls the manager and builds the response with ToProto. Manager
 * errors are re-coded through util::err. GetConnectImpl creates the process-wide instance over
 * GetManager on its first call.
 */
#include "gateway/service/connect/impl/connect_impl.h"

#include <vector>

#include "gateway/service/connect/impl/convert.h"
#include "util/err/error.h"

namespace gateway::service::connect::impl {

namespace dev = ::proto::device;

absl::StatusOr<pb::ConnectResponse> DefaultConnectImpl::Connect(const pb::ConnectRequest& request) {
  // On failure the manager's error keeps its text, but its code is replaced with kUnavailable, so
  // clients see status 14.
  absl::StatusOr<uint32_t> id = dev_mgr_.Connect(FromProto(request.connectinfo()));
  if (!id.ok()) {
    return util::err::WithCode(id.status(), absl::StatusCode::kUnavailable);
  }
  pb::ConnectResponse response;
  response.set_deviceid(*id);
  return response;
}

absl::StatusOr<pb::AddAsyncConnectionResponse> DefaultConnectImpl::AddAsyncConnection(
    const pb::AddAsyncConnectionRequest& request) {
  std::vector<dev::AsyncConnectInfo> infos;
  infos.reserve(request.connectinfos_size());
  for (const pb::AsyncConnectInfo& info : request.connectinfos()) {
    infos.push_back(FromProto(info));
  }
  // Any manager error on the list becomes an internal error through AsInternal.
  if (absl::Status st = dev_mgr_.AddAsyncConnection(infos); !st.ok()) {
    return util::err::AsInternal(st);
  }
  return pb::AddAsyncConnectionResponse();
}

absl::StatusOr<pb::DeleteAsyncConnectionResponse> DefaultConnectImpl::DeleteAsyncConnection(
    const pb::DeleteAsyncConnectionRequest& request) {
  // The ids are copied as given, with duplicates and order unchanged.
  std::vector<uint32_t> ids(request.deviceids().begin(), request.deviceids().end());
  if (absl::Status st = dev_mgr_.DeleteAsyncConnection(ids); !st.ok()) {
    return util::err::AsInternal(st);
  }
  return pb::DeleteAsyncConnectionResponse();
}

absl::StatusOr<pb::DisconnectResponse> DefaultConnectImpl::Disconnect(
    const pb::DisconnectRequest& request) {
  // Nothing is checked here: the response is OK whatever ids are sent, including none.
  dev_mgr_.Disconnect(std::vector<uint32_t>(request.deviceids().begin(), request.deviceids().end()));
  return pb::DisconnectResponse();
}

absl::StatusOr<pb::DisconnectAllResponse> DefaultConnectImpl::DisconnectAll(
    const pb::DisconnectAllRequest&) {
  dev_mgr_.DisconnectAll();
  return pb::DisconnectAllResponse();
}

absl::StatusOr<pb::GetDeviceListResponse> DefaultConnectImpl::GetDeviceList(
    const pb::GetDeviceListRequest&) {
  pb::GetDeviceListResponse response;
  // Entries appear in the order the manager returns them, and an empty list gives an empty
  // response.
  for (const dev::DeviceInfo& info : dev_mgr_.GetDeviceList()) {
    ToProto(info, response.add_deviceinfos());
  }
  return response;
}

absl::StatusOr<pb::GetSlaveDeviceResponse> DefaultConnectImpl::GetSlaveDevice(
    const pb::GetSlaveDeviceRequest&) {
  pb::GetSlaveDeviceResponse response;
  for (const dev::SlaveInfo& info : dev_mgr_.GetAllSlave()) {
    ToProto(info, response.add_slavedeviceinfos());
  }
  return response;
}

absl::StatusOr<pb::SetSlaveDeviceResponse> DefaultConnectImpl::SetSlaveDevice(
    const pb::SetSlaveDeviceRequest& request) {
  std::vector<dev::SlaveInfo> slaves;
  slaves.reserve(request.slavedeviceinfos_size());
  for (const pb::SlaveDeviceInfo& info : request.slavedeviceinfos()) {
    slaves.push_back(FromProto(info));
  }
  // Setting replaces the whole table: it is cleared first and then refilled. An empty request
  // therefore leaves no slaves, and the table is empty between the two calls.
  dev_mgr_.DeleteAllSlave();
  dev_mgr_.AddSlave(slaves);
  return pb::SetSlaveDeviceResponse();
}

absl::StatusOr<pb::SetAcceptFilterResponse> DefaultConnectImpl::SetAcceptFilter(
    const pb::SetAcceptFilterRequest& request) {
  // An absent filter reads as the all-default one: refuse every device.
  if (absl::Status st = dev_mgr_.SetAcceptFilter(FromProto(request.filter())); !st.ok()) {
    return util::err::AsInternal(st);
  }
  return pb::SetAcceptFilterResponse();
}

absl::StatusOr<pb::GetAcceptFilterResponse> DefaultConnectImpl::GetAcceptFilter(
    const pb::GetAcceptFilterRequest&) {
  pb::GetAcceptFilterResponse response;
  // The filter field is always set in the response, even when it holds all defaults.
  ToProto(dev_mgr_.GetAcceptFilter(), response.mutable_filter());
  return response;
}

absl::StatusOr<pb::GetPendingListResponse> DefaultConnectImpl::GetPendingList(
    const pb::GetPendingListRequest&) {
  pb::GetPendingListResponse response;
  for (const dev::PendingDeviceInfo& info : dev_mgr_.GetPendingList()) {
    ToProto(info, response.add_deviceinfos());
  }
  return response;
}

ConnectImpl& GetConnectImpl() {
  // The instance is created on first use (function-local static initialisation is thread-safe) and
  // is never destroyed, so references stay valid through shutdown.
  static DefaultConnectImpl* const impl = new DefaultConnectImpl(proto::device::GetManager());
  return *impl;
}

}  // namespace gateway::service::connect::impl
