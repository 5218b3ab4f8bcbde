#pragma once

// The one facade over the configuration-block handlers that the services
// use. Every operation but the connection-mode pair forwards to the handler
// of its block and returns its results unchanged. Every operation blocks its
// calling thread for the device exchange (never call one on a device I/O
// thread) and may be called from any number of threads at once.
//
// Adding a block: declare its row (and, for a block read in pairs, its
// BlockPairRow) in proto/command/config/<block>, add a handler pointer to
// BlockHandlers, and one forwarding method per operation here.

#include <cstdint>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/config/action/action.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/connection_mode.h"
#include "proto/command/config/data/event_config.h"
#include "proto/command/config/data/factory.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/command/config/data/wlan_config.h"
#include "proto/command/config/event/event.h"
#include "proto/command/config/factory/factory.h"
#include "proto/command/config/ip/ip.h"
#include "proto/command/config/rs485/rs485.h"
#include "proto/command/config/status/status.h"
#include "proto/command/config/system/system.h"
#include "proto/command/config/wlan/wlan.h"

namespace proto::command::config {

using common::ConnPtr;
using common::ConnTable;
using common::DeviceError;

class ConfigHandler {
 public:
  virtual ~ConfigHandler() = default;

  // The event block: the image event filters (see event::EventConfigHandler).
  virtual absl::StatusOr<data::KXEventConfig> GetEventConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status SetEventConfig(const ConnPtr& conn, uint32_t device_id, const data::KXEventConfig& config) = 0;
  virtual std::vector<DeviceError> SetEventConfigMulti(const ConnTable& targets,
                                                       const data::KXEventConfig& config) = 0;
  // The factory block (see factory::FactoryHandler).
  virtual absl::StatusOr<data::KXFactoryConfig> GetFactoryConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Both IP blocks (see ip::IPHandler).
  virtual absl::StatusOr<ip::IPConfigs> GetIPConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The RS-485 blocks, either of which may be absent (see rs485::RS485Handler).
  virtual absl::StatusOr<rs485::RS485Configs> GetRS485Config(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::StatusOr<data::KXWLANConfig> GetWLANConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // See connection_mode.h.
  virtual absl::Status SetConnectionMode(const ConnPtr& conn, uint32_t device_id, data::ConnectionMode mode) = 0;
  virtual std::vector<DeviceError> SetConnectionModeMulti(const ConnTable& targets, data::ConnectionMode mode) = 0;
  virtual absl::Status SetIPConfig(const ConnPtr& conn, uint32_t device_id, const data::KXIPConfig& config,
                                   const data::KXIPConfigExt& ext) = 0;
  virtual std::vector<DeviceError> SetIPConfigMulti(const ConnTable& targets, const data::KXIPConfig& config,
                                                    const data::KXIPConfigExt& ext) = 0;
  virtual absl::Status SetWLANConfig(const ConnPtr& conn, uint32_t device_id, const data::KXWLANConfig& config) = 0;
  virtual std::vector<DeviceError> SetWLANConfigMulti(const ConnTable& targets,
                                                      const data::KXWLANConfig& config) = 0;
  // The trigger-action block; writes fill zero device IDs per target.
  virtual absl::StatusOr<data::KXTriggerActionConfig> GetActionConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status SetActionConfig(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXTriggerActionConfig& config) = 0;
  virtual std::vector<DeviceError> SetActionConfigMulti(const ConnTable& targets,
                                                        const data::KXTriggerActionConfig& config) = 0;
  virtual absl::StatusOr<data::KXSystemConfig> GetSystemConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status SetSystemConfig(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXSystemConfig& config) = 0;
  virtual std::vector<DeviceError> SetSystemConfigMulti(const ConnTable& targets,
                                                        const data::KXSystemConfig& config) = 0;
  virtual absl::StatusOr<data::KXStatusConfig> GetStatusConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status SetStatusConfig(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXStatusConfig& config) = 0;
  virtual std::vector<DeviceError> SetStatusConfigMulti(const ConnTable& targets,
                                                        const data::KXStatusConfig& config) = 0;
};

// The block handlers behind the facade; each set before the facade is used.
struct BlockHandlers {
  ip::IPHandler* ip = nullptr;
  rs485::RS485Handler* rs485 = nullptr;
  factory::FactoryHandler* factory = nullptr;
  wlan::WLANHandler* wlan = nullptr;
  event::EventConfigHandler* event = nullptr;
  action::ActionHandler* action = nullptr;
  system::SystemHandler* system = nullptr;
  status::StatusHandler* status = nullptr;
};

class DefaultConfigHandler final : public ConfigHandler {
 public:
  // `outbound` gives the gateway's address for a device switched to
  // DEVICE_TO_SERVER when device_server.ip is empty.
  explicit DefaultConfigHandler(BlockHandlers handlers, OutboundAddress outbound = DefaultOutboundAddress)
      : h_(handlers), outbound_(std::move(outbound)) {}

