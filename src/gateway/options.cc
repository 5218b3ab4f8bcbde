/*
 * Turns device_gateway's argument list into an Options value and renders the related texts. Each
 * option is a row of kOptionRows that ties its name to a member pointer. ParseOptions splits each
 * argument into a name and an optional value and finds the row with FindRow. Apply then converts
 * the value by the kind of member the row targets and writes it through the pointer. UsageText
 * prints the same rows, but kHelpText is written by hand, so a new option needs both;
 * CommandWithOption rebuilds a command line, quoting the configuration path with ShellWord.
 */
#include "gateway/options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "util/err/error.h"

namespace gateway {
namespace {

// One row per option: name, value placeholder of the usage text (empty for a
// flag), description, default as shown (empty: none), target.
struct OptionRow {
  const char* name;
  const char* type;
  const char* description;
  const char* shown_default;
  // The alternative held decides parsing: a bool member is a flag that may stand alone, while
  // string and int32_t members always need a value.
  std::variant<std::string Options::*, int32_t Options::*, bool Options::*> target;
};

// In the order the usage text lists them.
const OptionRow kOptionRows[] = {
    {"c", "", "create new CA and server certificates", "", &Options::create_cert},
    {"cs", "", "create new server certificates", "", &Options::create_server_cert},
    {"f", "string", "gateway config file", "\"config.json\"", &Options::config_file},
    {"g", "string", "master gateway address in ipaddr:port format", "", &Options::master_address},
    {"h", "", "show help", "", &Options::help},
    {"l", "int", "log level: 0 - no logging, 5 - most verbose, 3 - default", "-1",
     &Options::log_level},
    {"v", "", "show version", "", &Options::version},
};

// Exact, case-sensitive match on the whole name, so "c" never matches "cs"; null for an unknown
// name.
const OptionRow* FindRow(std::string_view name) {
  for (const OptionRow& row : kOptionRows) {
    if (name == row.name) {
      return &row;
    }
  }
  return nullptr;
}

// Only these twelve spellings are accepted, so "yes" or "tRUE" fails; on failure *out is left as
// it was.
bool ParseBool(std::string_view text, bool* out) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) {
      *out = true;
      return true;
    }
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) {
      *out = false;
      return true;
    }
  }
  return false;
}

absl::Status InvalidValue(std::string_view value, std::string_view name, std::string_view why) {
  return util::err::Error(absl::StrCat("invalid value \"", std::string(value), "\" for flag -",
                                       std::string(name), ": ", std::string(why)));
}

// Stores `value` for `row`; `has_value` is false for a flag given alone.
absl::Status Apply(const OptionRow& row, bool has_value, std::string_view value, Options& options) {
  if (auto* flag = std::get_if<bool Options::*>(&row.target)) {
    // A flag given alone turns on; "-v=false" turns it off.
    bool on = true;
    if (has_value && !ParseBool(value, &on)) {
      return InvalidValue(value, row.name, "parse error");
    }
    options.*(*flag) = on;
    return absl::OkStatus();
  }
  if (auto* text = std::get_if<std::string Options::*>(&row.target)) {
    options.*(*text) = std::string(value);
    return absl::OkStatus();
  }
  int64_t number = 0;
  const char* begin = value.data();
  const char* end = value.data() + value.size();
  // from_chars accepts a minus sign but no plus, so a leading '+' is skipped here; "+-5" must then
  // be refused, since from_chars would take the '-' that follows.
  if (!value.empty() && *begin == '+') {
    ++begin;
    if (begin != end && *begin == '-') {
      return InvalidValue(value, row.name, "parse error");
    }
  }
  const auto [ptr, ec] = std::from_chars(begin, end, number);
  // begin == end covers "" and "+"; ptr != end catches trailing text such as "12x".
  if (begin == end || ptr != end || ec == std::errc::invalid_argument) {
    return InvalidValue(value, row.name, "parse error");
  }
  // Parsing into int64_t lets values past int32_t be told apart: "3000000000" fits int64_t but
  // exceeds 2147483647, and anything past int64_t reports result_out_of_range; both give "value
  // out of range".
  if (ec == std::errc::result_out_of_range || number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    return InvalidValue(value, row.name, "value out of range");
  }
  options.*std::get<int32_t Options::*>(row.target) = static_cast<int32_t>(number);
  return absl::OkStatus();
}

