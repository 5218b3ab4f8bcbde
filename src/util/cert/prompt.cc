/*
 * Runs the interactive questions for building certificates. Each PromptRow maps to a prompt text,
 * a default answer and an optional validator, which returns an error text or an empty string.
 * Prompter prints a prompt, reads lines, substitutes the default for an empty line and asks again
 * until the validator accepts. The country row's default comes from the locale. It is detected by
 * InitDefaultCountry or lazily on first use, then cached under a mutex shared by all threads.
 */
#include "util/cert/prompt.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "absl/base/thread_annotations.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "util/cert/address.h"
#include "util/log/log.h"

namespace util::cert {
namespace {

// Parses like a strict decimal integer reader: optional sign, digits only.
// Returns the value, or nullopt with `error` set to the parse error's text.
std::optional<int64_t> ParseInteger(std::string_view text, std::string& error) {
  const std::string quoted = absl::StrCat("parsing \"", absl::string_view(text.data(), text.size()), "\": ");
  size_t pos = 0;
  bool negative = false;
  // A lone sign with no digits, like an empty text, falls through to invalid syntax below.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size()) {
    error = quoted + "invalid syntax";
    return std::nullopt;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') {
      error = quoted + "invalid syntax";
      return std::nullopt;
    }
    const uint64_t digit = static_cast<uint64_t>(text[pos] - '0');
    // After an overflow the remaining characters are still checked, so a later non-digit reports
    // invalid syntax rather than out of range.
    if (overflow || value > (UINT64_MAX - digit) / 10) {
      overflow = true;
    } else {
      value = value * 10 + digit;
    }
  }
  // A negative value may reach 2^63 in magnitude, one more than a positive one;
  // "-9223372036854775808" is accepted while "9223372036854775808" is out of range.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  if (overflow || value > limit) {
    error = quoted + "value out of range";
    return std::nullopt;
  }
  // Unsigned negation of the magnitude gives the two's complement bit pattern, so a magnitude of
  // 2^63 becomes the minimum int64_t.
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The character starting at `text[0]` as typed: one byte for ASCII, a whole
// UTF-8 sequence when one is there, U+FFFD for a stray byte.
std::string FirstCharacter(std::string_view text) {
  // Precondition: text is not empty.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    return std::string(1, text[0]);
  }
  // Lead bytes 0xC0-0xDF start 2-byte sequences, 0xE0-0xEF 3-byte and 0xF0-0xF4 4-byte; a
  // continuation byte as lead gives 0 and is invalid. For example "é" is 0xC3 0xA9 and is returned
  // whole.
  const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  bool valid = len > 0 && len <= text.size() && lead < 0xF5;
  for (size_t i = 1; valid && i < len; ++i) {
    valid = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  }
  return valid ? std::string(text.substr(0, len)) : "\xEF\xBF\xBD";
}

std::string CountryPromptText(std::string_view territory) {
  return absl::StrCat("Country Name (2 letter code) [", absl::string_view(territory.data(), territory.size()), "]");
}

struct CountryRow {
  absl::Mutex mu;
  std::optional<InputPrompt> row ABSL_GUARDED_BY(mu);
};

CountryRow& GetCountryRow() {
  // Allocated once and never deleted, so it stays valid through program exit.
  static CountryRow* row = new CountryRow();
  return *row;
}

InputPrompt DetectCountryRow() {
  const char* lc_all = std::getenv("LC_ALL");
  const char* lang = std::getenv("LANG");
  // LC_ALL wins when set and non-empty; otherwise LANG is used as is.
  std::string locale = lc_all != nullptr && lc_all[0] != '\0' ? lc_all : (lang != nullptr ? lang : "");
  if (locale.empty()) {
    log::WarningLogger.Printf("Cannot detect the country: %s", "Could not detect Language");
    return InputPrompt{CountryPromptText(""), "", ValidateCountry};
  }
  std::string territory = TerritoryOf(locale);
  return InputPrompt{CountryPromptText(territory), territory, ValidateCountry};
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  const absl::string_view trimmed = absl::StripAsciiWhitespace(absl::string_view(text.data(), text.size()));
  return std::string_view(trimmed.data(), trimmed.size());
}

std::string ValidateCountry(std::string_view answer) {
  // The length is counted in bytes, so a single two-byte character such as "é" passes here and is
  // rejected by the letter check, which quotes it whole.
  if (answer.size() != 2) {
    return "Error: country code should be 2 letters\n";
  }
  for (size_t i = 0; i < answer.size(); ++i) {
    if (!IsLetter(answer[i])) {
      return absl::StrCat("Error: the letters should be English alphabet: ", FirstCharacter(answer.substr(i)), "\n");
    }
  }
  return "";
}

std::string ValidateYears(std::string_view answer) {
  std::string error;
  std::optional<int64_t> years = ParseInteger(answer, error);
  if (!years.has_value()) {
    return absl::StrCat("Error: expiry years should be an integer: ", error, "\n");
  }
  // Checks the range after parsing; "0" gives "between 1 and 100: 0", while "abc" gives the
  // parser's invalid syntax text.
  if (*years < 1 || *years > 100) {
    return absl::StrCat("Error: expiry years should be between 1 and 100: ", *years, "\n");
  }
  return "";
}

std::string ValidateBool(std::string_view answer) {
  const std::string_view trimmed = TrimSpace(answer);
  const std::string lowered = absl::AsciiStrToLower(absl::string_view(trimmed.data(), trimmed.size()));
  // The answer is trimmed and lowered first, so " Y " is accepted; the error quotes the lowered
  // text.
  if (lowered == "y" || lowered == "n") {
    return "";
  }
  return absl::StrCat("Error: it should be 'y' or 'n': ", lowered, "\n");
}

