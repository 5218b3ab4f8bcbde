/*
 * Gathers pointers to the service implementations into one aggregate that dispatch rows address by
 * pointer to member. row.h's Present<Field> leaves a row out when `impls.*Field` is null, and
 * Forward calls the row's member function on `ctx.impls->*Field`. ProcessImpls fills every member.
 * The Dispatcher keeps a reference to the Impls it was built with, so that value must outlive the
 * Dispatcher.
 */
#pragma once

// The service implementations the master's commands reach: the same objects
// the gRPC API's wrappers hold. A null member is a service the master cannot
// reach (its requests are answered as not supported).

#include "gateway/service/access/impl/access_impl.h"
#include "gateway/service/action/impl/action_impl.h"
#include "gateway/service/auth/impl/auth_impl.h"
#include "gateway/service/card/impl/card_impl.h"
#include "gateway/service/connect/impl/connect_impl.h"
#include "gateway/service/device/impl/device_impl.h"
#include "gateway/service/display/impl/display_impl.h"
#include "gateway/service/door/impl/door_impl.h"
#include "gateway/service/event/impl/event_impl.h"
#include "gateway/service/face/impl/face_impl.h"
#include "gateway/service/finger/impl/finger_impl.h"
#include "gateway/service/lift/impl/lift_impl.h"
#include "gateway/service/network/impl/network_impl.h"
#include "gateway/service/operator/impl/operator_impl.h"
#include "gateway/service/rs485/impl/rs485_impl.h"
#include "gateway/service/rtsp/impl/rtsp_impl.h"
#include "gateway/service/schedule/impl/schedule_impl.h"
#include "gateway/service/status/impl/status_impl.h"
#include "gateway/service/system/impl/system_impl.h"
#include "gateway/service/thermal/impl/thermal_impl.h"
#include "gateway/service/time/impl/time_impl.h"
#include "gateway/service/tna/impl/tna_impl.h"
#include "gateway/service/udp/impl/udp_impl.h"
#include "gateway/service/user/impl/user_impl.h"
#include "gateway/service/voip/impl/voip_impl.h"
#include "gateway/service/wiegand/impl/wiegand_impl.h"
#include "gateway/service/zone/apb/impl/apb_impl.h"
#include "gateway/service/zone/fire/impl/fire_impl.h"
#include "gateway/service/zone/interlock/impl/interlock_impl.h"
#include "gateway/service/zone/intrusion/impl/intrusion_impl.h"
#include "gateway/service/zone/lift/impl/lift_impl.h"
#include "gateway/service/zone/lock/impl/lock_impl.h"
#include "gateway/service/zone/timed/impl/timed_impl.h"

namespace gateway::master {

namespace svc = ::gateway::service;

// Every member defaults to null and there is no constructor, so the struct stays an aggregate:
// designated initializers can set any subset in declaration order, and a member left out keeps its
// rows out of the table. Nothing here deletes the pointed-to objects, which must outlive every
// command that reaches them.
struct Impls {
  // Rows name these members as template arguments (&Impls::device and the like), so renaming or
  // removing a member means changing every row that names it.
  svc::connect::impl::ConnectImpl* connect = nullptr;
  svc::device::impl::DeviceImpl* device = nullptr;
  svc::event::impl::EventImpl* event = nullptr;
  svc::user::impl::UserImpl* user = nullptr;
  svc::card::impl::CardImpl* card = nullptr;
  svc::finger::impl::FingerImpl* finger = nullptr;
  svc::face::impl::FaceImpl* face = nullptr;
  svc::schedule::impl::ScheduleImpl* schedule = nullptr;
  svc::tna::impl::TNAImpl* tna = nullptr;
  svc::access::impl::AccessImpl* access = nullptr;
  svc::door::impl::DoorImpl* door = nullptr;
  svc::display::impl::DisplayImpl* display = nullptr;
  svc::auth::impl::AuthImpl* auth = nullptr;
  svc::wiegand::impl::WiegandImpl* wiegand = nullptr;
  svc::status::impl::StatusImpl* status = nullptr;
  svc::action::impl::ActionImpl* action = nullptr;
  svc::network::impl::NetworkImpl* network = nullptr;
  svc::time::impl::TimeImpl* time = nullptr;
  svc::system::impl::SystemImpl* system = nullptr;
  svc::rs485::impl::RS485Impl* rs485 = nullptr;
  svc::lift::impl::LiftImpl* lift = nullptr;
  svc::zone::apb::impl::DefaultAPBImpl* apb_zone = nullptr;
  svc::zone::timed::impl::DefaultTimedAPBImpl* timed_apb_zone = nullptr;
  svc::zone::fire::impl::DefaultFireAlarmImpl* fire_zone = nullptr;
  svc::zone::intrusion::impl::DefaultIntrusionAlarmImpl* intrusion_zone = nullptr;
  svc::zone::interlock::impl::DefaultInterlockImpl* interlock_zone = nullptr;
  svc::zone::lock::impl::DefaultLockImpl* lock_zone = nullptr;
  // Distinct from `lift` above: this is the lift zone implementation, a different type, and each
  // has its own rows.
  svc::zone::lift::impl::DefaultLiftZoneImpl* lift_zone = nullptr;
  svc::thermal::impl::ThermalImpl* thermal = nullptr;
  svc::operators::impl::OperatorImpl* operators = nullptr;
  svc::voip::impl::VoipImpl* voip = nullptr;
  svc::rtsp::impl::RtspImpl* rtsp = nullptr;
  svc::udp::impl::UdpImpl* udp = nullptr;
};

// The process-wide implementations (every member set).
Impls ProcessImpls();

}  // namespace gateway::master
