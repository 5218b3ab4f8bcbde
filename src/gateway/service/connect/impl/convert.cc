/*
 * Copies fields between the Connect API messages and the DeviceManager's records. Enum fields are
 * cast by number with no range check, so the two sides' enum numbers must line up. Times go out as
 * 32-bit Unix seconds. Repeated fields are appended to the output message rather than replacing
 * its contents, so each ToProto expects a fresh message.
 */
#include "gateway/service/connect/impl/convert.h"

namespace gateway::service::connect::impl {

namespace dev = ::proto::device;
namespace pb = ::ruvo::connect;

// absl::ToUnixSeconds floors to int64, and the unsigned cast keeps the low 32 bits, so a time one
// second before 1970 comes out as 4294967295.
uint32_t UnixSeconds32(absl::Time t) { return static_cast<uint32_t>(absl::ToUnixSeconds(t)); }

void ToProto(const dev::DeviceInfo& info, pb::DeviceInfo* out) {
  out->set_deviceid(info.DeviceID);
  // A device type the API enum does not list is still copied as its raw number.
  out->set_type(static_cast<::ruvo::device::Type>(info.Type));
  out->set_connectionmode(static_cast<pb::ConnectionMode>(info.ConnectionMode));
  out->set_ipaddr(info.IPAddr);
  out->set_port(info.Port);
  out->set_status(static_cast<pb::Status>(info.Status));
  out->set_autoreconnect(info.AutoReconnect);
  out->set_usessl(info.UseSSL);
}

void ToProto(const dev::PendingDeviceInfo& info, pb::PendingDeviceInfo* out) {
  out->set_deviceid(info.DeviceID);
  out->set_type(static_cast<::ruvo::device::Type>(info.Type));
  out->set_ipaddr(info.IPAddr);
  out->set_lasttry(UnixSeconds32(info.LastTryTime));
}

void ToProto(const dev::AcceptFilter& filter, pb::AcceptFilter* out) {
  out->set_allowall(filter.AllowAll);
  // Add appends, so converting into a message that already holds ids would repeat them.
  out->mutable_deviceids()->Add(filter.DeviceIDs.begin(), filter.DeviceIDs.end());
  for (const std::string& addr : filter.IPAddrs) {
    out->add_ipaddrs(addr);
  }
  for (const std::string& mask : filter.SubnetMasks) {
    out->add_subnetmasks(mask);
  }
}

void ToProto(const dev::SlaveInfo& info, pb::SlaveDeviceInfo* out) {
  out->set_deviceid(info.DeviceID);
  out->mutable_rs485slavedeviceids()->Add(info.RS485SlaveIDs.begin(), info.RS485SlaveIDs.end());
  out->mutable_wiegandslavedeviceids()->Add(info.WiegandSlaveIDs.begin(),
                                            info.WiegandSlaveIDs.end());
}

void ToProto(const dev::StatusChange& change, pb::StatusChange* out) {
  out->set_deviceid(change.DeviceID);
  out->set_status(static_cast<pb::Status>(change.Status));
  out->set_timestamp(UnixSeconds32(change.Timestamp));
}

dev::AcceptFilter FromProto(const pb::AcceptFilter& filter) {
  dev::AcceptFilter out;
  out.AllowAll = filter.allowall();
  out.DeviceIDs.assign(filter.deviceids().begin(), filter.deviceids().end());
  out.IPAddrs.assign(filter.ipaddrs().begin(), filter.ipaddrs().end());
  out.SubnetMasks.assign(filter.subnetmasks().begin(), filter.subnetmasks().end());
  return out;
}

dev::SlaveInfo FromProto(const pb::SlaveDeviceInfo& info) {
  dev::SlaveInfo out;
  out.DeviceID = info.deviceid();
  out.RS485SlaveIDs.assign(info.rs485slavedeviceids().begin(), info.rs485slavedeviceids().end());
  out.WiegandSlaveIDs.assign(info.wiegandslavedeviceids().begin(),
                             info.wiegandslavedeviceids().end());
  return out;
}

dev::AsyncConnectInfo FromProto(const pb::AsyncConnectInfo& info) {
  // This is positional aggregate initialisation, so the order must match AsyncConnectInfo's
  // fields: device id, address, port, SSL flag.
  return dev::AsyncConnectInfo{info.deviceid(), info.ipaddr(), info.port(), info.usessl()};
}

dev::ConnectInfo FromProto(const pb::ConnectInfo& info) {
  // ConnectInfo takes no device id; the id comes back from the manager's Connect.
  return dev::ConnectInfo{info.ipaddr(), info.port(), info.usessl()};
}

}  // namespace gateway::service::connect::impl
