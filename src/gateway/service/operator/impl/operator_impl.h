#pragma once

// The Operator service (ruvo.operator.Operator): the device's operator list
// read, added to and deleted from, on one device or on many. Nothing is
// validated: an operator's user ID goes out without the blanks around it,
// cut to 32 bytes, its level as its low 8 bits; the device decides whether
// the user or the level exists. Status codes: 5 when a device is not
// connected (the lookup's text), 13 when its command fails (the device
// layer's text unchanged); a failed Multi call is 5 "No device found" or 13
// "<n> successes, <m> failures" with the per-device entries.
//
// Every operation blocks its calling thread for its device exchanges; the
// object has no mutable state and serves any number of threads at once.
//
// (The namespace is `operators`: `operator` is a C++ keyword.)

#include "absl/status/statusor.h"
#include "orvelin/service/operator/operator.pb.h"
#include "proto/command/operator/operator.h"
#include "proto/device/device_manager.h"

namespace gateway::service::operators::impl {

namespace api = ::ruvo::operator_;

class OperatorImpl {
 public:
  virtual ~OperatorImpl() = default;

  virtual absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) = 0;
  virtual absl::StatusOr<api::AddMultiResponse> AddMulti(const api::AddMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllMultiResponse> DeleteAllMulti(const api::DeleteAllMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteMultiResponse> DeleteMulti(const api::DeleteMultiRequest& req) = 0;
  virtual absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) = 0;
};

class DefaultOperatorImpl final : public OperatorImpl {
 public:
  DefaultOperatorImpl(proto::device::DeviceManager& dev_mgr,
                      const proto::command::operators::DefaultOperatorHandler& cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler) {}

  absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) override;
  absl::StatusOr<api::AddMultiResponse> AddMulti(const api::AddMultiRequest& req) override;
  absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) override;
  absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) override;
  absl::StatusOr<api::DeleteAllMultiResponse> DeleteAllMulti(const api::DeleteAllMultiRequest& req) override;
  absl::StatusOr<api::DeleteMultiResponse> DeleteMulti(const api::DeleteMultiRequest& req) override;
  absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  const proto::command::operators::DefaultOperatorHandler& cmd_handler_;
};

}  // namespace gateway::service::operators::impl