std::string ValidateIPv4(std::string_view answer) {
  const std::string_view trimmed = TrimSpace(answer);
  if (ParseIPv4(trimmed).has_value()) {
    return "";
  }
  return absl::StrCat("Invalid IPv4 address: ", absl::string_view(trimmed.data(), trimmed.size()), "\n");
}

std::string TerritoryOf(std::string_view locale) {
  // A modifier ("de_DE@euro") is no part of the territory.
  std::string name(locale.substr(0, std::min(locale.find('.'), locale.find('@'))));
  for (char& c : name) {
    // Hyphens are treated like underscores, so "en-GB" yields "GB".
    if (c == '-') {
      c = '_';
    }
  }
  const size_t first = name.find('_');
  if (first == std::string::npos) {
    return "";
  }
  const size_t second = name.find('_', first + 1);
  return name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

void InitDefaultCountry() {
  // Detection reads the environment and may log, so it runs before the lock is taken.
  InputPrompt row = DetectCountryRow();
  CountryRow& country = GetCountryRow();
  absl::MutexLock lock(&country.mu);
  country.row = std::move(row);
}

InputPrompt GetInputPrompt(PromptRow row) {
  if (row == kCountryRow) {
    CountryRow& country = GetCountryRow();
    absl::MutexLock lock(&country.mu);
    // Lazy detection covers callers that never ran InitDefaultCountry; the row is returned as a
    // copy.
    if (!country.row.has_value()) {
      country.row = DetectCountryRow();
    }
    return *country.row;
  }
  // Indexed by the row's value, so this order must follow PromptRow; entry 0 is an empty
  // placeholder.
  static const InputPrompt kRows[] = {
      {},
      {"State or Province Name (full name) []", "", nullptr},
      {"Locality Name (eg, city) []", "", nullptr},
      {"Organization Name (eg, company) []", "", nullptr},
      {"Organizational Unit Name (eg, section) []", "", nullptr},
      {"Common Name (e.g. server FQDN or YOUR name) []", "", nullptr},
      {"CA certificate will expire after n years [10]", "10", ValidateYears},
      {"Do you want to use the same information as root CA? [Y/n]", "Y", ValidateBool},
      {"Certificate will expire after n years [5]", "5", ValidateYears},
      {"More DNS names? [y/N]", "n", ValidateBool},
      {"DNS Name (eg, gateway.example.com) []", "", nullptr},
      {"More IPv4 address? [y/N]", "n", ValidateBool},
      {"IPv4 Address (eg, 192.168.0.10) []", "", ValidateIPv4},
  };
  return kRows[row];
}

std::optional<std::string> Prompter::GetUserInput(PromptRow row) {
  const InputPrompt prompt = GetInputPrompt(row);
  out_ << ">>> " << prompt.text << ": " << std::flush;
  for (;;) {
    std::optional<std::string> line = reader_.ReadLine();
    if (!line.has_value()) {
      return std::nullopt;
    }
    // An empty line takes the row's default; a line of blanks is not empty and goes to the
    // validator.
    std::string answer = line->empty() ? prompt.default_answer : *std::move(line);
    // An empty answer, possible only where the default is empty, is accepted without validation.
    if (answer.empty() || prompt.check == nullptr) {
      return answer;
    }
    std::string refusal = prompt.check(answer);
    if (refusal.empty()) {
      return answer;
    }
    // The refusal already ends with a newline, and the prompt line itself is not printed again.
    out_ << refusal << ">>> Please input again\n" << std::flush;
  }
}

std::optional<PKIName> Prompter::GetCAName() {
  PKIName name;
  std::string* fields[] = {&name.country, &name.province, &name.city, &name.organization, &name.organizationUnit};
  // Asks the rows from country through organizational unit in order and stores each answer by its
  // row value; end of input at any row discards the whole name.
  for (int row = kCountryRow; row <= kUnitRow; ++row) {
    std::optional<std::string> answer = GetUserInput(static_cast<PromptRow>(row));
    if (!answer.has_value()) {
      return std::nullopt;
    }
    *fields[row] = *std::move(answer);
  }
  return name;
}

std::optional<int> Prompter::GetYears(PromptRow row) {
  std::optional<std::string> answer = GetUserInput(row);
  if (!answer.has_value()) {
    return std::nullopt;
  }
  std::string error;
  // An accepted answer lies between 1 and 100; an empty one reads as 0.
  return static_cast<int>(ParseInteger(*answer, error).value_or(0));
}

std::optional<bool> Prompter::GetYes(PromptRow row) {
  std::optional<std::string> answer = GetUserInput(row);
  if (!answer.has_value()) {
    return std::nullopt;
  }
  const std::string_view trimmed = TrimSpace(*answer);
  // Only y or Y counts as yes; the validator has already limited answers to y or n in either case.
  return trimmed == "y" || trimmed == "Y";
}

std::optional<std::vector<std::string>> Prompter::GetList(PromptRow row) {
  std::vector<std::string> list;
  for (;;) {
    std::optional<std::string> answer = GetUserInput(row);
    // End of input discards the entries gathered so far.
    if (!answer.has_value()) {
      return std::nullopt;
    }
    const std::string_view trimmed = TrimSpace(*answer);
    // A blank answer ends the list, which is what a bare Enter gives on an empty-default row.
    if (trimmed.empty()) {
      return list;
    }
    // IP addresses are kept trimmed, while other answers are kept exactly as typed.
    list.push_back(row == kIPRow ? std::string(trimmed) : *std::move(answer));
  }
}

}  // namespace util::cert
