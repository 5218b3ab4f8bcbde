// Runs the real device_gateway binary.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/shell/run_process.h"

namespace gateway {
namespace gateway_process_test {

using support::shell::ProcessResult;
using support::shell::TempDir;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Exact stdout expected from -h, compared byte for byte in HelpText and used as the expected
// output where -h wins in DispatchPriority; the -c and -cs blocks have no blank line between them,
// which gives the 21 newlines counted there.
const char kHelp[] =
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

// Unanchored regex fragment for a log timestamp (date, time, three-digit milliseconds), spliced
// into the larger patterns of LogLevelOption and MissingConfigurationIsReportedAndDefaultsApply.
const char kTime[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";
// Version line with its dots escaped so it can be concatenated into regexes; the trailing
// date_time build stamp varies, so it is matched by pattern and never compared literally.
const char kVersion[] = R"(Ruvo Device Gateway V1\.6\.0 \d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2})";

class ProcessTest : public ::testing::Test {
 protected:
  // Each run starts the binary inside the fixture's temp directory with a replaced environment, so
  // relative names such as absent.json and config.json resolve there; an empty `input` gives the
  // child an immediate end of stdin, which the certificate dialogue test depends on.
  ProcessResult Gateway(std::vector<std::string> args, const std::string& input = "") {
    support::shell::ProcessSpec proc;
    proc.binary = GATEWAY_BINARY;
    proc.args = std::move(args);
    proc.input = input;
    proc.cwd = dir_.path();
    // A locale with a territory keeps the certificate tool's detection quiet.
    proc.env = {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    return support::shell::RunProcess(proc);
  }

  // The start banner's line in `err`, or "" when there is none.
  static std::string BannerLine(const std::string& err) {
    // The banner is located by its fixed middle text and then widened to its full line, so the
    // log-level prefix and timestamp before it are included.
    const auto at = err.find(" is starting... ");
    if (at == std::string::npos) {
      return "";
    }
    // rfind from `at` finds the newline ending the previous line; with none, the banner is the
    // first line and starts at 0.
    const auto begin = err.rfind('\n', at);
    const auto end = err.find('\n', at);
    // The length includes the closing newline, so the returned line ends in '\n' as the
    // LogLevelOption patterns expect; e.g. "x\n[INFO] ... is starting... (log level: 3)\ny" yields
    // "[INFO] ... (log level: 3)\n".
    return err.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
  }

  TempDir dir_;  // working directory: no certificates, so the start-up ends early
};

TEST_F(ProcessTest, VersionBanner) {
  // A missing config file with status 0 and an empty stderr shows -v exits before any
  // configuration is read or any log line is written.
  ProcessResult r = Gateway({"-v", "-f", "absent.json"});
  EXPECT_EQ(r.status, 0);
  // regex_match has to cover the whole of stdout, so exactly one version line may be printed.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(std::string(kVersion) + "\n"))) << r.out;
  EXPECT_EQ(r.err, "");  // no configuration read, nothing logged
}

TEST_F(ProcessTest, HelpText) {
  ProcessResult r = Gateway({"-h", "-f", "absent.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHelp);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 21);
  EXPECT_EQ(r.err, "");
}

TEST_F(ProcessTest, DispatchPriority) {
  // The -v output is taken from a plain run so the cases can compare exactly without repeating the
  // version pattern; the cases show -v beats -h in either order and -h beats -c and -cs.
  const ProcessResult version = Gateway({"-v"});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-v", "-h"}, version.out},
      {{"-h", "-v"}, version.out},
      {{"-h", "-c"}, kHelp},
      {{"-cs", "-h"}, kHelp},
  };
  for (const Case& c : cases) {
    ProcessResult r = Gateway(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ProcessTest, CertificateDialogueReadsConfigurationAndNeverStarts) {
  // Both argument sets enter the certificate dialogue; with -cs before -c, the -c dialogue still
  // runs, and the empty stdin ends it before any answer.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-c", "-f", "absent.json"}, {"-cs", "-c", "-f", "absent.json"}}) {
    ProcessResult r = Gateway(args);
    // No answer comes: nothing is written, which the status tells.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("The input ended before the last answer: no certificate was written"));
    // The config is read on this path, but the second "Cannot read the config file:" line, which a
    // normal start logs right after this one, must not appear.
    EXPECT_THAT(r.err, HasSubstr("Cannot read the gateway config file: open absent.json"));
    EXPECT_THAT(r.err, Not(HasSubstr("Cannot read the config file:")));
    EXPECT_THAT(r.err, Not(HasSubstr("is starting")));
    // The -c dialogue opens with its first heading (once it is built in).
    EXPECT_THAT(r.out, AnyOf(IsEmpty(), StartsWith("(1) Create the Root CA\n")));
  }
}

// Unknown flags, a missing value and non-integer levels exit with 2 and print the full flag list
// on stderr, even when -v or -h is also given; that list includes a master-address flag that kHelp
// does not show.
TEST_F(ProcessTest, UsageErrors) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-x"},
                                               {"-v", "-unknown"},
                                               {"-f"},
                                               {"-l", "three"},
                                               {"-h", "-l", "3.5"}}) {
    ProcessResult r = Gateway(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    for (const char* description :
         {"gateway config file", "master gateway address in ipaddr:port format",
          "log level: 0 - no logging, 5 - most verbose, 3 - default", "show version", "show help",
          "create new CA and server certificates", "create new server certificates"}) {
      EXPECT_THAT(r.err, HasSubstr(description));
    }
  }
  // The first stderr line names the offending flag.
  EXPECT_THAT(Gateway({"-x"}).err, StartsWith("flag provided but not defined: -x\n"));
}

// Rows traced through the table: without -l the file level is used; -l 0 gives no banner; negative
// -l values keep the file level; levels 4 and up add the source tag. For example, file 4 with -l
// -5 expects "(log level: 4) (entry.cc:N) ".
TEST_F(ProcessTest, LogLevelOption) {
  struct Case {
    int file_level;
    std::vector<std::string> extra;
    int banner_level;  // -1: no banner
    bool show_file;
  } cases[] = {
      {3, {}, 3, false},
      {3, {"-l", "0"}, -1, false},
      {3, {"-l", "7"}, 7, true},
      {4, {"-l", "-1"}, 4, true},
      {4, {"-l", "-5"}, 4, true},
      {4, {"-l", "3"}, 3, false},
      {4, {"-l", "4"}, 4, true},
      {0, {}, -1, false},
  };
  for (const Case& c : cases) {
    // Each row overwrites config.json, so a row does not see the previous row's level.
    dir_.Write("config.json", "{\"log\":{\"level\":" + std::to_string(c.file_level) + "}}");
    std::vector<std::string> args = {"-f", "config.json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ProcessResult r = Gateway(args);
    const std::string where = "level " + std::to_string(c.file_level) + " " + ::testing::PrintToString(c.extra);
    // The config is found but the directory has no certificates, so every row ends with status 1
    // after any banner.
    EXPECT_EQ(r.status, 1) << where;  // no certificates: the start-up fails
    const std::string banner = BannerLine(r.err);
    if (c.banner_level < 0) {
      EXPECT_EQ(banner, "") << where;
      continue;
    }
    // For row {3, -l 7} this is "[INFO] <time> <version> is starting... (log level: 7)
    // (entry.cc:<n>) \n"; the tag brings a trailing space before the newline.
    const std::string want = std::string(R"(\[INFO\] )") + kTime + " " + kVersion +
                             R"( is starting\.\.\. \(log level: )" + std::to_string(c.banner_level) +
                             R"(\))" + (c.show_file ? R"( \(entry\.cc:\d+\) )" : "") + "\n";
    EXPECT_TRUE(std::regex_match(banner, std::regex(want))) << where << ": " << banner;
  }
}

// The two error lines and the default-level banner have to appear consecutively and in this order;
// regex_search is used because more stderr follows the banner.
TEST_F(ProcessTest, MissingConfigurationIsReportedAndDefaultsApply) {
  ProcessResult r = Gateway({"-f", "absent.json"});
  EXPECT_EQ(r.status, 1);  // no certificates: the start-up fails
  const std::string want = std::string(R"(\[ERRO\] )") + kTime +
                           R"( \[path:absent\.json\] Cannot read the gateway config file: open absent\.json: no such file or directory \(config\.cc:\d+\) \n)" +
                           R"(\[ERRO\] )" + kTime +
                           R"( Cannot read the config file: absent\.json\. The config is set to the default\n)" +
                           R"(\[INFO\] )" + kTime + " " + kVersion + R"( is starting\.\.\. \(log level: 3\)\n)";
  EXPECT_TRUE(std::regex_search(r.err, std::regex(want))) << r.err;
}

}  // namespace gateway_process_test
}  // namespace gateway
