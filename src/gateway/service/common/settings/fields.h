#pragma once

// Conversions between a settings message and its device record as a table:
// one row per field pair, one generic loop each way.
//
//   inline constexpr settings::FieldRow<api::FingerConfig, data::KXFingerprintConfig> kFingerFields[] = {
//       GATEWAY_SETTINGS_NUMBER(securitylevel, SecurityLevel),
//       GATEWAY_SETTINGS_BOOL(showimage, ShowImage),
//   };
//   data::KXFingerprintConfig record = settings::ToRecord(config, kFingerFields);
//
// To the device a number keeps its low 8, 16 or 32 bits (the record field's
// width; 300 in 8 bits is 44) and a boolean is 1 or 0; back from the device a
// number is zero-extended (enumeration numbers without a name pass too) and a
// boolean is true only for the byte 1. Record fields without a row stay 0 on
// the way to the device and are dropped on the way back.

#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

namespace gateway::service::common::settings {

template <typename Config, typename Record>
struct FieldRow {
  std::variant<uint8_t Record::*, uint16_t Record::*, uint32_t Record::*> member;
  uint32_t (*get)(const Config&);   // the message field as a number (a boolean as 1 or 0)
  void (*set)(Config&, uint32_t);   // stores the record's number in the message field
  bool boolean = false;
};

template <typename Config, typename Record>
Record ToRecord(const Config& config, std::span<const FieldRow<Config, Record>> rows) {
  Record record{};
  for (const auto& row : rows) {
    const uint32_t v = row.get(config);
    std::visit([&](auto member) { record.*member = static_cast<std::remove_reference_t<decltype(record.*member)>>(v); },
               row.member);
  }
  return record;
}

template <typename Config, typename Record>
Config FromRecord(const Record& record, std::span<const FieldRow<Config, Record>> rows) {
  Config config;
  for (const auto& row : rows) {
    const uint32_t v = std::visit([&](auto member) { return static_cast<uint32_t>(record.*member); }, row.member);
    row.set(config, row.boolean ? (v == 1 ? 1 : 0) : v);
  }
  return config;
}

}  // namespace gateway::service::common::settings

// A number or enumeration field `api` (the generated accessor's name) and
// the record member `Member`, inside a FieldRow<Config, Record> table.
#define GATEWAY_SETTINGS_NUMBER(api, Member)                                                     \
  {                                                                                              \
    &RecordType::Member, [](const ConfigType& c) { return static_cast<uint32_t>(c.api()); },    \
        [](ConfigType& c, uint32_t v) { c.set_##api(static_cast<decltype(c.api())>(v)); }, false \
  }
#define GATEWAY_SETTINGS_BOOL(api, Member)                                                   \
  {                                                                                          \
    &RecordType::Member, [](const ConfigType& c) { return c.api() ? 1u : 0u; },             \
        [](ConfigType& c, uint32_t v) { c.set_##api(v == 1); }, true                         \
  }
