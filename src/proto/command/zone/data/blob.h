#pragma once

// The codec of zone records of variable length ("blobs"): a fixed-size head
// whose one-byte counts say how many entries of each list follow it, then the
// lists in a fixed order, back to back with no padding. Several blobs follow
// one another in one payload with nothing between them; only each head's
// counts tell where the next one begins.
//
// A blob kind is data: its struct holds the head and one std::vector per
// list, and declares
//
//   static constexpr const char* kBadHead = "Invalid interlock zone data";
//   static constexpr auto kHead = &KXInterlockZoneBlob::InterlockZone;
//   static constexpr auto kLists = std::make_tuple(
//       BlobList("Invalid input data", &KXInterlockZone::NumInputs, &KXInterlockZoneBlob::Inputs), ...);
//
// in wire order. Reading takes the head with its fixed codec, then each list
// as one item of count × entry size: a list missing entirely fails with
// "<text>: EOF", one cut short with "<text>: unexpected EOF", where <text> is
// the list's (or, for the head, kBadHead). The texts carry no further
// context. Writing puts the head, then exactly as many entries of each list
// as the head counts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/packet/shared_bytes.h"
#include "util/conv/bytes.h"
#include "util/conv/record.h"
#include "util/err/error.h"

namespace proto::command::zone::data {

// One counted list of a blob: its failure text, the head's count byte and
// the blob's entries.
template <typename Blob, typename Head, typename T>
struct BlobList {
  const char* bad_data;
  uint8_t Head::*count;
  std::vector<T> Blob::*entries;

  constexpr BlobList(const char* text, uint8_t Head::*count_field, std::vector<T> Blob::*list)
      : bad_data(text), count(count_field), entries(list) {}
};

// Reads a counted list: `count` entries of T back to back, taken as one item
// of count × WireSize<T>() bytes, so a list that is missing entirely fails
// with "EOF" and one cut short with "unexpected EOF". A count of 0 reads
// nothing. On failure `out` is left empty.
template <util::conv::WireValue T>
void DecodeCounted(util::conv::Reader& r, std::size_t count, std::vector<T>& out) {
  out.clear();
  if (count == 0 || !r.Need(count * util::conv::WireSize<T>())) {
    return;
  }
  out.resize(count);
  for (T& v : out) {
    util::conv::Decode(r, v);
  }
}

// Writes exactly `count` entries: the first `count` of `list`, then zero
// entries when the list is shorter.
template <util::conv::WireValue T>
void EncodeCounted(util::conv::Writer& w, std::size_t count, std::span<const T> list) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i < list.size()) {
      util::conv::Encode(w, list[i]);
    } else {
      w.Zeros(util::conv::WireSize<T>());
    }
  }
}

// The wire size of one blob, from its head's counts.
template <typename Blob>
std::size_t BlobSize(const Blob& blob) {
  const auto& head = blob.*Blob::kHead;
  std::size_t size = util::conv::WireSize<std::remove_cvref_t<decltype(head)>>();
  std::apply(
      [&](const auto&... list) {
        ((size += std::size_t{head.*list.count} *
                  util::conv::WireSize<typename std::remove_cvref_t<decltype(blob.*list.entries)>::value_type>()),
         ...);
      },
      Blob::kLists);
  return size;
}

// Appends one blob: the head, then each list's counted entries.
template <typename Blob>
void EncodeBlob(util::conv::Writer& w, const Blob& blob) {
  const auto& head = blob.*Blob::kHead;
  util::conv::Encode(w, head);
  std::apply(
      [&](const auto&... list) {
        (EncodeCounted(w, head.*list.count, std::span(blob.*list.entries)), ...);
      },
      Blob::kLists);
}

// Reads one blob from the reader's position; the first failure, wrapped with
// the text of the part it stopped in, ends the read.
template <typename Blob>
absl::Status DecodeBlob(util::conv::Reader& r, Blob& blob) {
  auto& head = blob.*Blob::kHead;
  util::conv::Decode(r, head);
  if (!r.ok()) {
    return util::err::Wrap(r.status(), Blob::kBadHead);
  }
  absl::Status status;
  std::apply(
      [&](const auto&... list) {
        ((status.ok() ? (DecodeCounted(r, head.*list.count, blob.*list.entries),
                         status = util::err::Wrap(r.status(), list.bad_data))
                      : status),
         ...);
      },
      Blob::kLists);
  return status;
}

// The blobs of one payload, in order; no payload gives none. The first
// failure fails the whole payload (no partial list).
template <typename Blob>
absl::StatusOr<std::vector<Blob>> DecodeBlobs(std::span<const uint8_t> payload) {
  std::vector<Blob> blobs;
  util::conv::Reader r(payload);
  while (r.remaining() > 0) {
    Blob blob;
    if (absl::Status s = DecodeBlob(r, blob); !s.ok()) {
      return s;
    }
    blobs.push_back(std::move(blob));
  }
  return blobs;
}

// The blobs back to back, in list order, as one shared payload.
template <typename Blob>
proto::packet::SharedBytes EncodeBlobs(std::span<const Blob> blobs) {
  std::vector<uint8_t> out;
  util::conv::Writer w(out);
  for (const Blob& blob : blobs) {
    EncodeBlob(w, blob);
  }
  return proto::packet::SharedBytes(std::move(out));
}

}  // namespace proto::command::zone::data
