#pragma once

// The two value-to-text forms used in messages and log fields:
//   V(x)     – the default form: numbers in decimal, booleans as true/false,
//              texts and errors as their text, records as {v1 v2 ...};
//   PlusV(x) – the same with each record field's name: {Name:v1 Name2:v2}.
// A type takes part by offering, findable by argument-dependent lookup,
//   std::string FormatValue(const T& value, bool plus);
// Record codecs generate that function from their field list.

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "absl/status/status.h"

namespace util::fmt {

template <typename T>
concept Formattable = requires(const T& v, bool plus) {
  { FormatValue(v, plus) } -> std::convertible_to<std::string>;
};

template <typename T>
std::string Format(const T& v, bool plus);

namespace internal {
template <typename Range>
std::string FormatRange(const Range& range, bool plus) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : range) {
    if (!first) {
      out += ' ';
    }
    first = false;
    out += Format(item, plus);
  }
  out += ']';
  return out;
}

std::string FormatDouble(double v);
}  // namespace internal

template <typename T>
std::string Format(const T& v, bool plus) {
  if constexpr (Formattable<T>) {
    return FormatValue(v, plus);
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(static_cast<std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>>(v));
  } else if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return internal::FormatDouble(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, absl::Status>) {
    return v.ok() ? std::string("<nil>") : std::string(v.message());
  } else if constexpr (requires { v.begin(); v.end(); }) {
    return internal::FormatRange(v, plus);
  } else {
    static_assert(sizeof(T) == 0, "type has no text form: add FormatValue");
  }
}

template <typename T>
std::string V(const T& v) {
  return Format(v, false);
}

template <typename T>
std::string PlusV(const T& v) {
  return Format(v, true);
}

}  // namespace util::fmt
