#pragma once

// Event-log commands of one device: clear the log, switch monitoring on and
// off (one device or many), read the log whole or searched with filters, and
// read the extended log (images, job codes, time-and-attendance keys,
// temperatures) page by page. The same handler fronts the realtime registry
// (realtime.h) for its callers.
//
// Every command is a row executed by the transport; the Multi forms hand the
// row to the fan-out (one DeviceError per failed device, none when all
// succeeded or the table is empty). Reads and single-device commands block
// their calling thread for the exchange (never call them on a device I/O
// thread); the handler keeps no mutable state of its own, so any thread may
// call any operation at any time. A paged read sends its pages one after
// another and holds no lock between them.

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/event/data/event.h"
#include "proto/command/event/realtime.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/err/device_error.h"

namespace proto::command::event {

using multi::ConnTable;
using packet::ConnPtr;
using proto::err::DeviceError;

namespace rows {
using packet::DeviceCommand;
using packet::ResponseKind;
using packet::TimeoutClass;
using proto::packet::Command;
inline constexpr DeviceCommand kClearLog{.command = Command::KX_CMD_CLEAR_LOG};
// The reply may come in several packets; its data is ignored.
inline constexpr DeviceCommand kEnableMonitoring{
    .command = Command::KX_CMD_START_LOG_MON, .param2 = 1, .response = ResponseKind::kData};
inline constexpr DeviceCommand kDisableMonitoring{.command = Command::KX_CMD_STOP_LOG_MON};
// Param1: the ID after which to read; Param2: the most records (0: all).
inline constexpr DeviceCommand kGetLog{.command = Command::KX_CMD_GET_LOG,
                                       .timeout = TimeoutClass::kLongCmd,
                                       .error_context = "Cannot get log",
                                       .response = ResponseKind::kData};
// Payload: the 44-byte filters back to back.
inline constexpr DeviceCommand kSearchLog{.command = Command::KX_CMD_SEARCH_LOG,
                                          .timeout = TimeoutClass::kLongCmd,
                                          .error_context = "Cannot get log with filter",
                                          .response = ResponseKind::kData};
// Code: the parts wanted (set per reader).
inline constexpr DeviceCommand kGetLogExt{
    .command = Command::KX_CMD_GET_LOG_EXT, .timeout = TimeoutClass::kLongCmd, .response = ResponseKind::kData};
}  // namespace rows

// One page of an extended log read: the selected records, how many records
// the page held, and the ID of the last one (0 when none).
template <typename Record>
struct ExtPage {
  std::vector<Record> records;
  int parsed = 0;
  uint32_t last_id = 0;
};

class EventHandler {
 public:
  virtual ~EventHandler() = default;

  // Runs `row` with `args` on one device: the transport's error unchanged, or
  // wrapped with the row's context and logged with the connection.
  virtual packet::CommandResult Run(const ConnPtr& conn, uint32_t device_id, const packet::DeviceCommand& row,
                                    const packet::CommandArgs& args) = 0;
  virtual std::vector<DeviceError> RunMulti(const ConnTable& targets, const packet::DeviceCommand& row,
                                            packet::CommandArgs args) = 0;
  virtual RealtimeRegistry& Registry() = 0;

  // The transport's error unchanged, unlogged.
  absl::Status ClearLog(const ConnPtr& conn, uint32_t device_id);
  std::vector<DeviceError> ClearLogMulti(const ConnTable& targets);
  absl::Status EnableMonitoring(const ConnPtr& conn, uint32_t device_id);
  std::vector<DeviceError> EnableMonitoringMulti(const ConnTable& targets);
  absl::Status DisableMonitoring(const ConnPtr& conn, uint32_t device_id);
  std::vector<DeviceError> DisableMonitoringMulti(const ConnTable& targets);

  // The records after `start_id` − 1 (from the oldest for 0), at most `max`
  // (0: all the reply holds) in one exchange with timeout.long_cmd. "Cannot
  // get log" / "Cannot get log with filter": cause. The reply is cut into
  // 48-byte records; a tail shorter than a record is ignored.
  absl::StatusOr<std::vector<data::KXEvent>> GetLog(const ConnPtr& conn, uint32_t device_id, uint32_t start_id,
                                                    uint32_t max);
  absl::StatusOr<std::vector<data::KXEvent>> GetLogWithFilter(const ConnPtr& conn, uint32_t device_id,
                                                              uint32_t start_id, uint32_t max,
                                                              const std::vector<data::KXEventFilter>& filters);

