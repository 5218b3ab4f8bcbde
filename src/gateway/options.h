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
#include <string_view>
#include <vector>

#include "absl/status/statusor.h"

namespace gateway {

inline constexpr char kDefaultConfigFile[] = "config.json";

struct Options {
  std::string config_file = kDefaultConfigFile;  // -f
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

// The command that runs device_gateway with `option` ("-c") on the same
// configuration file, for advice that can be followed word for word from the
// same folder: "device_gateway -c" for the default file, otherwise
// "device_gateway -f gw/config.json -c" with the path as given, quoted for a
// POSIX shell when it holds anything but letters, digits and "_./:@%+=,-".
std::string CommandWithOption(const Options& options, std::string_view option);

// The option parser's usage text, written after its error: every option with
// its one-line description and default.
std::string UsageText();

// The help text of -h.
extern const char kHelpText[];

}  // namespace gateway
