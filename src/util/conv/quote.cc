/*
 * Builds quoted texts with a bound. Append stops growing the buffer a few bytes past the limit,
 * and QuoteBytes stops rendering bytes once the text is full.
 */
#include "util/conv/quote.h"

namespace util::conv {

void QuotedText::Append(std::string_view piece) {
  // When the text is not full, its size is at most max_bytes_ + 4, so the substr count is at least
  // 1 and cannot wrap.
  if (full()) {
    return;
  }
  // Past max_bytes + 4 nothing changes where the cut falls (a character has
  // at most 4 bytes).
  text_.append(piece.substr(0, max_bytes_ + 5 - text_.size()));
}

void QuotedText::AppendByte(unsigned char b) {
  char digits[3];
  std::size_t n = 0;
  // No leading zeros: 7 gives "7", 42 gives "42", 255 gives "255".
  if (b >= 100) {
    digits[n++] = static_cast<char>('0' + b / 100);
  }
  if (b >= 10) {
    digits[n++] = static_cast<char>('0' + b / 10 % 10);
  }
  digits[n++] = static_cast<char>('0' + b % 10);
  Append(std::string_view(digits, n));
}

std::string QuoteBytes(std::string_view bytes) {
  QuotedText out;
  out.Append("[");
  for (std::size_t i = 0; i < bytes.size() && !out.full(); ++i) {
    if (i > 0) {
      out.Append(" ");
    }
    out.AppendByte(static_cast<unsigned char>(bytes[i]));
  }
  // Like any piece, this is dropped when the text is already full.
  out.Append("]");
  return out.Take();
}

}  // namespace util::conv
