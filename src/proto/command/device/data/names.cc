/*
 * Turns a device model code into its name for log lines by looking it up in a constant table,
 * falling back to a numeric form for codes without an entry.
 */
#include "proto/command/device/data/names.h"

#include <array>

#include "absl/strings/str_cat.h"
#include "proto/packet/name_table.h"

namespace proto::command::device::data {
namespace {

using proto::packet::NameEntry;

// Entries are listed in ascending code order, and codes 27, 28 and 34..127 have none, so they take
// the fallback.
constexpr auto kTypeNames = proto::packet::SortedNameTable(std::to_array<NameEntry<int32_t>>({
    {0, "KX_UNDEFINED"},
    {1, "KX_MODEL_1"},
    {2, "KX_MODEL_2"},
    {3, "KX_MODEL_3"},
    {4, "KX_MODEL_4"},
    {5, "KX_MODEL_5"},
    {6, "KX_MODEL_6"},
    {7, "KX_MODEL_7"},
    {8, "KX_MODEL_8"},
    {9, "KX_MODEL_9"},
    {10, "KX_MODEL_10"},
    {11, "KX_MODEL_11"},
    {12, "KX_MODEL_12"},
    {13, "KX_MODEL_13"},
    {14, "KX_MODEL_14"},
    {15, "KX_MODEL_15"},
    {16, "KX_MODEL_16"},
    {17, "KX_MODEL_17"},
    {18, "KX_MODEL_18"},
    {19, "KX_MODEL_19"},
    {20, "KX_MODEL_20"},
    {21, "KX_MODEL_21"},
    {22, "KX_MODEL_22"},
    {23, "KX_MODEL_23"},
    {24, "KX_MODEL_24"},
    {25, "KX_MODEL_25"},
    {26, "KX_MODEL_26"},
    {29, "KX_MODEL_29"},
    {30, "KX_MODEL_30"},
    {31, "KX_MODEL_31"},
    {32, "KX_MODEL_32"},
    {33, "KX_MODEL_33"},
    {128, "KX_RS485_SLAVE"},
    {255, "KX_UNKNOWN"},
}));

}  // namespace

std::string TypeName(int32_t type) {
  // The name is copied out of the table into a new string.
  if (auto name = proto::packet::FindName(kTypeNames, type)) {
    return std::string(*name);
  }
  // StrCat prints the code as signed decimal, so 27 yields "Type(27)" and -1 yields "Type(-1)".
  return absl::StrCat("Type(", type, ")");
}

}  // namespace proto::command::device::data