// `text` as one word of a POSIX shell command.
std::string ShellWord(std::string_view text) {
  // Characters a POSIX shell reads literally outside quotes; a word made only of these, letters
  // and digits stays bare.
  constexpr std::string_view kPlain = "_./:@%+=,-";
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return absl::ascii_isalnum(static_cast<unsigned char>(c)) || kPlain.find(c) != std::string_view::npos;
  });
  if (plain) {
    return std::string(text);
  }
  // Inside single quotes nothing is special but the quote itself, so it's.json becomes
  // 'it'\''s.json'.
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";  // end the quote, an escaped quote, quote again
    } else {
      word += c;
    }
  }
  return word + "'";
}

}  // namespace

std::string CommandWithOption(const Options& options, std::string_view option) {
  std::string command = "device_gateway";
  if (options.config_file != kDefaultConfigFile) {
    absl::StrAppend(&command, " -f ", ShellWord(options.config_file));
  }
  return absl::StrCat(command, " ", absl::string_view(option.data(), option.size()));
}

const char kHelpText[] =
    "Usage:\n"
    "\tdevice_gateway [option]... \n"
    "\n"
    "Options:\n"
    "\t-f CONFIG_FILE_PATH\n"
    "\t\tspecify the configuration file (default: ./config.json)\n"
    "\n"
    "\t-l LOG_LEVEL\n"
    "\t\tspecify the log level (1: error only, 5: most verbose, 3: default)\n"
    "\n"
    "\t-c\n"
    "\t\tcreate the CA and server certificates for the gateway\n"
    "\t-cs\n"
    "\t\tcreate the server certificate using the existing CA certificate for the gateway\n"
    "\n"
    "\t-v\n"
    "\t\tshow the version of the gateway\n"
    "\n"
    "\t-h\n"
    "\t\tshow this help\n"
    "\n";

// A repeated option overwrites its field; the first error returns at once and the options parsed
// so far are dropped.
absl::StatusOr<Options> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" or a word without a dash ends parsing without error; later arguments are not
    // read.
    if (arg.size() < 2 || arg[0] != '-') {
      break;
    }
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {
        break;  // "--" ends the options
      }
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return util::err::Error(absl::StrCat("bad flag syntax: ", std::string(arg)));
    }
    std::string_view value;
    bool has_value = false;
    // Splits at the first '=', so "-f=a=b" gives the value "a=b".
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const OptionRow* row = FindRow(name);
    if (row == nullptr) {
      return util::err::Error(absl::StrCat("flag provided but not defined: -", std::string(name)));
    }
    const bool is_flag = std::holds_alternative<bool Options::*>(row->target);
    // A flag never takes the next argument, so "-c true" stops parsing at "true"; a valued option
    // takes it verbatim, so "-f -c" sets the path to "-c".
    if (!is_flag && !has_value) {
      if (i + 1 >= args.size()) {
        return util::err::Error(absl::StrCat("flag needs an argument: -", std::string(name)));
      }
      value = args[++i];
      has_value = true;
    }
    if (absl::Status st = Apply(*row, has_value, value, options); !st.ok()) {
      return st;
    }
  }
  return options;
}

std::string UsageText() {
  std::string out = "Usage of device_gateway:\n";
  for (const OptionRow& row : kOptionRows) {
    std::string head = absl::StrCat("  -", row.name);
    // A flag has an empty type, so "  -c" (4 characters) keeps its description on its line, while
    // "  -cs" (5) and "  -l int" move it to the next.
    if (*row.type != '\0') {
      absl::StrAppend(&head, " ", row.type);
    }
    // Short heads keep the description on the same line.
    absl::StrAppend(&out, head, head.size() <= 4 ? "\t" : "\n    \t", row.description);
    if (*row.shown_default != '\0') {
      absl::StrAppend(&out, " (default ", row.shown_default, ")");
    }
    out += '\n';
  }
  return out;
}

}  // namespace gateway
