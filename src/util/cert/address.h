#pragma once

// Strict address texts for certificate alternative names and the console
// dialogue: no surrounding white space, no zone, no leading zeros in IPv4.

#include <optional>
#include <string>
#include <string_view>

namespace util::cert {

// Four decimal numbers from 0 to 255 joined by ".", none with a leading zero
// (a lone 0 is fine). Returns the 4 address bytes.
std::optional<std::string> ParseIPv4(std::string_view text);

// An IPv4 address as above (4 bytes) or an IPv6 address in its standard text
// form without zone (16 bytes).
std::optional<std::string> ParseIPAddress(std::string_view text);

}  // namespace util::cert
