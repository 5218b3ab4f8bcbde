#pragma once

// The user commands: enrol (add or overwrite) and update users, read users by
// ID with a section mask, list the user headers, count a device's users and
// credentials, delete users by ID or all of them, single and Multi.
//
// Every command is a row executed by the transport. Users travel as one
// payload built once by ConvertUserToBuf; a Multi form hands that one
// SharedBytes to every target (each connection frames and encrypts its copy
// as it writes). All users of one call go in one request: the transport
// fragments it, and a long answer comes back in fragments that are joined
// before decoding.
//
// Single-device operations block the calling thread for one exchange, Multi
// forms until the slowest target has answered; neither may run on a device
// I/O thread. The handler holds no mutable state.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/command/user/data/user.h"
#include "proto/err/device_error.h"
#include "proto/packet/shared_bytes.h"

namespace proto::command::user {

using multi::ConnTable;
using packet::ConnPtr;
using proto::err::DeviceError;
using proto::packet::SharedBytes;

namespace rows {
using packet::DeviceCommand;
using packet::ResponseKind;
using packet::TimeoutClass;
using proto::packet::Command;
// Code 1 overwrites users already enrolled (set per call); Param1 the count.
inline constexpr DeviceCommand kEnrollUser{.command = Command::KX_CMD_SET_USER, .timeout = TimeoutClass::kLongCmd};
inline constexpr DeviceCommand kUpdateUser{.command = Command::KX_CMD_UPDATE_USER,
                                           .timeout = TimeoutClass::kLongCmd};
// Param1 the number of IDs, Param2 the section mask, the ID block.
inline constexpr DeviceCommand kGetUserInfo{.command = Command::KX_CMD_GET_USER,
                                            .code = 0xFF,
                                            .timeout = TimeoutClass::kLongCmd,
                                            .error_context = "Cannot get user info",
                                            .response = ResponseKind::kData};
inline constexpr DeviceCommand kGetUserList{.command = Command::KX_CMD_GET_USER,
                                            .code = 0xFF,
                                            .param2 = 1,
                                            .timeout = TimeoutClass::kLongCmd,
                                            .error_context = "Cannot get user list",
                                            .response = ResponseKind::kData};
inline constexpr DeviceCommand kGetUserStatistic{.command = Command::KX_CMD_GET_USER_STATISTIC,
                                                 .error_context = "Cannot get user statistic"};
// Param1 the number of IDs, the ID block.
inline constexpr DeviceCommand kDeleteUser{.command = Command::KX_CMD_DEL_USER,
                                           .code = 0xFF,
                                           .timeout = TimeoutClass::kLongCmd};
inline constexpr DeviceCommand kDeleteAllUser{.command = Command::KX_CMD_DEL_USER,
                                              .code = 1,
                                              .timeout = TimeoutClass::kLongCmd};
}  // namespace rows

// The payload of an enrolment or update: per user its outer header and
// sections (KXUserInfo::Marshall), encoded once.
struct UserPayload {
  uint32_t count = 0;  // records in the payload
  SharedBytes bytes;
};
UserPayload ConvertUserToBuf(std::span<const data::KXUserInfo> users);

// The ID block of the read and delete commands: {Mask 0, Size 32 n}, then
// each ID trimmed and cut or zero-padded to 32 bytes.
std::vector<uint8_t> MakeIDBlock(std::span<const std::string> user_ids);

// The arguments of a user read (Param1 the number of IDs, Param2 `info_mask`,
// the ID block) and of an enrolment (Code 1 with `overwrite`, Param1 the
// count), for callers that run the rows themselves (asynchronous chains).
packet::CommandArgs UserInfoArgs(std::span<const std::string> user_ids, uint32_t info_mask);
packet::CommandArgs EnrollArgs(const UserPayload& payload, bool overwrite);
// The users of a read's reply (rows::kGetUserInfo), as GetUserInfo returns
// them, with its log lines; a decoding failure is logged on the connection.
absl::StatusOr<std::vector<data::KXUserInfo>> UserInfoReply(const ConnPtr& conn, packet::CommandResult reply);

// Reply decoders (pure; the fuzz targets run them). Users: outer header,
// then one record, until the data ends; a cut outer header fails "Invalid
// main header: <cause>", a record "Invalid user info: <cause>". List: 64-byte
// items, a cut one "Invalid user list data: <cause>". Statistic: the first 28
// bytes, "Cannot parse user statistic: EOF" / "unexpected EOF".
absl::StatusOr<std::vector<data::KXUserInfo>> DecodeUserInfos(std::span<const uint8_t> data);
absl::StatusOr<std::vector<data::KXUserHdr>> DecodeUserList(std::span<const uint8_t> data);
absl::StatusOr<data::KXUserStatistic> DecodeUserStatistic(std::span<const uint8_t> data);

class UserHandler {
 public:
  virtual ~UserHandler() = default;

