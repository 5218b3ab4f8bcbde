#include "gateway/service/service.h"

#include "gateway/service/access/access.h"
#include "gateway/service/action/action.h"
#include "gateway/service/admin/admin.h"
#include "gateway/service/cert/cert.h"
#include "gateway/service/connect/connect.h"
#include "gateway/service/device/device.h"
#include "gateway/service/door/door.h"
#include "gateway/service/event/event.h"
#include "gateway/service/lift/lift.h"
#include "gateway/service/schedule/schedule.h"
#include "gateway/service/status/status.h"
#include "gateway/service/system/system.h"
#include "util/cert/cert_impl.h"

namespace gateway::service {

namespace {

constexpr ServiceRow kServices[] = {
    {"ruvo.admin.Admin", admin::RegisterAdminService},
    {"ruvo.cert.Cert", cert::RegisterCertService},
    {"ruvo.connect.Connect", connect::RegisterConnectService},
    {"ruvo.device.Device", device::RegisterDeviceService},
    {"ruvo.event.Event", event::RegisterEventService},
    {"ruvo.schedule.Schedule", schedule::RegisterScheduleService},
    {"ruvo.access.Access", access::RegisterAccessService},
    {"ruvo.door.Door", door::RegisterDoorService},
    {"ruvo.status.Status", status::RegisterStatusService},
    {"ruvo.action.TriggerAction", action::RegisterActionService},
    {"ruvo.system.System", system::RegisterSystemService},
    {"ruvo.lift.Lift", lift::RegisterLiftService},
};

}  // namespace

absl::Span<const ServiceRow> Services() { return kServices; }

void Init(grpc::ServerBuilder& builder, config::GatewayConfig& config) {
  // Before any row runs: the Cert service must write where the configuration says.
  util::cert::GetCertImpl().SetStorage(&config.Cert);
  for (const ServiceRow& row : Services()) {
    row.Register(builder);
  }
}

}  // namespace gateway::service
