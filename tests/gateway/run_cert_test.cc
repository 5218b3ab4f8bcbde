// The run directory's certificate step (scripts/prepare-run) with the real
// gateway binary answering its own dialogue: the names the server
// certificate carries, and what an existing directory keeps.

#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/service/gateway_fixture.h"
#include "support/shell/run_process.h"
#include "util/cert/pem.h"
#include "util/cert/inspect.h"

namespace gateway {
namespace gateway_run_cert_test {

using support::shell::ProcessResult;
using support::shell::ReadFile;
using support::shell::TempDir;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using util::cert::testing::AltNamesOf;
using util::cert::testing::SubjectOf;
using util::cert::testing::VerifyChain;
using Names = std::vector<std::pair<std::string, std::string>>;

const std::string kLoopback("\x7f\x00\x00\x01", 4);

// Runs scripts/prepare-run for `run_dir` with `binary` as the gateway; a
// non-empty `path` comes first in PATH (where a fake `uname` names the host).
ProcessResult PrepareRun(const std::string& run_dir, const std::string& path, const std::string& lang,
                         const std::string& binary = GATEWAY_BINARY) {
  support::shell::ProcessSpec proc;
  proc.binary = "/bin/bash";
  proc.args = {std::string(TEST_SOURCE_DIR) + "/../scripts/prepare-run"};
  proc.env = {"PATH=" + (path.empty() ? "" : path + ":") + "/usr/bin:/bin", "LANG=" + lang,
              "GATEWAY_BINARY=" + binary, "GATEWAY_RUN_DIR=" + run_dir};
  return support::shell::RunProcess(proc);
}

class RunCertTest : public ::testing::Test {
 protected:
  // Runs the step as the host `host` (what `uname -n` says) in the locale
  // `lang`.
  ProcessResult Prepare(const std::string& host, const std::string& lang = "en_US.UTF-8") {
    fake_bin_.Write("uname", "#!/bin/sh\necho '" + host + "'\n");
    ::chmod(fake_bin_.File("uname").c_str(), 0755);
    return PrepareRun(run_.path(), fake_bin_.path(), lang, binary_);
  }

  util::cert::X509Ptr Cert(const std::string& name) {
    absl::StatusOr<util::cert::X509Ptr> cert = util::cert::DecodePEM(ReadFile(run_.File("cert/" + name)));
    EXPECT_TRUE(cert.ok()) << name << ": " << cert.status();
    return cert.ok() ? std::move(*cert) : nullptr;
  }

