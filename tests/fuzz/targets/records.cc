// Round trips of the device records declared as field lists.

#include "fuzz/fuzz_target.h"
#include "proto/command/config/data/factory.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/command/config/data/rs485.h"
#include "proto/command/config/data/wlan_config.h"
#include "proto/command/device/data/capabilities.h"
#include "proto/command/door/data/door.h"
#include "proto/command/lift/data/lift.h"
#include "proto/command/packet/udp/udp_packet.h"
#include "proto/command/zone/data/apb.h"
#include "proto/command/zone/data/fire.h"
#include "proto/command/zone/data/lift_lock.h"
#include "proto/command/zone/data/lock.h"
#include "proto/command/zone/data/zone.h"
#include "proto/packet/packet.h"
#include "proto/socket/connection/kx_handshake.h"

// PacketHeader is the header whose Command, Param1, Param2 and PayloadSize fields the server
// target fills in before it builds a packet.
FUZZ_RECORD(proto::packet::PacketHeader);
FUZZ_RECORD(proto::packet::PayloadHeader);
// The handshake record and the device and configuration records below each get the same round trip
// as the headers.
FUZZ_RECORD(proto::socket::connection::KXHandshake);
FUZZ_RECORD(proto::command::device::data::KXDeviceCapabilities);
FUZZ_RECORD(proto::command::config::data::KXFactoryConfig);
FUZZ_RECORD(proto::command::config::data::KXIPConfig);
FUZZ_RECORD(proto::command::config::data::KXIPConfigExt);
FUZZ_RECORD(proto::command::config::data::KXWLANConfig);
FUZZ_RECORD(proto::command::config::data::KXRS485Config);
FUZZ_RECORD(proto::command::config::data::KXRS485ConfigEx);
// These three are the payloads that udp_datagram reads out of a datagram's payload. Here each one
// gets its round trip on its own, outside any datagram.
FUZZ_RECORD(proto::command::packet::udp::KXUdpDeviceInfo);
FUZZ_RECORD(proto::command::packet::udp::IPConfigPayload);
FUZZ_RECORD(proto::command::packet::udp::IPConfigExtPayload);
FUZZ_RECORD(proto::command::door::data::KXDoor);
FUZZ_RECORD(proto::command::door::data::KXDoorStatus);
FUZZ_RECORD(proto::command::lift::data::KXLift);
FUZZ_RECORD(proto::command::lift::data::KXLiftStatus);
// Zone status and the fixed-size zone records; the zone list targets read these same record types
// back to back.
FUZZ_RECORD(proto::command::zone::data::KXZoneStatus);
FUZZ_RECORD(proto::command::zone::data::KXAntiPassbackZone);
FUZZ_RECORD(proto::command::zone::data::KXTimedAntiPassbackZone);
FUZZ_RECORD(proto::command::zone::data::KXFireAlarmZone);
FUZZ_RECORD(proto::command::zone::data::KXScheduledLockUnlockZone);
FUZZ_RECORD(proto::command::zone::data::KXLiftLockUnlockZone);
