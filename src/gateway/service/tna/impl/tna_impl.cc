#include "gateway/service/tna/impl/tna_impl.h"

#include "gateway/service/device_call.h"

namespace gateway::service::tna::impl {

namespace {

// Reads the log with `read` and converts every record into `Resp`'s list
// (`add` gives the next entry), built in place.
template <typename Resp, typename Req, typename Read, typename Add, typename Fill>
absl::StatusOr<Resp> ReadLog(settings::Deps& deps, const Req& req, Read read, Add add, Fill fill) {
  return CallDevice(deps.devMgr, req.deviceid(), [&](const proto::command::config::ConnPtr& conn) -> absl::StatusOr<Resp> {
    auto records = read(conn, req.deviceid(), req.starteventid(), req.maxnumoflog());
    if (!records.ok()) {
      return records.status();
    }
    Resp resp;
    for (const auto& record : *records) {
      fill(record, add(resp));
    }
    return resp;
  });
}

}  // namespace

absl::StatusOr<api::GetJobCodeLogResponse> DefaultTNAImpl::GetJobCodeLog(const api::GetJobCodeLogRequest& req) {
  return ReadLog<api::GetJobCodeLogResponse>(
      deps_, req,
      [this](const auto& conn, uint32_t id, uint32_t start, uint32_t max) {
        return eventCmdHandler_.GetJobCodeLog(conn, id, start, max);
      },
      [](api::GetJobCodeLogResponse& resp) { return resp.add_jobcodeevents(); }, FillJobCodeLog);
}

absl::StatusOr<api::GetTNALogResponse> DefaultTNAImpl::GetTNALog(const api::GetTNALogRequest& req) {
  return ReadLog<api::GetTNALogResponse>(
      deps_, req,
      [this](const auto& conn, uint32_t id, uint32_t start, uint32_t max) {
        return eventCmdHandler_.GetTNALog(conn, id, start, max);
      },
      [](api::GetTNALogResponse& resp) { return resp.add_tnaevents(); }, FillTNALog);
}

}  // namespace gateway::service::tna::impl
