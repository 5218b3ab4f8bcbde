#include "gateway/service/service.h"

#include "gateway/service/access/access.h"
#include "gateway/service/action/action.h"
#include "gateway/service/admin/admin.h"
#include "gateway/service/auth/auth.h"
#include "gateway/service/card/card.h"
#include "gateway/service/cert/cert.h"
#include "gateway/service/connect/connect.h"
#include "gateway/service/device/device.h"
#include "gateway/service/display/display.h"
#include "gateway/service/door/door.h"
#include "gateway/service/event/event.h"
#include "gateway/service/face/face.h"
#include "gateway/service/finger/finger.h"
#include "gateway/service/lift/lift.h"
#include "gateway/service/network/network.h"
#include "gateway/service/operator/operator.h"
#include "gateway/service/rs485/rs485.h"
#include "gateway/service/rtsp/rtsp.h"
#include "gateway/service/schedule/schedule.h"
#include "gateway/service/server/server.h"
#include "gateway/service/status/status.h"
#include "gateway/service/system/system.h"
#include "gateway/service/thermal/thermal.h"
#include "gateway/service/time/time.h"
#include "gateway/service/tna/tna.h"
#include "gateway/service/udp/udp.h"
#include "gateway/service/user/user.h"
#include "gateway/service/voip/voip.h"
#include "gateway/service/wiegand/wiegand.h"
#include "gateway/service/zone/apb/apb.h"
#include "gateway/service/zone/fire/fire.h"
#include "gateway/service/zone/interlock/interlock.h"
#include "gateway/service/zone/intrusion/intrusion.h"
#include "gateway/service/zone/lift/lift.h"
#include "gateway/service/zone/lock/lock.h"
#include "gateway/service/zone/timed/timed.h"
#include "gateway/service/cert/impl/cert_impl.h"

namespace gateway::service {

namespace {

constexpr ServiceRow kServices[] = {
    {"ruvo.admin.Admin", admin::RegisterAdminService},
    {"ruvo.cert.Cert", cert::RegisterCertService},
    {"ruvo.connect.Connect", connect::RegisterConnectService},
    {"ruvo.device.Device", device::RegisterDeviceService},
    {"ruvo.user.User", user::RegisterUserService},
    {"ruvo.card.Card", card::RegisterCardService},
    {"ruvo.finger.Finger", finger::RegisterFingerService},
    {"ruvo.face.Face", face::RegisterFaceService},
    {"ruvo.event.Event", event::RegisterEventService},
    {"ruvo.schedule.Schedule", schedule::RegisterScheduleService},
    {"ruvo.tna.TNA", tna::RegisterTNAService},
    {"ruvo.access.Access", access::RegisterAccessService},
    {"ruvo.door.Door", door::RegisterDoorService},
    {"ruvo.display.Display", display::RegisterDisplayService},
    {"ruvo.auth.Auth", auth::RegisterAuthService},
    {"ruvo.wiegand.Wiegand", wiegand::RegisterWiegandService},
    {"ruvo.status.Status", status::RegisterStatusService},
    {"ruvo.action.TriggerAction", action::RegisterActionService},
    {"ruvo.network.Network", network::RegisterNetworkService},
    {"ruvo.time.Time", time::RegisterTimeService},
    {"ruvo.system.System", system::RegisterSystemService},
    {"ruvo.rs485.RS485", rs485::RegisterRS485Service},
    {"ruvo.lift.Lift", lift::RegisterLiftService},
    {"ruvo.apb_zone.APBZone", zone::apb::RegisterAPBService},
    {"ruvo.timed_apb_zone.TimedAPBZone", zone::timed::RegisterTimedAPBService},
    {"ruvo.fire_zone.FireAlarmZone", zone::fire::RegisterFireAlarmService},
    {"ruvo.intrusion_zone.IntrusionAlarmZone", zone::intrusion::RegisterIntrusionAlarmService},
    {"ruvo.interlock_zone.InterlockZone", zone::interlock::RegisterInterlockService},
    {"ruvo.lock_zone.LockZone", zone::lock::RegisterLockService},
    {"ruvo.lift_zone.LiftZone", zone::lift::RegisterLiftZoneService},
    {"ruvo.thermal.Thermal", thermal::RegisterThermalService},
    {"ruvo.operator.Operator", operators::RegisterOperatorService},
    {"ruvo.rtsp.RTSP", rtsp::RegisterRtspService},
    {"ruvo.udp.UDP", udp::RegisterUdpService},
    {"ruvo.voip.VOIP", voip::RegisterVoipService},
    {"ruvo.server.Server", server::RegisterServerService},
};

}  // namespace

absl::Span<const ServiceRow> Services() { return kServices; }

void Init(grpc::ServerBuilder& builder, config::GatewayConfig& config) {
  // Before any row runs: the Cert service must write where the configuration says.
  gateway::service::cert::impl::GetCertImpl().SetStorage(&config.Cert);
  for (const ServiceRow& row : Services()) {
    row.Register(builder);
  }
}

}  // namespace gateway::service
