#pragma once

// The command line of device_gateway.
//
// Options take one dash or two ("-f" or "--f"); a value follows as the next
// argument or after "=" ("-f x", "-f=x"). Flags also accept "=true"/"=false".
// Parsing stops at the first argument that is not an option ("-" alone, or a
// text without a leading dash) or after "--"; the rest is ignored. An option
// given twice keeps its last value.

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/statusor.h"

namespace gateway {

struct Options {
  std::string config_file = "config.json";  // -f
  std::string master_address;               // -g, used unchanged
  int32_t log_level = -1;                   // -l, negative: keep the configured level
  bool version = false;                     // -v
  bool help = false;                        // -h
  bool create_cert = false;                 // -c
  bool create_server_cert = false;          // -cs
};

// Parses the arguments after the program name. The error names the problem
// ("flag provided but not defined: -x", "flag needs an argument: -f",
// "invalid value ...").
absl::StatusOr<Options> ParseOptions(const std::vector<std::string>& args);

// The option parser's usage text, written after its error: every option with
// its one-line description and default.
std::string UsageText();

// The help text of -h.
extern const char kHelpText[];

}  // namespace gateway
