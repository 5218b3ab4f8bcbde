/*
 * Implements the whole-device commands as short calls, each pairing a fixed command row with an
 * argument set and passing both to Run, or to RunMulti for the fan-out forms. The argument
 * builders in the unnamed namespace fill Code, Param1, Param2 and the payload; the query commands
 * then read the reply's header or decode its data. DefaultDeviceHandler forwards Run and RunMulti
 * to the packet layer's Execute and ExecuteMulti over its async handler, and GetDeviceHandler
 * supplies the single process-wide instance.
 */
#include "proto/command/device/device.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "proto/socket/connection/connection.h"
#include "util/conv/record.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::command::device {
namespace {

using packet::CommandArgs;
using packet::CommandResult;

// Keeps only success or the transport's status for commands whose reply carries nothing the caller
// needs.
absl::Status StatusOf(const CommandResult& r) { return r.status(); }

// Logs with the device id attached and returns the same status, so a caller can log and return in
// one statement.
absl::Status LogConnError(const ConnPtr& conn, uint32_t device_id, absl::Status status) {
  conn->Log().WithField("devID", device_id).Errorf("%s", util::fmt::V(status));
  return status;
}

CommandArgs Param1Args(uint32_t param1) {
  CommandArgs args;
  args.param1 = param1;
  return args;
}

CommandArgs ResetConfigArgs(bool with_db) {
  CommandArgs args;
  // with_db chooses Code 1; otherwise Code is 0.
  args.code = static_cast<uint16_t>(with_db ? 1 : 0);
  return args;
}
// The network choice picks a different command row rather than an argument.
const packet::DeviceCommand& ResetConfigRow(bool with_network) {
  return with_network ? rows::kResetConfigWithNetwork : rows::kResetConfigKeepNetwork;
}

CommandArgs PayloadArgs(SharedBytes payload) {
  // The length is read before the move below empties `payload`; a 1 MiB image gives Param1 =
  // 1048576.
  CommandArgs args = Param1Args(static_cast<uint32_t>(payload.size()));
  args.payload = std::move(payload);
  return args;
}

CommandArgs ResourceArgs(data::ResourceType type, uint32_t param2, SharedBytes payload) {
  CommandArgs args = PayloadArgs(std::move(payload));
  // Code carries the resource type and Param2 carries whatever the caller passes, an index or a
  // count.
  args.code = static_cast<uint16_t>(type);
  args.param2 = param2;
  return args;
}

// The same failure for every target, for a Multi call refused before sending.
std::vector<DeviceError> FailAll(const ConnTable& targets, const absl::Status& status) {
  std::vector<DeviceError> errors;
  for (const auto& [id, conn] : targets) {
    // One entry per target, each with the same status.
    errors.push_back({id, status});
  }
  return errors;
}

}  // namespace

packet::CommandResult DefaultDeviceHandler::Run(const ConnPtr& conn, uint32_t device_id,
                                                const packet::DeviceCommand& row, CommandArgs args) {
  // Run adds nothing of its own; the row's error context and logging are applied by Execute.
  return packet::Execute(async_handler_, conn, device_id, row, std::move(args));
}

std::vector<DeviceError> DefaultDeviceHandler::RunMulti(const ConnTable& targets, const packet::DeviceCommand& row,
                                                        CommandArgs args) {
  // The fan-out and the per-device error list both come from ExecuteMulti.
  return packet::ExecuteMulti(async_handler_, targets, row, std::move(args));
}

