/*
 * Tests gateway::Run, the command-line entry, by handing it an EntryDeps whose certificate and
 * start-up actions only record what they were given, and whose input, output and error streams are
 * string streams the fixture reads back. Each test compares the exit status, the recorded action
 * names and the stream text against the options, configuration file and log level it passed. The
 * start action returns 7, so a test can see that Run hands back that action's result as its
 * status. StreamLineReader is checked separately for line endings and its 65,536-byte line limit.
 */
#include "gateway/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gateway/line_reader.h"
#include "gateway/options.h"
#include "gateway/version.h"
#include "support/shell/run_process.h"

namespace gateway {
namespace gateway_entry_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Records which of the entry's actions ran.
class EntryTest : public ::testing::Test {
 protected:
  // Builds fresh deps on each call. The lambdas capture this, so their records land in fixture
  // fields that later assertions read, and cert_result_ and log_cert_failure_ steer the
  // certificate action before Run is called.
  EntryDeps Deps() {
    EntryDeps deps;
    deps.create_cert = [this](const util::cert::CertConfig& c, util::cert::LineReader& r) {
      calls_.push_back("c");
      cert_dir_ = c.Dir;
      // Reads one line from the reader Run supplies, which proves it wraps in_. With the CRLF
      // input this gives "first answer" with the carriage return stripped.
      first_answer_ = r.ReadLine().value_or("<none>");
      // Logs the failure only when asked, so the failure test can cover both a dialogue that
      // logged its error and one that did not.
      if (!cert_result_.ok() && log_cert_failure_) {
        util::log::ErrorLogger.Printf("%s", cert_result_.message());
      }
      return cert_result_;
    };
    deps.create_server_cert = [this](const util::cert::CertConfig& c, util::cert::LineReader&,
                                     const std::string& make_ca_command) {
      calls_.push_back("cs");
      cert_dir_ = c.Dir;
      make_ca_command_ = make_ca_command;
      return absl::OkStatus();
    };
    deps.start_services = [this](config::GatewayConfig& c, const Options& options) {
      calls_.push_back("start");
      master_ = options.master_address;
      config_file_ = options.config_file;
      rpc_port_ = c.GRPCServer.Port;
      // Samples each level from error to trace in that order, giving a five-digit string such as
      // 11000 when only error and warning are on.
      for (util::log::Level l : {util::log::kError, util::log::kWarning, util::log::kInfo,
                                 util::log::kDebug, util::log::kTrace}) {
        enabled_ += util::log::Enabled(l) ? "1" : "0";
      }
      return 7;
    };
    deps.in = &in_;
    deps.out = &out_;
    deps.err = &err_;
    return deps;
  }
  // Resets the process-wide log output and level, since Run applies the configured level and the
  // next test would otherwise inherit it.
  void TearDown() override {
    util::log::SetOutputForTest(nullptr);
    util::log::SetLogLevel(util::log::kTrace);
  }

  support::shell::TempDir dir_;
  // Holds two lines, the first ending in CRLF, so the certificate action can check that the line
  // ending is stripped.
  std::istringstream in_{"first answer\r\nsecond\n"};
  std::ostringstream out_, err_;
  std::vector<std::string> calls_;
  absl::Status cert_result_;
  bool log_cert_failure_ = false;
  std::string cert_dir_, first_answer_, master_, enabled_, make_ca_command_, config_file_;
  int rpc_port_ = -1;
};

TEST_F(EntryTest, FirstMatchingOptionWins) {
  const std::string version = GetVersion() + " " + kBuildDate + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> calls;
  } cases[] = {
      {{"-v", "-h", "-c"}, version, {}},
      {{"-h", "-c", "-cs"}, kHelpText, {}},
      {{"-cs", "-c"}, "", {"c"}},
      {{"-cs"}, "", {"cs"}},
  };
  // Each case appends -f with an absent file, so loading the configuration cannot fail the run.
  // The expectations show that -v beats -h and -c, -h beats -c and -cs, and -c beats -cs, whatever
  // order they are given in.
  for (const Case& c : cases) {
    out_.str("");
    calls_.clear();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-f", dir_.File("absent.json")});
    EXPECT_EQ(gateway::Run(args, Deps()), 0);
    EXPECT_EQ(out_.str(), c.out);
    EXPECT_EQ(calls_, c.calls);
    EXPECT_EQ(err_.str(), "");
  }
}

TEST_F(EntryTest, CertificateDialogueGetsConfigurationAndStandardInput) {
  const std::string path = dir_.Write("config.json", R"({"cert":{"dir":"certs"}})");
  EXPECT_EQ(gateway::Run({"-c", "-f", path, "-l", "0"}, Deps()), 0);
  EXPECT_EQ(calls_, std::vector<std::string>{"c"});
  // The relative dir in the file is resolved against the configuration file's directory, giving
  // dir_/certs.
  EXPECT_EQ(cert_dir_, dir_.File("certs"));
  EXPECT_EQ(first_answer_, "first answer");
  EXPECT_EQ(err_.str(), "");
}

