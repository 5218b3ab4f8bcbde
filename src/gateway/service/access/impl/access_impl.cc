/*
 * Implements every Access operation as one call to a shared helper from common/record_list_call.h.
 * Each method picks the record kind from cmd_handler_ (groups, levels or floorLevels) and passes
 * dev_mgr_ and the request's device id, or its deviceids for a Multi call. It then adds what the
 * call needs: a lambda turning each device record into an API message for reads, the list and a
 * ToKX converter from convert.h for adds, and the ids unconverted for deletes. The helper's result
 * is returned as is, so status codes come from it.
 */
#include "gateway/service/access/impl/access_impl.h"

#include "gateway/service/access/impl/convert.h"
#include "gateway/service/common/record_list_call.h"

namespace gateway::service::access::impl {

absl::StatusOr<api::GetListResponse> DefaultAccessImpl::GetList(const api::GetListRequest& req) {
  // The lambda appends one converted AccessGroup to the response for each record it receives.
  return common::ReadListCall<api::GetListResponse>(dev_mgr_, cmd_handler_.groups, req.deviceid(),
                                          [](api::GetListResponse& resp, const auto& r) { *resp.add_groups() = ToAccessGroup(r); });
}

absl::StatusOr<api::AddResponse> DefaultAccessImpl::Add(const api::AddRequest& req) {
  // ToKXAccessGroup is passed uncalled, as the helper's converter for the request's groups.
  return common::AddCall<api::AddResponse>(dev_mgr_, cmd_handler_.groups, req.deviceid(), req.groups(), ToKXAccessGroup);
}

absl::StatusOr<api::AddMultiResponse> DefaultAccessImpl::AddMulti(const api::AddMultiRequest& req) {
  // Same as Add, but with the repeated deviceids, so one request reaches many devices.
  return common::AddMultiCall<api::AddMultiResponse>(dev_mgr_, cmd_handler_.groups, req.deviceids(), req.groups(), ToKXAccessGroup);
}

absl::StatusOr<api::DeleteResponse> DefaultAccessImpl::Delete(const api::DeleteRequest& req) {
  // Group ids go to the helper as the request's repeated field, without conversion.
  return common::DeleteCall<api::DeleteResponse>(dev_mgr_, cmd_handler_.groups, req.deviceid(), req.groupids());
}

absl::StatusOr<api::DeleteMultiResponse> DefaultAccessImpl::DeleteMulti(const api::DeleteMultiRequest& req) {
  return common::DeleteMultiCall<api::DeleteMultiResponse>(dev_mgr_, cmd_handler_.groups, req.deviceids(), req.groupids());
}

absl::StatusOr<api::DeleteAllResponse> DefaultAccessImpl::DeleteAll(const api::DeleteAllRequest& req) {
  // No id list: the helper is given only the device and the group handler.
  return common::DeleteAllCall<api::DeleteAllResponse>(dev_mgr_, cmd_handler_.groups, req.deviceid());
}

absl::StatusOr<api::DeleteAllMultiResponse> DefaultAccessImpl::DeleteAllMulti(const api::DeleteAllMultiRequest& req) {
  return common::DeleteAllMultiCall<api::DeleteAllMultiResponse>(dev_mgr_, cmd_handler_.groups, req.deviceids());
}

absl::StatusOr<api::GetLevelListResponse> DefaultAccessImpl::GetLevelList(const api::GetLevelListRequest& req) {
  // Same pattern as GetList over the levels handler; levels fill the response's levels field.
  return common::ReadListCall<api::GetLevelListResponse>(dev_mgr_, cmd_handler_.levels, req.deviceid(),
                                          [](api::GetLevelListResponse& resp, const auto& r) { *resp.add_levels() = ToAccessLevel(r); });
}

absl::StatusOr<api::AddLevelResponse> DefaultAccessImpl::AddLevel(const api::AddLevelRequest& req) {
  return common::AddCall<api::AddLevelResponse>(dev_mgr_, cmd_handler_.levels, req.deviceid(), req.levels(), ToKXAccessLevel);
}

absl::StatusOr<api::AddLevelMultiResponse> DefaultAccessImpl::AddLevelMulti(const api::AddLevelMultiRequest& req) {
  return common::AddMultiCall<api::AddLevelMultiResponse>(dev_mgr_, cmd_handler_.levels, req.deviceids(), req.levels(), ToKXAccessLevel);
}

absl::StatusOr<api::DeleteLevelResponse> DefaultAccessImpl::DeleteLevel(const api::DeleteLevelRequest& req) {
  // Uses levelids, the level counterpart of groupids.
  return common::DeleteCall<api::DeleteLevelResponse>(dev_mgr_, cmd_handler_.levels, req.deviceid(), req.levelids());
}

absl::StatusOr<api::DeleteLevelMultiResponse> DefaultAccessImpl::DeleteLevelMulti(const api::DeleteLevelMultiRequest& req) {
  return common::DeleteMultiCall<api::DeleteLevelMultiResponse>(dev_mgr_, cmd_handler_.levels, req.deviceids(), req.levelids());
}

absl::StatusOr<api::DeleteAllLevelResponse> DefaultAccessImpl::DeleteAllLevel(const api::DeleteAllLevelRequest& req) {
  return common::DeleteAllCall<api::DeleteAllLevelResponse>(dev_mgr_, cmd_handler_.levels, req.deviceid());
}

absl::StatusOr<api::DeleteAllLevelMultiResponse> DefaultAccessImpl::DeleteAllLevelMulti(const api::DeleteAllLevelMultiRequest& req) {
  return common::DeleteAllMultiCall<api::DeleteAllLevelMultiResponse>(dev_mgr_, cmd_handler_.levels, req.deviceids());
}

absl::StatusOr<api::GetFloorLevelListResponse> DefaultAccessImpl::GetFloorLevelList(const api::GetFloorLevelListRequest& req) {
  // Floor levels also fill a field named levels, converted by ToFloorLevel rather than
  // ToAccessLevel.
  return common::ReadListCall<api::GetFloorLevelListResponse>(dev_mgr_, cmd_handler_.floorLevels, req.deviceid(),
                                          [](api::GetFloorLevelListResponse& resp, const auto& r) { *resp.add_levels() = ToFloorLevel(r); });
}

absl::StatusOr<api::AddFloorLevelResponse> DefaultAccessImpl::AddFloorLevel(const api::AddFloorLevelRequest& req) {
  // Floor levels keep a lift and a floor index per schedule, so they need ToKXFloorLevel, which
  // narrows the floor index to 16 bits.
  return common::AddCall<api::AddFloorLevelResponse>(dev_mgr_, cmd_handler_.floorLevels, req.deviceid(), req.levels(), ToKXFloorLevel);
}

absl::StatusOr<api::AddFloorLevelMultiResponse> DefaultAccessImpl::AddFloorLevelMulti(const api::AddFloorLevelMultiRequest& req) {
  return common::AddMultiCall<api::AddFloorLevelMultiResponse>(dev_mgr_, cmd_handler_.floorLevels, req.deviceids(), req.levels(), ToKXFloorLevel);
}

absl::StatusOr<api::DeleteFloorLevelResponse> DefaultAccessImpl::DeleteFloorLevel(const api::DeleteFloorLevelRequest& req) {
  return common::DeleteCall<api::DeleteFloorLevelResponse>(dev_mgr_, cmd_handler_.floorLevels, req.deviceid(), req.levelids());
}

absl::StatusOr<api::DeleteFloorLevelMultiResponse> DefaultAccessImpl::DeleteFloorLevelMulti(const api::DeleteFloorLevelMultiRequest& req) {
  // Deletes by levelids, the same field name the access-level delete uses, but against
  // floorLevels.
  return common::DeleteMultiCall<api::DeleteFloorLevelMultiResponse>(dev_mgr_, cmd_handler_.floorLevels, req.deviceids(), req.levelids());
}

absl::StatusOr<api::DeleteAllFloorLevelResponse> DefaultAccessImpl::DeleteAllFloorLevel(const api::DeleteAllFloorLevelRequest& req) {
  return common::DeleteAllCall<api::DeleteAllFloorLevelResponse>(dev_mgr_, cmd_handler_.floorLevels, req.deviceid());
}

absl::StatusOr<api::DeleteAllFloorLevelMultiResponse> DefaultAccessImpl::DeleteAllFloorLevelMulti(const api::DeleteAllFloorLevelMultiRequest& req) {
  // The last of seven calls per record kind: list, add, add on many, delete, delete on many,
  // delete all, delete all on many.
  return common::DeleteAllMultiCall<api::DeleteAllFloorLevelMultiResponse>(dev_mgr_, cmd_handler_.floorLevels, req.deviceids());
}

}  // namespace gateway::service::access::impl
