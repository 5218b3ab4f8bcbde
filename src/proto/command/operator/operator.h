#pragma once

// The device's operator list: user IDs, each with an operator level, read,
// added and deleted on one device or on many. The list is a record list of
// the generic layer (proto/command/recordlist/record_list.h) over the 36-byte
// KXOperator of the authentication blocks:
//   read        0x0456 Code 1; a failure "Cannot get operator: cause", a reply
//               that ends inside a record "Invalid operator list data:
//               unexpected EOF" (no records), "Operator list: <n>" at debug
//   add         0x0455 Code 0, Param1 n, the records back to back
//   delete      0x0457 Code 0, Param1 n, n user-ID fields of 32 bytes (an
//               empty list deletes nothing: Param1 0, no payload)
//   delete all  0x0457 Code 1, TotalNo 0
// all under timeout.cmd. None of the three codes has a name: logs show
// "Command(1109)" and kin. The gateway checks neither the number of operators
// nor their users or levels: the device decides.
//
// (The namespace is `operators`: `operator` is a C++ keyword.)

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "proto/command/config/data/auth.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/recordlist/record_list.h"
#include "proto/err/device_error.h"

namespace proto::command::operators {

using config::data::KXOperator;
using multi::ConnTable;
using packet::ConnPtr;
using proto::err::DeviceError;

inline constexpr recordlist::RecordKind<KXOperator> kOperatorKind{
    .list = {.set = proto::packet::Command::KX_CMD_SET_OPERATOR,
             .get = proto::packet::Command::KX_CMD_GET_OPERATOR,
             .del = proto::packet::Command::KX_CMD_DEL_OPERATOR,
             .read_failure = "Cannot get operator",
             .bad_data = "Invalid operator list data",
             .count_label = "Operator list"}};

// One user-ID field of a delete request: the ID without the blanks around
// it, cut or zero-padded to 32 bytes.
struct KXOperatorID {
  std::string UserID;

  static constexpr auto kFields = util::conv::Fields(util::conv::Text("UserID", &KXOperatorID::UserID, 32));
};
static_assert(util::conv::WireSize<KXOperatorID>() == 32);

// Stateless over the transport; every operation blocks its calling thread
// for its exchanges (never a device I/O thread), a Multi form until its
// slowest target has answered. Add and delete failures are the transport's
// errors unchanged.
class DefaultOperatorHandler final {
 public:
  explicit DefaultOperatorHandler(packet::AsyncCmdHandler& async_handler)
      : operators(async_handler, kOperatorKind), lists_(async_handler) {}
  DefaultOperatorHandler(const DefaultOperatorHandler&) = delete;
  DefaultOperatorHandler& operator=(const DefaultOperatorHandler&) = delete;

  // Read, add, delete all, and their Multi forms.
  const recordlist::RecordListHandler<KXOperator> operators;

  // Deletes the operators with these user IDs, in list order, duplicates
  // included.
  absl::Status Delete(const ConnPtr& conn, uint32_t device_id, std::span<const std::string> user_ids) const;
  std::vector<DeviceError> DeleteMulti(const ConnTable& targets, std::span<const std::string> user_ids) const;

 private:
  const recordlist::RecordLists lists_;
};

// The process-wide handler over the process-wide transport.
DefaultOperatorHandler& GetOperatorHandler();

}  // namespace proto::command::operators
