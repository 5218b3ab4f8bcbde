// Card and face records: scanned-card replies, smart-card and blacklist
// records, face records and authentication groups, each decoded as a read
// does and turned into its API message; the gray bitmap written from device
// pixels; door and lift records turned into their API messages.

#include "fuzz/fuzz_target.h"
#include "gateway/service/card/impl/convert.h"
#include "gateway/service/door/impl/convert.h"
#include "gateway/service/face/impl/convert.h"
#include "gateway/service/lift/impl/convert.h"
#include "proto/command/card/card.h"
#include "proto/command/card/data/card.h"
#include "proto/command/face/data/face.h"
#include "proto/command/face/face.h"
#include "proto/command/recordlist/record_list.h"
#include "util/image/bmp.h"

namespace card_data = proto::command::card::data;
namespace face_data = proto::command::face::data;
namespace card_impl = gateway::service::card::impl;
namespace face_impl = gateway::service::face::impl;

FUZZ_RECORD(proto::command::card::data::KXCSNCard);
FUZZ_RECORD(proto::command::card::data::KXSmartCardData);
FUZZ_RECORD(proto::command::card::data::KXCard);
FUZZ_RECORD(proto::command::card::data::KXBlacklist);
FUZZ_RECORD(proto::command::face::data::KXFace);
FUZZ_RECORD(proto::command::face::data::KXFaceEx);
FUZZ_RECORD(proto::command::face::data::KXAuthGroup);

// A scan reply: the first four bytes pick the header's PayloadSize, the rest
// is the payload as it arrived.
FUZZ_TARGET(card_scan_reply) {
  if (data.size() < 4) {
    return;
  }
  // Little-endian: bytes {0x22, 0, 0, 0} give a PayloadSize of 34, as the first seed writes.
  const uint32_t payload_size = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  // The size goes in apart from the payload, so a header that claims more or fewer bytes than
  // arrived is tried as well.
  absl::StatusOr<card_data::KXCard> card = proto::command::card::DecodeScanReply(payload_size, data.subspan(4));
  if (card.ok()) {
    fuzz::CheckParses(card_impl::ConvertToCardData(*card));
  }
}

FUZZ_TARGET(smart_card_to_api) {
  std::optional<card_data::KXSmartCardData> card = fuzz::Decoded<card_data::KXSmartCardData>(data);
  if (card) {
    fuzz::CheckParses(card_impl::ConvertToSmartCard(*card));
  }
}

FUZZ_TARGET(blacklist_list) {
  absl::StatusOr<std::vector<card_data::KXBlacklist>> items =
      proto::command::recordlist::DecodeRecords<card_data::KXBlacklist>(data);
  if (!items.ok()) {
    return;
  }
  // Every record of an accepted list must convert to a message that parses, not just the first.
  for (const card_data::KXBlacklist& item : *items) {
    fuzz::CheckParses(card_impl::ConvertToBlacklistItem(item));
  }
}

FUZZ_TARGET(face_to_api) {
  if (data.empty()) {
    return;
  }
  // The first byte picks the record form.
  const fuzz::Input record = data.subspan(1);
  // An odd first byte reads the rest as KXFaceEx, an even one as KXFace; the seeds use 1 and 0.
  if (data[0] & 1) {
    if (auto face = fuzz::Decoded<face_data::KXFaceEx>(record)) {
      fuzz::CheckParses(face_impl::FromKXFaceEx(*face));
    }
  } else if (auto face = fuzz::Decoded<face_data::KXFace>(record)) {
    fuzz::CheckParses(face_impl::FromKXFace(*face));
  }
}

FUZZ_TARGET(auth_group_list) {
  absl::StatusOr<std::vector<face_data::KXAuthGroup>> groups =
      proto::command::recordlist::DecodeRecords<face_data::KXAuthGroup>(data);
  if (groups.ok()) {
    // An accepted list accounts for every input byte, so any length that is not a whole number of
    // records must be refused.
    FUZZ_CHECK(groups->size() * util::conv::WireSize<face_data::KXAuthGroup>() == data.size());
  }
}