  // Paged reads of the extended log: records that carry the reader's part,
  // from `start_id`, at most `max` (0: one page of everything). Pages hold
  // at least 1024 (images) or 4096 (others) records; the read stops at a
  // short or empty page, at `max` records, or when a page's last ID is not
  // above the ID it asked after. A failed page fails the call ("Cannot get
  // image log": cause, likewise job code, TNA, temperature); no partial list.
  absl::StatusOr<std::vector<data::KXImageEvent>> GetImageLog(const ConnPtr& conn, uint32_t device_id,
                                                              uint32_t start_id, uint32_t max);
  absl::StatusOr<std::vector<data::KXJobCodeEvent>> GetJobCodeLog(const ConnPtr& conn, uint32_t device_id,
                                                                  uint32_t start_id, uint32_t max);
  absl::StatusOr<std::vector<data::KXTNAEvent>> GetTNALog(const ConnPtr& conn, uint32_t device_id,
                                                          uint32_t start_id, uint32_t max);
  absl::StatusOr<std::vector<data::KXTemperatureEvent>> GetTemperatureLog(const ConnPtr& conn, uint32_t device_id,
                                                                          uint32_t start_id, uint32_t max);

  // One page each: the records after `after_id`, at most `page_size`.
  absl::StatusOr<ExtPage<data::KXImageEvent>> GetImageLogInt(const ConnPtr& conn, uint32_t device_id,
                                                             uint32_t after_id, uint32_t page_size);
  absl::StatusOr<ExtPage<data::KXJobCodeEvent>> GetJobCodeLogInt(const ConnPtr& conn, uint32_t device_id,
                                                                 uint32_t after_id, uint32_t page_size);
  absl::StatusOr<ExtPage<data::KXTNAEvent>> GetTNALogInt(const ConnPtr& conn, uint32_t device_id, uint32_t after_id,
                                                         uint32_t page_size);
  absl::StatusOr<ExtPage<data::KXTemperatureEvent>> GetTemperatureLogInt(const ConnPtr& conn, uint32_t device_id,
                                                                         uint32_t after_id, uint32_t page_size);

  // The realtime registry's operations (realtime.h).
  absl::StatusOr<uint32_t> MakeLogChan(std::vector<uint32_t> device_ids, std::vector<uint32_t> event_codes,
                                       int64_t queue_size) {
    return Registry().MakeLogChan(std::move(device_ids), std::move(event_codes), queue_size);
  }
  absl::StatusOr<std::shared_ptr<RealtimeQueue>> StartRealtimeLog(uint32_t chan_id) {
    return Registry().StartRealtimeLog(chan_id);
  }
  absl::Status StopRealtimeLog(uint32_t chan_id) { return Registry().StopRealtimeLog(chan_id); }
  absl::Status DeleteLogChan(uint32_t chan_id) { return Registry().DeleteLogChan(chan_id); }
  void SendRealtimeLog(const RealtimeItem& item) { Registry().SendRealtimeLog(item); }
  absl::Status HandleNotifyEvent(const proto::packet::SimplePacket& packet) {
    return Registry().HandleNotifyEvent(packet);
  }
};

class DefaultEventHandler final : public EventHandler {
 public:
  DefaultEventHandler(packet::AsyncCmdHandler& async_handler, RealtimeRegistry& registry)
      : async_handler_(async_handler), registry_(registry) {}

  packet::CommandResult Run(const ConnPtr& conn, uint32_t device_id, const packet::DeviceCommand& row,
                            const packet::CommandArgs& args) override;
  std::vector<DeviceError> RunMulti(const ConnTable& targets, const packet::DeviceCommand& row,
                                    packet::CommandArgs args) override;
  RealtimeRegistry& Registry() override { return registry_; }

 private:
  packet::AsyncCmdHandler& async_handler_;
  RealtimeRegistry& registry_;
};

// Decoding of extended log replies, apart for tests and fuzzing: the records
// of one reply (joined payload) that carry the reader's part.
absl::StatusOr<ExtPage<data::KXImageEvent>> ParseImageLog(std::span<const uint8_t> reply);
absl::StatusOr<ExtPage<data::KXJobCodeEvent>> ParseJobCodeLog(std::span<const uint8_t> reply);
absl::StatusOr<ExtPage<data::KXTNAEvent>> ParseTNALog(std::span<const uint8_t> reply);
absl::StatusOr<ExtPage<data::KXTemperatureEvent>> ParseTemperatureLog(std::span<const uint8_t> reply);
// The whole 48-byte records of a log reply, at most `max` (0: all).
std::vector<data::KXEvent> ParseLog(std::span<const uint8_t> reply, uint32_t max);

// The process-wide registry (the receive loop's notification handler) and
// the process-wide handler over it and the process-wide transport.
std::shared_ptr<RealtimeRegistry> GetRealtimeRegistry();
DefaultEventHandler& GetEventHandler();

}  // namespace proto::command::event