  virtual absl::Status DeleteAllUser(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual std::vector<DeviceError> DeleteAllUserMulti(const ConnTable& targets) = 0;
  // An empty list deletes nothing (the ID block's header alone).
  virtual absl::Status DeleteUser(const ConnPtr& conn, uint32_t device_id,
                                  std::span<const std::string> user_ids) = 0;
  virtual std::vector<DeviceError> DeleteUserMulti(const ConnTable& targets,
                                                   std::span<const std::string> user_ids) = 0;
  // The transport's error unchanged.
  virtual absl::Status EnrollUser(const ConnPtr& conn, uint32_t device_id, const UserPayload& payload,
                                  bool overwrite) = 0;
  virtual std::vector<DeviceError> EnrollUserMulti(const ConnTable& targets, const UserPayload& payload,
                                                   bool overwrite) = 0;
  // "Cannot get user info: <cause>" for the exchange (logged on the
  // connection), or a decoding error as DecodeUserInfos gives it.
  virtual absl::StatusOr<std::vector<data::KXUserInfo>> GetUserInfo(const ConnPtr& conn, uint32_t device_id,
                                                                    std::span<const std::string> user_ids,
                                                                    uint32_t info_mask) = 0;
  absl::StatusOr<std::vector<data::KXUserInfo>> GetUserInfoAll(const ConnPtr& conn, uint32_t device_id,
                                                               std::span<const std::string> user_ids) {
    return GetUserInfo(conn, device_id, user_ids, data::kMaskAll);
  }
  // "Cannot get user list: <cause>", or as DecodeUserList.
  virtual absl::StatusOr<std::vector<data::KXUserHdr>> GetUserList(const ConnPtr& conn, uint32_t device_id) = 0;
  // "Cannot get user statistic: <cause>", or as DecodeUserStatistic.
  virtual absl::StatusOr<data::KXUserStatistic> GetUserStatistic(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status UpdateUser(const ConnPtr& conn, uint32_t device_id, const UserPayload& payload) = 0;
  virtual std::vector<DeviceError> UpdateUserMulti(const ConnTable& targets, const UserPayload& payload) = 0;
};

class DefaultUserHandler final : public UserHandler {
 public:
  explicit DefaultUserHandler(packet::AsyncCmdHandler& async_handler) : async_handler_(async_handler) {}
  DefaultUserHandler(const DefaultUserHandler&) = delete;
  DefaultUserHandler& operator=(const DefaultUserHandler&) = delete;

  absl::Status DeleteAllUser(const ConnPtr& conn, uint32_t device_id) override;
  std::vector<DeviceError> DeleteAllUserMulti(const ConnTable& targets) override;
  absl::Status DeleteUser(const ConnPtr& conn, uint32_t device_id, std::span<const std::string> user_ids) override;
  std::vector<DeviceError> DeleteUserMulti(const ConnTable& targets, std::span<const std::string> user_ids) override;
  absl::Status EnrollUser(const ConnPtr& conn, uint32_t device_id, const UserPayload& payload,
                          bool overwrite) override;
  std::vector<DeviceError> EnrollUserMulti(const ConnTable& targets, const UserPayload& payload,
                                           bool overwrite) override;
  absl::StatusOr<std::vector<data::KXUserInfo>> GetUserInfo(const ConnPtr& conn, uint32_t device_id,
                                                            std::span<const std::string> user_ids,
                                                            uint32_t info_mask) override;
  absl::StatusOr<std::vector<data::KXUserHdr>> GetUserList(const ConnPtr& conn, uint32_t device_id) override;
  absl::StatusOr<data::KXUserStatistic> GetUserStatistic(const ConnPtr& conn, uint32_t device_id) override;
  absl::Status UpdateUser(const ConnPtr& conn, uint32_t device_id, const UserPayload& payload) override;
  std::vector<DeviceError> UpdateUserMulti(const ConnTable& targets, const UserPayload& payload) override;

 private:
  packet::AsyncCmdHandler& async_handler_;
};

// The process-wide handler over the process-wide transport.
DefaultUserHandler& GetUserHandler();

}  // namespace proto::command::user
