#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "util/conv/bytes.h"

namespace test_support::config {

// A configuration reply payload as a device sends it: the main header
// {OR of the masks, bytes that follow}, then one {mask, size} header and the
// record bytes per block.
inline std::vector<uint8_t> ConfigPayload(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks) {
  std::vector<uint8_t> out;
  util::conv::Writer w(out);
  uint32_t mask = 0, size = 0;
  for (const auto& [m, data] : blocks) {
    mask |= m;
    size += static_cast<uint32_t>(data.size()) + 8;
  }
  w.U32(mask);
  w.U32(size);
  for (const auto& [m, data] : blocks) {
    w.U32(m);
    w.U32(static_cast<uint32_t>(data.size()));
    w.Bytes(data);
  }
  return out;
}

}  // namespace test_support::config
