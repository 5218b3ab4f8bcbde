/*
 * Decodes JSON scalars into the configuration's string, bool and integer fields, and builds the
 * error texts that the record decoder in the header shares. A null value leaves a field as it was.
 * A value of any other wrong kind yields TypeError's "cannot unmarshal ... into field ... of type
 * ..." text. Parse turns the JSON library's exceptions into an error status, so callers deal only
 * in statuses.
 */
#include "gateway/config/decode.h"

#include <exception>
#include <limits>

#include "absl/strings/str_cat.h"
#include "util/err/error.h"

namespace gateway::config {
namespace {

// Every numeric kind reads "number", so TypeError appends the value itself to tell numbers apart.
const char* KindName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

template <typename Int>
absl::Status DecodeInt(const Json& value, Int& out, std::string_view field, std::string_view type) {
  if (value.is_null()) {
    return absl::OkStatus();
  }
  // Unsigned values are compared as uint64 and never read through int64. Example: 4294967296 into
  // an int32 exceeds 2147483647 and falls through to TypeError.
  if (value.is_number_unsigned()) {
    const auto v = value.get<uint64_t>();
    if (v <= static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
      out = static_cast<Int>(v);
      return absl::OkStatus();
    }
  } else if (value.is_number_integer()) {
    const auto v = value.get<int64_t>();
    // Both bounds matter for int32: -3000000000 fits in int64 but lies below the int32 minimum, so
    // it is refused rather than truncated.
    if (v >= std::numeric_limits<Int>::min() && v <= std::numeric_limits<Int>::max()) {
      out = static_cast<Int>(v);
      return absl::OkStatus();
    }
  }
  // Fractions, exponents and numbers out of range are refused like other
  // values of the wrong kind.
  return internal::TypeError(value, field, type);
}

}  // namespace

namespace internal {

// JoinField("", "timeout") gives "timeout", and JoinField("timeout", "cmd") gives "timeout.cmd".
std::string JoinField(std::string_view parent, std::string_view key) {
  if (parent.empty()) {
    return std::string(key);
  }
  return absl::StrCat(absl::string_view(parent.data(), parent.size()), ".",
                      absl::string_view(key.data(), key.size()));
}

absl::Status TypeError(const Json& value, std::string_view field, std::string_view type) {
  std::string what = KindName(value);
  // Only numbers carry their text ("number 1.5"), so a fraction or range error shows the value
  // that was refused.
  if (value.is_number()) {
    absl::StrAppend(&what, " ", value.dump());
  }
  // An empty field is the document root, which DecodeJsonText passes as "".
  const std::string target =
      field.empty() ? std::string("the configuration") : absl::StrCat("field ", std::string(field));
  return util::err::Error(absl::StrCat("cannot unmarshal ", what, " into ", target, " of type ",
                                       std::string(type)));
}

absl::Status Parse(std::string_view text, Json& out) {
  try {
    out = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view what = e.what();
    // Only a leading bracketed tag ending in "] " is cut; a message of any other shape is kept
    // whole.
    if (!what.empty() && what.front() == '[') {
      if (const auto end = what.find("] "); end != std::string_view::npos) {
        what.remove_prefix(end + 2);
      }
    }
    return util::err::Error(what);
  }
  return absl::OkStatus();
}

}  // namespace internal

absl::Status DecodeJson(const Json& value, std::string& out, std::string_view field) {
  if (value.is_null()) {
    return absl::OkStatus();
  }
  if (!value.is_string()) {
    return internal::TypeError(value, field, "string");
  }
  out = value.get<std::string>();
  return absl::OkStatus();
}

absl::Status DecodeJson(const Json& value, bool& out, std::string_view field) {
  if (value.is_null()) {
    return absl::OkStatus();
  }
  if (!value.is_boolean()) {
    return internal::TypeError(value, field, "bool");
  }
  out = value.get<bool>();
  return absl::OkStatus();
}

absl::Status DecodeJson(const Json& value, int32_t& out, std::string_view field) {
  return DecodeInt(value, out, field, "int32");
}

absl::Status DecodeJson(const Json& value, int64_t& out, std::string_view field) {
  return DecodeInt(value, out, field, "int64");
}

}  // namespace gateway::config
