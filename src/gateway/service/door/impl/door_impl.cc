/*
 * Implements each Door RPC by finding the device's connection through the common call helpers and
 * running one door command on it. Listing, adding and deleting go through the shared record-list
 * helpers with this directory's converters. Lock, unlock, release and alarm share FlagCall, which
 * selects the handler method through a member pointer. No state is kept between calls.
 */
#include "gateway/service/door/impl/door_impl.h"

#include "gateway/service/door/impl/convert.h"
#include "gateway/service/common/record_list_call.h"

namespace gateway::service::door::impl {

namespace {

using proto::command::door::DefaultDoorHandler;
using FlagOp = absl::Status (DefaultDoorHandler::*)(const proto::command::packet::ConnPtr&, uint32_t,
                                                    std::span<const uint32_t>, uint8_t) const;

// One door operation: the IDs as given, the flag's low byte.
template <typename Resp, typename Req>
absl::StatusOr<Resp> FlagCall(proto::device::DeviceManager& dev_mgr, const DefaultDoorHandler& handler, FlagOp op,
                              const Req& req, uint32_t flag) {
  // The lookup's failure becomes the RPC's status. Otherwise the lambda runs the command on the
  // found connection, and Done turns that command's status into the response result.
  return common::CallDevice(dev_mgr, req.deviceid(), [&](const auto& conn) {
    // IdSpan passes the repeated door IDs in request order. The flag is cut to its low byte, so
    // 0x102 is sent as 0x02.
    return common::Done<Resp>((handler.*op)(conn, req.deviceid(), common::IdSpan(req.doorids()), static_cast<uint8_t>(flag)));
  });
}

}  // namespace

absl::StatusOr<api::GetListResponse> DefaultDoorImpl::GetList(const api::GetListRequest& req) {
  // Each door record the helper passes is converted and appended as one DoorInfo.
  return common::ReadListCall<api::GetListResponse>(dev_mgr_, cmd_handler_.doors, req.deviceid(),
                                            [](api::GetListResponse& resp, const auto& r) { *resp.add_doors() = ToDoor(r); });
}

// Status records come from the handler's separate status member, not from the doors member.
absl::StatusOr<api::GetStatusResponse> DefaultDoorImpl::GetStatus(const api::GetStatusRequest& req) {
  return common::ReadListCall<api::GetStatusResponse>(
      dev_mgr_, cmd_handler_.status, req.deviceid(),
      [](api::GetStatusResponse& resp, const auto& r) { *resp.add_status() = ToDoorStatus(r); });
}

absl::StatusOr<api::AddResponse> DefaultDoorImpl::Add(const api::AddRequest& req) {
  // ToKXDoor is applied to each requested door, including the cutting of over-long lists.
  return common::AddCall<api::AddResponse>(dev_mgr_, cmd_handler_.doors, req.deviceid(), req.doors(), ToKXDoor);
}

absl::StatusOr<api::DeleteResponse> DefaultDoorImpl::Delete(const api::DeleteRequest& req) {
  return common::DeleteCall<api::DeleteResponse>(dev_mgr_, cmd_handler_.doors, req.deviceid(), req.doorids());
}

absl::StatusOr<api::DeleteAllResponse> DefaultDoorImpl::DeleteAll(const api::DeleteAllRequest& req) {
  return common::DeleteAllCall<api::DeleteAllResponse>(dev_mgr_, cmd_handler_.doors, req.deviceid());
}

absl::StatusOr<api::LockResponse> DefaultDoorImpl::Lock(const api::LockRequest& req) {
  // Lock, Unlock and Release send doorflag. SetAlarm uses the same path but sends alarmflag.
  return FlagCall<api::LockResponse>(dev_mgr_, cmd_handler_, &DefaultDoorHandler::Lock, req, req.doorflag());
}

absl::StatusOr<api::UnlockResponse> DefaultDoorImpl::Unlock(const api::UnlockRequest& req) {
  return FlagCall<api::UnlockResponse>(dev_mgr_, cmd_handler_, &DefaultDoorHandler::Unlock, req, req.doorflag());
}

absl::StatusOr<api::ReleaseResponse> DefaultDoorImpl::Release(const api::ReleaseRequest& req) {
  return FlagCall<api::ReleaseResponse>(dev_mgr_, cmd_handler_, &DefaultDoorHandler::Release, req, req.doorflag());
}

absl::StatusOr<api::SetAlarmResponse> DefaultDoorImpl::SetAlarm(const api::SetAlarmRequest& req) {
  return FlagCall<api::SetAlarmResponse>(dev_mgr_, cmd_handler_, &DefaultDoorHandler::SetAlarm, req, req.alarmflag());
}

}  // namespace gateway::service::door::impl
