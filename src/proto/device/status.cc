/*
 * Turns a connection Status into its printable name by a linear scan of the fixed seven-row table,
 * falling back to the number for any value outside it.
 */
#include "proto/device/status.h"

#include <array>
#include <utility>

#include "absl/strings/str_cat.h"

namespace proto::device {
namespace {

constexpr std::array<std::pair<Status, const char*>, 7> kStatusNames = {{
    {Status::DISCONNECTED, "DISCONNECTED"},
    {Status::TCP_CONNECTED, "TCP_CONNECTED"},
    {Status::TLS_CONNECTED, "TLS_CONNECTED"},
    {Status::TCP_CANNOT_CONNECT, "TCP_CANNOT_CONNECT"},
    {Status::TCP_NOT_ALLOWED, "TCP_NOT_ALLOWED"},
    {Status::TLS_CANNOT_CONNECT, "TLS_CANNOT_CONNECT"},
    {Status::TLS_NOT_ALLOWED, "TLS_NOT_ALLOWED"},
}};

}  // namespace

std::string StatusName(Status status) {
  for (const auto& [value, name] : kStatusNames) {
    if (value == status) {
      return name;
    }
  }
  // A value with no row, such as 3 cast to Status, prints as "Status(3)".
  return absl::StrCat("Status(", static_cast<int32_t>(status), ")");
}

}  // namespace proto::device
