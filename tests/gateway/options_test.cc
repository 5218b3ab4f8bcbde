/*
 * Checks the gateway's command-line handling through table-driven cases. ParseOptions turns an
 * argument vector into a StatusOr<Options>, and a usage fault becomes a status whose exact message
 * is compared. UsageText is compared whole. CommandWithOption builds a shell command line from
 * parsed Options and one more option, so its cases parse their arguments first.
 */
#include "gateway/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gateway {
namespace gateway_options_test {

// Each case gives the arguments and the fields they must yield. With no arguments the defaults are
// config.json, an empty master address, log level -1 and every flag false. A flag takes one or two
// dashes, and its value comes either as the next argument or after "=".
TEST(ParseOptionsTest, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string master;
    int32_t level;
    // In order, these are the expected version, help, create_cert and create_server_cert.
    bool v, h, c, cs;
  } cases[] = {
      {{}, "config.json", "", -1, false, false, false, false},
      {{"-f", "a.json", "-g", "1.2.3.4:4010", "-l", "4"}, "a.json", "1.2.3.4:4010", 4, false, false, false, false},
      {{"--f", "a.json", "-l=5", "--g=x"}, "a.json", "x", 5, false, false, false, false},
      {{"-l", "-3"}, "config.json", "", -3, false, false, false, false},
      {{"-l", "+7"}, "config.json", "", 7, false, false, false, false},
      {{"-f", "a", "-f", "b"}, "b", "", -1, false, false, false, false},  // last wins
      {{"-v", "-h", "-c", "-cs"}, "config.json", "", -1, true, true, true, true},
      {{"--v=true", "-h=false", "-c=1"}, "config.json", "", -1, true, false, true, false},
      {{"-g", "not an address"}, "config.json", "not an address", -1, false, false, false, false},
      {{"-f", "-v"}, "-v", "", -1, false, false, false, false},  // a value may start with a dash
      {{"-f="}, "", "", -1, false, false, false, false},
      // Parsing stops at the first argument that is not an option.
      {{"-v", "extra", "-h"}, "config.json", "", -1, true, false, false, false},
      {{"-", "-v"}, "config.json", "", -1, false, false, false, false},
      {{"--", "-v"}, "config.json", "", -1, false, false, false, false},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Options> o = ParseOptions(c.args);
    // ASSERT ends the test at the first case that fails to parse, printing its arguments and
    // status.
    ASSERT_TRUE(o.ok()) << ::testing::PrintToString(c.args) << ": " << o.status();
    EXPECT_EQ(o->config_file, c.file);
    EXPECT_EQ(o->master_address, c.master);
    EXPECT_EQ(o->log_level, c.level);
    EXPECT_EQ(o->version, c.v);
    EXPECT_EQ(o->help, c.h);
    EXPECT_EQ(o->create_cert, c.c);
    EXPECT_EQ(o->create_server_cert, c.cs);
  }
}

// Only single-letter names and "cs" are defined, so "-help" and "--version" are unknown, and
// "--version" is reported with one dash. 2147483648 is one past the int32 maximum, so it is out of
// range rather than a parse error.
TEST(ParseOptionsTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-help"}, "flag provided but not defined: -help"},
      {{"-v", "--version"}, "flag provided but not defined: -version"},
      {{"-f"}, "flag needs an argument: -f"},
      {{"-l"}, "flag needs an argument: -l"},
      {{"-l", "abc"}, "invalid value \"abc\" for flag -l: parse error"},
      {{"-l", "1.5"}, "invalid value \"1.5\" for flag -l: parse error"},
      {{"-l="}, "invalid value \"\" for flag -l: parse error"},
      {{"-l", "+-1"}, "invalid value \"+-1\" for flag -l: parse error"},
      {{"-l", "2147483648"}, "invalid value \"2147483648\" for flag -l: value out of range"},
      {{"-v=maybe"}, "invalid value \"maybe\" for flag -v: parse error"},
      {{"---v"}, "bad flag syntax: ---v"},
      {{"-=v"}, "bad flag syntax: -=v"},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Options> o = ParseOptions(c.args);
    ASSERT_FALSE(o.ok()) << ::testing::PrintToString(c.args);
    // Only the message is compared, not the status code.
    EXPECT_EQ(o.status().message(), c.error);
  }
}

TEST(ParseOptionsTest, UsageTextListsEveryOption) {
  // Options are listed by name. A boolean flag keeps its text on the same line after a tab; a flag
  // with a value type puts its text on the next line, indented.
  EXPECT_EQ(UsageText(),
            "Usage of device_gateway:\n"
            "  -c\tcreate new CA and server certificates\n"
            "  -cs\n"
            "    \tcreate new server certificates\n"
            "  -f string\n"
            "    \tgateway config file (default \"config.json\")\n"
            "  -g string\n"
            "    \tmaster gateway address in ipaddr:port format\n"
            "  -h\tshow help\n"
            "  -l int\n"
            "    \tlog level: 0 - no logging, 5 - most verbose, 3 - default (default -1)\n"
            "  -v\tshow version\n");
}

// Advice names the command that works on the same configuration file from
// the same folder, pasted into a shell as it is.
TEST(CommandWithOptionTest, NamesTheConfigurationFileAsGiven) {
  // The -f part is left out for the default "config.json". A path with shell-special characters is
  // single-quoted, and a quote inside it becomes '\'' (close, escaped quote, reopen), so "it's"
  // becomes 'it'\''s'. An empty path becomes ''.
  struct Case {
    std::vector<std::string> args;
    std::string command;
  } cases[] = {
      {{}, "device_gateway -c"},
      {{"-f", "config.json"}, "device_gateway -c"},
      {{"-f", "gwdir/config.json"}, "device_gateway -f gwdir/config.json -c"},
      {{"-f", "/etc/gw/gw-1_a.json"}, "device_gateway -f /etc/gw/gw-1_a.json -c"},
      {{"-f", "my gw/config.json"}, "device_gateway -f 'my gw/config.json' -c"},
      {{"-f", "it's/$HOME.json"}, "device_gateway -f 'it'\\''s/$HOME.json' -c"},
      {{"-f", ""}, "device_gateway -f '' -c"},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Options> options = ParseOptions(c.args);
    ASSERT_TRUE(options.ok()) << ::testing::PrintToString(c.args);
    // The extra option always comes last, after any -f part.
    EXPECT_EQ(CommandWithOption(*options, "-c"), c.command) << ::testing::PrintToString(c.args);
  }
}

}  // namespace gateway_options_test
}  // namespace gateway
