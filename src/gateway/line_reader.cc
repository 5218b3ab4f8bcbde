/*
 * Reads console lines byte by byte from the stream buffer, so the length limit is checked before a
 * too-long line is fully buffered.
 */
#include "gateway/line_reader.h"

#include "util/log/log.h"

namespace gateway {

std::optional<std::string> StreamLineReader::ReadLine() {
  if (done_) {
    return std::nullopt;
  }
  std::streambuf* buf = in_.rdbuf();
  std::string line;
  for (;;) {
    const int c = buf == nullptr ? std::char_traits<char>::eof() : buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      done_ = true;
      if (line.empty()) {
        return std::nullopt;
      }
      break;
    }
    if (c == '\n') {
      break;
    }
    // The line feed counts toward the limit.
    if (line.size() + 1 >= max_line_) {
      done_ = true;
      util::log::ErrorLogger.Printf("Cannot scan user input: %s", "line too long");
      return std::nullopt;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

}  // namespace gateway
