/*
 * Serves the lift operations by mapping each request onto the device's lift handler. Reads convert
 * records with ToLift and ToLiftStatus. Add validates, then converts with ToKXLift. Add, Delete
 * and DeleteAll go through the shared record-list helpers over the handler's lifts member. The
 * other calls run inside common::CallDevice, which supplies the connection for the request's
 * device id.
 */
#include "gateway/service/lift/impl/lift_impl.h"

#include <vector>

#include "gateway/service/lift/impl/convert.h"
#include "gateway/service/common/record_list_call.h"

namespace gateway::service::lift::impl {

namespace {

using proto::command::lift::DefaultLiftHandler;
using FloorOp = absl::Status (DefaultLiftHandler::*)(const proto::command::packet::ConnPtr&, uint32_t, uint32_t,
                                                     std::span<const uint16_t>, uint8_t) const;

// One floor command: the indexes' low 16 bits in request order, the flag's
// low byte.
template <typename Resp, typename Req>
absl::StatusOr<Resp> FloorCall(proto::device::DeviceManager& dev_mgr, const DefaultLiftHandler& handler, FloorOp op,
                               const Req& req, uint32_t flag) {
  // Activate, Deactivate and Release differ only in the handler method and the request field used
  // as the flag, so they share this path through a member-function pointer.
  return common::CallDevice(dev_mgr, req.deviceid(), [&](const auto& conn) {
    // Each index is narrowed to uint16_t as the vector is built: an index of 65537 is sent as 1.
    const std::vector<uint16_t> floors(req.floorindexes().begin(), req.floorindexes().end());
    // The flag keeps its low byte: 258 is sent as 2.
    return common::Done<Resp>((handler.*op)(conn, req.deviceid(), req.liftid(), floors, static_cast<uint8_t>(flag)));
  });
}

}  // namespace

absl::StatusOr<api::GetListResponse> DefaultLiftImpl::GetList(const api::GetListRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) -> absl::StatusOr<api::GetListResponse> {
    // A handler error returns at once; otherwise each record becomes one LiftInfo, in the order
    // the handler returns them.
    auto lifts = cmd_handler_.Get(conn, req.deviceid());
    if (!lifts.ok()) {
      return lifts.status();
    }
    api::GetListResponse resp;
    for (const auto& l : *lifts) {
      *resp.add_lifts() = ToLift(l);
    }
    return resp;
  });
}

absl::StatusOr<api::GetStatusResponse> DefaultLiftImpl::GetStatus(const api::GetStatusRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) -> absl::StatusOr<api::GetStatusResponse> {
    auto status = cmd_handler_.GetStatus(conn, req.deviceid());
    if (!status.ok()) {
      return status.status();
    }
    api::GetStatusResponse resp;
    for (const auto& s : *status) {
      *resp.add_status() = ToLiftStatus(s);
    }
    return resp;
  });
}

absl::StatusOr<api::AddResponse> DefaultLiftImpl::Add(const api::AddRequest& req) {
  // Validation runs before AddCall is reached, so an empty or oversized list fails with status 3
  // and never reaches the device.
  if (absl::Status s = ValidateLifts(req.lifts()); !s.ok()) {
    return s;
  }
  return common::AddCall<api::AddResponse>(dev_mgr_, cmd_handler_.lifts, req.deviceid(), req.lifts(), ToKXLift);
}

absl::StatusOr<api::DeleteResponse> DefaultLiftImpl::Delete(const api::DeleteRequest& req) {
  return common::DeleteCall<api::DeleteResponse>(dev_mgr_, cmd_handler_.lifts, req.deviceid(), req.liftids());
}

absl::StatusOr<api::DeleteAllResponse> DefaultLiftImpl::DeleteAll(const api::DeleteAllRequest& req) {
  return common::DeleteAllCall<api::DeleteAllResponse>(dev_mgr_, cmd_handler_.lifts, req.deviceid());
}

absl::StatusOr<api::SetAlarmResponse> DefaultLiftImpl::SetAlarm(const api::SetAlarmRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
    // The lift ids pass through as a span from IdSpan, and the alarm flag keeps its low byte.
    return common::Done<api::SetAlarmResponse>(
        cmd_handler_.SetAlarm(conn, req.deviceid(), common::IdSpan(req.liftids()), static_cast<uint8_t>(req.alarmflag())));
  });
}

absl::StatusOr<api::ActivateResponse> DefaultLiftImpl::Activate(const api::ActivateRequest& req) {
  return FloorCall<api::ActivateResponse>(dev_mgr_, cmd_handler_, &DefaultLiftHandler::Activate, req,
                                          req.activateflag());
}

absl::StatusOr<api::DeactivateResponse> DefaultLiftImpl::Deactivate(const api::DeactivateRequest& req) {
  return FloorCall<api::DeactivateResponse>(dev_mgr_, cmd_handler_, &DefaultLiftHandler::Deactivate, req,
                                            req.deactivateflag());
}

absl::StatusOr<api::ReleaseResponse> DefaultLiftImpl::Release(const api::ReleaseRequest& req) {
  return FloorCall<api::ReleaseResponse>(dev_mgr_, cmd_handler_, &DefaultLiftHandler::Release, req, req.floorflag());
}

}  // namespace gateway::service::lift::impl
