// The process-wide implementations, the same objects the gRPC wrappers hold.

#include "gateway/master/impls.h"
#include "gateway/service/access/access.h"
#include "gateway/service/action/action.h"
#include "gateway/service/auth/auth.h"
#include "gateway/service/card/card.h"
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

namespace gateway::master {

// Each call builds a new Impls value, but it stores only the addresses of the objects the Get*Impl
// accessors return by reference, so nothing is copied into or owned by it. The Dispatcher keeps a
// reference to the Impls it is given, so the result must be kept in a variable that outlives the
// Dispatcher rather than passed as a temporary.
Impls ProcessImpls() {
  // C++20 designated initializers must name members in declaration order, so a member added to
  // Impls needs its line here at the same position. A member missing here stays null, its rows are
  // left out of the table, and its commands are answered as not supported. The connect accessor is
  // named in its impl namespace, unlike the others.
  return Impls{
      .connect = &svc::connect::impl::GetConnectImpl(),
      .device = &svc::device::GetDeviceImpl(),
      .event = &svc::event::GetEventImpl(),
      .user = &svc::user::GetUserImpl(),
      .card = &svc::card::GetCardImpl(),
      .finger = &svc::finger::GetFingerImpl(),
      .face = &svc::face::GetFaceImpl(),
      .schedule = &svc::schedule::GetScheduleImpl(),
      .tna = &svc::tna::GetTNAImpl(),
      .access = &svc::access::GetAccessImpl(),
      .door = &svc::door::GetDoorImpl(),
      .display = &svc::display::GetDisplayImpl(),
      .auth = &svc::auth::GetAuthImpl(),
      .wiegand = &svc::wiegand::GetWiegandImpl(),
      .status = &svc::status::GetStatusImpl(),
      .action = &svc::action::GetActionImpl(),
      .network = &svc::network::GetNetworkImpl(),
      .time = &svc::time::GetTimeImpl(),
      .system = &svc::system::GetSystemImpl(),
      .rs485 = &svc::rs485::GetRS485Impl(),
      .lift = &svc::lift::GetLiftImpl(),
      .apb_zone = &svc::zone::apb::GetAPBImpl(),
      .timed_apb_zone = &svc::zone::timed::GetTimedAPBImpl(),
      .fire_zone = &svc::zone::fire::GetFireAlarmImpl(),
      .intrusion_zone = &svc::zone::intrusion::GetIntrusionAlarmImpl(),
      .interlock_zone = &svc::zone::interlock::GetInterlockImpl(),
      .lock_zone = &svc::zone::lock::GetLockImpl(),
      .lift_zone = &svc::zone::lift::GetLiftZoneImpl(),
      .thermal = &svc::thermal::GetThermalImpl(),
      .operators = &svc::operators::GetOperatorImpl(),
      .voip = &svc::voip::GetVoipImpl(),
      .rtsp = &svc::rtsp::GetRtspImpl(),
      .udp = &svc::udp::GetUdpImpl(),
  };
}

}  // namespace gateway::master
