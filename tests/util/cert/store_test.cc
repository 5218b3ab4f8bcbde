#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "util/cert/cert_config.h"
#include "util/cert/file.h"
#include "util/cert/session_credential.h"
#include "util/cert/temp_dir.h"

namespace util::cert {
namespace cert_store_test {

using ::testing::ElementsAre;
using testing::ModeOf;
using ::testing::Pair;
using testing::ReadText;
using ::testing::StartsWith;
using testing::TempDir;
using testing::WriteText;

TEST(CertPathTest, JoinsBelowTheDirectory) {
  const struct {
    const char* dir;
    const char* file;
    const char* path;
  } cases[] = {
      {"cert", "ca.crt", "cert/ca.crt"},
      {"/etc/gw/cert", "/ca.crt", "/etc/gw/cert/ca.crt"},
      {"cert/", ".//keys/./k.pem", "cert/keys/k.pem"},
      {"/a/b", "../c", "/a/c"},
      {"a", "../../c", "../c"},
      {"/", "x", "/x"},
      {"cert", "", "cert"},
      {"", "a//b", "a//b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CertPath(c.dir, c.file), c.path) << c.dir << " + " << c.file;
  }
}

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
  ~UmaskScope() { umask(saved_); }

 private:
  mode_t saved_;
};

TEST(SetCertificateTest, ExactModesWhateverTheUmaskOrOldMode) {
  TempDir dir;
  const std::string cert = dir.File("server.crt");
  const std::string key = dir.File("server_key.pem");
  for (mode_t mask : {mode_t{0}, mode_t{077}, mode_t{022}}) {
    UmaskScope scope(mask);
    ASSERT_TRUE(SetCertificate("C1", cert, "K1", key).ok());
    EXPECT_EQ(ModeOf(cert), 0644) << mask;
    EXPECT_EQ(ModeOf(key), 0600) << mask;
  }
  // Existing files with other modes are replaced with the right ones.
  chmod(cert.c_str(), 0600);
  chmod(key.c_str(), 0666);
  ASSERT_TRUE(SetCertificate("C2", cert, "K2", key).ok());
  EXPECT_EQ(ReadText(cert), "C2");
  EXPECT_EQ(ReadText(key), "K2");
  EXPECT_EQ(ModeOf(cert), 0644);
  EXPECT_EQ(ModeOf(key), 0600);
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"server.crt", "server_key.pem"}));
}

TEST(SetCertificateTest, KeyPathAndKeyText) {
  TempDir dir;
  ASSERT_TRUE(SetCertificate("C", dir.File("only.crt"), "ignored", "").ok());
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"only.crt"}));
  ASSERT_TRUE(SetCertificate("C", dir.File("a.crt"), "", dir.File("a.pem")).ok());
  EXPECT_EQ(ReadText(dir.File("a.pem")), "");
  EXPECT_EQ(ModeOf(dir.File("a.pem")), 0600);
}

TEST(SetCertificateTest, MissingDirectoryIsNotCreated) {
  TempDir dir;
  const std::string missing = dir.File("none");
  absl::Status s = SetCertificate("C", missing + "/c.crt", "K", missing + "/k.pem");
  EXPECT_EQ(s.message(), "Cannot set the certificate: open " + missing + "/c.crt: no such file or directory");
  EXPECT_EQ(ModeOf(missing), -1);
  // A key in a missing directory leaves the certificate alone.
  WriteText(dir.File("c.crt"), "OLD", 0644);
  s = SetCertificate("NEW", dir.File("c.crt"), "K", missing + "/k.pem");
  EXPECT_THAT(std::string(s.message()), StartsWith("Cannot set the key: open " + missing + "/k.pem: "));
  EXPECT_EQ(ReadText(dir.File("c.crt")), "OLD");
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"c.crt"}));
}

