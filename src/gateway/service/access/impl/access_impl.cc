#include "gateway/service/access/impl/access_impl.h"

#include "gateway/service/access/impl/convert.h"
#include "gateway/service/record_list_call.h"

namespace gateway::service::access::impl {

absl::StatusOr<api::GetListResponse> DefaultAccessImpl::GetList(const api::GetListRequest& req) {
  return ReadListCall<api::GetListResponse>(devMgr_, cmdHandler_.groups, req.deviceid(),
                                          [](api::GetListResponse& resp, const auto& r) { *resp.add_groups() = ToAccessGroup(r); });
}

absl::StatusOr<api::AddResponse> DefaultAccessImpl::Add(const api::AddRequest& req) {
  return AddCall<api::AddResponse>(devMgr_, cmdHandler_.groups, req.deviceid(), req.groups(), ToKXAccessGroup);
}

absl::StatusOr<api::AddMultiResponse> DefaultAccessImpl::AddMulti(const api::AddMultiRequest& req) {
  return AddMultiCall<api::AddMultiResponse>(devMgr_, cmdHandler_.groups, req.deviceids(), req.groups(), ToKXAccessGroup);
}

absl::StatusOr<api::DeleteResponse> DefaultAccessImpl::Delete(const api::DeleteRequest& req) {
  return DeleteCall<api::DeleteResponse>(devMgr_, cmdHandler_.groups, req.deviceid(), req.groupids());
}

absl::StatusOr<api::DeleteMultiResponse> DefaultAccessImpl::DeleteMulti(const api::DeleteMultiRequest& req) {
  return DeleteMultiCall<api::DeleteMultiResponse>(devMgr_, cmdHandler_.groups, req.deviceids(), req.groupids());
}

absl::StatusOr<api::DeleteAllResponse> DefaultAccessImpl::DeleteAll(const api::DeleteAllRequest& req) {
  return DeleteAllCall<api::DeleteAllResponse>(devMgr_, cmdHandler_.groups, req.deviceid());
}

absl::StatusOr<api::DeleteAllMultiResponse> DefaultAccessImpl::DeleteAllMulti(const api::DeleteAllMultiRequest& req) {
  return DeleteAllMultiCall<api::DeleteAllMultiResponse>(devMgr_, cmdHandler_.groups, req.deviceids());
}

absl::StatusOr<api::GetLevelListResponse> DefaultAccessImpl::GetLevelList(const api::GetLevelListRequest& req) {
  return ReadListCall<api::GetLevelListResponse>(devMgr_, cmdHandler_.levels, req.deviceid(),
                                          [](api::GetLevelListResponse& resp, const auto& r) { *resp.add_levels() = ToAccessLevel(r); });
}

absl::StatusOr<api::AddLevelResponse> DefaultAccessImpl::AddLevel(const api::AddLevelRequest& req) {
  return AddCall<api::AddLevelResponse>(devMgr_, cmdHandler_.levels, req.deviceid(), req.levels(), ToKXAccessLevel);
}

absl::StatusOr<api::AddLevelMultiResponse> DefaultAccessImpl::AddLevelMulti(const api::AddLevelMultiRequest& req) {
  return AddMultiCall<api::AddLevelMultiResponse>(devMgr_, cmdHandler_.levels, req.deviceids(), req.levels(), ToKXAccessLevel);
}

absl::StatusOr<api::DeleteLevelResponse> DefaultAccessImpl::DeleteLevel(const api::DeleteLevelRequest& req) {
  return DeleteCall<api::DeleteLevelResponse>(devMgr_, cmdHandler_.levels, req.deviceid(), req.levelids());
}

absl::StatusOr<api::DeleteLevelMultiResponse> DefaultAccessImpl::DeleteLevelMulti(const api::DeleteLevelMultiRequest& req) {
  return DeleteMultiCall<api::DeleteLevelMultiResponse>(devMgr_, cmdHandler_.levels, req.deviceids(), req.levelids());
}

absl::StatusOr<api::DeleteAllLevelResponse> DefaultAccessImpl::DeleteAllLevel(const api::DeleteAllLevelRequest& req) {
  return DeleteAllCall<api::DeleteAllLevelResponse>(devMgr_, cmdHandler_.levels, req.deviceid());
}

absl::StatusOr<api::DeleteAllLevelMultiResponse> DefaultAccessImpl::DeleteAllLevelMulti(const api::DeleteAllLevelMultiRequest& req) {
  return DeleteAllMultiCall<api::DeleteAllLevelMultiResponse>(devMgr_, cmdHandler_.levels, req.deviceids());
}

absl::StatusOr<api::GetFloorLevelListResponse> DefaultAccessImpl::GetFloorLevelList(const api::GetFloorLevelListRequest& req) {
  return ReadListCall<api::GetFloorLevelListResponse>(devMgr_, cmdHandler_.floorLevels, req.deviceid(),
                                          [](api::GetFloorLevelListResponse& resp, const auto& r) { *resp.add_levels() = ToFloorLevel(r); });
}

absl::StatusOr<api::AddFloorLevelResponse> DefaultAccessImpl::AddFloorLevel(const api::AddFloorLevelRequest& req) {
  return AddCall<api::AddFloorLevelResponse>(devMgr_, cmdHandler_.floorLevels, req.deviceid(), req.levels(), ToKXFloorLevel);
}

absl::StatusOr<api::AddFloorLevelMultiResponse> DefaultAccessImpl::AddFloorLevelMulti(const api::AddFloorLevelMultiRequest& req) {
  return AddMultiCall<api::AddFloorLevelMultiResponse>(devMgr_, cmdHandler_.floorLevels, req.deviceids(), req.levels(), ToKXFloorLevel);
}

absl::StatusOr<api::DeleteFloorLevelResponse> DefaultAccessImpl::DeleteFloorLevel(const api::DeleteFloorLevelRequest& req) {
  return DeleteCall<api::DeleteFloorLevelResponse>(devMgr_, cmdHandler_.floorLevels, req.deviceid(), req.levelids());
}

absl::StatusOr<api::DeleteFloorLevelMultiResponse> DefaultAccessImpl::DeleteFloorLevelMulti(const api::DeleteFloorLevelMultiRequest& req) {
  return DeleteMultiCall<api::DeleteFloorLevelMultiResponse>(devMgr_, cmdHandler_.floorLevels, req.deviceids(), req.levelids());
}

absl::StatusOr<api::DeleteAllFloorLevelResponse> DefaultAccessImpl::DeleteAllFloorLevel(const api::DeleteAllFloorLevelRequest& req) {
  return DeleteAllCall<api::DeleteAllFloorLevelResponse>(devMgr_, cmdHandler_.floorLevels, req.deviceid());
}

absl::StatusOr<api::DeleteAllFloorLevelMultiResponse> DefaultAccessImpl::DeleteAllFloorLevelMulti(const api::DeleteAllFloorLevelMultiRequest& req) {
  return DeleteAllMultiCall<api::DeleteAllFloorLevelMultiResponse>(devMgr_, cmdHandler_.floorLevels, req.deviceids());
}

}  // namespace gateway::service::access::impl