  std::string binary_ = GATEWAY_BINARY;
  TempDir run_;
  TempDir fake_bin_;
};

TEST_F(RunCertTest, ServerCertificateNamesThisMachine) {
  struct Case {
    std::string host;
    std::string lang;
    std::string country;  // in both subjects
    std::string cn;   // the server certificate's common name
    Names alt_names;  // the server certificate's, in order
  } cases[] = {
      {"gw-7.example", "en_US.UTF-8", "US", "gw-7.example",
       {{"DNS", "localhost"}, {"DNS", "gw-7.example"}, {"IP", kLoopback}}},
      // A host called localhost is named once.
      {"localhost", "de_DE@euro", "DE", "localhost", {{"DNS", "localhost"}, {"IP", kLoopback}}},
      // A locale without a two-letter territory gives no country, where the
      // dialogue's own default would be refused and asked again.
      {"Build-01", "es_419.UTF-8", "", "Build-01", {{"DNS", "localhost"}, {"DNS", "Build-01"}, {"IP", kLoopback}}},
      // What is no DNS name is left out.
      {"bad host!", "C", "", "localhost", {{"DNS", "localhost"}, {"IP", kLoopback}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::filesystem::remove_all(run_.File("cert"));
    ProcessResult r = Prepare(c.host, c.lang);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct stat dir {};
    ASSERT_EQ(::stat(run_.File("cert").c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 07777, 0700u);  // made by the dialogue, for its owner alone
    util::cert::X509Ptr ca = Cert("ca.crt");
    util::cert::X509Ptr server = Cert("server.crt");
    ASSERT_TRUE(ca && server);
    // Every other subject question takes its default: empty.
    Names subject = {{"C", c.country}, {"ST", ""}, {"L", ""}, {"O", ""}, {"OU", ""}};
    EXPECT_EQ(SubjectOf(ca.get()), subject);
    subject.emplace_back("CN", c.cn);
    EXPECT_EQ(SubjectOf(server.get()), subject);
    EXPECT_THAT(AltNamesOf(server.get()), ElementsAreArray(c.alt_names));
    EXPECT_EQ(VerifyChain(ca.get(), server.get()), X509_V_OK);
    // What a TLS client checks for the addresses it dials.
    EXPECT_EQ(X509_check_host(server.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(server.get(), "127.0.0.1", 0), 1);
  }
}

TEST_F(RunCertTest, ExistingFilesAreLeftAlone) {
  std::string config = ReadFile(std::string(TEST_SOURCE_DIR) + "/../config/config.json");
  const size_t level = config.find("\"level\": 3");
  ASSERT_NE(level, std::string::npos);
  config.replace(level, 10, "\"level\": 4");
  run_.Write("config.json", config);
  ProcessResult first = Prepare("gw-1");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(ReadFile(run_.File("config.json")), config);
  const std::vector<std::string> files = {"ca.crt", "ca_key.pem", "server.crt", "server_key.pem"};
  std::vector<std::string> before;
  for (const std::string& f : files) {
    before.push_back(ReadFile(run_.File("cert/" + f)));
    EXPECT_THAT(before.back(), Not(IsEmpty())) << f;
  }

  ProcessResult again = Prepare("gw-2");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(ReadFile(run_.File("cert/" + files[i])), before[i]) << files[i];
  }

  // A CA without a server pair signs a new server certificate and stays.
  std::filesystem::remove(run_.File("cert/server.crt"));
  std::filesystem::remove(run_.File("cert/server_key.pem"));
  ASSERT_EQ(Prepare("gw-3").status, 0);
  EXPECT_EQ(ReadFile(run_.File("cert/ca.crt")), before[0]);
  EXPECT_EQ(ReadFile(run_.File("cert/ca_key.pem")), before[1]);
  util::cert::X509Ptr ca = Cert("ca.crt");
  util::cert::X509Ptr server = Cert("server.crt");
  ASSERT_TRUE(ca && server);
  EXPECT_EQ(VerifyChain(ca.get(), server.get()), X509_V_OK);
  EXPECT_THAT(AltNamesOf(server.get()),
              ElementsAreArray(Names{{"DNS", "localhost"}, {"DNS", "gw-3"}, {"IP", kLoopback}}));
}

TEST_F(RunCertTest, DialogueThatMakesNothingFailsTheStep) {
  // Ends at once writing nothing, with either status.
  for (const char* binary : {"/bin/true", "/bin/false"}) {
    SCOPED_TRACE(binary);
    binary_ = binary;
    ProcessResult r = Prepare("gw-1");
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("No server certificate was made in " + run_.File("cert")));
  }
}


// A Python grpcio client with ordinary TLS verification against the gateway
// serving the run directory's certificates.
class RunCertClientTest : public test_support::service::GatewayFixture {
 protected:
  // Starts the gateway with the certificates in `cert_dir` and calls it at
  // both addresses; returns the client's output, one line per target.
  std::string CallGetInfo(const std::string& cert_dir) {
    config_.Cert.Dir = cert_dir;
    Start();
    const std::string port = std::to_string(gateway_->grpc_port());
    localhost_ = "localhost:" + port;
    loopback_ = "127.0.0.1:" + port;
    std::string output;
    const std::string cmd = std::string("/usr/bin/python3 ") + TEST_SOURCE_DIR + "/gateway/tls_name_client.py " +
                            PY_PROTO_DIR + " " + cert_dir + "/ca.crt " + localhost_ + " " + loopback_;
    EXPECT_EQ(test_support::service::RunCommand(cmd, &output), 0) << output;
    return output;
  }

  TempDir run_;
  std::string localhost_;
  std::string loopback_;
};

TEST_F(RunCertClientTest, ClientReachesLocalhostAndLoopbackAddress) {
  ASSERT_EQ(PrepareRun(run_.path(), "", "en_US.UTF-8").status, 0);
  const std::string output = CallGetInfo(run_.File("cert"));
  EXPECT_EQ(output, localhost_ + " Ruvo Device Gateway V1.6.0\n" + loopback_ + " Ruvo Device Gateway V1.6.0\n");
}

TEST_F(RunCertClientTest, CertificateOfEveryDefaultAnswerIsRefused) {
  // What the run directory used to get: the dialogue's defaults, a server
  // certificate without names.
  std::filesystem::create_directories(run_.File("cert"));
  std::filesystem::copy_file(std::string(TEST_SOURCE_DIR) + "/../config/config.json", run_.File("config.json"));
  support::shell::ProcessSpec proc;
  proc.binary = GATEWAY_BINARY;
  proc.args = {"-f", run_.File("config.json"), "-c"};
  proc.input = std::string(64, '\n');
  proc.env = {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
  ASSERT_EQ(support::shell::RunProcess(proc).status, 0);
  const std::string output = CallGetInfo(run_.File("cert"));
  EXPECT_EQ(output, localhost_ + " UNAVAILABLE\n" + loopback_ + " UNAVAILABLE\n");
}
}  // namespace gateway_run_cert_test
}  // namespace gateway
