/*
 * Carries out the UDP device commands over a shared packet handler. Each command takes the socket
 * through an Exchange, discards datagrams already queued, sends its request and waits only for
 * answers that match the endpoint it asked and the command it sent. Get and set go through
 * Unicast, using the reply time-out from the options or, when none is set, from the configured
 * command time-out. A search sends to the search address and collects answers until its clamped
 * time-out. Failures are wrapped with a context and logged, except those of a search whose caller
 * has gone; the socket is released when the Exchange goes out of scope, on every return path.
 */
#include "proto/command/udp/udp_cmd_handler.h"

#include <algorithm>
#include <utility>

#include "proto/command/packet/udp/udp_cmd_packet_handler.h"
#include "proto/command/udp/udp_request.h"
#include "proto/config/config.h"
#include "proto/packet/command.h"
#include "proto/socket/connection/connection.h"
#include "util/cancel/call_token.h"
#include "util/conv/bytes.h"
#include "util/conv/record.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace proto::command::udp {

namespace {

using packet::udp::AnswerFilter;
using packet::udp::KXUdpDeviceInfo;
using packet::udp::UDPPacket;
using ::proto::packet::Command;

absl::Status BusyError() { return util::err::Error("the UDP socket is busy"); }

// Why an exchange did not get the socket: its caller went away while it
// waited, or the socket stayed busy for the whole wait.
absl::Status NotAcquiredError() {
  // The current call's token may be null when the exchange runs outside any tracked call; only a
  // token that is present and cancelled turns the failure into "caller gone".
  const util::cancel::TokenPtr& call = util::cancel::Current();
  return call != nullptr && call->Cancelled() ? util::cancel::CallerGoneError() : BusyError();
}

// Logs with the device ID attached and hands the same status back, so a caller can log and return
// in one expression.
absl::Status LogDeviceError(uint32_t device_id, absl::Status err) {
  util::log::WithDevID(device_id).Errorf("%s", util::fmt::V(err));
  return err;
}

absl::Status LogError(absl::Status err) {
  util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
  return err;
}

}  // namespace

// A value of 0 or below falls back to kDefaultReplyTimeoutMs. For example, 3000 gives 3 s, while 0
// or -1 gives 5 s.
absl::Duration ReplyTimeout(int64_t cmd_timeout_ms) {
  return absl::Milliseconds(cmd_timeout_ms > 0 ? cmd_timeout_ms : kDefaultReplyTimeoutMs);
}

