/*
 * Turns a DeviceCommand row and its call arguments into a request packet and runs it through an
 * AsyncCmdHandler, with the handler method chosen by the row's ResponseKind. Every path ends in
 * one CommandResult: the single response packet, or the joined fragments, becomes a
 * CommandResponse. A failure is wrapped with the row's error context and logged when the row has
 * one. Execute blocks on ExecuteAsync, and ExecuteMulti hands the row to the multi-device fan-out.
 */
#include "proto/command/packet/device_command.h"

#include "proto/command/multi/multi.h"
#include "proto/config/config.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/await.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::packet {

int64_t TimeoutOf(TimeoutClass timeout) {
  const auto t = proto::config::DeviceTimeoutConfig();
  switch (timeout) {
    case TimeoutClass::kCmd:
      return t.CmdTimeout;
    case TimeoutClass::kLongCmd:
      return t.LongCmdTimeout;
    case TimeoutClass::kInputCmd:
      return t.InputCmdTimeout;
    case TimeoutClass::kFaceInputCmd:
      return t.FaceInputCmdTimeout;
    case TimeoutClass::kUpgradeCmd:
      return t.UpgradeCmdTimeout;
  }
  // Reached only for a value outside the named classes; it falls back to the ordinary command
  // time-out.
  return t.CmdTimeout;
}

SimplePacket MakeRequest(uint32_t device_id, const DeviceCommand& row, CommandArgs args) {
  // Each argument left unset keeps the row's fixed value: args.param1 of 7 overrides row.param1,
  // while an empty param2 keeps row.param2. The payload moves into the packet.
  SimplePacket p = SimplePacket::MakeRequest(device_id, row.command, args.code.value_or(row.code),
                                             args.param1.value_or(row.param1), args.param2.value_or(row.param2),
                                             std::move(args.payload));
  p.Header.TotalNo = row.total_no;
  return p;
}

void ExecuteAsync(AsyncCmdHandler& handler, const ConnPtr& conn, uint32_t device_id, const DeviceCommand& row,
                  CommandArgs args, std::function<void(CommandResult)> done) {
  const char* context = row.error_context;
  // finish is the single exit. Only when the row names a context is a failure wrapped as "context:
  // cause" and logged with devID; a success, or a failure with no context, passes through
  // unchanged.
  auto finish = [conn, device_id, context, done = std::move(done)](CommandResult r) {
    if (!r.ok() && context != nullptr) {
      absl::Status s = util::err::Wrap(r.status(), context);
      conn->Log().WithField("devID", device_id).Errorf("%s", util::fmt::V(s));
      done(s);
      return;
    }
    done(std::move(r));
  };
  SimplePacket request = MakeRequest(device_id, row, std::move(args));
  const int64_t timeout = TimeoutOf(row.timeout);
  // kData gathers fragments from the start, while kJoined joins fragments only when its first
  // packet says more follow. Both deliver a DataResult, which is converted here.
  if (row.response != ResponseKind::kOne) {
    auto joined = [finish = std::move(finish)](DataResult r) {
      if (!r.ok()) {
        finish(r.status());
      } else {
        finish(CommandResponse{std::move(r->packets), std::move(r->data)});
      }
    };
    if (row.response == ResponseKind::kData) {
      handler.HandleDataAsync(conn, std::move(request), timeout, std::move(joined));
    } else {
      handler.HandleJoinedAsync(conn, std::move(request), timeout, std::move(joined));
    }
    return;
  }
  handler.HandleAsync(conn, std::move(request), timeout, [finish = std::move(finish)](PacketResult r) {
    if (!r.ok()) {
      finish(r.status());
      return;
    }
    CommandResponse resp;
    auto bytes = r->Payload();
    // The payload is copied before the packet moves into the vector, because the view returned by
    // Payload() belongs to that packet.
    resp.data.assign(bytes.begin(), bytes.end());
    resp.packets.push_back(std::move(*r));
    finish(std::move(resp));
  });
}

CommandResult Execute(AsyncCmdHandler& handler, const ConnPtr& conn, uint32_t device_id, const DeviceCommand& row,
                      CommandArgs args) {
  return socket::io::Await<CommandResult>([&](std::function<void(CommandResult)> done) {
    ExecuteAsync(handler, conn, device_id, row, std::move(args), std::move(done));
  });
}

std::vector<err::DeviceError> ExecuteMulti(AsyncCmdHandler& handler, const std::map<uint32_t, ConnPtr>& targets,
                                           const DeviceCommand& row, CommandArgs args) {
  // With no targets, an empty failure list is returned without building the fan-out.
  if (targets.empty()) {
    return {};
  }
  return multi::DefaultMultiCommandHandler(multi::CommandConverter(handler, row, std::move(args), targets.size()))
      .Handle(targets);
}

}  // namespace proto::command::packet
