#pragma once

// The UDP service (ruvo.udp.UDP): the IP settings of a device addressed by
// its ID and address over UDP datagrams, whether or not it is connected; the
// device list is never consulted and a connection never used.
//
// Status codes: 3 "invalid device info" without deviceInfo (checked first),
// 3 with the validator's message for a refused IPConfig; 13 with the UDP
// command layer's text when the exchange fails. Each call blocks its thread
// for one exchange on the process-wide UDP socket (see udp_cmd_handler.h);
// the object has no mutable state.

#include "absl/status/statusor.h"
#include "orvelin/service/udp/udp.pb.h"
#include "proto/command/udp/udp_cmd_handler.h"

namespace gateway::service::udp::impl {

namespace api = ::ruvo::udp;

class UdpImpl {
 public:
  virtual ~UdpImpl() = default;
  virtual absl::StatusOr<api::GetIPConfigResponse> GetIPConfig(const api::GetIPConfigRequest& req) = 0;
  virtual absl::StatusOr<api::SetIPConfigResponse> SetIPConfig(const api::SetIPConfigRequest& req) = 0;
};

class DefaultUdpImpl final : public UdpImpl {
 public:
  explicit DefaultUdpImpl(proto::command::udp::UDPCmdHandler& udp_cmd_handler) : udp_cmd_handler_(udp_cmd_handler) {}

  absl::StatusOr<api::GetIPConfigResponse> GetIPConfig(const api::GetIPConfigRequest& req) override;
  absl::StatusOr<api::SetIPConfigResponse> SetIPConfig(const api::SetIPConfigRequest& req) override;

 private:
  proto::command::udp::UDPCmdHandler& udp_cmd_handler_;
};

}  // namespace gateway::service::udp::impl
