#pragma once

// A small bounds-checked little-endian reader and writer over byte spans,
// used by the packet codec. Both are sticky on error: after the first access
// that does not fit, every later access does nothing, so codec code reads
// straight through and checks ok() once at the end.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "absl/status/status.h"

namespace proto::packet {

class WireReader {
 public:
  explicit WireReader(std::span<const uint8_t> data) : data_(data) {}

  template <std::unsigned_integral T>
  WireReader& Read(T& value) {
    uint8_t bytes[sizeof(T)];
    if (Take(bytes)) {
      value = 0;
      for (size_t i = sizeof(T); i-- > 0;) {
        value = static_cast<T>((value << 8) | bytes[i]);
      }
    }
    return *this;
  }

  // Fails now unless `size` more bytes remain, so that a record read field by
  // field reports a short record as a whole ("EOF" only when nothing is left).
  WireReader& Require(size_t size) {
    if (ok_ && data_.size() - pos_ < size) {
      ok_ = false;
      failed_at_end_ = pos_ == data_.size();
    }
    return *this;
  }

  // Copies out.size() bytes.
  WireReader& Read(std::span<uint8_t> out) {
    Take(out);
    return *this;
  }

  bool ok() const { return ok_; }
  // The first failure: "EOF" when nothing was left, "unexpected EOF" when the
  // data ended inside a field.
  absl::Status status() const {
    if (ok_) {
      return absl::OkStatus();
    }
    return absl::OutOfRangeError(failed_at_end_ ? "EOF" : "unexpected EOF");
  }
  size_t position() const { return pos_; }
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }

 private:
  bool Take(std::span<uint8_t> out) {
    if (!ok_) {
      return false;
    }
    if (data_.size() - pos_ < out.size()) {
      ok_ = false;
      failed_at_end_ = pos_ == data_.size();
      return false;
    }
    if (!out.empty()) {
      std::memcpy(out.data(), data_.data() + pos_, out.size());
    }
    pos_ += out.size();
    return true;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
  bool failed_at_end_ = false;
};

class WireWriter {
 public:
  explicit WireWriter(std::span<uint8_t> out) : out_(out) {}

  template <std::unsigned_integral T>
  WireWriter& Write(T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) {
      bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return Write(std::span<const uint8_t>(bytes, sizeof(T)));
  }

  WireWriter& Write(std::span<const uint8_t> bytes) {
    if (ok_ && out_.size() - pos_ >= bytes.size()) {
      if (!bytes.empty()) {
        std::memcpy(out_.data() + pos_, bytes.data(), bytes.size());
      }
      pos_ += bytes.size();
    } else {
      ok_ = false;
    }
    return *this;
  }

  bool ok() const { return ok_; }
  absl::Status status() const { return ok_ ? absl::OkStatus() : absl::OutOfRangeError("short buffer"); }
  size_t position() const { return pos_; }

 private:
  std::span<uint8_t> out_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace proto::packet
