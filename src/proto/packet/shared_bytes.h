#pragma once

// SharedBytes: a window onto a reference-counted byte buffer. Copies and
// slices share the buffer, so the fragments of one packet and the packets of
// a multi-device command carry one payload without copying it. The bytes are
// read-only through every handle that shares them; Mutable() copies first
// unless this handle is the buffer's only owner and covers all of it.
//
// A handle is a value: copying it is cheap and thread-safe; one handle must
// not be used by two threads at once while one of them calls Mutable().
//
// A buffer made on a thread inside a util::mem::ChargeScope (a command of the
// master at work) is charged to that scope's ledger until its last handle
// goes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace proto::packet {

class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes over `bytes` without copying them.
  explicit SharedBytes(std::vector<uint8_t> bytes);
  // A copy of `bytes` in a new buffer.
  static SharedBytes CopyOf(std::span<const uint8_t> bytes);
  // A new, unshared buffer of `size` bytes with unspecified contents, to be
  // filled through Mutable(). One of util::mem::kReleaseFrom bytes or more
  // hands its pages back to the system when the last handle goes.
  static SharedBytes ForOverwrite(size_t size);
  // A window onto `size` bytes at `data` that `owner` keeps alive: bytes
  // already held elsewhere, shared without a copy. They must not change
  // while a handle lives.
  static SharedBytes Owned(std::shared_ptr<const void> owner, const uint8_t* data, size_t size);

  const uint8_t* data() const { return buffer_.get() + offset_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> span() const { return {data(), size_}; }
  const uint8_t& operator[](size_t i) const { return data()[i]; }

  // The bytes [offset, offset + length) of this window, clamped to it, sharing
  // the buffer.
  SharedBytes Slice(size_t offset, size_t length) const;

  // Writable access to this window's bytes; copies them into a buffer of its
  // own first when the buffer is shared or larger than the window.
  std::span<uint8_t> Mutable();

  // True when both windows lie in the same buffer.
  bool SharesBufferWith(const SharedBytes& other) const {
    return buffer_ != nullptr && buffer_.get() == other.buffer_.get();
  }

 private:
  SharedBytes(std::shared_ptr<uint8_t> buffer, size_t capacity, size_t offset, size_t size)
      : buffer_(std::move(buffer)), capacity_(capacity), offset_(offset), size_(size) {}

  std::shared_ptr<uint8_t> buffer_;  // the buffer's first byte; owns the buffer
  size_t capacity_ = 0;
  size_t offset_ = 0;
  size_t size_ = 0;
};

}  // namespace proto::packet
