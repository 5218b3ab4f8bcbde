/*
 * Implements the end-of-data errors and the out-of-line parts of Reader and Writer. Need gates
 * every read: ReadInto, Bytes and Skip call it first. After a failed Need or a Fail, pos_ sits at
 * data_.size(), and later calls return at once without changing status_.
 */
#include "util/conv/bytes.h"

#include <algorithm>
#include <utility>

#include "util/err/error.h"

namespace util::conv {
namespace {
constexpr std::string_view kEOF = "EOF";
constexpr std::string_view kUnexpectedEOF = "unexpected EOF";
}  // namespace

absl::Status EOFError() { return util::err::Error(kEOF); }

absl::Status UnexpectedEOFError() { return util::err::Error(kUnexpectedEOF); }

// Matching is by message text alone; an ok status never matches.
bool IsEOF(const absl::Status& status) {
  std::string_view message(status.message().data(), status.message().size());
  return !status.ok() && (message == kEOF || message == kUnexpectedEOF);
}

bool Reader::Need(std::size_t n) {
  if (!status_.ok()) {
    return false;
  }
  if (n <= remaining()) {
    return true;
  }
  // With 3 bytes left, Need(4) records "unexpected EOF"; with 0 left, "EOF".
  status_ = remaining() == 0 ? EOFError() : UnexpectedEOFError();
  pos_ = data_.size();
  return false;
}

void Reader::Fail(absl::Status error) {
  if (error.ok()) {
    return;
  }
  // The first error is kept, but the reader still moves to the end.
  if (status_.ok()) {
    status_ = std::move(error);
  }
  pos_ = data_.size();
}

void Reader::ReadInto(std::span<uint8_t> out) {
  if (!Need(out.size())) {
    // Zero-filling gives a failed byte array defined contents.
    std::fill(out.begin(), out.end(), uint8_t{0});
    return;
  }
  std::copy_n(data_.begin() + pos_, out.size(), out.begin());
  pos_ += out.size();
}

std::span<const uint8_t> Reader::Bytes(std::size_t n) {
  if (!Need(n)) {
    return {};
  }
  auto view = data_.subspan(pos_, n);
  pos_ += n;
  return view;
}

void Reader::Skip(std::size_t n) {
  if (Need(n)) {
    pos_ += n;
  }
}

void Writer::PatchU32(std::size_t offset, uint32_t value) {
  // Byte i takes bits 8i to 8i+7: 0x01020304 at offset 0 becomes 04 03 02 01.
  for (std::size_t i = 0; i < 4; ++i) {
    (*out_)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace util::conv
