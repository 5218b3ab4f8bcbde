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
#include <type_traits>
#include <vector>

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

// The keys of `T` (dotted from `field`, for example "rpc_server.port") that
// `value` does not give: absent, or null. A missing record stands for every
// key below it. Keys are found as the decoder finds them, ignoring case.
template <typename T>
  requires util::fmt::ConfigRecord<T>
void CollectMissingKeys(const Json& value, std::string_view field, std::vector<std::string>& missing) {
  T record{};
  VisitConfigFields(record, [&](const char*, const char* name, auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    const Json* given = nullptr;
    if (value.is_object()) {
      for (const auto& item : value.items()) {
        if (!item.value().is_null() && absl::EqualsIgnoreCase(item.key(), name)) {
          given = &item.value();
          break;
        }
      }
    }
    const std::string key = internal::JoinField(field, name);
    if constexpr (util::fmt::ConfigRecord<M>) {
      CollectMissingKeys<M>(given != nullptr ? *given : Json(), key, missing);
    } else if (given == nullptr) {
      missing.push_back(key);
    }
  });
}

// Parses `text` and decodes it into `out`. Syntax errors and type errors are
// returned with the place or field they concern. When `missing` is given and
// the text decodes, it receives the keys the text leaves out
// (CollectMissingKeys).
template <typename T>
absl::Status DecodeJsonText(std::string_view text, T& out, std::vector<std::string>* missing = nullptr);

namespace internal {
absl::Status Parse(std::string_view text, Json& out);
}  // namespace internal

template <typename T>
absl::Status DecodeJsonText(std::string_view text, T& out, std::vector<std::string>* missing) {
  Json json;
  if (absl::Status status = internal::Parse(text, json); !status.ok()) {
    return status;
  }
  if (absl::Status status = DecodeJson(json, out, ""); !status.ok()) {
    return status;
  }
  if (missing != nullptr) {
    CollectMissingKeys<T>(json, "", *missing);
  }
  return absl::OkStatus();
}

}  // namespace gateway::config
