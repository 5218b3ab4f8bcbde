#pragma once

// The Lift service (ruvo.lift.Lift): the lifts of one device, their status,
// alarm flags, and the activation, deactivation and release of floors. Add
// checks its list first (status 3 with the first limit broken, before the
// device is looked up; nothing is sent). Status codes otherwise: 5 when the
// device is not connected (the lookup's text), 13 when its command fails
// (the device layer's text unchanged). Flags keep their low byte, floor
// indexes their low 16 bits.
//
// Every operation blocks its calling thread for its device exchange; the
// object has no mutable state and serves any number of threads at once.

#include "absl/status/statusor.h"
#include "orvelin/service/lift/lift.pb.h"
#include "proto/command/lift/lift.h"
#include "proto/device/device_manager.h"

namespace gateway::service::lift::impl {

namespace api = ::ruvo::lift;

class LiftImpl {
 public:
  virtual ~LiftImpl() = default;

  virtual absl::StatusOr<api::ActivateResponse> Activate(const api::ActivateRequest& req) = 0;
  virtual absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) = 0;
  virtual absl::StatusOr<api::DeactivateResponse> Deactivate(const api::DeactivateRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) = 0;
  virtual absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) = 0;
  virtual absl::StatusOr<api::GetStatusResponse> GetStatus(const api::GetStatusRequest& req) = 0;
  virtual absl::StatusOr<api::ReleaseResponse> Release(const api::ReleaseRequest& req) = 0;
  virtual absl::StatusOr<api::SetAlarmResponse> SetAlarm(const api::SetAlarmRequest& req) = 0;
};

class DefaultLiftImpl final : public LiftImpl {
 public:
  DefaultLiftImpl(proto::device::DeviceManager& dev_mgr, const proto::command::lift::DefaultLiftHandler& cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler) {}

  absl::StatusOr<api::ActivateResponse> Activate(const api::ActivateRequest& req) override;
  absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) override;
  absl::StatusOr<api::DeactivateResponse> Deactivate(const api::DeactivateRequest& req) override;
  absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) override;
  absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) override;
  absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) override;
  absl::StatusOr<api::GetStatusResponse> GetStatus(const api::GetStatusRequest& req) override;
  absl::StatusOr<api::ReleaseResponse> Release(const api::ReleaseRequest& req) override;
  absl::StatusOr<api::SetAlarmResponse> SetAlarm(const api::SetAlarmRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  const proto::command::lift::DefaultLiftHandler& cmd_handler_;
};

}  // namespace gateway::service::lift::impl
