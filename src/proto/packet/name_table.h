#pragma once

// Name tables of the numeric enumerations of the device protocol: a constexpr
// array of {value, name} rows, sorted by value at compile time and searched by
// bisection. Lookups never allocate and read no shared mutable state, so any
// thread may use them at any time.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace proto::packet {

template <typename E>
struct NameEntry {
  E value;
  std::string_view name;
};

// The rows of `table` ordered by value; fails to compile (a non-constant
// expression) when two rows share a value.
template <typename E, size_t N>
consteval std::array<NameEntry<E>, N> SortedNameTable(std::array<NameEntry<E>, N> table) {
  std::sort(table.begin(), table.end(), [](const NameEntry<E>& a, const NameEntry<E>& b) { return a.value < b.value; });
  for (size_t i = 1; i < N; ++i) {
    if (!(table[i - 1].value < table[i].value)) {
      throw "duplicate value in a name table";  // only ever evaluated at compile time
    }
  }
  return table;
}

// The name of `value`, or nothing when the table has no row for it.
template <typename E, size_t N>
constexpr std::optional<std::string_view> FindName(const std::array<NameEntry<E>, N>& sorted, E value) {
  auto it =
      std::lower_bound(sorted.begin(), sorted.end(), value, [](const NameEntry<E>& row, E v) { return row.value < v; });
  if (it == sorted.end() || it->value != value) {
    return std::nullopt;
  }
  return it->name;
}

}  // namespace proto::packet
