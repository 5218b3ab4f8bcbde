/*
 * Builds command arguments for user commands, encodes users into enrolment payloads and IDs into
 * ID blocks, and decodes the device's replies. DefaultUserHandler sends each command through one
 * async command handler. Single-device calls use packet::Execute, which blocks for the reply.
 * Multi forms use packet::ExecuteMulti and return per-device errors. UserInfoArgs, EnrollArgs,
 * UserInfoReply and ConvertUserToBuf are also used by the per-credential handler, so both paths
 * build and decode the same way.
 */
#include "proto/command/user/user.h"

#include "proto/socket/connection/connection.h"
#include "util/conv/bytes.h"
#include "util/conv/text.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::user {
namespace {

using packet::CommandArgs;
using proto::packet::PayloadHeader;

// param1 carries the number of users encoded in the payload.
CommandArgs UserArgs(const UserPayload& payload) {
  CommandArgs args;
  args.param1 = payload.count;
  args.payload = payload.bytes;
  return args;
}

// param1 is the number of IDs, matching the count of fixed-width slots in the block.
CommandArgs IDArgs(std::span<const std::string> user_ids) {
  CommandArgs args;
  args.param1 = static_cast<uint32_t>(user_ids.size());
  args.payload = SharedBytes(MakeIDBlock(user_ids));
  return args;
}

}  // namespace

// param2 selects which sections the device returns; for example, kMaskAll asks for every section.
CommandArgs UserInfoArgs(std::span<const std::string> user_ids, uint32_t info_mask) {
  CommandArgs args = IDArgs(user_ids);
  args.param2 = info_mask;
  return args;
}

// `code` 1 means overwrite an existing user and 0 means do not. `param1` and the payload come from
// UserArgs.
CommandArgs EnrollArgs(const UserPayload& payload, bool overwrite) {
  CommandArgs args = UserArgs(payload);
  args.code = overwrite ? 1 : 0;
  return args;
}

// A transport failure is returned unchanged and not logged here. Only a decode failure is logged
// at error level.
absl::StatusOr<std::vector<data::KXUserInfo>> UserInfoReply(const ConnPtr& conn, packet::CommandResult reply) {
  if (!reply.ok()) {
    return reply.status();
  }
  conn->Log().Debugf("Receive all user info: %d bytes", reply->data.size());
  auto users = DecodeUserInfos(reply->data);
  if (!users.ok()) {
    conn->Log().Errorf("%s", util::fmt::V(users.status()));
    return users.status();
  }
  conn->Log().Debugf("User info list: %d", users->size());
  return users;
}

// Each user becomes an outer header of PayloadHeader::kSize bytes followed by the sections
// Marshall appends. With no users, the result is count 0 and empty bytes.
UserPayload ConvertUserToBuf(std::span<const data::KXUserInfo> users) {
  std::vector<uint8_t> out;
  util::conv::Writer w(out);
  for (const data::KXUserInfo& user : users) {
    // The outer header goes in front of the sections; its values are known
    // once they are written, so it is patched in place (no scratch copy).
    const size_t at = w.size();
    w.Zeros(PayloadHeader::kSize);
    const PayloadHeader outer = user.Marshall(out);
    w.PatchU32(at, outer.Mask);
    w.PatchU32(at + 4, outer.Size);
  }
  return UserPayload{.count = static_cast<uint32_t>(users.size()), .bytes = SharedBytes(std::move(out))};
}

// The block is a PayloadHeader with mask 0 and size equal to IDs × kUserIDSize, followed by each
// ID cut to kUserIDSize. For example, three IDs give size 3 × kUserIDSize.
std::vector<uint8_t> MakeIDBlock(std::span<const std::string> user_ids) {
  std::vector<uint8_t> out;
  out.reserve(PayloadHeader::kSize + user_ids.size() * data::kUserIDSize);
  util::conv::Writer w(out);
  w.U32(0);
  w.U32(static_cast<uint32_t>(user_ids.size() * data::kUserIDSize));
  for (const std::string& id : user_ids) {
    w.Bytes(util::conv::TrimStringToByte(id, data::kUserIDSize));
  }
  return out;
}

// Reads records until the bytes run out, so an empty reply decodes to an empty list, not an error.
absl::StatusOr<std::vector<data::KXUserInfo>> DecodeUserInfos(std::span<const uint8_t> bytes) {
  std::vector<data::KXUserInfo> users;
  util::conv::Reader r(bytes);
  while (r.remaining() > 0) {
    PayloadHeader outer;
    util::conv::Decode(r, outer);
    if (!r.ok()) {
      return util::err::Wrap(r.status(), "Invalid main header");
    }
    data::KXUserInfo& user = users.emplace_back();
    // Unmarshall is bounded by the outer header's Size. On any failure, the partly filled list is
    // dropped and only the wrapped error returns.
    if (absl::Status s = user.Unmarshall(r, outer.Size); !s.ok()) {
      return util::err::Wrap(s, "Invalid user info");
    }
  }
  return users;
}

