/*
 * Registers the gateway's gRPC services on one server builder. kServices lists each service's full
 * name with its room's ProcessService getter, Services() exposes that table, and Init walks it in
 * order after first pointing the Cert implementation at the configuration's certificate store.
 */
#include "gateway/service/service.h"

#include <grpcpp/server_builder.h>

#include "gateway/service/cert/impl/cert_impl.h"

namespace gateway::service {

namespace {

// Table order is registration order. Init reads only process_service, so `name` serves readers of
// Services(). A new row needs its getter declared in service.h.
constexpr ServiceRow kServices[] = {
    {"ruvo.admin.Admin", admin::ProcessService},
    {"ruvo.cert.Cert", cert::ProcessService},
    {"ruvo.connect.Connect", connect::ProcessService},
    {"ruvo.device.Device", device::ProcessService},
    {"ruvo.user.User", user::ProcessService},
    {"ruvo.card.Card", card::ProcessService},
    {"ruvo.finger.Finger", finger::ProcessService},
    {"ruvo.face.Face", face::ProcessService},
    {"ruvo.event.Event", event::ProcessService},
    {"ruvo.schedule.Schedule", schedule::ProcessService},
    {"ruvo.tna.TNA", tna::ProcessService},
    {"ruvo.access.Access", access::ProcessService},
    {"ruvo.door.Door", door::ProcessService},
    {"ruvo.display.Display", display::ProcessService},
    {"ruvo.auth.Auth", auth::ProcessService},
    {"ruvo.wiegand.Wiegand", wiegand::ProcessService},
    {"ruvo.status.Status", status::ProcessService},
    {"ruvo.action.TriggerAction", action::ProcessService},
    {"ruvo.network.Network", network::ProcessService},
    {"ruvo.time.Time", time::ProcessService},
    {"ruvo.system.System", system::ProcessService},
    {"ruvo.rs485.RS485", rs485::ProcessService},
    {"ruvo.lift.Lift", lift::ProcessService},
    {"ruvo.apb_zone.APBZone", zone::apb::ProcessService},
    {"ruvo.timed_apb_zone.TimedAPBZone", zone::timed::ProcessService},
    {"ruvo.fire_zone.FireAlarmZone", zone::fire::ProcessService},
    {"ruvo.intrusion_zone.IntrusionAlarmZone", zone::intrusion::ProcessService},
    {"ruvo.interlock_zone.InterlockZone", zone::interlock::ProcessService},
    {"ruvo.lock_zone.LockZone", zone::lock::ProcessService},
    {"ruvo.lift_zone.LiftZone", zone::lift::ProcessService},
    {"ruvo.thermal.Thermal", thermal::ProcessService},
    {"ruvo.operator.Operator", operators::ProcessService},
    {"ruvo.rtsp.RTSP", rtsp::ProcessService},
    {"ruvo.udp.UDP", udp::ProcessService},
    {"ruvo.voip.VOIP", voip::ProcessService},
    {"ruvo.server.Server", server::ProcessService},
};

}  // namespace

// The span views a static array, so it stays valid for the whole process.
absl::Span<const ServiceRow> Services() { return kServices; }

void Init(grpc::ServerBuilder& builder, config::GatewayConfig& config) {
  // Before any row runs: the Cert service must write where the configuration says.
  gateway::service::cert::impl::GetCertImpl().SetStorage(&config.Cert);
  for (const ServiceRow& row : Services()) {
    // Calling the getter creates the room's wrapper on its first use. Only its address goes to the
    // builder, and ownership stays with the room.
    builder.RegisterService(&row.process_service());
  }
}

}  // namespace gateway::service
