#pragma once

// Block handlers over the codec: one row per block, one template per shape.
//
// A uniform block (one record, one mask) is a ConfigBlock row, and its whole
// handler is DefaultBlockHandler over that row:
//
//   inline constexpr ConfigBlock<data::KXWLANConfig> kWLANBlock{
//       .mask = 0x10, .pair = CommandPair::kPlain,
//       .get_context = "Cannot get wlan config", .parse_context = "Cannot parse wlan config"};
//   using WLANHandler = BlockHandler<data::KXWLANConfig>;
//   using DefaultWLANHandler = DefaultBlockHandler<kWLANBlock>;
//
// Get reads the row's mask and decodes the first block of the reply; Set
// sends one block {mask, record size}; SetMulti sends the same bytes to every
// target through the fan-out, encoded once. Blocks read and written in pairs
// use block_pair.h.
//
// A row with a per-device adjustment (`.adjust = FillDeviceIDs`) writes a
// copy adjusted for the target: Set adjusts one copy; SetMulti copies,
// adjusts and encodes once per target inside the fan-out, and the caller's
// record is never changed.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/config/common/common.h"
#include "proto/socket/io/await.h"
#include "util/conv/record.h"
#include "util/fmt/value.h"

namespace proto::command::config::common {

// The record type of a row.
template <typename Row>
struct RowTraits;
template <typename Record>
struct RowTraits<ConfigBlock<Record>> {
  using RecordType = Record;
};
template <const auto& Row>
using RecordOf = typename RowTraits<std::remove_cvref_t<decltype(Row)>>::RecordType;

// The record encoded into exactly its wire size.
template <typename Record>
Bytes EncodeBlock(const Record& record) {
  return util::conv::ToBytes(record);
}

// Reads `block` and calls back with the record (see BlockFromReply).
template <typename Record>
void GetBlockAsync(ConfigCommonHandler& handler, const ConnPtr& conn, uint32_t device_id,
                   const ConfigBlock<Record>& block, std::function<void(absl::StatusOr<Record>)> done) {
  handler.ReadConfigAsync(conn, device_id, block.pair, block.mask,
                          [conn, block, done = std::move(done)](absl::StatusOr<ConfigBlocks> blocks) {
                            done(BlockFromReply(conn, std::move(blocks), block));
                          });
}

// Writes `record` as the one block of a request; the codec's or the
// transport's error unchanged. Blocks.
template <typename Record>
absl::Status SetBlock(ConfigCommonHandler& handler, const ConnPtr& conn, uint32_t device_id,
                      const ConfigBlock<Record>& block, const Record& record) {
  if (block.adjust != nullptr) {
    Record copy = record;
    block.adjust(copy, device_id);
    ConfigBlock<Record> plain = block;
    plain.adjust = nullptr;
    return SetBlock(handler, conn, device_id, plain, copy);
  }
  if (block.debug_name != nullptr) {
    socket::connection::ConnLog(conn).Debugf("Set %s config: %s %s", block.debug_name, util::fmt::PlusV(record),
                       util::fmt::PlusV(block.Header()));
  }
  return handler.WriteConfig(conn, device_id, block.pair, {block.Header()}, {EncodeBlock(record)});
}

// Writes `record` on every target at once; the failures per device. Blocks.
// Without an adjustment the payload is built once and shared by all targets.
template <typename Record>
std::vector<DeviceError> SetBlockMulti(ConfigCommonHandler& handler, const ConnTable& targets,
                                       const ConfigBlock<Record>& block, const Record& record) {
  if (block.adjust == nullptr) {
    return handler.WriteConfigMulti(targets, block.pair, {block.Header()}, {EncodeBlock(record)});
  }
  // Handle blocks until every target has finished, so the references stay valid.
  return multi::DefaultMultiCommandHandler(
             [&handler, &block, &record](const ConnPtr& conn, uint32_t device_id, multi::DoneCallback done) {
               Record copy = record;
               block.adjust(copy, device_id);
               handler.WriteConfigAsync(conn, device_id, block.pair, {block.Header()}, {EncodeBlock(copy)},
                                        std::move(done));
             })
      .Handle(targets);
}

// A read-modify-write of one device's block, chained asynchronously: reads
// `block` (errors as GetBlockAsync), lets `change` edit the record and writes
// the whole record back only when `change` returns true; `done` gets the
// read's error, OK (nothing written) or the write's error unchanged, once, on
// an I/O thread. Every byte `change` leaves alone goes back as it was read
// (the record must keep every byte it decodes). No lock spans the read and
// the write: a writer in between is overwritten.
template <typename Record>
void UpdateBlockAsync(ConfigCommonHandler& handler, const ConnPtr& conn, uint32_t device_id,
                      const ConfigBlock<Record>& block, std::function<bool(Record&)> change, DoneCallback done) {
  // The chain keeps its own copy of `change`: the caller's may be gone when
  // the reply comes.
  GetBlockAsync<Record>(handler, conn, device_id, block,
                        [&handler, conn, device_id, block, change = std::move(change),
                         done = std::move(done)](absl::StatusOr<Record> record) {
                          if (!record.ok()) {
                            done(record.status());
                            return;
                          }
                          if (!change(*record)) {
                            done(absl::OkStatus());
                            return;
                          }
                          handler.WriteConfigAsync(conn, device_id, block.pair, {block.Header()},
                                                   {EncodeBlock(*record)}, done);
                        });
}

// A change of some fields of a block as the device holds it: edits the
// record and returns true when it changed anything worth writing.
template <typename Record>
using BlockChange = std::function<bool(Record&)>;

// The handler of one uniform block. Every operation blocks its calling
// thread for the device exchange; any number of threads may call at once.
template <typename Record>
class BlockHandler {
 public:
  virtual ~BlockHandler() = default;
  // "Cannot get <block> config": cause, or "Cannot parse <block> config":
  // "EOF" / "unexpected EOF" for a block shorter than the record; each
  // logged with the connection.
  virtual absl::StatusOr<Record> GetConfig(const ConnPtr& conn, uint32_t device_id) = 0;
  // The codec's or the transport's error, unchanged.
  virtual absl::Status SetConfig(const ConnPtr& conn, uint32_t device_id, const Record& record) = 0;
  // One DeviceError per failed device; empty when all succeeded.
  virtual std::vector<DeviceError> SetConfigMulti(const ConnTable& targets, const Record& record) = 0;
  // Read-modify-write (see UpdateBlockAsync): one read, and one write only
  // when `change` returns true.
  virtual absl::Status UpdateConfig(const ConnPtr& conn, uint32_t device_id, const BlockChange<Record>& change) = 0;
  // The update on every target at once, one asynchronous chain per device
  // through the fan-out (no thread per device).
  virtual std::vector<DeviceError> UpdateConfigMulti(const ConnTable& targets, const BlockChange<Record>& change) = 0;
};

template <const auto& Row>
class DefaultBlockHandler final : public BlockHandler<RecordOf<Row>> {
 public:
  using Record = RecordOf<Row>;

