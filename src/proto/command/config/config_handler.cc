#include "proto/command/config/config_handler.h"

#include "proto/command/multi/multi.h"
#include "proto/socket/io/await.h"

namespace proto::command::config {

absl::Status DefaultConfigHandler::SetConnectionMode(const ConnPtr& conn, uint32_t device_id,
                                                     data::ConnectionMode mode) {
  return socket::io::Await<absl::Status>([&](common::DoneCallback done) {
    SetConnectionModeAsync(*h_.ip, outbound_, conn, device_id, mode, std::move(done));
  });
}

std::vector<DeviceError> DefaultConfigHandler::SetConnectionModeMulti(const ConnTable& targets,
                                                                      data::ConnectionMode mode) {
  ip::IPHandler& ip_handler = *h_.ip;
  const OutboundAddress& outbound = outbound_;
  return multi::DefaultMultiCommandHandler(
             [&ip_handler, &outbound, mode](const ConnPtr& conn, uint32_t device_id, multi::DoneCallback done) {
               SetConnectionModeAsync(ip_handler, outbound, conn, device_id, mode, std::move(done));
             })
      .Handle(targets);
}

DefaultConfigHandler& GetConfigHandler() {
  common::ConfigCommonHandler& codec = common::GetConfigCommonHandler();
  static auto* factory_handler = new factory::DefaultFactoryHandler(codec);
  static auto* rs485_handler = new rs485::DefaultRS485Handler(codec);
  static auto* ip_handler = new ip::DefaultIPHandler(codec);
  static auto* wlan_handler = new wlan::DefaultWLANHandler(codec);
  static auto* event_handler = new event::DefaultEventConfigHandler(codec);
  static auto* action_handler = new action::DefaultActionHandler(codec);
  static auto* system_handler = new system::DefaultSystemHandler(codec);
  static auto* status_handler = new status::DefaultStatusHandler(codec);
  static auto* handler = new DefaultConfigHandler(BlockHandlers{
      .ip = ip_handler,
      .rs485 = rs485_handler,
      .factory = factory_handler,
      .wlan = wlan_handler,
      .event = event_handler,
      .action = action_handler,
      .system = system_handler,
      .status = status_handler,
  });
  return *handler;
}

}  // namespace proto::command::config
