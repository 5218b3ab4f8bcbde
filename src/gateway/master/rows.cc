// The dispatch table: one row per RPC the master may send, keyed by the
// full name of its request message. Each row names the implementation, its
// method and the context of the entry's failure texts; row.h turns it into
// the unpack, call and pack of a command. The master's class name for each
// service's rows stands beside them.

#include <string_view>

#include "gateway/master/channels.h"
#include "gateway/master/dispatch.h"
#include "gateway/master/impls.h"
#include "gateway/master/row.h"

namespace gateway::master {

namespace {

using APBZoneImpl = svc::zone::apb::impl::DefaultAPBImpl;
using FireZoneImpl = svc::zone::fire::impl::DefaultFireAlarmImpl;
using InterlockZoneImpl = svc::zone::interlock::impl::DefaultInterlockImpl;
using IntrusionZoneImpl = svc::zone::intrusion::impl::DefaultIntrusionAlarmImpl;
using LiftZoneImpl = svc::zone::lift::impl::DefaultLiftZoneImpl;
using LockZoneImpl = svc::zone::lock::impl::DefaultLockImpl;
using TimedAPBZoneImpl = svc::zone::timed::impl::DefaultTimedAPBImpl;
using svc::access::impl::AccessImpl;
using svc::action::impl::ActionImpl;
using svc::auth::impl::AuthImpl;
using svc::card::impl::CardImpl;
using svc::connect::impl::ConnectImpl;
using svc::device::impl::DeviceImpl;
using svc::display::impl::DisplayImpl;
using svc::door::impl::DoorImpl;
using svc::event::impl::EventImpl;
using svc::face::impl::FaceImpl;
using svc::finger::impl::FingerImpl;
using svc::lift::impl::LiftImpl;
using svc::network::impl::NetworkImpl;
using svc::operators::impl::OperatorImpl;
using svc::rs485::impl::RS485Impl;
using svc::rtsp::impl::RtspImpl;
using svc::schedule::impl::ScheduleImpl;
using svc::status::impl::StatusImpl;
using svc::system::impl::SystemImpl;
using svc::thermal::impl::ThermalImpl;
using svc::time::impl::TimeImpl;
using svc::tna::impl::TNAImpl;
using svc::udp::impl::UdpImpl;
using svc::user::impl::UserImpl;
using svc::voip::impl::VoipImpl;
using svc::wiegand::impl::WiegandImpl;

}  // namespace

// Hands out the whole table as a read-only view: every element of the local static array below, in
// the order written, with nothing copied per call. Services come one group after another. Within a
// group, a single-device method (One) is usually followed by its Multi form, which names the
// impl's method of the same name with a Multi suffix. Door, lift and every zone group have only
// One rows. Failure texts repeat across services ("Cannot get config") and between a method and
// its Multi twin ("Cannot lock"), so a text alone never identifies a row.
absl::Span<const Row> Rows() {
  // A function-local static is built once, on the first call to Rows, and the language guarantees
  // that threads racing on that first call see it built exactly once. It then lasts until the
  // program exits, so the span returned below never dangles. SubscribeStatusRow and
  // SubscribeRealtimeLogRow are evaluated inside this initializer, so they too run only on that
  // first call. The array's length is counted from the initializer, so a row is added just by
  // writing it in its service's group.
  static const Row kRows[] = {
    // ruvo.connect.Connect (ConnectMasterHandler)
    One<&Impls::connect, &ConnectImpl::GetDeviceList>("Cannot get device list"),
    One<&Impls::connect, &ConnectImpl::Connect>("Cannot connect"),
    One<&Impls::connect, &ConnectImpl::Disconnect>("Cannot disconnect"),
    One<&Impls::connect, &ConnectImpl::DisconnectAll>("Cannot disconnect all"),
    One<&Impls::connect, &ConnectImpl::AddAsyncConnection>("Cannot add async connection"),
    One<&Impls::connect, &ConnectImpl::DeleteAsyncConnection>("Cannot delete async connection"),
    One<&Impls::connect, &ConnectImpl::SetAcceptFilter>("Cannot set accept filter"),
    One<&Impls::connect, &ConnectImpl::GetAcceptFilter>("Cannot get accept filter"),
    One<&Impls::connect, &ConnectImpl::GetPendingList>("Cannot get pending list"),
    One<&Impls::connect, &ConnectImpl::SearchDevice>("Cannot search device list"),
    One<&Impls::connect, &ConnectImpl::GetSlaveDevice>("Cannot get slave device"),
    One<&Impls::connect, &ConnectImpl::SetSlaveDevice>("Cannot set slave device"),
    One<&Impls::connect, &ConnectImpl::SetConnectionMode>("Cannot set connection mode"),
    Multi<&Impls::connect, &ConnectImpl::SetConnectionModeMulti>("Cannot set connection mode multi"),
    One<&Impls::connect, &ConnectImpl::EnableSSL>("Cannot enable SSL"),
    Multi<&Impls::connect, &ConnectImpl::EnableSSLMulti>("Cannot enable SSL multi"),
    One<&Impls::connect, &ConnectImpl::DisableSSL>("Cannot disable SSL"),
    Multi<&Impls::connect, &ConnectImpl::DisableSSLMulti>("Cannot disable SSL multi"),
    SubscribeStatusRow(),

    // ruvo.event.Event (EventMasterHandler); ClearLog and ClearLogMulti have no entry
    One<&Impls::event, &EventImpl::GetLog>("Cannot get log"),
    One<&Impls::event, &EventImpl::GetLogWithFilter>("Cannot get log with filter"),
    One<&Impls::event, &EventImpl::EnableMonitoring>("Cannot enable monitoring"),
    Multi<&Impls::event, &EventImpl::EnableMonitoringMulti>("Cannot enable monitoring"),
    One<&Impls::event, &EventImpl::DisableMonitoring>("Cannot disable monitoring"),
    Multi<&Impls::event, &EventImpl::DisableMonitoringMulti>("Cannot disenable monitoring"),
    One<&Impls::event, &EventImpl::GetImageFilter>("Cannot get image filter"),
    One<&Impls::event, &EventImpl::SetImageFilter>("Cannot set image filter"),
    Multi<&Impls::event, &EventImpl::SetImageFilterMulti>("Cannot set image filter multi"),
    One<&Impls::event, &EventImpl::GetImageLog>("Cannot get image log"),
    SubscribeRealtimeLogRow(),

    // ruvo.device.Device (DeviceMasterHandler); DeleteRootCA has no entry
    One<&Impls::device, &DeviceImpl::GetInfo>("Cannot get device info"),
    One<&Impls::device, &DeviceImpl::GetCapability>("Cannot get device capability"),
    One<&Impls::device, &DeviceImpl::GetCapabilityInfo>("Cannot get capability info"),
    One<&Impls::device, &DeviceImpl::UpgradeFirmware>("Cannot upgrade firmware"),
    Multi<&Impls::device, &DeviceImpl::UpgradeFirmwareMulti>("Cannot upgrade firmware"),
    One<&Impls::device, &DeviceImpl::Lock>("Cannot lock"),
    Multi<&Impls::device, &DeviceImpl::LockMulti>("Cannot lock"),
    One<&Impls::device, &DeviceImpl::Unlock>("Cannot unlock"),
    Multi<&Impls::device, &DeviceImpl::UnlockMulti>("Cannot unlock"),
    One<&Impls::device, &DeviceImpl::Reboot>("Cannot reboot"),
    Multi<&Impls::device, &DeviceImpl::RebootMulti>("Cannot reboot"),
    One<&Impls::device, &DeviceImpl::FactoryReset>("Cannot factoryReset"),
    Multi<&Impls::device, &DeviceImpl::FactoryResetMulti>("Cannot factoryReset"),
    One<&Impls::device, &DeviceImpl::ClearDB>("Cannot clearDB"),
    Multi<&Impls::device, &DeviceImpl::ClearDBMulti>("Cannot clearDB"),
    One<&Impls::device, &DeviceImpl::ResetConfig>("Cannot resetConfig"),
    Multi<&Impls::device, &DeviceImpl::ResetConfigMulti>("Cannot resetConfig"),
    One<&Impls::device, &DeviceImpl::GetHashKey>("Cannot get hash key"),
    One<&Impls::device, &DeviceImpl::SetHashKey>("Cannot set hash key"),

    // ruvo.status.Status (StatusMasterHandler)
    One<&Impls::status, &StatusImpl::GetConfig>("Cannot get config"),
    One<&Impls::status, &StatusImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::status, &StatusImpl::SetConfigMulti>("Cannot set config multi"),

    // ruvo.system.System (SystemMasterHandler)
    One<&Impls::system, &SystemImpl::GetConfig>("Cannot get config"),
    One<&Impls::system, &SystemImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::system, &SystemImpl::SetConfigMulti>("Cannot set config multi"),

    // ruvo.network.Network (NetworkMasterHandler)
    One<&Impls::network, &NetworkImpl::GetIPConfig>("Cannot get ip config"),
    One<&Impls::network, &NetworkImpl::SetIPConfig>("Cannot set ip config"),
    Multi<&Impls::network, &NetworkImpl::SetIPConfigMulti>("Cannot set ip config multi"),
    One<&Impls::network, &NetworkImpl::GetWLANConfig>("Cannot get wlan config"),
    One<&Impls::network, &NetworkImpl::SetWLANConfig>("Cannot set wlan config"),
    Multi<&Impls::network, &NetworkImpl::SetWLANConfigMulti>("Cannot set wlan config multi"),

    // ruvo.time.Time (TimeMasterHandler)
    One<&Impls::time, &TimeImpl::Get>("Cannot get time"),
    One<&Impls::time, &TimeImpl::Set>("Cannot set time"),
    Multi<&Impls::time, &TimeImpl::SetMulti>("Cannot set time multi"),
    One<&Impls::time, &TimeImpl::GetConfig>("Cannot get config"),
    One<&Impls::time, &TimeImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::time, &TimeImpl::SetConfigMulti>("Cannot set config multi"),
    One<&Impls::time, &TimeImpl::GetDSTConfig>("Cannot get dst config"),
    One<&Impls::time, &TimeImpl::SetDSTConfig>("Cannot set dst config"),
    Multi<&Impls::time, &TimeImpl::SetDSTConfigMulti>("Cannot set dst config multi"),

    // ruvo.udp.UDP (UdpMasterHandler)
    One<&Impls::udp, &UdpImpl::GetIPConfig>("Cannot get IPConfig"),
    One<&Impls::udp, &UdpImpl::SetIPConfig>("Cannot set IPConfig"),

    // ruvo.action.TriggerAction (ActionMasterHandler)
    One<&Impls::action, &ActionImpl::GetConfig>("Cannot get config"),
    One<&Impls::action, &ActionImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::action, &ActionImpl::SetConfigMulti>("Cannot set config multi"),

    // ruvo.tna.TNA (TNAMasterHandler)
    One<&Impls::tna, &TNAImpl::GetConfig>("Cannot get config"),
    One<&Impls::tna, &TNAImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::tna, &TNAImpl::SetConfigMulti>("Cannot set config multi"),
    One<&Impls::tna, &TNAImpl::GetTNALog>("Cannot get tna log"),
    One<&Impls::tna, &TNAImpl::GetJobCodeLog>("Cannot get job code log"),

    // ruvo.auth.Auth (AuthMasterHandler)
    One<&Impls::auth, &AuthImpl::GetConfig>("Cannot get config"),
    One<&Impls::auth, &AuthImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::auth, &AuthImpl::SetConfigMulti>("Cannot set config multi"),

    // ruvo.schedule.Schedule (ScheduleMasterHandler)
    One<&Impls::schedule, &ScheduleImpl::GetList>("Cannot get list"),
    One<&Impls::schedule, &ScheduleImpl::Add>("Cannot add"),
    Multi<&Impls::schedule, &ScheduleImpl::AddMulti>("Cannot add multi"),
    One<&Impls::schedule, &ScheduleImpl::Delete>("Cannot delete"),
    Multi<&Impls::schedule, &ScheduleImpl::DeleteMulti>("Cannot delete multi"),
    One<&Impls::schedule, &ScheduleImpl::DeleteAll>("Cannot delete all"),
    Multi<&Impls::schedule, &ScheduleImpl::DeleteAllMulti>("Cannot delete all multi"),
    One<&Impls::schedule, &ScheduleImpl::GetHolidayList>("Cannot get holiday list"),
    One<&Impls::schedule, &ScheduleImpl::AddHoliday>("Cannot add holiday"),
    Multi<&Impls::schedule, &ScheduleImpl::AddHolidayMulti>("Cannot add holiday multi"),
    One<&Impls::schedule, &ScheduleImpl::DeleteHoliday>("Cannot delete holiday"),
    Multi<&Impls::schedule, &ScheduleImpl::DeleteHolidayMulti>("Cannot delete holiday multi"),
    One<&Impls::schedule, &ScheduleImpl::DeleteAllHoliday>("Cannot delete all holiday"),
    Multi<&Impls::schedule, &ScheduleImpl::DeleteAllHolidayMulti>("Cannot delete all holiday multi"),

    // ruvo.access.Access (AccessMasterHandler)
    One<&Impls::access, &AccessImpl::GetList>("Cannot get list"),
    One<&Impls::access, &AccessImpl::Add>("Cannot add"),
    Multi<&Impls::access, &AccessImpl::AddMulti>("Cannot add multi"),
    One<&Impls::access, &AccessImpl::Delete>("Cannot delete"),
    Multi<&Impls::access, &AccessImpl::DeleteMulti>("Cannot delete multi"),
    One<&Impls::access, &AccessImpl::DeleteAll>("Cannot delete all"),
    Multi<&Impls::access, &AccessImpl::DeleteAllMulti>("Cannot delete all multi"),
    One<&Impls::access, &AccessImpl::GetLevelList>("Cannot get access level list"),
    One<&Impls::access, &AccessImpl::AddLevel>("Cannot add access level"),
    Multi<&Impls::access, &AccessImpl::AddLevelMulti>("Cannot add access level multi"),
    One<&Impls::access, &AccessImpl::DeleteLevel>("Cannot delete access level"),
    Multi<&Impls::access, &AccessImpl::DeleteLevelMulti>("Cannot delete access level multi"),
    One<&Impls::access, &AccessImpl::DeleteAllLevel>("Cannot delete all access level"),
    Multi<&Impls::access, &AccessImpl::DeleteAllLevelMulti>("Cannot delete all access level multi"),
    One<&Impls::access, &AccessImpl::GetFloorLevelList>("Cannot get floor level list"),
    One<&Impls::access, &AccessImpl::AddFloorLevel>("Cannot add floor level"),
    Multi<&Impls::access, &AccessImpl::AddFloorLevelMulti>("Cannot add floor level multi"),
    One<&Impls::access, &AccessImpl::DeleteFloorLevel>("Cannot delete floor level"),
    Multi<&Impls::access, &AccessImpl::DeleteFloorLevelMulti>("Cannot delete floor level multi"),
    One<&Impls::access, &AccessImpl::DeleteAllFloorLevel>("Cannot delete all floor level"),
    Multi<&Impls::access, &AccessImpl::DeleteAllFloorLevelMulti>("Cannot delete all floor level multi"),

    // ruvo.door.Door (DoorMasterHandler)
    One<&Impls::door, &DoorImpl::GetList>("Cannot get list"),
    One<&Impls::door, &DoorImpl::GetStatus>("Cannot get status"),
    One<&Impls::door, &DoorImpl::Add>("Cannot add"),
    One<&Impls::door, &DoorImpl::Delete>("Cannot delete"),
    One<&Impls::door, &DoorImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::door, &DoorImpl::Unlock>("Cannot unlock"),
    One<&Impls::door, &DoorImpl::Lock>("Cannot lock"),
    One<&Impls::door, &DoorImpl::Release>("Cannot release"),
    One<&Impls::door, &DoorImpl::SetAlarm>("Cannot set alarm"),

    // ruvo.lift.Lift (LiftMasterHandler)
    One<&Impls::lift, &LiftImpl::GetList>("Cannot get list"),
    One<&Impls::lift, &LiftImpl::GetStatus>("Cannot get status"),
    One<&Impls::lift, &LiftImpl::Add>("Cannot add"),
    One<&Impls::lift, &LiftImpl::Delete>("Cannot delete"),
    One<&Impls::lift, &LiftImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::lift, &LiftImpl::Activate>("Cannot activate"),
    One<&Impls::lift, &LiftImpl::Deactivate>("Cannot deactivate"),
    One<&Impls::lift, &LiftImpl::Release>("Cannot release"),
    One<&Impls::lift, &LiftImpl::SetAlarm>("Cannot set alarm"),

    // ruvo.card.Card (CardMasterHandler)
    One<&Impls::card, &CardImpl::Scan>("Cannot scan card"),
    One<&Impls::card, &CardImpl::Erase>("Cannot erase card"),
    One<&Impls::card, &CardImpl::Write>("Cannot write card"),
    One<&Impls::card, &CardImpl::GetConfig>("Cannot get config"),
    One<&Impls::card, &CardImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::card, &CardImpl::SetConfigMulti>("Cannot set config multi"),
    One<&Impls::card, &CardImpl::GetBlacklist>("Cannot get blacklist"),
    One<&Impls::card, &CardImpl::AddBlacklist>("Cannot add blacklist"),
    Multi<&Impls::card, &CardImpl::AddBlacklistMulti>("Cannot add blacklist multi"),
    One<&Impls::card, &CardImpl::DeleteBlacklist>("Cannot delete blacklist"),
    Multi<&Impls::card, &CardImpl::DeleteBlacklistMulti>("Cannot delete blacklist multi"),
    One<&Impls::card, &CardImpl::DeleteAllBlacklist>("Cannot delete all blacklist"),
    Multi<&Impls::card, &CardImpl::DeleteAllBlacklistMulti>("Cannot delete all blacklist multi"),
    One<&Impls::card, &CardImpl::Get1XConfig>("Cannot get 1x config"),
    One<&Impls::card, &CardImpl::Set1XConfig>("Cannot set 1x config"),
    Multi<&Impls::card, &CardImpl::Set1XConfigMulti>("Cannot set 1x config multi"),
    One<&Impls::card, &CardImpl::WriteQRCode>("Cannot write QR code"),
    One<&Impls::card, &CardImpl::GetQRConfig>("Cannot get QR config"),
    One<&Impls::card, &CardImpl::SetQRConfig>("Cannot set QR config"),
    Multi<&Impls::card, &CardImpl::SetQRConfigMulti>("Cannot set QR config multi"),

    // ruvo.face.Face (FaceMasterHandler)
    One<&Impls::face, &FaceImpl::Scan>("Cannot scan face"),
    One<&Impls::face, &FaceImpl::Extract>("Cannot extract face templates"),
    One<&Impls::face, &FaceImpl::Normalize>("Cannot normalize the unwrapped image"),
    One<&Impls::face, &FaceImpl::GetConfig>("Cannot get config"),
    One<&Impls::face, &FaceImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::face, &FaceImpl::SetConfigMulti>("Cannot set config multi"),
    One<&Impls::face, &FaceImpl::GetAuthGroup>("Cannot get auth group"),
    One<&Impls::face, &FaceImpl::AddAuthGroup>("Cannot add auth group"),
    Multi<&Impls::face, &FaceImpl::AddAuthGroupMulti>("Cannot add auth group multi"),
    One<&Impls::face, &FaceImpl::DeleteAuthGroup>("Cannot delete auth group"),
    Multi<&Impls::face, &FaceImpl::DeleteAuthGroupMulti>("Cannot delete auth group multi"),
    One<&Impls::face, &FaceImpl::DeleteAllAuthGroup>("Cannot delete all auth group"),
    Multi<&Impls::face, &FaceImpl::DeleteAllAuthGroupMulti>("Cannot delete all auth group multi"),

    // ruvo.finger.Finger (FingerMasterHandler)
    One<&Impls::finger, &FingerImpl::Scan>("Cannot scan finger"),
    One<&Impls::finger, &FingerImpl::GetImage>("Cannot get image"),
    One<&Impls::finger, &FingerImpl::Verify>("Cannot verifiy finger"),
    One<&Impls::finger, &FingerImpl::GetConfig>("Cannot get config"),
    One<&Impls::finger, &FingerImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::finger, &FingerImpl::SetConfigMulti>("Cannot set config multi"),

    // ruvo.user.User (UserMasterHandler); GetPINHash and GetPINHashWithKey have no entry
    One<&Impls::user, &UserImpl::GetList>("Cannot get the user list"),
    One<&Impls::user, &UserImpl::Get>("Cannot get users"),
    One<&Impls::user, &UserImpl::GetPartial>("Cannot get partial users"),
    One<&Impls::user, &UserImpl::Delete>("Cannot delete users"),
    Multi<&Impls::user, &UserImpl::DeleteMulti>("Cannot delete users"),
    One<&Impls::user, &UserImpl::DeleteAll>("Cannot delete all users"),
    Multi<&Impls::user, &UserImpl::DeleteAllMulti>("Cannot delete all users"),
    One<&Impls::user, &UserImpl::Enroll>("Cannot enroll users"),
    Multi<&Impls::user, &UserImpl::EnrollMulti>("Cannot enroll users"),
    One<&Impls::user, &UserImpl::Update>("Cannot update users"),
    Multi<&Impls::user, &UserImpl::UpdateMulti>("Cannot update users"),
    One<&Impls::user, &UserImpl::GetCard>("Cannot get card"),
    One<&Impls::user, &UserImpl::SetCard>("Cannot set card"),
    Multi<&Impls::user, &UserImpl::SetCardMulti>("Cannot set card"),
    One<&Impls::user, &UserImpl::GetFinger>("Cannot get finger"),
    One<&Impls::user, &UserImpl::SetFinger>("Cannot set finger"),
    Multi<&Impls::user, &UserImpl::SetFingerMulti>("Cannot set finger"),
    One<&Impls::user, &UserImpl::GetFace>("Cannot get face"),
    One<&Impls::user, &UserImpl::SetFace>("Cannot set face"),
    Multi<&Impls::user, &UserImpl::SetFaceMulti>("Cannot set face"),
    One<&Impls::user, &UserImpl::GetAccessGroup>("Cannot get access group"),
    One<&Impls::user, &UserImpl::SetAccessGroup>("Cannot set access group"),
    Multi<&Impls::user, &UserImpl::SetAccessGroupMulti>("Cannot set access group"),
    One<&Impls::user, &UserImpl::GetJobCode>("Cannot get job code"),
    One<&Impls::user, &UserImpl::SetJobCode>("Cannot set job code"),
    Multi<&Impls::user, &UserImpl::SetJobCodeMulti>("Cannot set job code"),
    One<&Impls::user, &UserImpl::GetStatistic>("Cannot get user statistic"),

    // ruvo.operator.Operator (OperatorMasterHandler)
    One<&Impls::operators, &OperatorImpl::GetList>("Cannot get list"),
    One<&Impls::operators, &OperatorImpl::Add>("Cannot add"),
    Multi<&Impls::operators, &OperatorImpl::AddMulti>("Cannot add multi"),
    One<&Impls::operators, &OperatorImpl::Delete>("Cannot delete"),
    Multi<&Impls::operators, &OperatorImpl::DeleteMulti>("Cannot delete multi"),
    One<&Impls::operators, &OperatorImpl::DeleteAll>("Cannot delete all"),
    Multi<&Impls::operators, &OperatorImpl::DeleteAllMulti>("Cannot delete all multi"),

    // ruvo.display.Display (DisplayMasterHandler)
    One<&Impls::display, &DisplayImpl::GetConfig>("Cannot get config"),
    One<&Impls::display, &DisplayImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::display, &DisplayImpl::SetConfigMulti>("Cannot set config multi"),
    One<&Impls::display, &DisplayImpl::UpdateLanguagePack>("Cannot update the language pack"),
    Multi<&Impls::display, &DisplayImpl::UpdateLanguagePackMulti>("Cannot update language pack multi"),
    One<&Impls::display, &DisplayImpl::UpdateNotice>("Cannot update the notice message"),
    Multi<&Impls::display, &DisplayImpl::UpdateNoticeMulti>("Cannot update the notice message multi"),
    One<&Impls::display, &DisplayImpl::UpdateBackgroundImage>("Cannot update the background image"),
    Multi<&Impls::display, &DisplayImpl::UpdateBackgroundImageMulti>("Cannot update the background image multi"),
    One<&Impls::display, &DisplayImpl::UpdateSlideImages>("Cannot update the slide images"),
    Multi<&Impls::display, &DisplayImpl::UpdateSlideImagesMulti>("Cannot update the slide images multi"),
    One<&Impls::display, &DisplayImpl::UpdateSound>("Cannot update the sound"),
    Multi<&Impls::display, &DisplayImpl::UpdateSoundMulti>("Cannot update the sound multi"),

    // ruvo.thermal.Thermal (ThermalMasterHandler)
    One<&Impls::thermal, &ThermalImpl::GetConfig>("Cannot get config"),
    One<&Impls::thermal, &ThermalImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::thermal, &ThermalImpl::SetConfigMulti>("Cannot set config multi"),
    One<&Impls::thermal, &ThermalImpl::GetTemperatureLog>("Cannot get temperature log"),

    // ruvo.voip.VOIP (VoipMasterHandler)
    One<&Impls::voip, &VoipImpl::GetConfig>("Cannot get config"),
    One<&Impls::voip, &VoipImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::voip, &VoipImpl::SetConfigMulti>("Cannot set config multi"),

    // ruvo.rtsp.RTSP (RtspMasterHandler)
    One<&Impls::rtsp, &RtspImpl::GetConfig>("Cannot get config"),
    One<&Impls::rtsp, &RtspImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::rtsp, &RtspImpl::SetConfigMulti>("Cannot set config multi"),

    // ruvo.rs485.RS485 (RS485MasterHandler)
    One<&Impls::rs485, &RS485Impl::SearchDevice>("Cannot search rs485 devices"),
    One<&Impls::rs485, &RS485Impl::GetDevice>("Cannot get devices"),
    One<&Impls::rs485, &RS485Impl::SetDevice>("Cannot set devices"),
    One<&Impls::rs485, &RS485Impl::GetConfig>("Cannot get config"),
    One<&Impls::rs485, &RS485Impl::SetConfig>("Cannot set config"),
    Multi<&Impls::rs485, &RS485Impl::SetConfigMulti>("Cannot set config multi"),

    // ruvo.wiegand.Wiegand (WiegandMasterHandler)
    One<&Impls::wiegand, &WiegandImpl::GetConfig>("Cannot get config"),
    One<&Impls::wiegand, &WiegandImpl::SetConfig>("Cannot set config"),
    Multi<&Impls::wiegand, &WiegandImpl::SetConfigMulti>("Cannot set config multi"),
    One<&Impls::wiegand, &WiegandImpl::SearchDevice>("Cannot search wiegand devices"),
    One<&Impls::wiegand, &WiegandImpl::GetDevice>("Cannot get devices"),
    One<&Impls::wiegand, &WiegandImpl::SetDevice>("Cannot set devices"),

    // ruvo.apb_zone.APBZone (APBZoneMasterHandler)
    One<&Impls::apb_zone, &APBZoneImpl::Get>("Cannot get"),
    One<&Impls::apb_zone, &APBZoneImpl::GetStatus>("Cannot get status"),
    One<&Impls::apb_zone, &APBZoneImpl::Add>("Cannot add"),
    One<&Impls::apb_zone, &APBZoneImpl::Clear>("Cannot clear"),
    One<&Impls::apb_zone, &APBZoneImpl::ClearAll>("Cannot clear all"),
    One<&Impls::apb_zone, &APBZoneImpl::Delete>("Cannot delete"),
    One<&Impls::apb_zone, &APBZoneImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::apb_zone, &APBZoneImpl::SetAlarm>("Cannot set alarm"),

    // ruvo.timed_apb_zone.TimedAPBZone (TimedAPBZoneMasterHandler)
    One<&Impls::timed_apb_zone, &TimedAPBZoneImpl::Get>("Cannot get"),
    One<&Impls::timed_apb_zone, &TimedAPBZoneImpl::GetStatus>("Cannot get status"),
    One<&Impls::timed_apb_zone, &TimedAPBZoneImpl::Add>("Cannot add"),
    One<&Impls::timed_apb_zone, &TimedAPBZoneImpl::Clear>("Cannot clear"),
    One<&Impls::timed_apb_zone, &TimedAPBZoneImpl::ClearAll>("Cannot clear all"),
    One<&Impls::timed_apb_zone, &TimedAPBZoneImpl::Delete>("Cannot delete"),
    One<&Impls::timed_apb_zone, &TimedAPBZoneImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::timed_apb_zone, &TimedAPBZoneImpl::SetAlarm>("Cannot set alarm"),

    // ruvo.fire_zone.FireAlarmZone (FireAlarmZoneMasterHandler)
    One<&Impls::fire_zone, &FireZoneImpl::Get>("Cannot get"),
    One<&Impls::fire_zone, &FireZoneImpl::GetStatus>("Cannot get status"),
    One<&Impls::fire_zone, &FireZoneImpl::Add>("Cannot add"),
    One<&Impls::fire_zone, &FireZoneImpl::Delete>("Cannot delete"),
    One<&Impls::fire_zone, &FireZoneImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::fire_zone, &FireZoneImpl::SetAlarm>("Cannot set alarm"),

    // ruvo.intrusion_zone.IntrusionAlarmZone (IntrusionAlarmZoneMasterHandler)
    One<&Impls::intrusion_zone, &IntrusionZoneImpl::Get>("Cannot get"),
    One<&Impls::intrusion_zone, &IntrusionZoneImpl::GetStatus>("Cannot get status"),
    One<&Impls::intrusion_zone, &IntrusionZoneImpl::Add>("Cannot add"),
    One<&Impls::intrusion_zone, &IntrusionZoneImpl::Delete>("Cannot delete"),
    One<&Impls::intrusion_zone, &IntrusionZoneImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::intrusion_zone, &IntrusionZoneImpl::SetArm>("Cannot set arm"),
    One<&Impls::intrusion_zone, &IntrusionZoneImpl::SetAlarm>("Cannot set alarm"),

    // ruvo.interlock_zone.InterlockZone (InterlockZoneMasterHandler)
    One<&Impls::interlock_zone, &InterlockZoneImpl::Get>("Cannot get"),
    One<&Impls::interlock_zone, &InterlockZoneImpl::GetStatus>("Cannot get status"),
    One<&Impls::interlock_zone, &InterlockZoneImpl::Add>("Cannot add"),
    One<&Impls::interlock_zone, &InterlockZoneImpl::Delete>("Cannot delete"),
    One<&Impls::interlock_zone, &InterlockZoneImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::interlock_zone, &InterlockZoneImpl::SetAlarm>("Cannot set alarm"),

    // ruvo.lock_zone.LockZone (LockZoneMasterHandler)
    One<&Impls::lock_zone, &LockZoneImpl::Get>("Cannot get"),
    One<&Impls::lock_zone, &LockZoneImpl::GetStatus>("Cannot get status"),
    One<&Impls::lock_zone, &LockZoneImpl::Add>("Cannot add"),
    One<&Impls::lock_zone, &LockZoneImpl::Delete>("Cannot delete"),
    One<&Impls::lock_zone, &LockZoneImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::lock_zone, &LockZoneImpl::SetAlarm>("Cannot set alarm"),

    // ruvo.lift_zone.LiftZone (LiftZoneMasterHandler)
    One<&Impls::lift_zone, &LiftZoneImpl::Get>("Cannot get"),
    One<&Impls::lift_zone, &LiftZoneImpl::GetStatus>("Cannot get status"),
    One<&Impls::lift_zone, &LiftZoneImpl::Add>("Cannot add"),
    One<&Impls::lift_zone, &LiftZoneImpl::Delete>("Cannot delete"),
    One<&Impls::lift_zone, &LiftZoneImpl::DeleteAll>("Cannot delete all"),
    One<&Impls::lift_zone, &LiftZoneImpl::SetAlarm>("Cannot set alarm"),
  };
  // The array converts implicitly to a span of all its elements. The span points into the static
  // storage rather than copying it, so a caller may keep it for the life of the program. Because
  // its element type is const, no row can be edited through it.
  return kRows;
}

// Names, as service/method strings, the master's methods that have no row in Rows. Five are single
// methods: Event's ClearLog and ClearLogMulti, Device's DeleteRootCA, and User's GetPINHash and
// GetPINHashWithKey, which are exactly the ones the group comments above say have no entry. Three
// are whole services (Admin, Cert and Server), given with "*" in place of a method; none of these
// appears anywhere in the table. Nothing here derives this list from the table or the table from
// it, so giving one of these methods a row, or dropping a row, means editing both places.
absl::Span<const std::string_view> MethodsWithoutEntry() {
  // Marked constexpr: the string_views point at string literals and the array is
  // constant-initialized. Unlike kRows, it therefore needs no construction on first call, and its
  // eight entries are fixed before the program runs.
  static constexpr std::string_view kMethods[] = {
      "ruvo.event.Event/ClearLog",
      "ruvo.event.Event/ClearLogMulti",
      "ruvo.device.Device/DeleteRootCA",
      "ruvo.user.User/GetPINHash",
      "ruvo.user.User/GetPINHashWithKey",
      "ruvo.admin.Admin/*",
      "ruvo.cert.Cert/*",
      "ruvo.server.Server/*",
  };
  // Returns a span over all eight names, in the order written, pointing into static storage that
  // outlives every caller.
  return kMethods;
}

}  // namespace gateway::master
