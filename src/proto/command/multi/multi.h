#pragma once

// The fan-out under every Multi operation: one device command started on
// every target at once as asynchronous operations (no thread per device),
// finished when the slowest target has answered, failures collected per
// device in the order in which they finished. The targets are handed to
// their event loops in one batch per loop; each loop's thread starts its
// targets' commands in the table's order, so targets that share a connection
// get their sequence numbers in that order.
//
// A Multi operation supplies a SingleCommandHandler: a closure that starts
// its command on one device and calls `done` exactly once, from any thread,
// without blocking. The closure captures its arguments once; every target
// reads the same (shared, read-only) copy, so one payload serves all of them.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "absl/status/status.h"
#include "proto/command/packet/device_command.h"
#include "proto/err/device_error.h"
#include "proto/socket/connection/conn_ptr.h"

namespace proto::command::multi {

using socket::connection::ConnPtr;
// Target connections keyed by device ID (slaves of one parent share its
// connection and are told apart by sequence number).
using ConnTable = std::map<uint32_t, ConnPtr>;
using DoneCallback = std::function<void(absl::Status)>;
using SingleCommandHandler = std::function<void(const ConnPtr& conn, uint32_t device_id, DoneCallback done)>;

class DefaultMultiCommandHandler {
 public:
  explicit DefaultMultiCommandHandler(SingleCommandHandler single) : single_handler_(std::move(single)) {}

  // Starts the command on every target; `done` gets the failures (empty when
  // every device succeeded or there was no target) on the thread of the last
  // completion (at once for an empty table).
  void HandleAsync(const ConnTable& targets, std::function<void(std::vector<err::DeviceError>)> done) const;
  // Blocking form for the caller's own thread.
  std::vector<err::DeviceError> Handle(const ConnTable& targets) const;

 private:
  SingleCommandHandler single_handler_;
};

// The closure that runs one command row with the same arguments on each
// target; the row's error context names the failure. With `targets` (not 0),
// the closure lets its own handle to the payload go once it has started as
// many commands: each target's packet then holds it until written, and the
// call no longer does (the closure outlives the commands it starts).
SingleCommandHandler CommandConverter(packet::AsyncCmdHandler& handler, const packet::DeviceCommand& row,
                                      packet::CommandArgs args, size_t targets = 0);

}  // namespace proto::command::multi