  explicit DefaultBlockHandler(ConfigCommonHandler& common_handler) : common_handler_(common_handler) {}

  absl::StatusOr<Record> GetConfig(const ConnPtr& conn, uint32_t device_id) override {
    return GetBlock(common_handler_, conn, device_id, Row);
  }
  absl::Status SetConfig(const ConnPtr& conn, uint32_t device_id, const Record& record) override {
    return SetBlock(common_handler_, conn, device_id, Row, record);
  }
  std::vector<DeviceError> SetConfigMulti(const ConnTable& targets, const Record& record) override {
    return SetBlockMulti(common_handler_, targets, Row, record);
  }
  absl::Status UpdateConfig(const ConnPtr& conn, uint32_t device_id, const BlockChange<Record>& change) override {
    return socket::io::Await<absl::Status>([&](DoneCallback done) {
      UpdateBlockAsync(common_handler_, conn, device_id, Row, change, std::move(done));
    });
  }
  std::vector<DeviceError> UpdateConfigMulti(const ConnTable& targets, const BlockChange<Record>& change) override {
    ConfigCommonHandler& codec = common_handler_;
    return multi::DefaultMultiCommandHandler(
               [&codec, &change](const ConnPtr& conn, uint32_t device_id, multi::DoneCallback done) {
                 UpdateBlockAsync(codec, conn, device_id, Row, change, std::move(done));
               })
        .Handle(targets);
  }

 private:
  ConfigCommonHandler& common_handler_;
};

}  // namespace proto::command::config::common
