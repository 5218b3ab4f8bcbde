/*
 * Deletes operators by user ID on one device or on many: the IDs become the request arguments, and
 * the generic record-list layer sends the request and reports its failures.
 */
#include "proto/command/operator/operator.h"

namespace proto::command::operators {
namespace {

// Wraps each user ID in a 32-byte record field, keeping the given order and any duplicates.
packet::CommandArgs IdArgs(std::span<const std::string> user_ids) {
  std::vector<KXOperatorID> ids;
  ids.reserve(user_ids.size());
  for (const std::string& id : user_ids) {
    ids.push_back({id});
  }
  return recordlist::IdListArgs<KXOperatorID>(ids);
}

}  // namespace

absl::Status DefaultOperatorHandler::Delete(const ConnPtr& conn, uint32_t device_id,
                                            std::span<const std::string> user_ids) const {
  return lists_.Delete(conn, device_id, kOperatorKind.list, IdArgs(user_ids));
}

std::vector<DeviceError> DefaultOperatorHandler::DeleteMulti(const ConnTable& targets,
                                                             std::span<const std::string> user_ids) const {
  // An empty table returns no failures without building the arguments.
  if (targets.empty()) {
    return {};
  }
  return lists_.DeleteMulti(targets, kOperatorKind.list, IdArgs(user_ids));
}

DefaultOperatorHandler& GetOperatorHandler() {
  // Built once, on the first call; it is never deleted.
  static auto* handler = new DefaultOperatorHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::operators
