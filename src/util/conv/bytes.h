#pragma once

// Bounds-checked little-endian byte reader and writer under every device
// record codec.
//
// The reader's error is sticky: after the first failure every read returns
// zero (or nothing) and the position stays at the end, so a decoder reads its
// fields straight through and checks status() once at the end. Running out of
// data follows the usual stream convention: "EOF" when a read found no byte
// at all, "unexpected EOF" when the data ended partway through the read.
//
// A reader only views its data (the caller keeps the buffer alive); a writer
// appends to a byte vector the caller owns. Neither is thread-safe; both are
// cheap to create for one record or one payload.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "absl/status/status.h"

namespace util::conv {

// The two end-of-data errors, plain errors with the texts "EOF" and
// "unexpected EOF".
absl::Status EOFError();
absl::Status UnexpectedEOFError();

// True when `status` is one of the two errors above.
bool IsEOF(const absl::Status& status);

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  explicit Reader(std::string_view data)
      : data_(reinterpret_cast<const uint8_t*>(data.data()), data.size()) {}

  // Any integer type, little-endian, of its own width.
  template <std::integral T>
  T Int() {
    if (!Need(sizeof(T))) {
      return T{};
    }
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      v |= static_cast<std::make_unsigned_t<T>>(data_[pos_ + i]) << (8 * i);
    }
    pos_ += sizeof(T);
    return static_cast<T>(v);
  }

  uint8_t U8() { return Int<uint8_t>(); }
  uint16_t U16() { return Int<uint16_t>(); }
  uint32_t U32() { return Int<uint32_t>(); }
  uint64_t U64() { return Int<uint64_t>(); }
  int8_t I8() { return Int<int8_t>(); }
  int16_t I16() { return Int<int16_t>(); }
  int32_t I32() { return Int<int32_t>(); }
  int64_t I64() { return Int<int64_t>(); }
  // A one-byte boolean: true only when the byte holds 1.
  bool Bool() { return U8() == 1; }

  // Copies out.size() bytes into `out`; on failure `out` is zero-filled.
  void ReadInto(std::span<uint8_t> out);

  // A view of the next `n` bytes, valid as long as the data; empty on failure.
  std::span<const uint8_t> Bytes(std::size_t n);

  // Moves past `n` bytes; fails like a read when fewer remain.
  void Skip(std::size_t n);

  // True when `n` more bytes can be read. Otherwise records "EOF" (nothing
  // left) or "unexpected EOF" (some left), moves to the end and returns false.
  // A fixed-size record calls it once with its whole size, so a short record
  // fails as one read, whichever field it would have stopped in.
  bool Need(std::size_t n);

  // Records `error` unless an earlier error is already recorded, and stops
  // further reads. For decoders that find a value out of range.
  void Fail(absl::Status error);

  bool ok() const { return status_.ok(); }
  const absl::Status& status() const { return status_; }
  std::size_t offset() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
  absl::Status status_;
};

class Writer {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit Writer(std::vector<uint8_t>& out) : out_(&out) {}

  // Any integer type, little-endian, of its own width.
  template <std::integral T>
  void Int(T value) {
    auto v = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      out_->push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  }

  void U8(uint8_t v) { Int(v); }
  void U16(uint16_t v) { Int(v); }
  void U32(uint32_t v) { Int(v); }
  void U64(uint64_t v) { Int(v); }
  void I8(int8_t v) { Int(v); }
  void I16(int16_t v) { Int(v); }
  void I32(int32_t v) { Int(v); }
  void I64(int64_t v) { Int(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }

  void Bytes(std::span<const uint8_t> bytes) { out_->insert(out_->end(), bytes.begin(), bytes.end()); }
  void Bytes(std::string_view bytes) { out_->insert(out_->end(), bytes.begin(), bytes.end()); }
  void Zeros(std::size_t n) { out_->resize(out_->size() + n, 0); }

  // Overwrites four bytes already written at `offset` (from the start of
  // the vector) with `value`, little-endian: for a size known only after the
  // data that follows it. `offset` + 4 must not exceed size().
  void PatchU32(std::size_t offset, uint32_t value);

  std::size_t size() const { return out_->size(); }

 private:
  std::vector<uint8_t>* out_;
};

}  // namespace util::conv
