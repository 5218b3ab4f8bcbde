/*
 * Both log reads hand the paging to common::ReadLog and supply three pieces: a page reader bound
 * to the event handler, a function that appends an empty entry to the response, and the converter
 * that fills that entry.
 */
#include "gateway/service/tna/impl/tna_impl.h"

#include "gateway/service/common/read_log.h"

namespace gateway::service::tna::impl {

absl::StatusOr<api::GetJobCodeLogResponse> DefaultTNAImpl::GetJobCodeLog(const api::GetJobCodeLogRequest& req) {
  return common::ReadLog<api::GetJobCodeLogResponse>(
      deps_, req,
      [this](const auto& conn, uint32_t id, uint32_t start, uint32_t max) {
        // The device ID, start and max are passed through unchanged to the handler's paged reader.
        return event_cmd_handler_.GetJobCodeLog(conn, id, start, max);
      },
      [](api::GetJobCodeLogResponse& resp) { return resp.add_jobcodeevents(); }, FillJobCodeLog);
}

absl::StatusOr<api::GetTNALogResponse> DefaultTNAImpl::GetTNALog(const api::GetTNALogRequest& req) {
  return common::ReadLog<api::GetTNALogResponse>(
      deps_, req,
      [this](const auto& conn, uint32_t id, uint32_t start, uint32_t max) {
        return event_cmd_handler_.GetTNALog(conn, id, start, max);
      },
      [](api::GetTNALogResponse& resp) { return resp.add_tnaevents(); }, FillTNALog);
}

}  // namespace gateway::service::tna::impl
