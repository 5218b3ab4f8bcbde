/*
 * Names Command values for logs. A compile-time sorted table, built from the
 * PROTO_PACKET_NAMED_COMMANDS list, is searched by bisection. Unlisted values print as
 * Command(<number>).
 */
#include "proto/packet/command.h"

#include "absl/strings/str_cat.h"
#include "proto/packet/name_table.h"

namespace proto::packet {
namespace {

constexpr auto kCommandNames = SortedNameTable(std::array{
#define PROTO_PACKET_COMMAND_ROW(name, code) NameEntry<Command>{Command::name, #name},
    PROTO_PACKET_NAMED_COMMANDS(PROTO_PACKET_COMMAND_ROW)
#undef PROTO_PACKET_COMMAND_ROW
});
// Pins the row count, so changing the command list also needs this number changed.
static_assert(kCommandNames.size() == 136);

}  // namespace

std::string String(Command command) {
  if (auto name = FindName(kCommandNames, command)) {
    return std::string(*name);
  }
  return absl::StrCat("Command(", static_cast<uint16_t>(command), ")");
}

std::string FormatValue(Command command, bool /*plus*/) { return String(command); }

}  // namespace proto::packet