  absl::StatusOr<data::KXEventConfig> GetEventConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.event->GetConfig(conn, device_id);
  }
  absl::Status SetEventConfig(const ConnPtr& conn, uint32_t device_id, const data::KXEventConfig& config) override {
    return h_.event->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetEventConfigMulti(const ConnTable& targets, const data::KXEventConfig& config) override {
    return h_.event->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXFactoryConfig> GetFactoryConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.factory->GetConfig(conn, device_id);
  }
  absl::StatusOr<ip::IPConfigs> GetIPConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.ip->GetConfig(conn, device_id);
  }
  absl::StatusOr<rs485::RS485Configs> GetRS485Config(const ConnPtr& conn, uint32_t device_id) override {
    return h_.rs485->GetConfig(conn, device_id);
  }
  absl::StatusOr<data::KXWLANConfig> GetWLANConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.wlan->GetConfig(conn, device_id);
  }
  absl::Status SetConnectionMode(const ConnPtr& conn, uint32_t device_id, data::ConnectionMode mode) override;
  std::vector<DeviceError> SetConnectionModeMulti(const ConnTable& targets, data::ConnectionMode mode) override;
  absl::Status SetIPConfig(const ConnPtr& conn, uint32_t device_id, const data::KXIPConfig& config,
                           const data::KXIPConfigExt& ext) override {
    return h_.ip->SetConfig(conn, device_id, config, ext);
  }
  std::vector<DeviceError> SetIPConfigMulti(const ConnTable& targets, const data::KXIPConfig& config,
                                            const data::KXIPConfigExt& ext) override {
    return h_.ip->SetConfigMulti(targets, config, ext);
  }
  absl::Status SetWLANConfig(const ConnPtr& conn, uint32_t device_id, const data::KXWLANConfig& config) override {
    return h_.wlan->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetWLANConfigMulti(const ConnTable& targets, const data::KXWLANConfig& config) override {
    return h_.wlan->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXTriggerActionConfig> GetActionConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.action->GetConfig(conn, device_id);
  }
  absl::Status SetActionConfig(const ConnPtr& conn, uint32_t device_id,
                               const data::KXTriggerActionConfig& config) override {
    return h_.action->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetActionConfigMulti(const ConnTable& targets,
                                                const data::KXTriggerActionConfig& config) override {
    return h_.action->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXSystemConfig> GetSystemConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.system->GetConfig(conn, device_id);
  }
  absl::Status SetSystemConfig(const ConnPtr& conn, uint32_t device_id, const data::KXSystemConfig& config) override {
    return h_.system->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetSystemConfigMulti(const ConnTable& targets,
                                                const data::KXSystemConfig& config) override {
    return h_.system->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXStatusConfig> GetStatusConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.status->GetConfig(conn, device_id);
  }
  absl::Status SetStatusConfig(const ConnPtr& conn, uint32_t device_id, const data::KXStatusConfig& config) override {
    return h_.status->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetStatusConfigMulti(const ConnTable& targets,
                                                const data::KXStatusConfig& config) override {
    return h_.status->SetConfigMulti(targets, config);
  }

  // Replace one block handler (tests); not used by initialisation and not
  // safe while calls are running.
  void SetIPHandler(ip::IPHandler& handler) { h_.ip = &handler; }
  void SetRS485Handler(rs485::RS485Handler& handler) { h_.rs485 = &handler; }
  void SetFactoryHandler(factory::FactoryHandler& handler) { h_.factory = &handler; }
  void SetWLANHandler(wlan::WLANHandler& handler) { h_.wlan = &handler; }
  void SetEventConfigHandler(event::EventConfigHandler& handler) { h_.event = &handler; }

 private:
  BlockHandlers h_;
  const OutboundAddress outbound_;
};

// The process-wide facade over the process-wide block handlers.
DefaultConfigHandler& GetConfigHandler();

}  // namespace proto::command::config
