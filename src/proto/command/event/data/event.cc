/*
 * Decides how an event's 32-byte EntityID is read from its code's main code. Door, lift and zone
 * events, and entities that are not valid UTF-8, give a little-endian number. Code 0x1102 gives
 * raw card bytes. The input, alarm-zone and interlock-zone main codes give their decoded entity
 * record.
 */
#include "proto/command/event/data/event.h"

#include <string_view>

#include "util/conv/utf8.h"

namespace proto::command::event::data {
namespace {

// True when main lies in [first, last] on a whole 0x100 step: 0x5300 is a door event, 0x5301 is
// not. The five whole codes from MainCode keep a nonzero low byte, so they never match.
bool InSteps(EventCode main, EventCode first, EventCode last) {
  return main >= first && main <= last && (main & 0xFF) == 0;
}

bool IsDoorEvent(EventCode main) { return InSteps(main, 0x5000, 0x5E00); }
bool IsLiftEvent(EventCode main) { return InSteps(main, 0x7000, 0x7900); }

// Bytes 0-3 little-endian: 01 02 00 00 gives 0x0201 = 513.
uint32_t FirstWord(const EntityBytes& entity) {
  return static_cast<uint32_t>(entity[0]) | static_cast<uint32_t>(entity[1]) << 8 |
         static_cast<uint32_t>(entity[2]) << 16 | static_cast<uint32_t>(entity[3]) << 24;
}

}  // namespace

bool IsZoneEvent(EventCode code) {
  const EventCode main = MainCode(code);
  return InSteps(main, 0x6000, 0x6F00) || InSteps(main, 0x8000, 0x8300) || InSteps(main, 0x9000, 0x9B00) ||
         InSteps(main, 0xA000, 0xA600) || InSteps(main, 0xB000, 0xB200) || InSteps(main, 0xB500, 0xBB00);
}

uint32_t KXEvent::GetUID() const {
  const EventCode main = MainCode(Code);
  if (IsDoorEvent(main) || IsLiftEvent(main) || IsZoneEvent(Code)) {
    return FirstWord(EntityID);
  }
  std::string_view text(reinterpret_cast<const char*>(EntityID.data()), EntityID.size());
  return util::conv::IsValidUTF8(text) ? 0 : FirstWord(EntityID);
}

std::vector<uint8_t> KXEvent::GetCardData() const {
  if (Code != 0x1102) {
    return {};
  }
  return std::vector<uint8_t>(EntityID.begin(), EntityID.end());
}

std::optional<KXEventInputInfo> KXEvent::GetInputInfo() const {
  const EventCode main = MainCode(Code);
  if (main != 0x3F00 && main != 0x4600 && main != 0x4700) {
    return std::nullopt;
  }
  return util::conv::DecodeFrom<KXEventInputInfo>(EntityID);
}

std::optional<KXEventAlarmZoneInfo> KXEvent::GetAlarmZoneInfo() const {
  const EventCode main = MainCode(Code);
  if (main != 0x9300 && main != 0x9800) {
    return std::nullopt;
  }
  return util::conv::DecodeFrom<KXEventAlarmZoneInfo>(EntityID);
}

std::optional<KXEventInterlockZoneInfo> KXEvent::GetInterlockZoneInfo() const {
  if (MainCode(Code) != 0xA000) {
    return std::nullopt;
  }
  return util::conv::DecodeFrom<KXEventInterlockZoneInfo>(EntityID);
}

}  // namespace proto::command::event::data
