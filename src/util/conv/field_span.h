#pragma once

// Where a named field lies in a record's wire form, from the record's field
// list: for code that changes a few fields of bytes a device sent and must
// leave every other byte exactly as it came.
//
//   constexpr FieldSpan s = FieldSpanOf<KXIPConfig>("ServerAddr");
//   static_assert(s.offset == 52 && s.width == 16);

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "util/conv/record.h"

namespace util::conv {

struct FieldSpan {
  std::size_t offset = 0;
  std::size_t width = 0;
};

namespace internal {

template <typename F>
constexpr std::string_view FieldName(const F& f) {
  if constexpr (std::is_same_v<F, ReservedField>) {
    return {};
  } else {
    return f.name;
  }
}

}  // namespace internal

// The offset and width of the field called `name`; {WireSize<T>(), 0} when
// the record has no such field (a static_assert on the result catches that).
template <Record T>
constexpr FieldSpan FieldSpanOf(std::string_view name) {
  FieldSpan found{WireSize<T>(), 0};
  std::size_t offset = 0;
  bool done = false;
  std::apply(
      [&](const auto&... f) {
        auto visit = [&](const auto& field) {
          const std::size_t width = internal::FieldSize(field);
          if (!done && !name.empty() && internal::FieldName(field) == name) {
            found = {offset, width};
            done = true;
          }
          offset += width;
        };
        (visit(f), ...);
      },
      T::kFields.fields);
  return found;
}

// Copies the bytes of `span` from `from` into `to` (both wire forms of the
// same record; `to` may be longer).
inline void CopyFieldBytes(std::span<const uint8_t> from, std::span<uint8_t> to, FieldSpan span) {
  if (span.offset + span.width <= from.size() && span.offset + span.width <= to.size()) {
    std::copy_n(from.begin() + span.offset, span.width, to.begin() + span.offset);
  }
}

}  // namespace util::conv
