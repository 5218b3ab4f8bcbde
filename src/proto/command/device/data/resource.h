#pragma once

// Display resources as a device takes them in a resource upload: the
// 12-byte header in front of each resource and the payload builder of a
// multi-resource upload.

#include <cstdint>
#include <span>
#include <vector>

#include "absl/status/statusor.h"
#include "util/conv/record.h"

namespace proto::command::device::data {

using util::conv::FormatValue;

// The kind of a resource upload, sent as the request's Code.
enum class ResourceType : uint8_t {
  kLanguagePack = 0,  // one raw resource, no header
  kNotice = 1,        // "TEXT"
  kBackground = 2,    // "PNG\0"
  kSlideImages = 3,   // "PNG\0", several resources
  kSound = 4,         // "WAVE"
};

// Four ASCII bytes naming a resource's content, read as a little-endian u32.
inline constexpr uint32_t kResourceTagText = 0x54584554;  // "TEXT"
inline constexpr uint32_t kResourceTagPNG = 0x00474E50;   // "PNG" and a zero byte
inline constexpr uint32_t kResourceTagWave = 0x45564157;  // "WAVE"

struct KXResourceHeader {
  uint32_t Index = 0;  // position or slot of the resource
  uint32_t Type = 0;   // content tag; 0 for a type without one
  uint32_t Size = 0;   // bytes of resource data that follow

  bool operator==(const KXResourceHeader&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Index", &KXResourceHeader::Index),
                                                     util::conv::Field("Type", &KXResourceHeader::Type),
                                                     util::conv::Field("Size", &KXResourceHeader::Size));
};
static_assert(util::conv::WireSize<KXResourceHeader>() == 12);

// The payload of a multi-resource upload, built new on every call; `blocks`
// are only read.
//   notice, background, sound: one header {index, tag, |block 0|} and block 0;
//   slide images: for i in [0, count) each non-empty block i as {i, tag,
//     |block i|} and its bytes (an empty block keeps its position unused);
//   language pack and unknown types: an empty payload.
// Refused with kInvalidArgument, before anything is built, when a headed type
// gets no block or a slide upload names a count that is negative or larger
// than its block list.
absl::StatusOr<std::vector<uint8_t>> GetResourcePayload(ResourceType type, int index, int count,
                                                        std::span<const std::span<const uint8_t>> blocks);

}  // namespace proto::command::device::data
