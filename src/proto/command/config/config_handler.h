/*
 * Declares the configuration facade that services call for every device settings block, its
 * default implementation, and the table of block handlers behind it. ConfigHandler is the pure
 * interface. DefaultConfigHandler keeps a BlockHandlers table of non-owning pointers and answers
 * each call by dereferencing the one field for that block; the connection-mode pair instead runs
 * through the IP handler and the stored outbound address in config_handler.cc. Reads return a
 * decoded record or a status, single-device writes return a status, and Multi writes return
 * per-device failures. GetConfigHandler builds the process-wide instance with every field set; a
 * few handlers can be swapped afterwards only while no call is running.
 */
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
#include "proto/command/config/barcode/barcode.h"
#include "proto/command/config/card/card.h"
#include "proto/command/config/action/action.h"
#include "proto/command/config/auth/auth.h"
#include "proto/command/config/common/common.h"
#include "proto/command/config/connection_mode.h"
#include "proto/command/config/data/event_config.h"
#include "proto/command/config/data/factory.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/command/config/data/wlan_config.h"
#include "proto/command/config/event/event.h"
#include "proto/command/config/data/biometric_config.h"
#include "proto/command/config/face/face.h"
#include "proto/command/config/data/dst_config.h"
#include "proto/command/config/dst/dst.h"
#include "proto/command/config/factory/factory.h"
#include "proto/command/config/finger/finger.h"
#include "proto/command/config/ip/ip.h"
#include "proto/command/config/rs485/rs485.h"
#include "proto/command/config/status/status.h"
#include "proto/command/config/system/system.h"
#include "proto/command/config/wiegand/wiegand.h"
#include "proto/command/config/tna/tna.h"
#include "proto/command/config/wlan/wlan.h"
#include "proto/command/config/display/display.h"
#include "proto/command/config/input/input.h"
#include "proto/command/config/rtsp/rtsp.h"
#include "proto/command/config/thermal/thermal.h"
#include "proto/command/config/voip/voip.h"

namespace proto::command::config {

using common::ConnPtr;
using common::ConnTable;
using common::DeviceError;

// Pure interface with one method group per block. Get returns the decoded record or the failure,
// Set writes to one device and returns that device's status, and Set…Multi sends one value to
// every connection of a ConnTable and reports through DeviceError values instead of a single
// status. Callers that hold a ConfigHandler& can be given any implementation; DefaultConfigHandler
// is the one declared here.
class ConfigHandler {
 public:
  // Virtual so that deleting an implementation through a ConfigHandler pointer runs that
  // implementation's own destructor.
  virtual ~ConfigHandler() = default;

