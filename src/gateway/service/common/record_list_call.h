#pragma once

// The service side of record lists (proto/command/recordlist/record_list.h):
// the seven calls of one kind (read, add, delete, delete all and the three
// Multi forms) as one-line bodies over CallDevice / CallMulti.
//
//   absl::StatusOr<GetListResponse> DefaultAccessImpl::GetList(const GetListRequest& req) {
//     return ReadListCall<GetListResponse>(dev_mgr_, cmd_handler_.groups, req.deviceid(),
//         [](GetListResponse& resp, const KXAccessGroup& g) { *resp.add_groups() = ToAccessGroup(g); });
//   }
//   absl::StatusOr<AddMultiResponse> DefaultAccessImpl::AddMulti(const AddMultiRequest& req) {
//     return AddMultiCall<AddMultiResponse>(dev_mgr_, cmd_handler_.groups, req.deviceids(), req.groups(),
//                                           ToKXAccessGroup);
//   }
//
// An add converts the API records once per call, in request order; a Multi
// add converts them only when some target is connected, and every target's
// request carries the same encoded payload. Delete ID lists go to the device
// unchanged, duplicates included; an empty list deletes nothing.

#include <cstdint>
#include <span>
#include <vector>

#include "absl/status/statusor.h"
#include "gateway/service/common/device_call.h"
#include "proto/command/multi/multi.h"
#include "proto/command/recordlist/record_list.h"

namespace gateway::service::common {

template <typename R, typename ApiList, typename Convert>
std::vector<R> ConvertAll(const ApiList& list, Convert&& convert) {
  std::vector<R> records;
  records.reserve(list.size());
  for (const auto& item : list) {
    records.push_back(convert(item));
  }
  return records;
}

template <typename Ids>
std::span<const uint32_t> IdSpan(const Ids& ids) {
  return std::span<const uint32_t>(ids.data(), static_cast<size_t>(ids.size()));
}

// `fill(resp, record)` adds one device record to the response.
template <typename Resp, typename R, typename Lookup, typename Fill>
absl::StatusOr<Resp> ReadListCall(Lookup& lookup, const proto::command::recordlist::RecordListHandler<R>& lists,
                                  uint32_t device_id, Fill&& fill) {
  return CallDevice(lookup, device_id, [&](const auto& conn) -> absl::StatusOr<Resp> {
    absl::StatusOr<std::vector<R>> records = lists.Get(conn, device_id);
    if (!records.ok()) {
      return records.status();
    }
    Resp resp;
    for (const R& record : *records) {
      fill(resp, record);
    }
    return resp;
  });
}

template <typename Resp, typename R, typename Lookup, typename ApiList, typename Convert>
absl::StatusOr<Resp> AddCall(Lookup& lookup, const proto::command::recordlist::RecordListHandler<R>& lists,
                             uint32_t device_id, const ApiList& list, Convert&& convert) {
  return CallDevice(lookup, device_id, [&](const auto& conn) {
    return Done<Resp>(lists.Add(conn, device_id, ConvertAll<R>(list, convert)));
  });
}

template <typename Resp, typename R, typename Lookup, typename Ids, typename ApiList, typename Convert>
absl::StatusOr<Resp> AddMultiCall(Lookup& lookup, const proto::command::recordlist::RecordListHandler<R>& lists,
                                  const Ids& device_ids, const ApiList& list, Convert&& convert) {
  return CallMulti<Resp>(lookup, device_ids, [&](const proto::command::multi::ConnTable& targets) {
    return lists.AddMulti(targets, ConvertAll<R>(list, convert));
  });
}

template <typename Resp, typename R, typename Lookup, typename Ids>
absl::StatusOr<Resp> DeleteCall(Lookup& lookup, const proto::command::recordlist::RecordListHandler<R>& lists,
                                uint32_t device_id, const Ids& ids) {
  return CallDevice(lookup, device_id,
                    [&](const auto& conn) { return Done<Resp>(lists.Delete(conn, device_id, IdSpan(ids))); });
}

template <typename Resp, typename R, typename Lookup, typename DeviceIds, typename Ids>
absl::StatusOr<Resp> DeleteMultiCall(Lookup& lookup, const proto::command::recordlist::RecordListHandler<R>& lists,
                                     const DeviceIds& device_ids, const Ids& ids) {
  return CallMulti<Resp>(lookup, device_ids, [&](const proto::command::multi::ConnTable& targets) {
    return lists.DeleteMulti(targets, IdSpan(ids));
  });
}

template <typename Resp, typename R, typename Lookup>
absl::StatusOr<Resp> DeleteAllCall(Lookup& lookup, const proto::command::recordlist::RecordListHandler<R>& lists,
                                   uint32_t device_id) {
  return CallDevice(lookup, device_id,
                    [&](const auto& conn) { return Done<Resp>(lists.DeleteAll(conn, device_id)); });
}

template <typename Resp, typename R, typename Lookup, typename DeviceIds>
absl::StatusOr<Resp> DeleteAllMultiCall(Lookup& lookup, const proto::command::recordlist::RecordListHandler<R>& lists,
                                        const DeviceIds& device_ids) {
  return CallMulti<Resp>(lookup, device_ids, [&](const proto::command::multi::ConnTable& targets) {
    return lists.DeleteAllMulti(targets);
  });
}

}  // namespace gateway::service::common
