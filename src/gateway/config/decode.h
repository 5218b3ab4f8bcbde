#pragma once

// Decoding of the configuration file's JSON into the configuration records,
// driven by each record's VisitConfigFields list.
//
// Rules: an object's keys are matched to fields exactly or, failing that,
// ignoring letter case; keys that match no field are ignored; a missing key or
// a null value leaves its field as it was. A value of the wrong type, or a
// number that is not a whole number in the field's range, is an error.

#include <cstdint>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "nlohmann/json.hpp"
#include "util/fmt/fields.h"

namespace gateway::config {

// Object members keep the order of the document, so a key given twice (for
// example in two letter cases) is applied in the order written.
using Json = nlohmann::ordered_json;

// Scalar fields; `field` names the value in error texts.
absl::Status DecodeJson(const Json& value, std::string& out, std::string_view field);
absl::Status DecodeJson(const Json& value, bool& out, std::string_view field);
absl::Status DecodeJson(const Json& value, int32_t& out, std::string_view field);
absl::Status DecodeJson(const Json& value, int64_t& out, std::string_view field);

namespace internal {
absl::Status TypeError(const Json& value, std::string_view field, std::string_view type);
std::string JoinField(std::string_view parent, std::string_view key);
}  // namespace internal

template <typename T>
  requires util::fmt::ConfigRecord<T>
absl::Status DecodeJson(const Json& value, T& out, std::string_view field) {
  if (value.is_null()) {
    return absl::OkStatus();
  }
  if (!value.is_object()) {
    return internal::TypeError(value, field, "object");
  }
  for (const auto& item : value.items()) {
    const std::string& key = item.key();
    absl::Status status;
    bool found = false;
    auto decode_if = [&](bool (*match)(std::string_view, std::string_view)) {
      VisitConfigFields(out, [&](const char*, const char* name, auto& member) {
        if (!found && match(key, name)) {
          found = true;
          status = DecodeJson(item.value(), member, internal::JoinField(field, name));
        }
      });
    };
    decode_if([](std::string_view a, std::string_view b) { return a == b; });
    if (!found) {
      decode_if([](std::string_view a, std::string_view b) {
        return absl::EqualsIgnoreCase(absl::string_view(a.data(), a.size()),
                                      absl::string_view(b.data(), b.size()));
      });
    }
    if (!status.ok()) {
      return status;
    }
  }
  return absl::OkStatus();
}

// Parses `text` and decodes it into `out`. Syntax errors and type errors are
// returned with the place or field they concern.
template <typename T>
absl::Status DecodeJsonText(std::string_view text, T& out);

namespace internal {
absl::Status Parse(std::string_view text, Json& out);
}  // namespace internal

template <typename T>
absl::Status DecodeJsonText(std::string_view text, T& out) {
  Json json;
  if (absl::Status status = internal::Parse(text, json); !status.ok()) {
    return status;
  }
  return DecodeJson(json, out, "");
}

}  // namespace gateway::config
