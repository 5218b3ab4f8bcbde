// The real device_gateway process running its certificate dialogue (-c,
// -cs): the directory it makes, and the exit status and standard error of a
// dialogue that writes nothing, whatever the configured log level.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/shell/run_process.h"
#include "util/cert/temp_dir.h"

namespace gateway {
namespace gateway_process_cert_test {

using support::shell::ProcessResult;
using support::shell::ReadFile;
using ::testing::HasSubstr;
using ::testing::Not;
using util::cert::testing::ModeOf;

// Every answer empty: the defaults (country US from the locale).
const std::string kDefaultAnswers(16, '\n');

class ProcessCertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Others may reach the configuration (see Unprivileged).
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // Log level 0: what the dialogue says on standard error does not depend
    // on the log.
    dir_.Write("config.json", R"({"cert": {"dir": "certs/gw", "ca_cert": "ca.crt", "ca_key": "ca_key.pem",
                                           "server_cert": "server.crt", "server_key": "server_key.pem"},
                                  "log": {"level": 0}})");
  }

  std::string CertDir() const { return dir_.File("certs/gw"); }
  std::string CertFile(const std::string& name) const { return CertDir() + "/" + name; }

  support::shell::ProcessSpec Dialogue(const std::string& option) const {
    support::shell::ProcessSpec proc;
    proc.binary = GATEWAY_BINARY;
    proc.args = {"-f", dir_.File("config.json"), option};
    proc.input = kDefaultAnswers;
    proc.cwd = dir_.path();
    proc.env = {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    return proc;
  }

  support::shell::TempDir dir_;
};

// -c makes the missing directory, for its owner alone, and the four files;
// -cs has no CA there to sign with and says to make one with -c.
TEST_F(ProcessCertTest, MissingDirectoryIsMadeByTheFullDialogue) {
  ProcessResult r = support::shell::RunProcess(Dialogue("-cs"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Cannot read the certificate: open " + CertFile("ca.crt") +
                               ": no such file or directory\n"));
  EXPECT_THAT(r.err, HasSubstr("create one with device_gateway -f " + dir_.File("config.json") + " -c\n"));
  EXPECT_FALSE(std::filesystem::exists(CertDir()));

  r = support::shell::RunProcess(Dialogue("-c"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("[ERRO]")));
  EXPECT_EQ(ModeOf(CertDir()), 0700);
  for (const char* name : {"ca.crt", "server.crt"}) {
    EXPECT_EQ(ModeOf(CertFile(name)), 0644) << name;
  }
  for (const char* name : {"ca_key.pem", "server_key.pem"}) {
    EXPECT_EQ(ModeOf(CertFile(name)), 0600) << name;
  }

  const std::string ca = ReadFile(CertFile("ca.crt"));
  const std::string server = ReadFile(CertFile("server.crt"));
  r = support::shell::RunProcess(Dialogue("-cs"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(CertFile("ca.crt")), ca);
  EXPECT_NE(ReadFile(CertFile("server.crt")), server);
}

// A directory its user cannot write: both dialogues end before their first
// question with status 1 and the reason on standard error, and change
// nothing.
TEST_F(ProcessCertTest, UnwritableDirectoryEndsWithStatusOneAndTheReason) {
  ASSERT_EQ(support::shell::RunProcess(Dialogue("-c")).status, 0);
  const std::string ca = ReadFile(CertFile("ca.crt"));
  const std::string server = ReadFile(CertFile("server.crt"));
  support::shell::GiveToUnprivileged(dir_.File("certs"));
  ASSERT_EQ(::chmod(CertDir().c_str(), 0555), 0);

  struct Case {
    std::string option;
    std::string out;  // what it asked
  } cases[] = {
      {"-c", ""},
      {"-cs", "Create the server certificate\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    ProcessResult r = support::shell::RunProcess(support::shell::Unprivileged(Dialogue(c.option)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_THAT(r.err, HasSubstr("Cannot write to the certificate directory: write " + CertDir() +
                                 ": permission denied\n"));
  }
  EXPECT_EQ(ReadFile(CertFile("ca.crt")), ca);
  EXPECT_EQ(ReadFile(CertFile("server.crt")), server);
  ::chmod(CertDir().c_str(), 0700);
}

}  // namespace gateway_process_cert_test
}  // namespace gateway
