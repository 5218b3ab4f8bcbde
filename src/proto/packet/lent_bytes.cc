#include "proto/packet/lent_bytes.h"

#include <utility>

#include "util/mem/pages.h"

namespace proto::packet {

namespace {

thread_local LentBytes* current_lent = nullptr;

// The lent bytes once taken out of their string, with their charge; their
// pages go back to the system as they are freed.
class Lent {
 public:
  Lent(std::string bytes, util::mem::Charge charge) : bytes_(std::move(bytes)), charge_(std::move(charge)) {}
  ~Lent() { util::mem::FreeString(bytes_); }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
  util::mem::Charge charge_;
};

}  // namespace

LentBytes::LentBytes(std::string& bytes, util::mem::Charge charge)
    : bytes_(bytes),
      data_(reinterpret_cast<const uint8_t*>(bytes.data())),
      size_(bytes.size()),
      charge_(std::move(charge)),
      outer_(current_lent) {
  current_lent = this;
}

LentBytes::~LentBytes() { current_lent = outer_; }

SharedBytes PayloadOf(std::span<const uint8_t> bytes) {
  LentBytes* lent = current_lent;
  if (lent == nullptr || bytes.empty() || bytes.data() != lent->data_ || bytes.size() != lent->size_) {
    return SharedBytes::CopyOf(bytes);
  }
  if (!lent->taken_) {
    lent->taken_ = true;
    // A moved string keeps its buffer: the bytes stay where they were.
    auto owner = std::make_shared<const Lent>(std::move(lent->bytes_), std::move(lent->charge_));
    lent->bytes_.clear();
    lent->owner_ = owner;
    return SharedBytes::Owned(owner, owner->data(), owner->size());
  }
  auto owner = std::static_pointer_cast<const Lent>(lent->owner_.lock());
  return owner == nullptr ? SharedBytes() : SharedBytes::Owned(owner, owner->data(), owner->size());
}

}  // namespace proto::packet