// A key that cannot be put in place must not leave the new certificate
// beside the old key.
TEST(SetCertificateTest, FailedKeyKeepsThePairConsistent) {
  TempDir dir;
  const std::string cert = dir.File("c.crt");
  const std::string key = dir.File("k.pem");
  ASSERT_EQ(mkdir(key.c_str(), 0700), 0);  // the key's place is taken by a directory
  absl::Status s = SetCertificate("NEW", cert, "K", key);
  EXPECT_THAT(std::string(s.message()), StartsWith("Cannot set the key: rename " + key + ": "));
  EXPECT_EQ(ModeOf(cert), -1);  // did not exist before: removed again
  WriteText(cert, "OLD", 0640);
  s = SetCertificate("NEW", cert, "K", key);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(ReadText(cert), "OLD");
  EXPECT_EQ(ModeOf(cert), 0640);
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"c.crt", "k.pem"}));  // no temporary files left
}

TEST(GetCertificateTest, ReadsAndReports) {
  TempDir dir;
  WriteText(dir.File("c.crt"), "CERT", 0644);
  WriteText(dir.File("k.pem"), "KEY", 0600);
  auto both = GetCertificate(dir.File("c.crt"), dir.File("k.pem"));
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->cert, "CERT");
  EXPECT_EQ(both->key, "KEY");
  auto cert_only = GetCertificate(dir.File("c.crt"), "");
  ASSERT_TRUE(cert_only.ok());
  EXPECT_EQ(cert_only->key, "");
  // A missing file is NotFound: the dialogue tells to make a CA from that.
  const absl::Status no_cert = GetCertificate(dir.File("x.crt"), "").status();
  EXPECT_EQ(no_cert.message(),
            "Cannot read the certificate: open " + dir.File("x.crt") + ": no such file or directory");
  EXPECT_EQ(no_cert.code(), absl::StatusCode::kNotFound);
  const absl::Status no_key = GetCertificate(dir.File("c.crt"), dir.File("x.pem")).status();
  EXPECT_EQ(no_key.message(), "Cannot read the key: open " + dir.File("x.pem") + ": no such file or directory");
  EXPECT_EQ(no_key.code(), absl::StatusCode::kNotFound);
  EXPECT_THAT(std::string(GetCertificate(dir.path(), "").status().message()),
              StartsWith("Cannot read the certificate: read "));
}

TEST(CertConfigTest, StoreUsesItsFiles) {
  TempDir dir;
  CertConfig config;
  config.SetDefault();
  config.Dir = dir.path();
  const CertStorage& store = config;
  ASSERT_TRUE(store.SetMasterCA("MASTER").ok());
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"master_ca.crt"}));
  EXPECT_EQ(*store.GetMasterCA(), "MASTER");
  ASSERT_TRUE(store.SetCA("CA", "CAK").ok());
  ASSERT_TRUE(store.SetServerCertificate("S", "SK").ok());
  ASSERT_TRUE(store.SetGatewayCertificate("G", "GK").ok());
  EXPECT_EQ(dir.Entries(), (std::set<std::string>{"master_ca.crt", "ca.crt", "ca_key.pem", "server.crt",
                                                  "server_key.pem", "gateway.crt", "gateway_key.pem"}));
  EXPECT_EQ(ModeOf(dir.File("gateway_key.pem")), 0600);
  EXPECT_EQ(store.GetCA()->key, "CAK");
  EXPECT_EQ(store.GetServerCertificate()->cert, "S");
  EXPECT_EQ(store.GetGatewayCertificate()->key, "GK");
  config.Dir = dir.File("missing");
  EXPECT_THAT(std::string(store.GetCA().status().message()), StartsWith("Cannot read the certificate: open "));
}

TEST(SessionCredentialTest, OneEntryWithTheSession) {
  SessionCredential credential;
  EXPECT_THAT(credential.GetRequestMetadata(), ElementsAre(Pair("gateway_session_id", "")));
  credential.SetSessionID("17");
  EXPECT_THAT(credential.GetRequestMetadata(), ElementsAre(Pair("gateway_session_id", "17")));
  EXPECT_TRUE(credential.RequireTransportSecurity());
  EXPECT_NE(MakeCallCredentials(std::make_shared<SessionCredential>()), nullptr);
}

}  // namespace cert_store_test
}  // namespace util::cert