  // The event block: the image event filters (see event::EventConfigHandler).
  virtual absl::StatusOr<data::KXEventConfig> GetEventConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Single-device write of the event record to device_id over conn. The record is taken by const
  // reference for the length of the blocking call, and the status covers this one device only.
  virtual absl::Status SetEventConfig(const ConnPtr& conn, uint32_t device_id, const data::KXEventConfig& config) = 0;
  // Sends the same event record to every connection of targets in one fan-out. Outcomes come back
  // as DeviceError values for the whole table, so the caller inspects the list rather than one ok
  // flag.
  virtual std::vector<DeviceError> SetEventConfigMulti(const ConnTable& targets,
                                                       const data::KXEventConfig& config) = 0;
  // The face block (see common::BlockHandler).
  virtual absl::StatusOr<data::KXFaceConfig> GetFaceConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The daylight-saving block (see dst.h).
  virtual absl::StatusOr<data::KXDSTConfig> GetDSTConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Writes the whole daylight-saving record to one device. How it is encoded and which mask it
  // uses is up to the DST handler.
  virtual absl::Status SetDSTConfig(const ConnPtr& conn, uint32_t device_id, const data::KXDSTConfig& config) = 0;
  // The DST record fanned out to every target, with one DeviceError list for the whole table.
  virtual std::vector<DeviceError> SetDSTConfigMulti(const ConnTable& targets, const data::KXDSTConfig& config) = 0;
  // The barcode block (QR reader settings) of the EX pair.
  virtual absl::StatusOr<data::KXBarcodeConfig> GetBarcodeConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The 1x card block.
  virtual absl::StatusOr<data::KX1CardConfig> GetCard1xConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The card block and, when the device holds it, the SEOS card block (see
  // card::CardConfigHandler).
  virtual absl::StatusOr<card::CardConfigs> GetCardConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The barcode write uses the EX pair, like the barcode read, so its mask belongs to the EX mask
  // space, not to the plain one.
  virtual absl::Status SetBarcodeConfig(const ConnPtr& conn, uint32_t device_id,
                                        const data::KXBarcodeConfig& config) = 0;
  virtual std::vector<DeviceError> SetBarcodeConfigMulti(const ConnTable& targets,
                                                         const data::KXBarcodeConfig& config) = 0;
  // Counterpart of GetCard1xConfig. It goes to the card1x handler, which is separate from the
  // handler of the card and SEOS blocks.
  virtual absl::Status SetCard1xConfig(const ConnPtr& conn, uint32_t device_id,
                                       const data::KX1CardConfig& config) = 0;
  virtual std::vector<DeviceError> SetCard1xConfigMulti(const ConnTable& targets,
                                                        const data::KX1CardConfig& config) = 0;
  // `seos` null: the card block alone.
  virtual absl::Status SetCardConfig(const ConnPtr& conn, uint32_t device_id, const data::KXCardConfig& config,
                                     const data::KXCardConfigEx* seos) = 0;
  // Config and the optional seos record go alike to every target. A null seos therefore leaves the
  // SEOS block unwritten on all of them, not just on one.
  virtual std::vector<DeviceError> SetCardConfigMulti(const ConnTable& targets, const data::KXCardConfig& config,
                                                      const data::KXCardConfigEx* seos) = 0;

  // The factory block (see factory::FactoryHandler).
  virtual absl::StatusOr<data::KXFactoryConfig> GetFactoryConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The fingerprint block (see common::BlockHandler).
  virtual absl::StatusOr<data::KXFingerprintConfig> GetFingerConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Both IP blocks (see ip::IPHandler).
  virtual absl::StatusOr<ip::IPConfigs> GetIPConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The RS-485 blocks, either of which may be absent (see rs485::RS485Handler).
  virtual absl::StatusOr<rs485::RS485Configs> GetRS485Config(const ConnPtr& conn, uint32_t device_id) = 0;
  // The WLAN record, decoded by the WLAN handler, or that handler's error.
  virtual absl::StatusOr<data::KXWLANConfig> GetWLANConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Both Wiegand blocks (see wiegand::WiegandHandler).
  virtual absl::StatusOr<wiegand::WiegandConfigs> GetWiegandConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // A Wiegand slave's block, on its parent's connection with the slave's ID.
  virtual absl::StatusOr<data::KXWiegandDeviceConfig> GetWiegandDeviceConfig(const ConnPtr& conn,
                                                                             uint32_t device_id) = 0;
  // See connection_mode.h.
  virtual absl::Status SetConnectionMode(const ConnPtr& conn, uint32_t device_id, data::ConnectionMode mode) = 0;
  // Runs SetConnectionModeAsync once per target through the fan-out with the one mode given. Each
  // device's failure comes back as a DeviceError.
  virtual std::vector<DeviceError> SetConnectionModeMulti(const ConnTable& targets, data::ConnectionMode mode) = 0;
  // Writes the face record to one device. The face block has a read and a write but, unlike the
  // card pair, no optional companion block.
  virtual absl::Status SetFaceConfig(const ConnPtr& conn, uint32_t device_id, const data::KXFaceConfig& config) = 0;
  virtual std::vector<DeviceError> SetFaceConfigMulti(const ConnTable& targets,
                                                      const data::KXFaceConfig& config) = 0;
  // Writes the fingerprint record to one device through the finger handler.
  virtual absl::Status SetFingerConfig(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXFingerprintConfig& config) = 0;
  virtual std::vector<DeviceError> SetFingerConfigMulti(const ConnTable& targets,
                                                        const data::KXFingerprintConfig& config) = 0;
  // Both IP records are references, so neither can be left out. To change only one block, a caller
  // passes the other as GetIPConfig returned it.
  virtual absl::Status SetIPConfig(const ConnPtr& conn, uint32_t device_id, const data::KXIPConfig& config,
                                   const data::KXIPConfigExt& ext) = 0;
  // One config and one ext are given for the whole table. Any per-device difference can only come
  // from the IP handler itself, not from this interface.
  virtual std::vector<DeviceError> SetIPConfigMulti(const ConnTable& targets, const data::KXIPConfig& config,
                                                    const data::KXIPConfigExt& ext) = 0;
  // The RS-485 records given (null: that block is not written).
  virtual absl::Status SetRS485Config(const ConnPtr& conn, uint32_t device_id, const data::KXRS485Config* config,
                                      const data::KXRS485ConfigEx* config_ex) = 0;
  // The two pointers apply to every target alike. A null one leaves that RS-485 block unwritten on
  // all of them.
  virtual std::vector<DeviceError> SetRS485ConfigMulti(const ConnTable& targets, const data::KXRS485Config* config,
                                                       const data::KXRS485ConfigEx* config_ex) = 0;
  // The RS-485 read and write over the bytes the device sent (asynchronous;
  // `done` once on an I/O thread), for a read-modify-write that keeps every
  // byte it does not change.
  virtual void GetRS485ConfigWireAsync(const ConnPtr& conn, uint32_t device_id, rs485::WireCallback done) = 0;
  // Writes back a wire form of the RS-485 blocks. Done receives the status once, on an I/O thread,
  // so it must not block; in particular it must not call any blocking method of this facade.
  virtual void SetRS485ConfigWireAsync(const ConnPtr& conn, uint32_t device_id, const rs485::RS485ConfigWire& wire,
                                       common::DoneCallback done) = 0;
  // Writes the WLAN record to one device through the WLAN handler.
  virtual absl::Status SetWLANConfig(const ConnPtr& conn, uint32_t device_id, const data::KXWLANConfig& config) = 0;
  virtual std::vector<DeviceError> SetWLANConfigMulti(const ConnTable& targets,
                                                      const data::KXWLANConfig& config) = 0;
  // The Wiegand block and, when `multi` is given, the multi block.
  virtual absl::Status SetWiegandConfig(const ConnPtr& conn, uint32_t device_id, const data::KXWiegandConfig& config,
                                        const data::KXWiegandMultiConfig* multi) = 0;
  // A null multi leaves the multi block unwritten on every target. Otherwise the same multi record
  // goes to each target together with config.
  virtual std::vector<DeviceError> SetWiegandConfigMulti(const ConnTable& targets,
                                                         const data::KXWiegandConfig& config,
                                                         const data::KXWiegandMultiConfig* multi) = 0;
  // Only a single-device form exists for the slave block. As with the read, conn is the parent's
  // connection and device_id is the slave's ID.
  virtual absl::Status SetWiegandDeviceConfig(const ConnPtr& conn, uint32_t device_id,
                                              const data::KXWiegandDeviceConfig& config) = 0;
  // The trigger-action block; writes fill zero device IDs per target.
  virtual absl::StatusOr<data::KXTriggerActionConfig> GetActionConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status SetActionConfig(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXTriggerActionConfig& config) = 0;
  // Each target receives its own filled-in copy. A record meant for every device should therefore
  // leave those device IDs zero.
  virtual std::vector<DeviceError> SetActionConfigMulti(const ConnTable& targets,
                                                        const data::KXTriggerActionConfig& config) = 0;
  virtual absl::StatusOr<data::KXSystemConfig> GetSystemConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Writes the system record exactly as given. UpdateSystemConfig, by contrast, starts from the
  // record the device currently holds.
  virtual absl::Status SetSystemConfig(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXSystemConfig& config) = 0;
  virtual std::vector<DeviceError> SetSystemConfigMulti(const ConnTable& targets,
                                                        const data::KXSystemConfig& config) = 0;
  // Read-modify-write of the system block: one read, and a write of the
  // record as read with `change` applied only when it returns true (see
  // common::UpdateBlockAsync; no lock spans the read and the write).
  virtual absl::Status UpdateSystemConfig(const ConnPtr& conn, uint32_t device_id,
                                          const common::BlockChange<data::KXSystemConfig>& change) = 0;
  // Multi form of the read-modify-write. Change may see a different record for each target, and a
  // target for which it returns false gets no write.
  virtual std::vector<DeviceError> UpdateSystemConfigMulti(
      const ConnTable& targets, const common::BlockChange<data::KXSystemConfig>& change) = 0;
  virtual absl::StatusOr<data::KXStatusConfig> GetStatusConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Writes the status record to one device through the status handler.
  virtual absl::Status SetStatusConfig(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXStatusConfig& config) = 0;
  virtual std::vector<DeviceError> SetStatusConfigMulti(const ConnTable& targets,
                                                        const data::KXStatusConfig& config) = 0;
  virtual absl::StatusOr<data::KXTNAConfig> GetTNAConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Writes the TNA record to one device through the TNA handler.
  virtual absl::Status SetTNAConfig(const ConnPtr& conn, uint32_t device_id, const data::KXTNAConfig& config) = 0;
  virtual std::vector<DeviceError> SetTNAConfigMulti(const ConnTable& targets, const data::KXTNAConfig& config) = 0;
  // The legacy authentication block (plain pair) and the extended one (EX pair).
  virtual absl::StatusOr<data::KXAuthConfig> GetAuthConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The legacy authentication record on the plain pair, served by the auth handler and kept apart
  // from the extended record.
  virtual absl::Status SetAuthConfig(const ConnPtr& conn, uint32_t device_id, const data::KXAuthConfig& config) = 0;
  virtual std::vector<DeviceError> SetAuthConfigMulti(const ConnTable& targets,
                                                      const data::KXAuthConfig& config) = 0;
  // The extended record is read on the EX pair. Its mask is counted in the EX mask space, so it
  // cannot collide with the legacy block's mask.
  virtual absl::StatusOr<data::KXAuthConfigEx> GetAuthConfigEx(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status SetAuthConfigEx(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXAuthConfigEx& config) = 0;
  virtual std::vector<DeviceError> SetAuthConfigExMulti(const ConnTable& targets,
                                                        const data::KXAuthConfigEx& config) = 0;
  // The display, input, VoIP, VoIP ex and RTSP blocks (uniform, see
  // common::BlockHandler) and the thermal pair (see thermal::ThermalHandler).
  virtual absl::StatusOr<data::KXDisplayConfig> GetDisplayConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Writes the display record to one device through the display handler.
  virtual absl::Status SetDisplayConfig(const ConnPtr& conn, uint32_t device_id,
                                        const data::KXDisplayConfig& config) = 0;
  virtual std::vector<DeviceError> SetDisplayConfigMulti(const ConnTable& targets,
                                                         const data::KXDisplayConfig& config) = 0;
  virtual absl::StatusOr<data::KXInputConfig> GetInputConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Writes the input record to one device through the input handler.
  virtual absl::Status SetInputConfig(const ConnPtr& conn, uint32_t device_id, const data::KXInputConfig& config) = 0;
  virtual std::vector<DeviceError> SetInputConfigMulti(const ConnTable& targets,
                                                       const data::KXInputConfig& config) = 0;
  virtual absl::StatusOr<data::KXVoipConfig> GetVoipConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status SetVoipConfig(const ConnPtr& conn, uint32_t device_id, const data::KXVoipConfig& config) = 0;
  virtual std::vector<DeviceError> SetVoipConfigMulti(const ConnTable& targets, const data::KXVoipConfig& config) = 0;
  // Reads the VoIP ex record, of type KXVoipConfigExt, which is served by voip_ex rather than by
  // voip.
  virtual absl::StatusOr<data::KXVoipConfigExt> GetVoipConfigEx(const ConnPtr& conn, uint32_t device_id) = 0;
  virtual absl::Status SetVoipConfigEx(const ConnPtr& conn, uint32_t device_id,
                                       const data::KXVoipConfigExt& config) = 0;
  virtual std::vector<DeviceError> SetVoipConfigExMulti(const ConnTable& targets,
                                                        const data::KXVoipConfigExt& config) = 0;
  virtual absl::StatusOr<data::KXRtspConfig> GetRtspConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // Writes the RTSP record to one device through the RTSP handler.
  virtual absl::Status SetRtspConfig(const ConnPtr& conn, uint32_t device_id, const data::KXRtspConfig& config) = 0;
  virtual std::vector<DeviceError> SetRtspConfigMulti(const ConnTable& targets, const data::KXRtspConfig& config) = 0;
  // Reads both thermal records together as one ThermalConfigs from the thermal handler.
  virtual absl::StatusOr<thermal::ThermalConfigs> GetThermalConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The pair is passed as one ThermalConfigs, so a write always supplies both thermal records.
  virtual absl::Status SetThermalConfig(const ConnPtr& conn, uint32_t device_id,
                                        const thermal::ThermalConfigs& configs) = 0;
  virtual std::vector<DeviceError> SetThermalConfigMulti(const ConnTable& targets,
                                                         const thermal::ThermalConfigs& configs) = 0;
};

// The block handlers behind the facade; each set before the facade is used.
struct BlockHandlers {
  // Non-owning. Besides IP reads and writes, this handler also serves SetConnectionMode and its
  // Multi form, which pass it to SetConnectionModeAsync.
  ip::IPHandler* ip = nullptr;
  // Serves the RS-485 record reads and writes as well as the asynchronous wire-level pair.
  rs485::RS485Handler* rs485 = nullptr;
  factory::FactoryHandler* factory = nullptr;
  wlan::WLANHandler* wlan = nullptr;
  event::EventConfigHandler* event = nullptr;
  wiegand::WiegandHandler* wiegand = nullptr;
  // Serves only the slave block of Wiegand slaves and is separate from wiegand.
  wiegand::WiegandDeviceHandler* wiegand_device = nullptr;
  // Serves the card block together with the optional SEOS block.
  card::CardConfigHandler* card = nullptr;
  card::Card1xHandler* card1x = nullptr;
  barcode::BarcodeHandler* barcode = nullptr;
  action::ActionHandler* action = nullptr;
  // Also serves UpdateSystemConfig and UpdateSystemConfigMulti.
  system::SystemHandler* system = nullptr;
  status::StatusHandler* status = nullptr;
  finger::FingerConfigHandler* finger = nullptr;
  face::FaceConfigHandler* face = nullptr;
  dst::DSTHandler* dst = nullptr;
  tna::TNAHandler* tna = nullptr;
  auth::AuthHandler* auth = nullptr;
  // Serves the extended authentication record; the legacy one has its own field, auth.
  auth::AuthExHandler* auth_ex = nullptr;
  display::DisplayHandler* display = nullptr;
  input::InputHandler* input = nullptr;
  voip::VoipHandler* voip = nullptr;
  voip::VoipExHandler* voip_ex = nullptr;
  rtsp::RtspHandler* rtsp = nullptr;
  // Serves both thermal records at once.
  thermal::ThermalHandler* thermal = nullptr;
};

// Holds no lock. Each call reads one pointer of h_ and forwards, so concurrent calls rely only on
// the block handlers' own threading rules. Every field must be non-null and its handler alive,
// because it is dereferenced without a check.
class DefaultConfigHandler final : public ConfigHandler {
 public:
  // `outbound` gives the gateway's address for a device switched to
  // DEVICE_TO_SERVER when device_server.ip is empty.
  explicit DefaultConfigHandler(BlockHandlers handlers, OutboundAddress outbound = DefaultOutboundAddress)
      : h_(handlers), outbound_(std::move(outbound)) {}

  // Dereferences h_.event on every call, so a handler replaced earlier takes effect from the next
  // call on.
  absl::StatusOr<data::KXEventConfig> GetEventConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.event->GetConfig(conn, device_id);
  }
  absl::Status SetEventConfig(const ConnPtr& conn, uint32_t device_id, const data::KXEventConfig& config) override {
    return h_.event->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetEventConfigMulti(const ConnTable& targets, const data::KXEventConfig& config) override {
    return h_.event->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXFaceConfig> GetFaceConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.face->GetConfig(conn, device_id);
  }
  absl::StatusOr<data::KXDSTConfig> GetDSTConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.dst->GetConfig(conn, device_id);
  }
  absl::Status SetDSTConfig(const ConnPtr& conn, uint32_t device_id, const data::KXDSTConfig& config) override {
    return h_.dst->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetDSTConfigMulti(const ConnTable& targets, const data::KXDSTConfig& config) override {
    return h_.dst->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXBarcodeConfig> GetBarcodeConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.barcode->GetConfig(conn, device_id);
  }
  absl::StatusOr<data::KX1CardConfig> GetCard1xConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.card1x->GetConfig(conn, device_id);
  }
  // Returns card::CardConfigs as the card handler built it, holding the card block and the SEOS
  // block when present.
  absl::StatusOr<card::CardConfigs> GetCardConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.card->GetConfig(conn, device_id);
  }
  absl::Status SetBarcodeConfig(const ConnPtr& conn, uint32_t device_id,
                                const data::KXBarcodeConfig& config) override {
    return h_.barcode->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetBarcodeConfigMulti(const ConnTable& targets,
                                                 const data::KXBarcodeConfig& config) override {
    return h_.barcode->SetConfigMulti(targets, config);
  }
  absl::Status SetCard1xConfig(const ConnPtr& conn, uint32_t device_id, const data::KX1CardConfig& config) override {
    return h_.card1x->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetCard1xConfigMulti(const ConnTable& targets,
                                                const data::KX1CardConfig& config) override {
    return h_.card1x->SetConfigMulti(targets, config);
  }
  // Seos is passed on as given, null included; the facade does not decide whether the SEOS block
  // is written.
  absl::Status SetCardConfig(const ConnPtr& conn, uint32_t device_id, const data::KXCardConfig& config,
                             const data::KXCardConfigEx* seos) override {
    return h_.card->SetConfig(conn, device_id, config, seos);
  }
  std::vector<DeviceError> SetCardConfigMulti(const ConnTable& targets, const data::KXCardConfig& config,
                                              const data::KXCardConfigEx* seos) override {
    return h_.card->SetConfigMulti(targets, config, seos);
  }

  absl::StatusOr<data::KXFactoryConfig> GetFactoryConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.factory->GetConfig(conn, device_id);
  }
  absl::StatusOr<data::KXFingerprintConfig> GetFingerConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.finger->GetConfig(conn, device_id);
  }
  // Returns ip::IPConfigs, both IP blocks, from the IP handler.
  absl::StatusOr<ip::IPConfigs> GetIPConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.ip->GetConfig(conn, device_id);
  }
  absl::StatusOr<rs485::RS485Configs> GetRS485Config(const ConnPtr& conn, uint32_t device_id) override {
    return h_.rs485->GetConfig(conn, device_id);
  }
  absl::StatusOr<data::KXWLANConfig> GetWLANConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.wlan->GetConfig(conn, device_id);
  }
  absl::StatusOr<wiegand::WiegandConfigs> GetWiegandConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.wiegand->GetConfig(conn, device_id);
  }
  absl::StatusOr<data::KXWiegandDeviceConfig> GetWiegandDeviceConfig(const ConnPtr& conn,
                                                                     uint32_t device_id) override {
    return h_.wiegand_device->GetConfig(conn, device_id);
  }
  // Defined in config_handler.cc. Unlike its neighbours, it does not forward to a method of one
  // handler but drives SetConnectionModeAsync with h_.ip and outbound_.
  absl::Status SetConnectionMode(const ConnPtr& conn, uint32_t device_id, data::ConnectionMode mode) override;
  std::vector<DeviceError> SetConnectionModeMulti(const ConnTable& targets, data::ConnectionMode mode) override;
  absl::Status SetFaceConfig(const ConnPtr& conn, uint32_t device_id, const data::KXFaceConfig& config) override {
    return h_.face->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetFaceConfigMulti(const ConnTable& targets, const data::KXFaceConfig& config) override {
    return h_.face->SetConfigMulti(targets, config);
  }
  absl::Status SetFingerConfig(const ConnPtr& conn, uint32_t device_id,
                               const data::KXFingerprintConfig& config) override {
    return h_.finger->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetFingerConfigMulti(const ConnTable& targets,
                                                const data::KXFingerprintConfig& config) override {
    return h_.finger->SetConfigMulti(targets, config);
  }
  absl::Status SetIPConfig(const ConnPtr& conn, uint32_t device_id, const data::KXIPConfig& config,
                           const data::KXIPConfigExt& ext) override {
    return h_.ip->SetConfig(conn, device_id, config, ext);
  }
  std::vector<DeviceError> SetIPConfigMulti(const ConnTable& targets, const data::KXIPConfig& config,
                                            const data::KXIPConfigExt& ext) override {
    return h_.ip->SetConfigMulti(targets, config, ext);
  }
  // Both pointers are forwarded unchanged. Which blocks end up written follows from which of them
  // are null.
  absl::Status SetRS485Config(const ConnPtr& conn, uint32_t device_id, const data::KXRS485Config* config,
                              const data::KXRS485ConfigEx* config_ex) override {
    return h_.rs485->SetConfig(conn, device_id, config, config_ex);
  }
  std::vector<DeviceError> SetRS485ConfigMulti(const ConnTable& targets, const data::KXRS485Config* config,
                                               const data::KXRS485ConfigEx* config_ex) override {
    return h_.rs485->SetConfigMulti(targets, config, config_ex);
  }
  // Done is moved into the handler, which calls it. The facade adds no thread change of its own,
  // so the callback runs wherever the handler runs it.
  void GetRS485ConfigWireAsync(const ConnPtr& conn, uint32_t device_id, rs485::WireCallback done) override {
    h_.rs485->GetConfigWireAsync(conn, device_id, std::move(done));
  }
  void SetRS485ConfigWireAsync(const ConnPtr& conn, uint32_t device_id, const rs485::RS485ConfigWire& wire,
                               common::DoneCallback done) override {
    h_.rs485->SetConfigWireAsync(conn, device_id, wire, std::move(done));
  }
  absl::Status SetWiegandConfig(const ConnPtr& conn, uint32_t device_id, const data::KXWiegandConfig& config,
                                const data::KXWiegandMultiConfig* multi) override {
    return h_.wiegand->SetConfig(conn, device_id, config, multi);
  }
  std::vector<DeviceError> SetWiegandConfigMulti(const ConnTable& targets, const data::KXWiegandConfig& config,
                                                 const data::KXWiegandMultiConfig* multi) override {
    return h_.wiegand->SetConfigMulti(targets, config, multi);
  }
  absl::Status SetWiegandDeviceConfig(const ConnPtr& conn, uint32_t device_id,
                                      const data::KXWiegandDeviceConfig& config) override {
    return h_.wiegand_device->SetConfig(conn, device_id, config);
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
  // Change is passed by reference to the system handler, which applies it to the record it reads.
  absl::Status UpdateSystemConfig(const ConnPtr& conn, uint32_t device_id,
                                  const common::BlockChange<data::KXSystemConfig>& change) override {
    return h_.system->UpdateConfig(conn, device_id, change);
  }
  std::vector<DeviceError> UpdateSystemConfigMulti(const ConnTable& targets,
                                                   const common::BlockChange<data::KXSystemConfig>& change) override {
    return h_.system->UpdateConfigMulti(targets, change);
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
  absl::StatusOr<data::KXTNAConfig> GetTNAConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.tna->GetConfig(conn, device_id);
  }
  absl::Status SetTNAConfig(const ConnPtr& conn, uint32_t device_id, const data::KXTNAConfig& config) override {
    return h_.tna->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetTNAConfigMulti(const ConnTable& targets, const data::KXTNAConfig& config) override {
    return h_.tna->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXAuthConfig> GetAuthConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.auth->GetConfig(conn, device_id);
  }
  absl::Status SetAuthConfig(const ConnPtr& conn, uint32_t device_id, const data::KXAuthConfig& config) override {
    return h_.auth->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetAuthConfigMulti(const ConnTable& targets, const data::KXAuthConfig& config) override {
    return h_.auth->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXAuthConfigEx> GetAuthConfigEx(const ConnPtr& conn, uint32_t device_id) override {
    return h_.auth_ex->GetConfig(conn, device_id);
  }
  absl::Status SetAuthConfigEx(const ConnPtr& conn, uint32_t device_id, const data::KXAuthConfigEx& config) override {
    return h_.auth_ex->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetAuthConfigExMulti(const ConnTable& targets,
                                                const data::KXAuthConfigEx& config) override {
    return h_.auth_ex->SetConfigMulti(targets, config);
  }

  absl::StatusOr<data::KXDisplayConfig> GetDisplayConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.display->GetConfig(conn, device_id);
  }
  absl::Status SetDisplayConfig(const ConnPtr& conn, uint32_t device_id, const data::KXDisplayConfig& config) override {
    return h_.display->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetDisplayConfigMulti(const ConnTable& targets, const data::KXDisplayConfig& config) override {
    return h_.display->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXInputConfig> GetInputConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.input->GetConfig(conn, device_id);
  }
  absl::Status SetInputConfig(const ConnPtr& conn, uint32_t device_id, const data::KXInputConfig& config) override {
    return h_.input->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetInputConfigMulti(const ConnTable& targets, const data::KXInputConfig& config) override {
    return h_.input->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXVoipConfig> GetVoipConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.voip->GetConfig(conn, device_id);
  }
  absl::Status SetVoipConfig(const ConnPtr& conn, uint32_t device_id, const data::KXVoipConfig& config) override {
    return h_.voip->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetVoipConfigMulti(const ConnTable& targets, const data::KXVoipConfig& config) override {
    return h_.voip->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXVoipConfigExt> GetVoipConfigEx(const ConnPtr& conn, uint32_t device_id) override {
    return h_.voip_ex->GetConfig(conn, device_id);
  }
  absl::Status SetVoipConfigEx(const ConnPtr& conn, uint32_t device_id, const data::KXVoipConfigExt& config) override {
    return h_.voip_ex->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetVoipConfigExMulti(const ConnTable& targets, const data::KXVoipConfigExt& config) override {
    return h_.voip_ex->SetConfigMulti(targets, config);
  }
  absl::StatusOr<data::KXRtspConfig> GetRtspConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.rtsp->GetConfig(conn, device_id);
  }
  absl::Status SetRtspConfig(const ConnPtr& conn, uint32_t device_id, const data::KXRtspConfig& config) override {
    return h_.rtsp->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetRtspConfigMulti(const ConnTable& targets, const data::KXRtspConfig& config) override {
    return h_.rtsp->SetConfigMulti(targets, config);
  }
  // Returns thermal::ThermalConfigs as the thermal handler built it.
  absl::StatusOr<thermal::ThermalConfigs> GetThermalConfig(const ConnPtr& conn, uint32_t device_id) override {
    return h_.thermal->GetConfig(conn, device_id);
  }
  absl::Status SetThermalConfig(const ConnPtr& conn, uint32_t device_id, const thermal::ThermalConfigs& config) override {
    return h_.thermal->SetConfig(conn, device_id, config);
  }
  std::vector<DeviceError> SetThermalConfigMulti(const ConnTable& targets, const thermal::ThermalConfigs& config) override {
    return h_.thermal->SetConfigMulti(targets, config);
  }

  // Replace one block handler (tests); not used by initialisation and not
  // safe while calls are running.
  void SetIPHandler(ip::IPHandler& handler) { h_.ip = &handler; }
  // Stores the handler's address. The caller keeps ownership, and the handler must outlive every
  // later call through this facade.
  void SetRS485Handler(rs485::RS485Handler& handler) { h_.rs485 = &handler; }
  void SetFactoryHandler(factory::FactoryHandler& handler) { h_.factory = &handler; }
  void SetWLANHandler(wlan::WLANHandler& handler) { h_.wlan = &handler; }
  void SetEventConfigHandler(event::EventConfigHandler& handler) { h_.event = &handler; }
  void SetFingerHandler(finger::FingerConfigHandler& handler) { h_.finger = &handler; }
  void SetFaceHandler(face::FaceConfigHandler& handler) { h_.face = &handler; }
  void SetWiegandHandler(wiegand::WiegandHandler& handler) { h_.wiegand = &handler; }
  // Affects both GetWiegandDeviceConfig and SetWiegandDeviceConfig, the two operations of the
  // slave block.
  void SetWiegandDeviceHandler(wiegand::WiegandDeviceHandler& handler) { h_.wiegand_device = &handler; }
  void SetDSTHandler(dst::DSTHandler& handler) { h_.dst = &handler; }
  void SetCardHandler(card::CardConfigHandler& handler) { h_.card = &handler; }
  void SetCard1xHandler(card::Card1xHandler& handler) { h_.card1x = &handler; }
  // Only these thirteen blocks have setters. The action, system, status, tna, auth, auth_ex,
  // display, input, voip, voip_ex, rtsp and thermal handlers can be set only through the
  // BlockHandlers given to the constructor.
  void SetBarcodeHandler(barcode::BarcodeHandler& handler) { h_.barcode = &handler; }

 private:
  // Copied from the constructor's argument. It holds only pointers, so the handlers are shared,
  // not owned, and a setter changes only this copy.
  BlockHandlers h_;
  // Const, so unlike h_ it cannot be replaced after construction. SetConnectionMode passes it to
  // SetConnectionModeAsync on each call.
  const OutboundAddress outbound_;
};

// The process-wide facade over the process-wide block handlers.
DefaultConfigHandler& GetConfigHandler();

}  // namespace proto::command::config
