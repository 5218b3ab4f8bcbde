#include "proto/packet/shared_bytes.h"

#include <algorithm>
#include <cstring>

#include "util/mem/pages.h"

namespace proto::packet {

SharedBytes::SharedBytes(std::vector<uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  auto owner = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  capacity_ = size_ = owner->size();
  uint8_t* first = owner->data();
  buffer_ = std::shared_ptr<uint8_t>(std::move(owner), first);
}

SharedBytes SharedBytes::ForOverwrite(size_t size) {
  if (size == 0) {
    return SharedBytes();
  }
  // A large buffer made to be filled here is most often a copy of bytes a
  // call brought (a firmware image, a resource), used once: its pages go
  // back to the system as the last handle goes, instead of staying resident
  // in the heap it came from (util/mem/pages.h).
  if (size >= util::mem::kReleaseFrom) {
    std::shared_ptr<uint8_t> owner(new uint8_t[size], [size](uint8_t* p) {
      util::mem::ReleasePages(p, size);
      delete[] p;
    });
    return SharedBytes(std::move(owner), size, 0, size);
  }
  std::shared_ptr<uint8_t[]> owner = std::make_shared_for_overwrite<uint8_t[]>(size);
  uint8_t* first = owner.get();
  return SharedBytes(std::shared_ptr<uint8_t>(std::move(owner), first), size, 0, size);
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