// Width and height from the first four bytes (16 bits each), pixels from the
// rest: a bitmap is written only from pixels that exist, and is its header
// plus the padded rows.
FUZZ_TARGET(gray_bmp) {
  if (data.size() < 4) {
    return;
  }
  // Little-endian 16 bits each: the seed {3, 0, 2, 0, ...} gives width 3 and height 2.
  const uint32_t width = data[0] | data[1] << 8;
  const uint32_t height = data[2] | data[3] << 8;
  const fuzz::Input pixels = data.subspan(4);
  absl::StatusOr<std::vector<uint8_t>> bmp = util::image::EncodeGrayBMP(width, height, pixels);
  if (!bmp.ok()) {
    // Refusal is allowed only when fewer pixel bytes arrived than width times height; the product
    // is taken in 64 bits so 65535 by 65535 cannot wrap.
    FUZZ_CHECK(static_cast<uint64_t>(width) * height > pixels.size());
    return;
  }
  // Rows are padded up to a multiple of four bytes: width 3 gives 4, so the 3 by 2 seed must yield
  // the header plus 8 bytes, and a zero width or height yields the header alone.
  const uint64_t row = (static_cast<uint64_t>(width) + 3) / 4 * 4;
  FUZZ_CHECK(bmp->size() == util::image::kGrayBMPHeaderSize + (width == 0 || height == 0 ? 0 : row * height));
}

FUZZ_TARGET(door_to_api) {
  if (auto door = fuzz::Decoded<proto::command::door::data::KXDoor>(data)) {
    fuzz::CheckParses(gateway::service::door::impl::ToDoor(*door));
  }
}

FUZZ_TARGET(lift_to_api) {
  // The same bytes are tried both as a lift record and as a lift status, and each successful
  // decode is converted on its own.
  if (auto lift = fuzz::Decoded<proto::command::lift::data::KXLift>(data)) {
    fuzz::CheckParses(gateway::service::lift::impl::ToLift(*lift));
  }
  if (auto status = fuzz::Decoded<proto::command::lift::data::KXLiftStatus>(data)) {
    fuzz::CheckParses(gateway::service::lift::impl::ToLiftStatus(*status));
  }
}

FUZZ_SEEDS(card_scan_reply) {
  // Only the low two bytes of the size are written and the top two stay zero, so seeds claim at
  // most 65535.
  auto with_size = [](uint32_t size, fuzz::Bytes payload) {
    fuzz::Bytes out{static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), 0, 0};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  // Three seeds carry exactly the bytes they claim; the third claims 1656 but brings 100, so a
  // short payload is tried.
  return {with_size(34, fuzz::Bytes(34, 0x11)), with_size(1656, fuzz::Bytes(1656, 0)),
          with_size(1656, fuzz::Bytes(100, 1)), with_size(35, fuzz::Bytes(35, 0))};
}
FUZZ_SEEDS(smart_card_to_api) { return fuzz::RecordSeeds<card_data::KXSmartCardData>(); }
FUZZ_SEEDS(blacklist_list) {
  // A full input, the same input three bytes short so its length no longer matches, and an empty
  // list.
  fuzz::Bytes two(68, 0x30);
  return {two, fuzz::Bytes(two.begin(), two.end() - 3), fuzz::Bytes{}};
}
FUZZ_SEEDS(face_to_api) {
  // Puts the form byte in front of the record, so 0 takes the KXFace path of face_to_api and 1 the
  // KXFaceEx path.
  auto tagged = [](uint8_t form, fuzz::Bytes record) {
    record.insert(record.begin(), form);
    return record;
  };
  return {tagged(0, util::conv::ToBytes(face_data::KXFace{})), tagged(1, util::conv::ToBytes(face_data::KXFaceEx{}))};
}
FUZZ_SEEDS(auth_group_list) { return fuzz::RecordSeeds<face_data::KXAuthGroup>(); }
// The first seed is 3 by 2 with exactly six pixels and must succeed; the second is 256 by 256 with
// one pixel byte, and since 65536 exceeds 1 it must be refused.
FUZZ_SEEDS(gray_bmp) { return {fuzz::Bytes{3, 0, 2, 0, 1, 2, 3, 4, 5, 6}, fuzz::Bytes{0, 1, 0, 1, 9}}; }
FUZZ_SEEDS(door_to_api) { return fuzz::RecordSeeds<proto::command::door::data::KXDoor>(); }
FUZZ_SEEDS(lift_to_api) { return fuzz::RecordSeeds<proto::command::lift::data::KXLift>(); }
