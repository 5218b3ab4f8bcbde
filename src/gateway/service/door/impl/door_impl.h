#pragma once

// The Door service (ruvo.door.Door): the doors of one device, their status,
// and lock, unlock, release and alarm flags on them. Over-long action and
// approval-group lists are cut with a warning; nothing else is validated.
// Status codes: 5 when the device is not connected (the lookup's text), 13
// when its command fails (the device layer's text unchanged). Flags keep
// their low byte.
//
// Every operation blocks its calling thread for its device exchange; the
// object has no mutable state and serves any number of threads at once.

#include "absl/status/statusor.h"
#include "orvelin/service/door/door.pb.h"
#include "proto/command/door/door.h"
#include "proto/device/device_manager.h"

namespace gateway::service::door::impl {

namespace api = ::ruvo::door;

class DoorImpl {
 public:
  virtual ~DoorImpl() = default;

  virtual absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) = 0;
  virtual absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) = 0;
  virtual absl::StatusOr<api::GetStatusResponse> GetStatus(const api::GetStatusRequest& req) = 0;
  virtual absl::StatusOr<api::LockResponse> Lock(const api::LockRequest& req) = 0;
  virtual absl::StatusOr<api::ReleaseResponse> Release(const api::ReleaseRequest& req) = 0;
  virtual absl::StatusOr<api::SetAlarmResponse> SetAlarm(const api::SetAlarmRequest& req) = 0;
  virtual absl::StatusOr<api::UnlockResponse> Unlock(const api::UnlockRequest& req) = 0;
};

class DefaultDoorImpl final : public DoorImpl {
 public:
  DefaultDoorImpl(proto::device::DeviceManager& dev_mgr, const proto::command::door::DefaultDoorHandler& cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler) {}

  absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) override;
  absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) override;
  absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) override;
  absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) override;
  absl::StatusOr<api::GetStatusResponse> GetStatus(const api::GetStatusRequest& req) override;
  absl::StatusOr<api::LockResponse> Lock(const api::LockRequest& req) override;
  absl::StatusOr<api::ReleaseResponse> Release(const api::ReleaseRequest& req) override;
  absl::StatusOr<api::SetAlarmResponse> SetAlarm(const api::SetAlarmRequest& req) override;
  absl::StatusOr<api::UnlockResponse> Unlock(const api::UnlockRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  const proto::command::door::DefaultDoorHandler& cmd_handler_;
};

}  // namespace gateway::service::door::impl
