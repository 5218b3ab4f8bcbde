#pragma once

// A paged log read of one device as a service call: look the device up
// (status 5 with the lookup's text), read with `read` (13 with the reader's
// text; no partial list) and convert every record, in device order, into the
// response's list (`add` gives the next entry, `fill` fills it in place).
// The request carries deviceID, startEventID and maxNumOfLog. Blocks for
// every page.

#include <cstdint>

#include "absl/status/statusor.h"
#include "gateway/service/common/device_call.h"
#include "gateway/service/common/settings/settings.h"

namespace gateway::service::common {

template <typename Resp, typename Req, typename Read, typename Add, typename Fill>
absl::StatusOr<Resp> ReadLog(settings::Deps& deps, const Req& req, Read read, Add add, Fill fill) {
  return CallDevice(deps.dev_mgr, req.deviceid(), [&](const settings::ConnPtr& conn) -> absl::StatusOr<Resp> {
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

}  // namespace gateway::service::common
