/*
 * Builds the body of a multi-resource upload. GetResourcePayload picks the blocks to send by type
 * and appends each one through a Writer as a 12-byte header (index, content tag, size) followed by
 * the block's bytes, all into one new vector. TagOf supplies the tag and AppendResource writes one
 * header-and-block pair.
 */
#include "proto/command/device/data/resource.h"

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"

namespace proto::command::device::data {
namespace {

// kLanguagePack and any out-of-range value get tag 0; GetResourcePayload builds an empty payload
// for those types in any case.
uint32_t TagOf(ResourceType type) {
  switch (type) {
    case ResourceType::kNotice:
      return kResourceTagText;
    case ResourceType::kBackground:
    case ResourceType::kSlideImages:
      return kResourceTagPNG;
    case ResourceType::kSound:
      return kResourceTagWave;
    default:
      return 0;
  }
}

void AppendResource(util::conv::Writer& w, uint32_t index, uint32_t tag, std::span<const uint8_t> block) {
  // The header always precedes its block, and Size is the block length narrowed to u32.
  util::conv::Encode(w, KXResourceHeader{index, tag, static_cast<uint32_t>(block.size())});
  w.Bytes(block);
}

}  // namespace

absl::StatusOr<std::vector<uint8_t>> GetResourcePayload(ResourceType type, int index, int count,
                                                        std::span<const std::span<const uint8_t>> blocks) {
  std::vector<uint8_t> payload;
  util::conv::Writer w(payload);
  const uint32_t tag = TagOf(type);
  switch (type) {
    case ResourceType::kSlideImages:
      // The count is checked before any header is written, so a refused call leaves nothing
      // half-built.
      if (count < 0 || static_cast<size_t>(count) > blocks.size()) {
        return absl::InvalidArgumentError(
            absl::StrCat("Invalid resource count: ", count, " of ", blocks.size(), " blocks"));
      }
      for (int i = 0; i < count; ++i) {
        // An empty block is skipped, but later blocks keep their own position: sizes 10, 0 and 7
        // with count 3 give {0, tag, 10} and {2, tag, 7}, 12 + 10 + 12 + 7 = 41 bytes.
        if (!blocks[i].empty()) {
          AppendResource(w, static_cast<uint32_t>(i), tag, blocks[i]);
        }
      }
      return payload;
    case ResourceType::kNotice:
    case ResourceType::kBackground:
    case ResourceType::kSound:
      if (blocks.empty()) {
        return absl::InvalidArgumentError("No resource data");
      }
      // Only block 0 is used and any further blocks are ignored; index converts modulo 2^32, so -1
      // becomes 0xFFFFFFFF.
      AppendResource(w, static_cast<uint32_t>(index), tag, blocks[0]);
      return payload;
    default:
      return payload;
  }
}

}  // namespace proto::command::device::data
