#pragma once

// Switching a device between the two connection modes: read both IP blocks,
// change the mode byte (and, toward DEVICE_TO_SERVER, the address and ports
// the device dials) and write both blocks back with every other byte exactly
// as the device sent it. A device already in the requested mode is left
// alone: the warning "Same connection mode: <mode>" and success.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/command/config/ip/ip.h"
#include "util/conv/field_span.h"

namespace proto::command::config {

// The host's outbound IPv4 address in dotted decimal, or nullopt when there
// is none.
using OutboundAddress = std::function<std::optional<std::string>()>;
// The address of the route to a public address (nothing is sent).
std::optional<std::string> DefaultOutboundAddress();

// The bytes of KXIPConfig that a mode change writes.
inline constexpr util::conv::FieldSpan kModeSpan = util::conv::FieldSpanOf<data::KXIPConfig>("ConnectionMode");
inline constexpr util::conv::FieldSpan kServerAddrSpan = util::conv::FieldSpanOf<data::KXIPConfig>("ServerAddr");
inline constexpr util::conv::FieldSpan kServerPortSpan = util::conv::FieldSpanOf<data::KXIPConfig>("ServerPort");
inline constexpr util::conv::FieldSpan kSSLServerPortSpan =
    util::conv::FieldSpanOf<data::KXIPConfig>("SSLServerPort");
static_assert(kModeSpan.offset == 0 && kModeSpan.width == 1);
static_assert(kServerAddrSpan.offset == 52 && kServerAddrSpan.width == 16);
static_assert(kServerPortSpan.offset == 70 && kServerPortSpan.width == 2);
static_assert(kSSLServerPortSpan.offset == 76 && kSSLServerPortSpan.width == 2);

// One device's change, started asynchronously; `done` runs once, on an I/O
// thread. Errors:
//   a failed read: "Cannot set connection mode": <the IP handler's error>,
//     logged with `devID`; nothing is written;
//   DEVICE_TO_SERVER with an empty device_server.ip and no outbound address:
//     "Cannot set connection mode: No address of this gateway for the
//     device", logged with `devID`; nothing is written;
//   a failed write: the codec's or the transport's error unchanged.
// The gateway's address is device_server.ip, else `outbound`; the ports are
// device_server.port and device_server.ssl_port, each cut to 16 bits.
void SetConnectionModeAsync(ip::IPHandler& ip_handler, const OutboundAddress& outbound, const common::ConnPtr& conn,
                            uint32_t device_id, data::ConnectionMode mode, common::DoneCallback done);

}  // namespace proto::command::config
