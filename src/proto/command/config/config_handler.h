#pragma once

// The one facade over the configuration-block handlers that the services
// use. Every operation blocks its calling thread for one device exchange and
// may be called from any number of threads at once.

#include <cstdint>

#include "absl/status/statusor.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/data/factory.h"
#include "proto/command/config/factory/factory.h"
#include "proto/command/config/rs485/rs485.h"

namespace proto::command::config {

using common::ConnPtr;

class ConfigHandler {
 public:
  virtual ~ConfigHandler() = default;

  // The factory block (see factory::FactoryHandler).
  virtual absl::StatusOr<data::KXFactoryConfig> GetFactoryConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The RS-485 blocks, either of which may be absent (see rs485::RS485Handler).
  virtual absl::StatusOr<rs485::RS485Configs> GetRS485Config(const ConnPtr& conn, uint32_t device_id) = 0;
};

class DefaultConfigHandler final : public ConfigHandler {
 public:
  DefaultConfigHandler(factory::FactoryHandler& factory_handler, rs485::RS485Handler& rs485_handler)
      : factoryHandler_(factory_handler), rs485Handler_(rs485_handler) {}

  absl::StatusOr<data::KXFactoryConfig> GetFactoryConfig(const ConnPtr& conn, uint32_t device_id) override {
    return factoryHandler_.GetConfig(conn, device_id);
  }
  absl::StatusOr<rs485::RS485Configs> GetRS485Config(const ConnPtr& conn, uint32_t device_id) override {
    return rs485Handler_.GetConfig(conn, device_id);
  }

 private:
  factory::FactoryHandler& factoryHandler_;
  rs485::RS485Handler& rs485Handler_;
};

// The process-wide facade over the process-wide block handlers.
DefaultConfigHandler& GetConfigHandler();

}  // namespace proto::command::config
