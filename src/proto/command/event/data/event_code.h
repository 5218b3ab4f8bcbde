#pragma once

// Event codes: a 16-bit code whose high byte names the kind of event (the
// main code) and whose low byte a detail of it (the sub code), the one rule
// that splits a code, and the names of the 134 named codes (for log lines
// only; no behaviour depends on a name).

#include <cstdint>
#include <string>

namespace proto::command::event::data {

using EventCode = uint16_t;

// The five codes that are whole main codes with sub code 0.
constexpr bool IsWholeCode(EventCode code) {
  return code == 0x3201 || code == 0x3202 || code == 0x4501 || code == 0x4502 || code == 0x4503;
}

// The main code: the whole code for the five whole codes, else the code with
// its low byte cleared. Every conversion of a code uses this split.
constexpr EventCode MainCode(EventCode code) {
  return IsWholeCode(code) ? code : static_cast<EventCode>(code & 0xFF00);
}

// The sub code: 0 for the five whole codes, else the low byte.
constexpr EventCode SubCode(EventCode code) {
  return IsWholeCode(code) ? 0 : static_cast<EventCode>(code & 0x00FF);
}

// The code's name, or "EventCode(<unsigned decimal>)" for a code without one.
std::string String(EventCode code);

}  // namespace proto::command::event::data
