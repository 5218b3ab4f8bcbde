#pragma once

// Blocks that are read and written together, two per request (IP and IP
// ext, card and SEOS card, RS-485 and RS-485 ex, Wiegand and Wiegand multi,
// face ext and thermal camera). One row names both blocks, the text for a
// reply block of neither mask and the pair's missing-block rule, which is all
// that tells these handlers apart:
//
//   inline constexpr BlockPairRow<data::KXIPConfig, data::KXIPConfigExt> kIPBlocks{
//       .first = {0x4, CommandPair::kPlain, "Cannot get IP config", "Cannot parse IP config"},
//       .second = {0x400000, CommandPair::kPlain, "Cannot get IP config", "Cannot parse IP config"},
//       .invalid_mask = InvalidIPMask,      // "Invalid ip config mask: 0x…"
//       .check = BothIPBlocks};             // "Incomplete IP config: true false"
//
// A read asks for the OR of the two masks (under the first block's pair)
// and walks the reply in order: a block of either mask is decoded (a block
// that comes twice: the later one counts), any other mask or a short block
// ends the walk with "<first.parse_context>: cause"; then the rule decides.
// A write sends the records given, first block first, in one request.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/config/common/block.h"
#include "proto/command/config/common/common.h"

namespace proto::command::config::common {

template <typename First, typename Second>
struct BlockPairRow {
  ConfigBlock<First> first;
  ConfigBlock<Second> second;
  // The cause for a reply block of neither mask.
  absl::Status (*invalid_mask)(uint32_t mask) = nullptr;
  // The missing-block rule: OK when the blocks seen make a usable reply;
  // otherwise the error, returned without context.
  absl::Status (*check)(bool has_first, bool has_second) = nullptr;

