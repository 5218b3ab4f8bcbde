#include "proto/command/config/config_handler.h"

namespace proto::command::config {

DefaultConfigHandler& GetConfigHandler() {
  static auto* factory_handler = new factory::DefaultFactoryHandler(common::GetConfigCommonHandler());
  static auto* rs485_handler = new rs485::DefaultRS485Handler(common::GetConfigCommonHandler());
  static auto* handler = new DefaultConfigHandler(*factory_handler, *rs485_handler);
  return *handler;
}

}  // namespace proto::command::config
