/*
 * Builds the shared ZoneHandler once, on first use, and never deletes it.
 */
#include "proto/command/zone/zone.h"

namespace proto::command::zone {

const ZoneHandler& GetZoneHandler() {
  static auto* handler = new ZoneHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::zone
