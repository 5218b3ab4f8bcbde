#pragma once

// The UDP device commands: device search by broadcast, and the read and
// write of a device's IP configuration by unicast, whether or not the device
// is connected. All go through the one process-wide UDP socket.
//
// One exchange at a time: each command holds the socket from before its
// request is sent until its answers are in. Before sending it throws away
// datagrams already queued (late answers to earlier exchanges), and it takes
// as answers only datagrams from the address it asked (any address on the
// device port for a search) that do not answer another kind of request; so a
// stray datagram never makes a call succeed. A command waits for the socket
// at most its own time-out (failing with "<context>: the UDP socket is
// busy"), then gives the device its whole time-out to answer. A search
// holds the socket for its whole time-out (at most kMaxSearchTimeoutMs); a
// get or set queued behind it fails once its own time-out has passed.
//
// A command made for a call whose caller has gone (util/cancel) stops
// waiting, for the socket or for answers, within util::cancel::kPollInterval,
// and gives the socket back: "<context>: the caller has gone" (a search
// that stops so logs no error).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/time/time.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/command/packet/udp/udp_packet.h"

namespace proto::command::packet::udp {
class UDPCmdPacketHandler;
}  // namespace proto::command::packet::udp

namespace proto::command::udp {

// Both IP records of a device, as one read returns them.
struct IPConfigRecords {
  config::data::KXIPConfig IPConfig;
  config::data::KXIPConfigExt IPConfigExt;
};

class UDPCmdHandler {
 public:
  virtual ~UDPCmdHandler() = default;

  // Reads both IP blocks of device `device_id` at `address` (a literal
  // address or a host name), port 51210, waiting for the answer for the
  // reply time-out. Errors, each logged with the field devID:
  //   "Cannot get IP config: <cause>"  send, resolve, time-out, read error,
  //                                    or a result code other than 0 and 1;
  //   "Unexpected packet data"         the answer names another device;
  //   "Invalid ipconfig data: <cause>" the answer has no payload.
  virtual absl::StatusOr<IPConfigRecords> GetIPConfig(uint32_t device_id, const std::string& address) = 0;

  // Broadcasts a search and collects answers for `timeout_ms` milliseconds
  // (0: none are waited for; more than kMaxSearchTimeoutMs: that long).
  // Returns one record per answer in arrival order, duplicates kept; an
  // empty list is no error. Errors: "Cannot send the UDP search packet:
  // <cause>", "Cannot receive the UDP search packets: <cause>", "Invalid
  // device info: <cause>" (an answer without payload fails the whole
  // search); "...: the caller has gone" when its caller went away.
  virtual absl::StatusOr<std::vector<packet::udp::KXUdpDeviceInfo>> SearchDevice(uint32_t timeout_ms) = 0;

  // Writes both IP blocks to device `device_id` at `address`, port 51210,
  // and waits for the answer for the reply time-out; success is an answer
  // with result code 0 or 1. Error: "Cannot set IP config: <cause>", logged
  // with the field devID.
  virtual absl::Status SetIPConfig(uint32_t device_id, const std::string& address,
                                   const config::data::KXIPConfig& ip_config,
                                   const config::data::KXIPConfigExt& ip_config_ext) = 0;
};

// The longest a search collects answers, whatever time-out its caller asks
// for: devices on the subnet answer within a second or two, and the socket
// serves one exchange at a time.
inline constexpr uint32_t kMaxSearchTimeoutMs = 60'000;

// The time-out used when timeout.cmd is 0 or negative: a UDP answer is never
// waited for without end.
inline constexpr int64_t kDefaultReplyTimeoutMs = 5000;

// The reply time-out of get and set for a timeout.cmd value in milliseconds.
absl::Duration ReplyTimeout(int64_t cmd_timeout_ms);

struct UDPCmdOptions {
  std::string SearchAddress = packet::udp::kSearchAddress;
  uint16_t DevicePort = packet::udp::kDevicePort;
  // The reply time-out of get and set; unset: ReplyTimeout(timeout.cmd),
  // read at each call.
  std::optional<absl::Duration> ReplyTimeout;
};

// Thread-safe; callers queue for the socket (see the file comment).
class DefaultUDPCmdHandler final : public UDPCmdHandler {
 public:
  // `packetHandler` must outlive this object.
  explicit DefaultUDPCmdHandler(packet::udp::UDPCmdPacketHandler& packetHandler, UDPCmdOptions options = {})
      : packet_handler_(packetHandler), options_(std::move(options)) {}

  absl::StatusOr<IPConfigRecords> GetIPConfig(uint32_t device_id, const std::string& address) override;
  absl::StatusOr<std::vector<packet::udp::KXUdpDeviceInfo>> SearchDevice(uint32_t timeout_ms) override;
  absl::Status SetIPConfig(uint32_t device_id, const std::string& address, const config::data::KXIPConfig& ip_config,
                           const config::data::KXIPConfigExt& ip_config_ext) override;

 private:
  class Exchange;

  absl::Duration GetReplyTimeout() const;
  // One unicast request and its single answer, waited for `timeout`.
  absl::StatusOr<packet::udp::UDPPacket> Unicast(const std::string& address, const packet::udp::UDPPacket& request,
                                                 absl::Duration timeout);

  packet::udp::UDPCmdPacketHandler& packet_handler_;
  const UDPCmdOptions options_;
};

// The process-wide command layer over packet::udp::GetUDPCmdPacketHandler().
UDPCmdHandler& GetUDPCmdHandler();

}  // namespace proto::command::udp