// A dialogue that fails ends with status 1 and says why on standard error,
// also when the configured log level keeps its error lines from it: the
// lines it logged, or the failure itself when it logged none.
TEST_F(EntryTest, FailedCertificateDialogueEndsWithStatusOneAndTellsWhy) {
  const std::string path = dir_.Write("config.json", R"({"cert":{"dir":"certs"},"log":{"level":0}})");
  cert_result_ = absl::UnknownError("Cannot set the certificate: open certs/ca.crt: permission denied");
  // Level 0 in the file turns every log level off (see the 00000 case below), so the error text
  // must reach err_ some other way. Both branches are tried.
  for (bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "logged" : "not logged");
    err_.str("");
    log_cert_failure_ = logged;
    EXPECT_EQ(gateway::Run({"-c", "-f", path}, Deps()), 1);
    if (logged) {
      EXPECT_THAT(err_.str(), HasSubstr("[ERRO] "));
    } else {
      EXPECT_THAT(err_.str(), StartsWith("Cannot create the certificates: "));
    }
    EXPECT_THAT(err_.str(), HasSubstr("Cannot set the certificate: open certs/ca.crt: permission denied\n"));
  }
}

// The -cs dialogue and the start-up get what their advice needs to name the
// configuration file the gateway was given.
TEST_F(EntryTest, DialogueAndStartUpKnowTheConfigurationFile) {
  const std::string path = dir_.Write("config.json", "{}");
  EXPECT_EQ(gateway::Run({"-cs"}, Deps()), 0);
  // Without -f the suggested command names no file. With it, the command repeats -f and the path
  // before -c.
  EXPECT_EQ(make_ca_command_, "device_gateway -c");
  EXPECT_EQ(gateway::Run({"-cs", "-f", path}, Deps()), 0);
  EXPECT_EQ(make_ca_command_, "device_gateway -f " + path + " -c");
  EXPECT_EQ(gateway::Run({"-f", path}, Deps()), 7);
  EXPECT_EQ(config_file_, path);
}

TEST_F(EntryTest, UsageErrorEndsWithStatusTwo) {
  // -x is unknown even after -v, so parsing fails before any option acts: status 2, the message
  // and the usage text on standard error, and nothing on standard output.
  EXPECT_EQ(gateway::Run({"-v", "-x"}, Deps()), 2);
  EXPECT_EQ(err_.str(), "flag provided but not defined: -x\n" + UsageText());
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(EntryTest, StartUpAppliesLogLevelAndPassesMasterAddress) {
  // The cases show that a negative -l leaves the file's level in force, -l 0 turns every level
  // off, -l 4 enables error through debug, and 7 enables all five.
  struct Case {
    int file_level;
    std::vector<std::string> extra;
    std::string enabled;  // error, warning, info, debug, trace
  } cases[] = {
      {2, {}, "11000"},
      {2, {"-l", "-1"}, "11000"},
      {2, {"-l", "-9"}, "11000"},
      {2, {"-l", "0"}, "00000"},
      {2, {"-l", "4"}, "11110"},
      {2, {"-l", "7"}, "11111"},
      {4, {"-l", "4"}, "11110"},
      {0, {}, "00000"},
  };
  for (const Case& c : cases) {
    calls_.clear();
    enabled_.clear();
    // The file is rewritten for each case with rpc_server port 4321, so each pass also checks that
    // the file was read.
    const std::string path = dir_.Write(
        "config.json", "{\"rpc_server\":{\"port\":4321},\"log\":{\"level\":" + std::to_string(c.file_level) + "}}");
    std::vector<std::string> args = {"-f", path, "-g", "10.1.1.1:4010"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(gateway::Run(args, Deps()), 7);
    EXPECT_EQ(calls_, std::vector<std::string>{"start"});
    EXPECT_EQ(master_, "10.1.1.1:4010");
    EXPECT_EQ(rpc_port_, 4321);
    EXPECT_EQ(enabled_, c.enabled) << "level " << c.file_level << " " << ::testing::PrintToString(c.extra);
  }
}

TEST_F(EntryTest, MissingConfigurationStartsOnDefaults) {
  // An absent file falls back to defaults: gRPC port 4000, error, warning and info enabled, and no
  // master address.
  EXPECT_EQ(gateway::Run({"-f", dir_.File("absent.json")}, Deps()), 7);
  EXPECT_EQ(rpc_port_, 4000);
  EXPECT_EQ(enabled_, "11100");
  EXPECT_EQ(master_, "");
}

TEST(StreamLineReaderTest, Lines) {
  // The cases pin the reader's line rules. LF or CRLF ends a line, a lone CR stays in the text,
  // and a last line without a newline is still returned. The longest accepted line is 65,535 bytes
  // plus LF, or 65,534 plus CRLF.
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r\nb\n", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},
      {std::string(65535, 'x') + "\nend\n", {std::string(65535, 'x'), "end"}},
      {std::string(65534, 'x') + "\r\n", {std::string(65534, 'x')}},
      // A line that takes more than 65,536 bytes with its line feed ends the input.
      {"ok\n" + std::string(65536, 'x') + "\nlater\n", {"ok"}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    StreamLineReader reader(in);
    std::vector<std::string> got;
    while (auto line = reader.ReadLine()) {
      got.push_back(*line);
    }
    EXPECT_EQ(got, c.lines) << c.input.substr(0, 20);
    // Once the input is exhausted, or ended by an over-long line, further reads keep returning
    // nullopt.
    EXPECT_EQ(reader.ReadLine(), std::nullopt);
  }
}

}  // namespace gateway_entry_test
}  // namespace gateway
