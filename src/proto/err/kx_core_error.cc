/*
 * Names KXCoreError values from a table that SortedNameTable builds out of the
 * PROTO_ERR_NAMED_KX_CORE_ERRORS list, looked up with FindName; a value without a name prints as
 * KXCoreError(n).
 */
#include "proto/err/kx_core_error.h"

#include "absl/strings/str_cat.h"
#include "proto/packet/name_table.h"

namespace proto::err {
namespace {

using packet::NameEntry;

constexpr auto kKXCoreErrorNames = packet::SortedNameTable(std::array{
#define PROTO_ERR_KX_CORE_ERROR_ROW(name, value) NameEntry<KXCoreError>{KXCoreError::name, #name},
    PROTO_ERR_NAMED_KX_CORE_ERRORS(PROTO_ERR_KX_CORE_ERROR_ROW)
#undef PROTO_ERR_KX_CORE_ERROR_ROW
});
// Fails the build if the generated list's row count differs from 292.
static_assert(kKXCoreErrorNames.size() == 292);

}  // namespace

std::string String(KXCoreError error) {
  if (auto name = packet::FindName(kKXCoreErrorNames, error)) {
    return std::string(*name);
  }
  return absl::StrCat("KXCoreError(", static_cast<int32_t>(error), ")");
}

std::string FormatValue(KXCoreError error, bool /*plus*/) { return String(error); }

}  // namespace proto::err
