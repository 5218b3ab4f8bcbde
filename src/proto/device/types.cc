/*
 * Prints the DeviceManager records in the util/fmt value forms by turning each field into text and
 * joining the fields through Record, and builds dial addresses. Times print in the local zone with
 * milliseconds, and IP address fields go through CutForText instead of Format.
 */
#include "proto/device/types.h"

#include <initializer_list>
#include <utility>

#include "absl/strings/str_format.h"
#include "util/conv/utf8.h"
#include "util/fmt/value.h"

namespace proto::device {
namespace {

using util::fmt::Format;

// "{v1 v2}" or, with `plus`, "{Name:v1 Name2:v2}".
std::string Record(bool plus, std::initializer_list<std::pair<const char*, std::string>> fields) {
  // For fields {DeviceID,"7"},{Port,"51211"}: the plain form gives "{7 51211}", plus gives
  // "{DeviceID:7 Port:51211}"; an empty list gives "{}".
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : fields) {
    // The flag puts one space between fields and none before the first.
    if (!first) {
      out += ' ';
    }
    first = false;
    if (plus) {
      out += name;
      out += ':';
    }
    out += value;
  }
  out += '}';
  return out;
}

std::string TimeText(absl::Time t) {
  // %E3S gives seconds with three fractional digits, so 5.25 seconds prints as 05.250; the local
  // zone makes the text depend on the host's time zone.
  return absl::FormatTime("%Y-%m-%d %H:%M:%E3S %z", t, absl::LocalTimeZone());
}

}  // namespace

std::string FormatValue(ConnectionMode mode, bool /*plus*/) {
  // Prints the enum's number, 0 or 1, in both forms, not its name.
  return std::to_string(static_cast<int>(mode));
}

// Every field of DeviceInfo is printed in declaration order, Reserved included.
std::string FormatValue(const DeviceInfo& i, bool plus) {
  return Record(plus, {{"DeviceID", Format(i.DeviceID, plus)},
                       {"Type", Format(i.Type, plus)},
                       {"ConnectionMode", Format(i.ConnectionMode, plus)},
                       {"Reserved", Format(i.Reserved, plus)},
                       {"IPAddr", util::conv::CutForText(i.IPAddr)},
                       {"Port", Format(i.Port, plus)},
                       {"Status", Format(i.Status, plus)},
                       {"AutoReconnect", Format(i.AutoReconnect, plus)},
                       {"UseSSL", Format(i.UseSSL, plus)}});
}

// Timestamp ignores plus and always uses TimeText.
std::string FormatValue(const StatusChange& c, bool plus) {
  return Record(plus, {{"DeviceID", Format(c.DeviceID, plus)},
                       {"Status", Format(c.Status, plus)},
                       {"Timestamp", TimeText(c.Timestamp)}});
}

std::string FormatValue(const AcceptFilter& f, bool plus) {
  return Record(plus, {{"AllowAll", Format(f.AllowAll, plus)},
                       {"DeviceIDs", Format(f.DeviceIDs, plus)},
                       {"IPAddrs", Format(f.IPAddrs, plus)},
                       {"SubnetMasks", Format(f.SubnetMasks, plus)}});
}

std::string FormatValue(const PendingDeviceInfo& i, bool plus) {
  return Record(plus, {{"DeviceID", Format(i.DeviceID, plus)},
                       {"Type", Format(i.Type, plus)},
                       {"IPAddr", util::conv::CutForText(i.IPAddr)},
                       {"LastTryTime", TimeText(i.LastTryTime)}});
}

std::string FormatValue(const SlaveInfo& i, bool plus) {
  return Record(plus, {{"DeviceID", Format(i.DeviceID, plus)},
                       {"RS485SlaveIDs", Format(i.RS485SlaveIDs, plus)},
                       {"WiegandSlaveIDs", Format(i.WiegandSlaveIDs, plus)}});
}

std::string FormatValue(const ConnectInfo& i, bool plus) {
  return Record(plus, {{"IPAddr", util::conv::CutForText(i.IPAddr)},
                       {"Port", Format(i.Port, plus)},
                       {"UseSSL", Format(i.UseSSL, plus)}});
}

std::string FormatValue(const AsyncConnectInfo& i, bool plus) {
  return Record(plus, {{"DeviceID", Format(i.DeviceID, plus)},
                       {"IPAddr", util::conv::CutForText(i.IPAddr)},
                       {"Port", Format(i.Port, plus)},
                       {"UseSSL", Format(i.UseSSL, plus)}});
}

// The port follows a colon in decimal, so ip "dev" with port 51211 gives "dev:51211"; an IPv6
// literal is joined without brackets.
std::string DialAddress(const std::string& ip, int32_t port) {
  return absl::StrFormat("%s:%d", ip, port);
}

}  // namespace proto::device
