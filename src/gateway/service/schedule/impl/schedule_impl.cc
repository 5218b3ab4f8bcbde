/*
 * Implements the Schedule service by handing every call to the shared record-list helpers in
 * common. Each call passes the device manager, one of the handler's two record channels (schedules
 * or holidayGroups) and, for reads and adds, the converter between API messages and device
 * records. Single-device calls take one deviceid. Multi calls take deviceids and run the same
 * operation on each device. The object only holds references, so each call's working state lives
 * in the helper it calls.
 */
#include "gateway/service/schedule/impl/schedule_impl.h"

#include "gateway/service/schedule/impl/convert.h"
#include "gateway/service/common/record_list_call.h"

namespace gateway::service::schedule::impl {

absl::StatusOr<api::GetListResponse> DefaultScheduleImpl::GetList(const api::GetListRequest& req) {
  // The lambda appends one converted ScheduleInfo for each record the helper reads from the
  // device.
  return common::ReadListCall<api::GetListResponse>(dev_mgr_, cmd_handler_.schedules, req.deviceid(),
                                          [](api::GetListResponse& resp, const auto& r) { *resp.add_schedules() = ToScheduleInfo(r); });
}

absl::StatusOr<api::AddResponse> DefaultScheduleImpl::Add(const api::AddRequest& req) {
  // ToKXSchedule cuts over-long lists with a warning rather than failing, so an add with too many
  // periods or days still goes through, shortened.
  return common::AddCall<api::AddResponse>(dev_mgr_, cmd_handler_.schedules, req.deviceid(), req.schedules(), ToKXSchedule);
}

absl::StatusOr<api::AddMultiResponse> DefaultScheduleImpl::AddMulti(const api::AddMultiRequest& req) {
  // The same conversion is applied for every listed device.
  return common::AddMultiCall<api::AddMultiResponse>(dev_mgr_, cmd_handler_.schedules, req.deviceids(), req.schedules(), ToKXSchedule);
}

absl::StatusOr<api::DeleteResponse> DefaultScheduleImpl::Delete(const api::DeleteRequest& req) {
  // scheduleids names the records to remove from the one device.
  return common::DeleteCall<api::DeleteResponse>(dev_mgr_, cmd_handler_.schedules, req.deviceid(), req.scheduleids());
}

absl::StatusOr<api::DeleteMultiResponse> DefaultScheduleImpl::DeleteMulti(const api::DeleteMultiRequest& req) {
  return common::DeleteMultiCall<api::DeleteMultiResponse>(dev_mgr_, cmd_handler_.schedules, req.deviceids(), req.scheduleids());
}

absl::StatusOr<api::DeleteAllResponse> DefaultScheduleImpl::DeleteAll(const api::DeleteAllRequest& req) {
  return common::DeleteAllCall<api::DeleteAllResponse>(dev_mgr_, cmd_handler_.schedules, req.deviceid());
}

absl::StatusOr<api::DeleteAllMultiResponse> DefaultScheduleImpl::DeleteAllMulti(const api::DeleteAllMultiRequest& req) {
  return common::DeleteAllMultiCall<api::DeleteAllMultiResponse>(dev_mgr_, cmd_handler_.schedules, req.deviceids());
}

absl::StatusOr<api::GetHolidayListResponse> DefaultScheduleImpl::GetHolidayList(const api::GetHolidayListRequest& req) {
  return common::ReadListCall<api::GetHolidayListResponse>(dev_mgr_, cmd_handler_.holidayGroups, req.deviceid(),
                                          [](api::GetHolidayListResponse& resp, const auto& r) { *resp.add_groups() = ToHolidayGroup(r); });
}

absl::StatusOr<api::AddHolidayResponse> DefaultScheduleImpl::AddHoliday(const api::AddHolidayRequest& req) {
  // Holiday groups are checked before any device is looked up, because ToKXHolidayGroup would
  // otherwise drop holidays past the limit with no status. A single bad group fails the whole
  // request.
  if (absl::Status s = CheckHolidayGroups(req.groups()); !s.ok()) {
    return s;
  }
  return common::AddCall<api::AddHolidayResponse>(dev_mgr_, cmd_handler_.holidayGroups, req.deviceid(), req.groups(), ToKXHolidayGroup);
}

absl::StatusOr<api::AddHolidayMultiResponse> DefaultScheduleImpl::AddHolidayMulti(const api::AddHolidayMultiRequest& req) {
  // The same check for the Multi form, so a bad group fails the request before any listed device
  // is contacted.
  if (absl::Status s = CheckHolidayGroups(req.groups()); !s.ok()) {
    return s;
  }
  return common::AddMultiCall<api::AddHolidayMultiResponse>(dev_mgr_, cmd_handler_.holidayGroups, req.deviceids(), req.groups(), ToKXHolidayGroup);
}

absl::StatusOr<api::DeleteHolidayResponse> DefaultScheduleImpl::DeleteHoliday(const api::DeleteHolidayRequest& req) {
  // Holiday groups are deleted by group ID through the holidayGroups channel, not the schedules
  // channel.
  return common::DeleteCall<api::DeleteHolidayResponse>(dev_mgr_, cmd_handler_.holidayGroups, req.deviceid(), req.groupids());
}

absl::StatusOr<api::DeleteHolidayMultiResponse> DefaultScheduleImpl::DeleteHolidayMulti(const api::DeleteHolidayMultiRequest& req) {
  return common::DeleteMultiCall<api::DeleteHolidayMultiResponse>(dev_mgr_, cmd_handler_.holidayGroups, req.deviceids(), req.groupids());
}

absl::StatusOr<api::DeleteAllHolidayResponse> DefaultScheduleImpl::DeleteAllHoliday(const api::DeleteAllHolidayRequest& req) {
  return common::DeleteAllCall<api::DeleteAllHolidayResponse>(dev_mgr_, cmd_handler_.holidayGroups, req.deviceid());
}

absl::StatusOr<api::DeleteAllHolidayMultiResponse> DefaultScheduleImpl::DeleteAllHolidayMulti(const api::DeleteAllHolidayMultiRequest& req) {
  // Clears every holiday group on each listed device.
  return common::DeleteAllMultiCall<api::DeleteAllHolidayMultiResponse>(dev_mgr_, cmd_handler_.holidayGroups, req.deviceids());
}

}  // namespace gateway::service::schedule::impl
