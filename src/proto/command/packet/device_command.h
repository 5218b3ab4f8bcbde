#pragma once

// Device commands as data. A command is one row: its code, the request's
// Code field and fixed params, its time-out class and the context that wraps
// its failure; one function executes any row on one device (Execute), and
// one on every target of a Multi operation at once (ExecuteMulti, the
// fan-out of multi/multi.h over CommandConverter's per-device closure). A
// later command package declares, for example:
//
//   inline constexpr DeviceCommand kReboot{
//       .command = Command::KX_CMD_REBOOT_DEVICE, .error_context = "Cannot reboot"};
//   auto r = Execute(GetAsyncCmdHandler(), conn, id, kReboot, {});
//   std::vector<err::DeviceError> failed = ExecuteMulti(GetAsyncCmdHandler(), targets, kReboot, {});

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "absl/status/statusor.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/err/device_error.h"
#include "proto/packet/command.h"
#include "proto/packet/shared_bytes.h"

namespace proto::command::packet {

// Which configured time-out (timeout.* of the configuration) a command uses.
enum class TimeoutClass { kCmd, kLongCmd, kInputCmd, kFaceInputCmd, kUpgradeCmd };
// The configured value in milliseconds.
int64_t TimeoutOf(TimeoutClass timeout);

enum class ResponseKind {
  kOne,   // one response packet (Handle)
  kData,  // a response in several packets (HandleData)
  // One packet taken as kOne takes it, or, when it says more follow, the
  // fragments joined (HandleJoinedAsync).
  kJoined,
};

struct DeviceCommand {
  proto::packet::Command command{};
  uint16_t code = 0;  // the request's Code field
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  uint16_t total_no = 1;
  TimeoutClass timeout = TimeoutClass::kCmd;
  // Wraps a failure ("context: cause") and logs it; null returns the
  // transport's error unchanged and unlogged.
  const char* error_context = nullptr;
  ResponseKind response = ResponseKind::kOne;
};

// What a call supplies beyond the row. The payload is shared read-only: the
// cipher never changes it, so one buffer serves every target of a Multi call.
// The functions below take the arguments by value and hand the payload on to
// the request packets: once every target's packet has been written, nothing
// of the call holds it, unless the caller kept a handle of its own (a large
// image then goes as it reaches the devices, not once they answer).
struct CommandArgs {
  std::optional<uint32_t> param1;
  std::optional<uint32_t> param2;
  std::optional<uint16_t> code;
  proto::packet::SharedBytes payload;
};

// The response: every packet received and their payloads joined, each cut
// to its PayloadSize (one packet for ResponseKind::kOne).
struct CommandResponse {
  std::vector<SimplePacket> packets;
  Bytes data;
  const SimplePacket& packet() const { return packets.front(); }
};
using CommandResult = absl::StatusOr<CommandResponse>;

// The request packet a row and its arguments make for `device_id`.
SimplePacket MakeRequest(uint32_t device_id, const DeviceCommand& row, CommandArgs args);

// Runs the row on one device; `done` on an I/O thread.
void ExecuteAsync(AsyncCmdHandler& handler, const ConnPtr& conn, uint32_t device_id, const DeviceCommand& row,
                  CommandArgs args, std::function<void(CommandResult)> done);
// Blocking form for the caller's own thread.
CommandResult Execute(AsyncCmdHandler& handler, const ConnPtr& conn, uint32_t device_id, const DeviceCommand& row,
                      CommandArgs args);
// Runs the row with the same arguments (one shared copy) on every target
// (connections by device ID) at once, blocking the caller's thread until the
// slowest has answered: the failures per device, in the order they finished;
// empty when every device succeeded or there was no target.
std::vector<err::DeviceError> ExecuteMulti(AsyncCmdHandler& handler, const std::map<uint32_t, ConnPtr>& targets,
                                           const DeviceCommand& row, CommandArgs args);

}  // namespace proto::command::packet
