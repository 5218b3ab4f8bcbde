#pragma once

// A fast 64-bit digest of a byte stream fed in pieces of any size: the same
// bytes give the same digest however they are cut. Four lanes of 64-bit
// multiply-rotate rounds over 32-byte blocks, so a simulated device that
// digests every upload it receives keeps up with the socket instead of
// spending a cycle or more per byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace simdev {

class StreamDigest {
 public:
  void Add(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
      return;  // (an empty span may carry no pointer for memcpy)
    }
    length_ += bytes.size();
    size_t i = 0;
    if (held_ > 0) {
      const size_t n = std::min(bytes.size(), sizeof(block_) - held_);
      std::memcpy(block_ + held_, bytes.data(), n);
      held_ += n;
      i = n;
      if (held_ < sizeof(block_)) {
        return;
      }
      Round(block_);
      held_ = 0;
    }
    for (; i + sizeof(block_) <= bytes.size(); i += sizeof(block_)) {
      Round(bytes.data() + i);
    }
    held_ = bytes.size() - i;
    std::memcpy(block_, bytes.data() + i, held_);
  }

  uint64_t Finish() const {
    uint64_t h = length_ * kPrime1;
    for (uint64_t lane : lanes_) {
      h = Rotl(h ^ lane, 27) * kPrime1 + kPrime2;
    }
    for (size_t i = 0; i < held_; ++i) {
      h = (h ^ block_[i]) * kPrime3;
    }
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    return h;
  }

 private:
  static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  static constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr uint64_t kPrime3 = 0x100000001B3ull;

  static uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

  void Round(const uint8_t* p) {
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, p + 8 * k, sizeof(w));
      lanes_[k] = Rotl(lanes_[k] + w * kPrime2, 31) * kPrime1;
    }
  }

  uint64_t lanes_[4] = {kPrime1, kPrime2, kPrime3, ~kPrime1};
  uint8_t block_[32] = {};
  size_t held_ = 0;  // bytes of block_ not yet in a round
  uint64_t length_ = 0;
};

}  // namespace simdev
