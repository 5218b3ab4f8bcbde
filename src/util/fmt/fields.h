#pragma once

// Text form of the configuration records. Each such record offers, findable
// by argument-dependent lookup,
//   template <typename R, typename Fn> void VisitConfigFields(R& record, Fn&& fn)
// which calls fn(name, key, member) for every field in declaration order:
// `name` is the field's name as printed by %+v, `key` its JSON key. The same
// visitor drives the JSON decoder of the configuration file, so a field is
// declared once for both.

#include <string>

#include "util/fmt/value.h"

namespace util::fmt {

template <typename T>
concept ConfigRecord = requires(T& record) {
  VisitConfigFields(record, [](const char*, const char*, auto&) {});
};

// {v1 v2 ...}, or {Name:v1 Name2:v2 ...} when `plus`; a nested record prints
// as its own braces.
template <typename T>
  requires ConfigRecord<const T>
std::string FormatFields(const T& record, bool plus) {
  std::string out = "{";
  bool first = true;
  VisitConfigFields(record, [&](const char* name, const char*, const auto& member) {
    if (!first) {
      out += ' ';
    }
    first = false;
    if (plus) {
      out += name;
      out += ':';
    }
    out += Format(member, plus);
  });
  out += '}';
  return out;
}

}  // namespace util::fmt