  constexpr uint32_t Mask() const { return first.mask | second.mask; }
};

template <typename First, typename Second>
struct BlockPair {
  std::optional<First> first;
  std::optional<Second> second;
};

namespace internal {

template <typename Record>
absl::Status DecodeInto(std::span<const uint8_t> data, std::optional<Record>& out) {
  Record record{};
  if (absl::Status s = util::conv::FromBytes(data, record); !s.ok()) {
    return s;
  }
  out = std::move(record);
  return absl::OkStatus();
}

}  // namespace internal

// The reply walk and the missing-block rule; each failure is logged at error
// level without connection fields.
template <typename First, typename Second>
absl::StatusOr<BlockPair<First, Second>> ParseBlockPair(const BlockPairRow<First, Second>& row,
                                                        const ConfigBlocks& blocks) {
  BlockPair<First, Second> out;
  for (size_t i = 0; i < blocks.headers.size(); ++i) {
    const uint32_t mask = blocks.headers[i].Mask;
    absl::Status s;
    if (mask == row.first.mask) {
      s = internal::DecodeInto(blocks.data[i], out.first);
    } else if (mask == row.second.mask) {
      s = internal::DecodeInto(blocks.data[i], out.second);
    } else {
      s = row.invalid_mask(mask);
    }
    if (!s.ok()) {
      return LogPlainError(util::err::Wrap(s, row.first.parse_context));
    }
  }
  if (absl::Status s = row.check(out.first.has_value(), out.second.has_value()); !s.ok()) {
    return LogPlainError(s);
  }
  return out;
}

// The pair's read once the reply is in: a failed read wrapped with the
// first block's get_context and logged with the connection, else the walk.
template <typename First, typename Second>
absl::StatusOr<BlockPair<First, Second>> BlockPairFromReply(const ConnPtr& conn,
                                                            const absl::StatusOr<ConfigBlocks>& blocks,
                                                            const BlockPairRow<First, Second>& row) {
  if (!blocks.ok()) {
    return LogConnError(conn, util::err::Wrap(blocks.status(), row.first.get_context));
  }
  return ParseBlockPair(row, *blocks);
}

// The bytes of the last reply block of `mask`, cut to `size`; empty when no
// block has that mask.
std::span<const uint8_t> LastBlockData(const ConfigBlocks& blocks, uint32_t mask, size_t size);

// The headers and data of a write: the first record's block when given (not
// null), then the second's.
template <typename First, typename Second>
std::pair<std::vector<PayloadHeader>, std::vector<Bytes>> MakeBlockPairData(const BlockPairRow<First, Second>& row,
                                                                            const First* first,
                                                                            const Second* second) {
  std::pair<std::vector<PayloadHeader>, std::vector<Bytes>> out;
  if (first != nullptr) {
    out.first.push_back(row.first.Header());
    out.second.push_back(EncodeBlock(*first));
  }
  if (second != nullptr) {
    out.first.push_back(row.second.Header());
    out.second.push_back(EncodeBlock(*second));
  }
  return out;
}

// A pair read that keeps each record's bytes as the device sent them (cut to
// the record's size; empty for a block the reply did not hold), for a change
// that must leave every byte it does not mean to change as it was.
template <typename First, typename Second>
struct BlockPairWire {
  BlockPair<First, Second> records;
  Bytes first;
  Bytes second;
};

// The pair's read, asynchronously: `done` runs once on an I/O thread with
// the records and their bytes, or the errors of BlockPairFromReply.
template <typename First, typename Second>
void GetBlockPairWireAsync(ConfigCommonHandler& handler, const ConnPtr& conn, uint32_t device_id,
                           const BlockPairRow<First, Second>& row,
                           std::type_identity_t<std::function<void(absl::StatusOr<BlockPairWire<First, Second>>)>> done) {
  handler.ReadConfigAsync(
      conn, device_id, row.first.pair, row.Mask(),
      [conn, row, done = std::move(done)](absl::StatusOr<ConfigBlocks> blocks) {
        auto pair = BlockPairFromReply(conn, blocks, row);
        if (!pair.ok()) {
          done(pair.status());
          return;
        }
        BlockPairWire<First, Second> out{std::move(*pair), {}, {}};
        // A decoded block is at least its record's size.
        if (out.records.first) {
          auto d = LastBlockData(*blocks, row.first.mask, row.first.kSize);
          out.first.assign(d.begin(), d.end());
        }
        if (out.records.second) {
          auto d = LastBlockData(*blocks, row.second.mask, row.second.kSize);
          out.second.assign(d.begin(), d.end());
        }
        done(std::move(out));
      });
}

// Writes the non-empty byte runs of `wire` as they are, first block first,
// in one request; `done` runs once on an I/O thread.
template <typename First, typename Second>
void SetBlockPairWireAsync(ConfigCommonHandler& handler, const ConnPtr& conn, uint32_t device_id,
                           const BlockPairRow<First, Second>& row, const BlockPairWire<First, Second>& wire,
                           DoneCallback done) {
  std::vector<PayloadHeader> headers;
  std::vector<Bytes> data;
  if (!wire.first.empty()) {
    headers.push_back(row.first.Header());
    data.push_back(wire.first);
  }
  if (!wire.second.empty()) {
    headers.push_back(row.second.Header());
    data.push_back(wire.second);
  }
  handler.WriteConfigAsync(conn, device_id, row.first.pair, headers, data, std::move(done));
}

template <typename First, typename Second>
absl::Status SetBlockPair(ConfigCommonHandler& handler, const ConnPtr& conn, uint32_t device_id,
                          const BlockPairRow<First, Second>& row, const First* first, const Second* second) {
  auto [headers, data] = MakeBlockPairData(row, first, second);
  return handler.WriteConfig(conn, device_id, row.first.pair, headers, data);
}

template <typename First, typename Second>
std::vector<DeviceError> SetBlockPairMulti(ConfigCommonHandler& handler, const ConnTable& targets,
                                           const BlockPairRow<First, Second>& row, const First* first,
                                           const Second* second) {
  auto [headers, data] = MakeBlockPairData(row, first, second);
  return handler.WriteConfigMulti(targets, row.first.pair, headers, data);
}

}  // namespace proto::command::config::common
