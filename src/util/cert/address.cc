/*
 * Turns address text into raw network-order bytes. ParseIPv4 walks the dotted-decimal form by
 * hand, and ParseIPAddress hands text to inet_pton as IPv6 only when that strict parse fails.
 */
#include "util/cert/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace util::cert {

std::optional<std::string> ParseIPv4(std::string_view text) {
  std::string bytes;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') {
        return std::nullopt;
      }
      ++pos;
    }
    const size_t start = pos;
    int value = 0;
    // The three-digit cap keeps "1234" from reading as one part; the fourth digit then fails the
    // dot check or the final length check.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    const size_t digits = pos - start;
    // "01" fails the leading-zero rule while a lone "0" passes; 256 to 999 fail the range check.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<char>(value));
  }
  if (pos != text.size()) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> ParseIPAddress(std::string_view text) {
  if (auto v4 = ParseIPv4(text)) {
    return v4;
  }
  // inet_pton needs a terminated string and refuses zones and white space.
  const std::string copy(text);
  // An embedded NUL would end c_str early, so inet_pton would judge only the text before it.
  if (copy.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  in6_addr addr{};
  if (inet_pton(AF_INET6, copy.c_str(), &addr) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(addr.s6_addr), sizeof(addr.s6_addr));
}

}  // namespace util::cert