absl::Status DeviceHandler::ClearDB(const ConnPtr& conn, uint32_t id) {
  // Empty args: no Code, params or payload beyond their defaults.
  return StatusOf(Run(conn, id, rows::kClearDB, {}));
}
std::vector<DeviceError> DeviceHandler::ClearDBMulti(const ConnTable& targets) {
  return RunMulti(targets, rows::kClearDB, {});
}
absl::Status DeviceHandler::FactoryReset(const ConnPtr& conn, uint32_t id) {
  return StatusOf(Run(conn, id, rows::kFactoryReset, {}));
}
std::vector<DeviceError> DeviceHandler::FactoryResetMulti(const ConnTable& targets) {
  return RunMulti(targets, rows::kFactoryReset, {});
}
absl::Status DeviceHandler::LockDevice(const ConnPtr& conn, uint32_t id) {
  return StatusOf(Run(conn, id, rows::kLockDevice, {}));
}
std::vector<DeviceError> DeviceHandler::LockDeviceMulti(const ConnTable& targets) {
  return RunMulti(targets, rows::kLockDevice, {});
}
absl::Status DeviceHandler::UnlockDevice(const ConnPtr& conn, uint32_t id) {
  return StatusOf(Run(conn, id, rows::kUnlockDevice, {}));
}
std::vector<DeviceError> DeviceHandler::UnlockDeviceMulti(const ConnTable& targets) {
  return RunMulti(targets, rows::kUnlockDevice, {});
}
absl::Status DeviceHandler::Reboot(const ConnPtr& conn, uint32_t id) {
  return StatusOf(Run(conn, id, rows::kReboot, {}));
}
std::vector<DeviceError> DeviceHandler::RebootMulti(const ConnTable& targets) {
  return RunMulti(targets, rows::kReboot, {});
}

absl::Status DeviceHandler::ResetConfig(const ConnPtr& conn, uint32_t id, bool with_network, bool with_db) {
  return StatusOf(Run(conn, id, ResetConfigRow(with_network), ResetConfigArgs(with_db)));
}
std::vector<DeviceError> DeviceHandler::ResetConfigMulti(const ConnTable& targets, bool with_network,
                                                         bool with_db) {
  return RunMulti(targets, ResetConfigRow(with_network), ResetConfigArgs(with_db));
}

absl::Status DeviceHandler::SetTime(const ConnPtr& conn, uint32_t id, uint32_t time) {
  return StatusOf(Run(conn, id, rows::kSetTime, Param1Args(time)));
}
std::vector<DeviceError> DeviceHandler::SetTimeMulti(const ConnTable& targets, uint32_t time) {
  return RunMulti(targets, rows::kSetTime, Param1Args(time));
}

absl::StatusOr<uint32_t> DeviceHandler::GetTime(const ConnPtr& conn, uint32_t id) {
  // A failed exchange has already been wrapped and logged by the row's context, so it is returned
  // unchanged.
  CommandResult r = Run(conn, id, rows::kGetTime, {});
  if (!r.ok()) {
    return r.status();
  }
  // The clock comes from the reply header's Param1, not from its data bytes.
  return r->packet().Header.Param1;
}

absl::StatusOr<data::KXDeviceCapabilities> DeviceHandler::GetCapability(const ConnPtr& conn, uint32_t id) {
  CommandResult r = Run(conn, id, rows::kGetCapability, {});
  if (!r.ok()) {
    return r.status();
  }
  data::KXDeviceCapabilities caps;
  // A parse failure is logged here, because Run only logs failures of the exchange itself.
  if (absl::Status s = util::conv::FromBytes(r->data, caps); !s.ok()) {
    return LogConnError(conn, id, util::err::Wrap(s, "Cannot parse device capability"));
  }
  return caps;
}

absl::StatusOr<HashKey> DeviceHandler::GetHashKey(const ConnPtr& conn, uint32_t id) {
  CommandResult r = Run(conn, id, rows::kGetHashKey, {});
  if (!r.ok()) {
    return r.status();
  }
  // Longer replies are accepted: 40 data bytes give a key from the first 32 and drop the last 8.
  if (r->data.size() < kHashKeySize) {
    return LogConnError(conn, id, util::err::Error(absl::StrCat("Invalid key: ", r->data.size())));
  }
  HashKey key;
  std::copy_n(r->data.begin(), kHashKeySize, key.begin());
  return key;
}

