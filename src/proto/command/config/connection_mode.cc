/*
 * Reads a device's IP configuration wire, decodes its record, and stops with success if the mode
 * already matches. Otherwise it fills in the new mode and, toward the server, the gateway address
 * and ports, then writes the bytes back. Only the byte spans of the changed fields are copied into
 * the block as received, so fields the record cannot express survive the round trip. Every path
 * ends in exactly one call to `done`, either directly or through the write.
 */
#include "proto/command/config/connection_mode.h"

#include <memory>
#include <utility>

#include "proto/config/config.h"
#include "proto/server/device_server.h"
#include "util/conv/record.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::command::config {
namespace {

// Prefix for errors raised here (a failed read or a missing address), not for write errors.
constexpr char kContext[] = "Cannot set connection mode";

// Logs and returns the status unchanged, so a failure can be logged and passed to `done` in one
// expression.
absl::Status LogFailure(uint32_t device_id, absl::Status status) {
  util::log::WithDevID(device_id).Errorf("%s", util::fmt::V(status));
  return status;
}

// The IP block's bytes with the fields the change writes taken from
// `changed`; every other byte stays as the device sent it.
common::Bytes PatchIPConfig(const common::Bytes& sent, const data::KXIPConfig& changed, bool toward_server) {
  common::Bytes out = sent;
  const common::Bytes encoded = util::conv::ToBytes(changed);
  // The mode byte is always patched, while the address and port spans are patched only when
  // switching toward the server.
  util::conv::CopyFieldBytes(encoded, out, kModeSpan);
  if (toward_server) {
    for (const util::conv::FieldSpan& span : {kServerAddrSpan, kServerPortSpan, kSSLServerPortSpan}) {
      util::conv::CopyFieldBytes(encoded, out, span);
    }
  }
  return out;
}

}  // namespace

// Asks the server layer for the outbound IP. If it reports none, the result is nullopt rather than
// an empty string.
std::optional<std::string> DefaultOutboundAddress() {
  std::optional<asio::ip::address> address = proto::server::GetOutboundIP();
  if (!address) {
    return std::nullopt;
  }
  return address->to_string();
}

void SetConnectionModeAsync(ip::IPHandler& ip_handler, const OutboundAddress& outbound, const common::ConnPtr& conn,
                            uint32_t device_id, data::ConnectionMode mode, common::DoneCallback done) {
  ip_handler.GetConfigWireAsync(
      conn, device_id,
      [&ip_handler, outbound, conn, device_id, mode, done = std::move(done)](absl::StatusOr<ip::IPConfigWire> wire) {
        if (!wire.ok()) {
          done(LogFailure(device_id, util::err::Wrap(wire.status(), kContext)));
          return;
        }
        data::KXIPConfig config = wire->records.config;
        // Compares against the decoded record, so a repeated request sends no write.
        if (config.ConnectionMode == mode) {
          util::log::WithDevID(device_id).Warningf("Same connection mode: %d", static_cast<int>(mode));
          done(absl::OkStatus());
          return;
        }
        config.ConnectionMode = mode;
        const bool toward_server = mode == data::ConnectionMode::DEVICE_TO_SERVER;
        if (toward_server) {
          const proto::config::ServerConfig server = proto::config::DeviceServerConfig();
          std::optional<std::string> address = server.IP;
          // A configured device_server.ip wins, and `outbound` is consulted only when it is empty.
          // An empty `outbound` function counts as no address.
          if (server.IP.empty()) {
            address = outbound ? outbound() : std::nullopt;
          }
          // Without an address the device would be told to dial nowhere.
          if (!address || address->empty()) {
            done(LogFailure(device_id, util::err::Wrap(util::err::Error("No address of this gateway for the device"),
                                                       kContext)));
            return;
          }
          config.ServerAddr = *address;
          // The cast keeps the low 16 bits: a configured port of 70000 becomes 4464.
          config.ServerPort = static_cast<uint16_t>(server.Port);
          config.SSLServerPort = static_cast<uint16_t>(server.SSLPort);
        }
        ip::IPConfigWire out = std::move(*wire);
        // Only the config block is patched. Any other data in the wire is written back as it was
        // read.
        out.config = PatchIPConfig(out.config, config, toward_server);
        ip_handler.SetConfigWireAsync(conn, device_id, out, std::move(done));
      });
}

}  // namespace proto::command::config
