/*
 * Implements the two connection-mode operations of the configuration facade, the only ones that do
 * not simply forward to one block handler, and builds the process-wide facade. Both
 * connection-mode forms drive SetConnectionModeAsync with the facade's IP handler and its outbound
 * address. The single form waits for it through Await; the Multi form runs it once per device
 * through the multi-command fan-out. GetConfigHandler creates every block handler over the one
 * shared codec on the first call and wires them into the facade.
 */
#include "proto/command/config/config_handler.h"

#include "proto/command/multi/multi.h"
#include "proto/socket/io/await.h"

namespace proto::command::config {

absl::Status DefaultConfigHandler::SetConnectionMode(const ConnPtr& conn, uint32_t device_id,
                                                     data::ConnectionMode mode) {
  // Await gives the lambda a DoneCallback and returns the status later passed to it. Capturing
  // conn, mode and this by reference relies on this call returning only after that status has been
  // delivered.
  return socket::io::Await<absl::Status>([&](common::DoneCallback done) {
    SetConnectionModeAsync(*h_.ip, outbound_, conn, device_id, mode, std::move(done));
  });
}

std::vector<DeviceError> DefaultConfigHandler::SetConnectionModeMulti(const ConnTable& targets,
                                                                      data::ConnectionMode mode) {
  // The IP handler and the outbound address are resolved once, before the fan-out starts. Every
  // device of one call therefore uses the same handler. The per-device lambda holds references to
  // these locals instead of this.
  ip::IPHandler& ip_handler = *h_.ip;
  const OutboundAddress& outbound = outbound_;
  // Mode is captured by value. The captured references stay valid because Handle runs the whole
  // fan-out and returns its failures before this function returns.
  return multi::DefaultMultiCommandHandler(
             [&ip_handler, &outbound, mode](const ConnPtr& conn, uint32_t device_id, multi::DoneCallback done) {
               SetConnectionModeAsync(ip_handler, outbound, conn, device_id, mode, std::move(done));
             })
      .Handle(targets);
}

// Function-local statics are initialised once, on the first call, and C++ serialises that first
// initialisation across threads. Later calls only return the same facade.
DefaultConfigHandler& GetConfigHandler() {
  common::ConfigCommonHandler& codec = common::GetConfigCommonHandler();
  // Each block handler is allocated with new and never deleted, so it stays valid until the
  // process ends. All of them take the same codec and therefore go through one transport.
  static auto* factory_handler = new factory::DefaultFactoryHandler(codec);
  static auto* rs485_handler = new rs485::DefaultRS485Handler(codec);
  static auto* ip_handler = new ip::DefaultIPHandler(codec);
  static auto* wlan_handler = new wlan::DefaultWLANHandler(codec);
  static auto* event_handler = new event::DefaultEventConfigHandler(codec);
  static auto* wiegand_handler = new wiegand::DefaultWiegandHandler(codec);
  static auto* wiegand_device_handler = new wiegand::DefaultWiegandDeviceHandler(codec);
  static auto* card_handler = new card::DefaultCardConfigHandler(codec);
  static auto* card1x_handler = new card::DefaultCard1xHandler(codec);
  static auto* barcode_handler = new barcode::DefaultBarcodeHandler(codec);
  static auto* action_handler = new action::DefaultActionHandler(codec);
  static auto* system_handler = new system::DefaultSystemHandler(codec);
  static auto* status_handler = new status::DefaultStatusHandler(codec);
  static auto* finger_handler = new finger::DefaultFingerConfigHandler(codec);
  static auto* face_handler = new face::DefaultFaceConfigHandler(codec);
  static auto* dst_handler = new dst::DefaultDSTHandler(codec);
  static auto* tna_handler = new tna::DefaultTNAHandler(codec);
  static auto* auth_handler = new auth::DefaultAuthHandler(codec);
  static auto* auth_ex_handler = new auth::DefaultAuthExHandler(codec);
  static auto* display_handler = new display::DefaultDisplayHandler(codec);
  static auto* input_handler = new input::DefaultInputHandler(codec);
  static auto* voip_handler = new voip::DefaultVoipHandler(codec);
  static auto* voip_ex_handler = new voip::DefaultVoipExHandler(codec);
  static auto* rtsp_handler = new rtsp::DefaultRtspHandler(codec);
  static auto* thermal_handler = new thermal::DefaultThermalHandler(codec);
  // The facade is declared last, so every handler above already exists when the immediately
  // invoked lambda copies their pointers. All twenty-five BlockHandlers fields are filled, which
  // meets the facade's rule that none is null. The outbound address takes its default.
  static auto* handler = new DefaultConfigHandler([&] {
    BlockHandlers h;
    h.ip = ip_handler;
    h.rs485 = rs485_handler;
    h.factory = factory_handler;
    h.wlan = wlan_handler;
    h.event = event_handler;
    h.wiegand = wiegand_handler;
    h.wiegand_device = wiegand_device_handler;
    h.card = card_handler;
    h.card1x = card1x_handler;
    h.barcode = barcode_handler;
    h.action = action_handler;
    h.system = system_handler;
    h.status = status_handler;
    h.finger = finger_handler;
    h.face = face_handler;
    h.dst = dst_handler;
    h.tna = tna_handler;
    h.auth = auth_handler;
    h.auth_ex = auth_ex_handler;
    h.display = display_handler;
    h.input = input_handler;
    h.voip = voip_handler;
    h.voip_ex = voip_ex_handler;
    h.rtsp = rtsp_handler;
    h.thermal = thermal_handler;
    return h;
  }());
  return *handler;
}

}  // namespace proto::command::config
