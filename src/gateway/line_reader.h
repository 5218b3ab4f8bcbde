#pragma once

// Line input for the console certificate dialogue.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

#include "util/cert/cli.h"

namespace gateway {

// Reads `in` one line per call: the text before the line feed, a carriage
// return just before it dropped. A last line without a line feed counts when
// it is not empty. A line that takes more than `max_line` bytes with its line
// feed is a read failure,
// logged as "Cannot scan user input: %v"; after the end of input or a failure
// every call returns nullopt.
class StreamLineReader final : public util::cert::LineReader {
 public:
  static constexpr size_t kMaxLine = 65536;

  explicit StreamLineReader(std::istream& in, size_t max_line = kMaxLine)
      : in_(in), max_line_(max_line) {}

  std::optional<std::string> ReadLine() override;

 private:
  std::istream& in_;
  const size_t max_line_;
  bool done_ = false;
};

}  // namespace gateway