absl::Status DeviceHandler::SetHashKey(const ConnPtr& conn, uint32_t id, std::span<const uint8_t> key) {
  // The payload is always 64 bytes: a 32-byte key is followed by 32 zeros, a 100-byte key is cut
  // to 64, and an empty key gives 64 zeros.
  std::vector<uint8_t> payload(kHashKeyPayloadSize, 0);
  std::copy_n(key.begin(), std::min(key.size(), kHashKeyPayloadSize), payload.begin());
  CommandArgs args;
  args.payload = SharedBytes(std::move(payload));
  // Unlike the firmware and resource uploads, no Param1 length is set for this payload.
  return StatusOf(Run(conn, id, rows::kSetHashKey, args));
}

absl::Status DeviceHandler::UpgradeFirmware(const ConnPtr& conn, uint32_t id, SharedBytes firmware) {
  return StatusOf(Run(conn, id, rows::kUpgradeFirmware, PayloadArgs(std::move(firmware))));
}
std::vector<DeviceError> DeviceHandler::UpgradeFirmwareMulti(const ConnTable& targets, SharedBytes firmware) {
  // Every target's request carries a window onto the one image; the cipher
  // writes its output to a new buffer, so the image is never copied per device.
  return RunMulti(targets, rows::kUpgradeFirmware, PayloadArgs(std::move(firmware)));
}

absl::Status DeviceHandler::UpgradeResource(const ConnPtr& conn, uint32_t id, data::ResourceType type, int index,
                                            SharedBytes data) {
  // index converts modulo 2^32, so -1 arrives in Param2 as 0xFFFFFFFF.
  return StatusOf(Run(conn, id, rows::kUpgradeResource,
                      ResourceArgs(type, static_cast<uint32_t>(index), std::move(data))));
}
std::vector<DeviceError> DeviceHandler::UpgradeResourceMulti(const ConnTable& targets, data::ResourceType type,
                                                             int index, SharedBytes data) {
  return RunMulti(targets, rows::kUpgradeResource, ResourceArgs(type, static_cast<uint32_t>(index), std::move(data)));
}

absl::Status DeviceHandler::UpgradeMultipleResource(const ConnPtr& conn, uint32_t id, data::ResourceType type,
                                                    int index, int count,
                                                    std::span<const std::span<const uint8_t>> blocks) {
  // The payload is built before any exchange, so a refusal returns without contacting the device.
  absl::StatusOr<std::vector<uint8_t>> payload = data::GetResourcePayload(type, index, count, blocks);
  if (!payload.ok()) {
    return payload.status();
  }
  // Param2 carries count here, not index; index reaches the device only inside the payload headers
  // of the single-resource types.
  return StatusOf(Run(conn, id, rows::kUpgradeResource,
                      ResourceArgs(type, static_cast<uint32_t>(count), SharedBytes(std::move(*payload)))));
}
std::vector<DeviceError> DeviceHandler::UpgradeMultipleResourceMulti(
    const ConnTable& targets, data::ResourceType type, int index, int count,
    std::span<const std::span<const uint8_t>> blocks) {
  // With no targets the payload is never built, so arguments that would be refused produce no
  // errors.
  if (targets.empty()) {
    return {};
  }
  // One payload for every target.
  absl::StatusOr<std::vector<uint8_t>> payload = data::GetResourcePayload(type, index, count, blocks);
  if (!payload.ok()) {
    // Every target gets the same refusal and nothing is sent to any of them.
    return FailAll(targets, payload.status());
  }
  // The one payload goes to every target through a single SharedBytes.
  return RunMulti(targets, rows::kUpgradeResource,
                  ResourceArgs(type, static_cast<uint32_t>(count), SharedBytes(std::move(*payload))));
}

DefaultDeviceHandler& GetDeviceHandler() {
  // Created on the first call under C++ thread-safe static initialisation and never deleted, so
  // the returned reference stays valid until the process exits.
  static auto* handler = new DefaultDeviceHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::device
