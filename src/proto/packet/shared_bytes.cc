#include "proto/packet/shared_bytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/mem/ledger.h"
#include "util/mem/pages.h"

namespace proto::packet {

namespace {

// A buffer of `size` bytes made to be filled, charged with `charge`.
// One of util::mem::kReleaseFrom bytes or more is most often a copy of bytes
// a call brought (a firmware image, a resource), used once: its pages go
// back to the system as the last handle goes, instead of staying resident in
// the heap it came from (util/mem/pages.h).
struct Buffer {
  Buffer(size_t n, util::mem::Charge c) : bytes(new uint8_t[n]), size(n), charge(std::move(c)) {}
  ~Buffer() {
    util::mem::ReleasePages(bytes, size);
    delete[] bytes;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  uint8_t* const bytes;
  const size_t size;
  util::mem::Charge charge;
};

// A vector taken over, charged with `charge`.
struct Taken {
  std::vector<uint8_t> bytes;
  util::mem::Charge charge;
};

}  // namespace

SharedBytes::SharedBytes(std::vector<uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  util::mem::Charge charge = util::mem::ChargeScope::Take(bytes.capacity());
  auto owner = std::make_shared<Taken>(Taken{std::move(bytes), std::move(charge)});
  capacity_ = size_ = owner->bytes.size();
  uint8_t* first = owner->bytes.data();
  buffer_ = std::shared_ptr<uint8_t>(std::move(owner), first);
}

SharedBytes SharedBytes::ForOverwrite(size_t size) {
  if (size == 0) {
    return SharedBytes();
  }
  util::mem::Charge charge = util::mem::ChargeScope::Take(size);
  if (size >= util::mem::kReleaseFrom || charge.bytes() > 0) {
    auto owner = std::make_shared<Buffer>(size, std::move(charge));
    uint8_t* first = owner->bytes;
    return SharedBytes(std::shared_ptr<uint8_t>(std::move(owner), first), size, 0, size);
  }
  std::shared_ptr<uint8_t[]> owner = std::make_shared_for_overwrite<uint8_t[]>(size);
  uint8_t* first = owner.get();
  return SharedBytes(std::shared_ptr<uint8_t>(std::move(owner), first), size, 0, size);
}

SharedBytes SharedBytes::Owned(std::shared_ptr<const void> owner, const uint8_t* data, size_t size) {
  if (size == 0 || owner == nullptr) {
    return SharedBytes();
  }
  auto* first = const_cast<uint8_t*>(data);  // read-only through every handle
  return SharedBytes(std::shared_ptr<uint8_t>(std::const_pointer_cast<void>(std::move(owner)), first), size, 0,
                     size);
}

SharedBytes SharedBytes::CopyOf(std::span<const uint8_t> bytes) {
  SharedBytes out = ForOverwrite(bytes.size());
  if (!bytes.empty()) {
    std::memcpy(out.buffer_.get(), bytes.data(), bytes.size());
  }
  return out;
}

SharedBytes SharedBytes::Slice(size_t offset, size_t length) const {
  offset = std::min(offset, size_);
  length = std::min(length, size_ - offset);
  if (length == 0) {
    return SharedBytes();
  }
  return SharedBytes(buffer_, capacity_, offset_ + offset, length);
}

std::span<uint8_t> SharedBytes::Mutable() {
  if (size_ == 0) {
    return {};
  }
  if (buffer_.use_count() != 1 || offset_ != 0 || size_ != capacity_) {
    *this = CopyOf(span());
  }
  return {buffer_.get(), size_};
}

}  // namespace proto::packet
