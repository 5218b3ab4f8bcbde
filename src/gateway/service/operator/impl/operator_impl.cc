/*
 * Implements the Operator service by passing each request to the shared list-call helpers,
 * together with the operators sub-handler and the matching record conversion. Reads convert each
 * device record with ToOperator, and adds convert each API operator with ToKXOperator. Deletes by
 * ID go straight to the handler, with the IDs copied into a vector.
 */
#include "gateway/service/operator/impl/operator_impl.h"

#include <vector>
#include <string>

#include "gateway/service/operator/impl/convert.h"
#include "gateway/service/common/record_list_call.h"

namespace gateway::service::operators::impl {

namespace {

template <typename Ids>
std::vector<std::string> TextIds(const Ids& ids) {
  return std::vector<std::string>(ids.begin(), ids.end());
}

}  // namespace

absl::StatusOr<api::GetListResponse> DefaultOperatorImpl::GetList(const api::GetListRequest& req) {
  return common::ReadListCall<api::GetListResponse>(
      dev_mgr_, cmd_handler_.operators, req.deviceid(),
      [](api::GetListResponse& resp, const auto& r) { *resp.add_operators() = ToOperator(r); });
}

absl::StatusOr<api::AddResponse> DefaultOperatorImpl::Add(const api::AddRequest& req) {
  return common::AddCall<api::AddResponse>(dev_mgr_, cmd_handler_.operators, req.deviceid(), req.operators(), ToKXOperator);
}

absl::StatusOr<api::AddMultiResponse> DefaultOperatorImpl::AddMulti(const api::AddMultiRequest& req) {
  return common::AddMultiCall<api::AddMultiResponse>(dev_mgr_, cmd_handler_.operators, req.deviceids(), req.operators(),
                                             ToKXOperator);
}

absl::StatusOr<api::DeleteResponse> DefaultOperatorImpl::Delete(const api::DeleteRequest& req) {
  // Unlike the list calls, deletion by ID uses the handler's own Delete rather than its operators
  // member.
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
    return common::Done<api::DeleteResponse>(cmd_handler_.Delete(conn, req.deviceid(), TextIds(req.operatorids())));
  });
}

absl::StatusOr<api::DeleteMultiResponse> DefaultOperatorImpl::DeleteMulti(const api::DeleteMultiRequest& req) {
  // The IDs are copied only when the helper invokes the callback with the table of devices it
  // resolved.
  return common::CallMulti<api::DeleteMultiResponse>(dev_mgr_, req.deviceids(), [&](const proto::command::multi::ConnTable& t) {
    return cmd_handler_.DeleteMulti(t, TextIds(req.operatorids()));
  });
}

absl::StatusOr<api::DeleteAllResponse> DefaultOperatorImpl::DeleteAll(const api::DeleteAllRequest& req) {
  return common::DeleteAllCall<api::DeleteAllResponse>(dev_mgr_, cmd_handler_.operators, req.deviceid());
}

absl::StatusOr<api::DeleteAllMultiResponse> DefaultOperatorImpl::DeleteAllMulti(
    const api::DeleteAllMultiRequest& req) {
  return common::DeleteAllMultiCall<api::DeleteAllMultiResponse>(dev_mgr_, cmd_handler_.operators, req.deviceids());
}

}  // namespace gateway::service::operators::impl
