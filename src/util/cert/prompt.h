#pragma once

// The questions of the console certificate dialogue: the question table,
// the checks that refuse an answer, and asking on a console.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "util/cert/cli.h"
#include "util/cert/issue.h"

namespace util::cert {

// A check returns the message that refuses `answer`, or "" to accept it.
using Check = std::string (*)(std::string_view answer);

// Exactly two ASCII letters, no trimming.
std::string ValidateCountry(std::string_view answer);
// A whole decimal number (optional sign, no blanks) from 1 to 100.
std::string ValidateYears(std::string_view answer);
// "y" or "n" after trimming and lowering.
std::string ValidateBool(std::string_view answer);
// A dotted-decimal IPv4 address after trimming, no leading zeros.
std::string ValidateIPv4(std::string_view answer);

struct InputPrompt {
  std::string text;
  std::string default_answer;  // taken by an empty line; may be empty
  Check check = nullptr;       // may be absent
};

// Rows of the question table.
enum PromptRow : int {
  kCountryRow = 0,
  kProvinceRow = 1,
  kCityRow = 2,
  kOrganizationRow = 3,
  kUnitRow = 4,
  kCommonNameRow = 5,
  kCAYearsRow = 6,
  kSameAsCARow = 7,
  kYearsRow = 8,
  kMoreDNSRow = 9,
  kDNSRow = 10,
  kMoreIPRow = 11,
  kIPRow = 12,
};

// One row of the table. Row 0 is the one InitDefaultCountry made (made on
// first use when it has not run).
InputPrompt GetInputPrompt(PromptRow row);

// The territory of a locale name: the text before the first "." or "@", "-"
// read as "_", then the piece after the first "_" ("" without one).
// en_US.UTF-8 gives US, pt-BR gives BR, de_DE@euro DE, C.UTF-8 "".
std::string TerritoryOf(std::string_view locale);

// `text` without surrounding ASCII white space.
std::string_view TrimSpace(std::string_view text);

// Asks the questions of the table on `out` and reads the answers from
// `reader`. Every method returns nullopt once the input has ended; the
// caller then gives up the dialogue.
class Prompter {
 public:
  Prompter(LineReader& reader, std::ostream& out) : reader_(reader), out_(out) {}

  // Prints the prompt once, then reads lines until one is accepted: an empty
  // line takes the default; a refused answer prints the check's message and
  // ">>> Please input again\n".
  std::optional<std::string> GetUserInput(PromptRow row);

  // Rows 0 to 4: a name without common name.
  std::optional<PKIName> GetCAName();
  // A years row, as a number.
  std::optional<int> GetYears(PromptRow row);
  // A yes/no row: true for y.
  std::optional<bool> GetYes(PromptRow row);
  // The row asked again and again until an answer that is empty after
  // trimming; the other answers in order (addresses trimmed).
  std::optional<std::vector<std::string>> GetList(PromptRow row);

 private:
  LineReader& reader_;
  std::ostream& out_;
};

}  // namespace util::cert
