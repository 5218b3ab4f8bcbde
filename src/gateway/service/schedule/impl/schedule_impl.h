#pragma once

// The Schedule service (ruvo.schedule.Schedule): schedules and holiday groups
// on one device or on many. A holiday group of more than 128 holidays fails an
// add with status 3 before any device is looked up; other over-long lists are
// cut with a warning. Status codes otherwise as every device service: 5 when a
// device is not connected, 13 when its command fails; a failed Multi call is
// 5 "No device found" or 13 "<n> successes, <m> failures" with its entries.
//
// Every operation blocks its calling thread for its device exchanges; the
// object has no mutable state and serves any number of threads at once.

#include <cstdint>

#include "absl/status/statusor.h"
#include "orvelin/service/schedule/schedule.pb.h"
#include "proto/command/schedule/schedule.h"
#include "proto/device/device_manager.h"

namespace gateway::service::schedule::impl {

namespace api = ::ruvo::schedule;

class ScheduleImpl {
 public:
  virtual ~ScheduleImpl() = default;

  virtual absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) = 0;
  virtual absl::StatusOr<api::AddHolidayResponse> AddHoliday(const api::AddHolidayRequest& req) = 0;
  virtual absl::StatusOr<api::AddHolidayMultiResponse> AddHolidayMulti(const api::AddHolidayMultiRequest& req) = 0;
  virtual absl::StatusOr<api::AddMultiResponse> AddMulti(const api::AddMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllHolidayResponse> DeleteAllHoliday(const api::DeleteAllHolidayRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllHolidayMultiResponse> DeleteAllHolidayMulti(const api::DeleteAllHolidayMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllMultiResponse> DeleteAllMulti(const api::DeleteAllMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteHolidayResponse> DeleteHoliday(const api::DeleteHolidayRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteHolidayMultiResponse> DeleteHolidayMulti(const api::DeleteHolidayMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteMultiResponse> DeleteMulti(const api::DeleteMultiRequest& req) = 0;
  virtual absl::StatusOr<api::GetHolidayListResponse> GetHolidayList(const api::GetHolidayListRequest& req) = 0;
  virtual absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) = 0;
};

class DefaultScheduleImpl final : public ScheduleImpl {
 public:
  DefaultScheduleImpl(proto::device::DeviceManager& dev_mgr, const proto::command::schedule::DefaultScheduleHandler& cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler) {}

  absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) override;
  absl::StatusOr<api::AddHolidayResponse> AddHoliday(const api::AddHolidayRequest& req) override;
  absl::StatusOr<api::AddHolidayMultiResponse> AddHolidayMulti(const api::AddHolidayMultiRequest& req) override;
  absl::StatusOr<api::AddMultiResponse> AddMulti(const api::AddMultiRequest& req) override;
  absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) override;
  absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) override;
  absl::StatusOr<api::DeleteAllHolidayResponse> DeleteAllHoliday(const api::DeleteAllHolidayRequest& req) override;
  absl::StatusOr<api::DeleteAllHolidayMultiResponse> DeleteAllHolidayMulti(const api::DeleteAllHolidayMultiRequest& req) override;
  absl::StatusOr<api::DeleteAllMultiResponse> DeleteAllMulti(const api::DeleteAllMultiRequest& req) override;
  absl::StatusOr<api::DeleteHolidayResponse> DeleteHoliday(const api::DeleteHolidayRequest& req) override;
  absl::StatusOr<api::DeleteHolidayMultiResponse> DeleteHolidayMulti(const api::DeleteHolidayMultiRequest& req) override;
  absl::StatusOr<api::DeleteMultiResponse> DeleteMulti(const api::DeleteMultiRequest& req) override;
  absl::StatusOr<api::GetHolidayListResponse> GetHolidayList(const api::GetHolidayListRequest& req) override;
  absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  const proto::command::schedule::DefaultScheduleHandler& cmd_handler_;
};

}  // namespace gateway::service::schedule::impl
