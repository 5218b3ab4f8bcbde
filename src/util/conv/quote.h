#pragma once

// Values from outside (a client, a device) quoted in a status text or a log
// line: never longer than CutForText keeps (utf8.h), whatever their size,
// and made without rendering more than is kept. An ordinary value reads
// exactly as it would uncut.

#include <cstddef>
#include <string>
#include <string_view>

#include "util/conv/utf8.h"

namespace util::conv {

// Builds a quoted text piece by piece. Once the text is past what the cut
// can keep, further pieces are dropped (`full()` tells when to stop making
// them); Take() returns the text cut by CutForText.
class QuotedText {
 public:
  explicit QuotedText(std::size_t max_bytes = kMaxQuotedBytes) : max_bytes_(max_bytes) {}

  void Append(std::string_view piece);
  // The decimal value of one byte.
  void AppendByte(unsigned char b);
  bool full() const { return text_.size() > max_bytes_ + 4; }
  std::string Take() const { return CutForText(text_, max_bytes_); }

 private:
  std::size_t max_bytes_;
  std::string text_;
};

// Bytes as the decimal values of each: "[49 50 51]", cut.
std::string QuoteBytes(std::string_view bytes);

}  // namespace util::conv
