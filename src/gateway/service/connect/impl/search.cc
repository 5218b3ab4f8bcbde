/*
 * Turns a UDP device search into the API's search response. SearchDevice runs the handler's search
 * for the request's time-out, returns the handler's failure with code kInternal and an empty
 * result as kNotFound, and otherwise converts each answer, in the order the handler returns them,
 * through ConvertToSearchDeviceInfo.
 */
#include "gateway/service/connect/impl/search.h"

#include "absl/strings/str_format.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"

namespace gateway::service::connect::impl {

ruvo::connect::SearchDeviceInfo ConvertToSearchDeviceInfo(const proto::command::packet::udp::KXUdpDeviceInfo& info) {
  ruvo::connect::SearchDeviceInfo out;
  out.set_deviceid(info.DeviceID);
  out.set_type(static_cast<ruvo::device::Type>(info.DeviceType));
  // Only the value 1 reads as DHCP; 0 and any other byte give false.
  out.set_usedhcp(info.UseDhcp == 1);
  out.set_connectionmode(static_cast<ruvo::connect::ConnectionMode>(info.ConnectionMode));
  out.set_ipaddr(util::conv::ToValidUTF8(info.DeviceAddr));
  out.set_port(info.DevicePort);
  out.set_usessl(info.IsSSLEnabled());
  out.set_serveraddr(absl::StrFormat("%d.%d.%d.%d", info.ConnectedIP[0], info.ConnectedIP[1], info.ConnectedIP[2],
                                     info.ConnectedIP[3]));
  return out;
}

absl::StatusOr<ruvo::connect::SearchDeviceResponse> SearchDevice(
    proto::command::udp::UDPCmdHandler& udpCmdHandler, const ruvo::connect::SearchDeviceRequest& request) {
  auto found = udpCmdHandler.SearchDevice(request.timeout());
  if (!found.ok()) {
    // The handler's status goes back with its code set to kInternal, so a caller sees every send
    // or receive failure as an internal error.
    return util::err::WithCode(found.status(), absl::StatusCode::kInternal);
  }
  if (found->empty()) {
    return absl::NotFoundError("No device found in the subnet");
  }
  ruvo::connect::SearchDeviceResponse response;
  for (const auto& info : *found) {
    *response.add_deviceinfos() = ConvertToSearchDeviceInfo(info);
  }
  return response;
}

}  // namespace gateway::service::connect::impl