// Decodes the list payload items and keeps only each user's header.
absl::StatusOr<std::vector<data::KXUserHdr>> DecodeUserList(std::span<const uint8_t> bytes) {
  auto items = util::conv::ListFromBytes<data::UserListPayload>(bytes);
  if (!items.ok()) {
    return util::err::Wrap(items.status(), "Invalid user list data");
  }
  std::vector<data::KXUserHdr> hdrs;
  hdrs.reserve(items->size());
  for (data::UserListPayload& item : *items) {
    hdrs.push_back(std::move(item.UserHdr));
  }
  return hdrs;
}

absl::StatusOr<data::KXUserStatistic> DecodeUserStatistic(std::span<const uint8_t> bytes) {
  auto stat = util::conv::FromBytes<data::KXUserStatistic>(bytes);
  if (!stat.ok()) {
    return util::err::Wrap(stat.status(), "Cannot parse user statistic");
  }
  return stat;
}

// `.status()` drops any reply data; only success or failure matters for an enrolment.
absl::Status DefaultUserHandler::EnrollUser(const ConnPtr& conn, uint32_t device_id, const UserPayload& payload,
                                            bool overwrite) {
  return packet::Execute(async_handler_, conn, device_id, rows::kEnrollUser, EnrollArgs(payload, overwrite)).status();
}

std::vector<DeviceError> DefaultUserHandler::EnrollUserMulti(const ConnTable& targets, const UserPayload& payload,
                                                             bool overwrite) {
  return packet::ExecuteMulti(async_handler_, targets, rows::kEnrollUser, EnrollArgs(payload, overwrite));
}

absl::Status DefaultUserHandler::UpdateUser(const ConnPtr& conn, uint32_t device_id, const UserPayload& payload) {
  return packet::Execute(async_handler_, conn, device_id, rows::kUpdateUser, UserArgs(payload)).status();
}

std::vector<DeviceError> DefaultUserHandler::UpdateUserMulti(const ConnTable& targets, const UserPayload& payload) {
  return packet::ExecuteMulti(async_handler_, targets, rows::kUpdateUser, UserArgs(payload));
}

absl::Status DefaultUserHandler::DeleteUser(const ConnPtr& conn, uint32_t device_id,
                                            std::span<const std::string> user_ids) {
  return packet::Execute(async_handler_, conn, device_id, rows::kDeleteUser, IDArgs(user_ids)).status();
}

std::vector<DeviceError> DefaultUserHandler::DeleteUserMulti(const ConnTable& targets,
                                                             std::span<const std::string> user_ids) {
  return packet::ExecuteMulti(async_handler_, targets, rows::kDeleteUser, IDArgs(user_ids));
}

absl::Status DefaultUserHandler::DeleteAllUser(const ConnPtr& conn, uint32_t device_id) {
  // Sends no IDs and no parameters; the command itself names the operation.
  return packet::Execute(async_handler_, conn, device_id, rows::kDeleteAllUser, {}).status();
}

std::vector<DeviceError> DefaultUserHandler::DeleteAllUserMulti(const ConnTable& targets) {
  return packet::ExecuteMulti(async_handler_, targets, rows::kDeleteAllUser, {});
}

absl::StatusOr<std::vector<data::KXUserInfo>> DefaultUserHandler::GetUserInfo(const ConnPtr& conn,
                                                                              uint32_t device_id,
                                                                              std::span<const std::string> user_ids,
                                                                              uint32_t info_mask) {
  // Uses the same UserInfoReply as the asynchronous replacement path, so both log and fail alike.
  return UserInfoReply(
      conn, packet::Execute(async_handler_, conn, device_id, rows::kGetUserInfo, UserInfoArgs(user_ids, info_mask)));
}

absl::StatusOr<std::vector<data::KXUserHdr>> DefaultUserHandler::GetUserList(const ConnPtr& conn,
                                                                             uint32_t device_id) {
  packet::CommandResult r = packet::Execute(async_handler_, conn, device_id, rows::kGetUserList, {});
  if (!r.ok()) {
    return r.status();
  }
  conn->Log().Debugf("Receive all user list: %d bytes", r->data.size());
  auto hdrs = DecodeUserList(r->data);
  if (!hdrs.ok()) {
    conn->Log().Errorf("%s", util::fmt::V(hdrs.status()));
    return hdrs.status();
  }
  conn->Log().Debugf("User list: %d", hdrs->size());
  return hdrs;
}

absl::StatusOr<data::KXUserStatistic> DefaultUserHandler::GetUserStatistic(const ConnPtr& conn,
                                                                           uint32_t device_id) {
  packet::CommandResult r = packet::Execute(async_handler_, conn, device_id, rows::kGetUserStatistic, {});
  if (!r.ok()) {
    return r.status();
  }
  auto stat = DecodeUserStatistic(r->data);
  // The decode error is logged, and `stat` already holds it, so it is returned as is.
  if (!stat.ok()) {
    conn->Log().Errorf("%s", util::fmt::V(stat.status()));
  }
  return stat;
}

DefaultUserHandler& GetUserHandler() {
  // Built once over the process-wide async handler. GetUserExtHandler builds on this instance, so
  // both handlers share one transport.
  static auto* handler = new DefaultUserHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::user