// Holds the socket for one exchange. Waiting for it ends at `deadline`.
class DefaultUDPCmdHandler::Exchange {
 public:
  // BeginExchange blocks until the socket is free or `deadline` passes. Its result is stored so
  // that the destructor gives back only a socket that was actually taken.
  Exchange(DefaultUDPCmdHandler& handler, absl::Time deadline)
      : handler_(handler), acquired_(handler.packet_handler_.BeginExchange(deadline)) {}
  ~Exchange() {
    if (acquired_) {
      handler_.packet_handler_.EndExchange();
    }
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  bool acquired() const { return acquired_; }

 private:
  DefaultUDPCmdHandler& handler_;
  bool acquired_ = false;
};

// The configured command time-out is read at each call, so a change to it applies to the next get
// or set without rebuilding the handler.
absl::Duration DefaultUDPCmdHandler::GetReplyTimeout() const {
  if (options_.ReplyTimeout.has_value()) {
    return *options_.ReplyTimeout;
  }
  return ReplyTimeout(::proto::config::DeviceTimeoutConfig().CmdTimeout);
}

absl::StatusOr<UDPPacket> DefaultUDPCmdHandler::Unicast(const std::string& address, const UDPPacket& request,
                                                        absl::Duration timeout) {
  // The same `timeout` bounds both the wait for the socket and the wait for the answer, so one
  // call can take up to twice its time-out.
  Exchange exchange(*this, absl::Now() + timeout);
  if (!exchange.acquired()) {
    return NotAcquiredError();
  }
  // Late answers to an earlier exchange are dropped before sending, so they cannot be taken as
  // this request's answer.
  packet_handler_.DiscardStalePackets();
  absl::StatusOr<asio::ip::udp::endpoint> asked = packet_handler_.SendPacket(address, options_.DevicePort, request);
  if (!asked.ok()) {
    return asked.status();
  }
  // The filter uses the endpoint SendPacket resolved, not the textual address, and `false` limits
  // answers to that one source.
  return packet_handler_.ReceivePacket(timeout, AnswerFilter{*asked, false, request.Header.Command});
}

absl::StatusOr<IPConfigRecords> DefaultUDPCmdHandler::GetIPConfig(uint32_t device_id, const std::string& address) {
  absl::StatusOr<UDPPacket> reply = Unicast(address, makeGetIPConfigReqPacket(device_id), GetReplyTimeout());
  if (!reply.ok()) {
    return LogDeviceError(device_id, util::err::Wrap(reply.status(), "Cannot get IP config"));
  }
  // A matched answer can still name another device, so both its device ID and its command are
  // checked before the payload is trusted.
  if (reply->Header.DeviceID != device_id || reply->Header.Command != Command::KX_CMD_UDP_GET_CONFIG) {
    return LogDeviceError(device_id, util::err::Error("Unexpected packet data"));
  }
  util::conv::Reader reader(reply->Payload);
  packet::udp::IPConfigPayload ip;
  packet::udp::IPConfigExtPayload ext;
  // The two records are decoded back to back from one reader. A short payload leaves the reader in
  // error, which is checked once after both decodes.
  util::conv::Decode(reader, ip);
  util::conv::Decode(reader, ext);
  if (!reader.ok()) {
    return LogDeviceError(device_id, util::err::Wrap(reader.status(), "Invalid ipconfig data"));
  }
  return IPConfigRecords{std::move(ip.IpConfig), std::move(ext.IpConfigExt)};
}

absl::Status DefaultUDPCmdHandler::SetIPConfig(uint32_t device_id, const std::string& address,
                                               const config::data::KXIPConfig& ip_config,
                                               const config::data::KXIPConfigExt& ip_config_ext) {
  absl::StatusOr<UDPPacket> reply =
      Unicast(address, makeSetIPConfigReqPacket(device_id, ip_config, ip_config_ext), GetReplyTimeout());
  if (!reply.ok()) {
    return LogDeviceError(device_id, util::err::Wrap(reply.status(), "Cannot set IP config"));
  }
  // Only the transport outcome matters here: the answer's payload is not examined.
  return absl::OkStatus();
}

absl::StatusOr<std::vector<KXUdpDeviceInfo>> DefaultUDPCmdHandler::SearchDevice(uint32_t timeout_ms) {
  // The comparison is done in uint32_t before the conversion. For example, a request of 90000 ms
  // becomes 60000 ms, and 0 collects nothing.
  const absl::Duration timeout = absl::Milliseconds(std::min(timeout_ms, kMaxSearchTimeoutMs));
  Exchange exchange(*this, absl::Now() + timeout);
  if (!exchange.acquired()) {
    absl::Status err = util::err::Wrap(NotAcquiredError(), "Cannot send the UDP search packet");
    // A search whose caller has gone is no failure of the search.
    return absl::IsCancelled(err) ? err : LogError(err);
  }
  packet_handler_.DiscardStalePackets();
  absl::StatusOr<asio::ip::udp::endpoint> asked =
      packet_handler_.SendPacket(options_.SearchAddress, options_.DevicePort, makeSearchDeviceReqPacket());
  if (!asked.ok()) {
    return LogError(util::err::Wrap(asked.status(), "Cannot send the UDP search packet"));
  }
  // `true` accepts answers from any address on the device port, since a broadcast search does not
  // know its responders in advance.
  absl::StatusOr<std::vector<UDPPacket>> answers =
      packet_handler_.ReceivePacketMulti(timeout, AnswerFilter{*asked, true, Command::KX_CMD_UDP_DISCOVER});
  if (!answers.ok()) {
    absl::Status err = util::err::Wrap(answers.status(), "Cannot receive the UDP search packets");
    return absl::IsCancelled(err) ? err : LogError(err);
  }
  std::vector<KXUdpDeviceInfo> infos;
  infos.reserve(answers->size());
  for (const UDPPacket& answer : *answers) {
    KXUdpDeviceInfo info;
    // One undecodable answer fails the whole search, even when the other answers are valid.
    if (absl::Status parsed = util::conv::FromBytes(answer.Payload, info); !parsed.ok()) {
      return LogError(util::err::Wrap(parsed, "Invalid device info"));
    }
    infos.push_back(std::move(info));
  }
  util::log::TraceLogger.Printf("Found %s devices", util::fmt::V(infos.size()));
  return infos;
}

UDPCmdHandler& GetUDPCmdHandler() {
  // Built once on first use (function-local statics are initialised thread-safely) and never
  // deleted, so the handler is not destroyed at exit.
  static DefaultUDPCmdHandler* const handler = new DefaultUDPCmdHandler(packet::udp::GetUDPCmdPacketHandler());
  return *handler;
}

}  // namespace proto::command::udp
