#include "util/cert/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "absl/synchronization/mutex.h"
#include "util/cert/inspect.h"
#include "util/cert/pem.h"
#include "util/cert/prompt.h"
#include "util/cert/temp_dir.h"
#include "util/log/log.h"

namespace util::cert {
namespace cert_cli_test {

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

using testing::AltNamesOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ModeOf;
using ::testing::Pair;
using testing::ReadText;
using testing::SubjectOf;
using testing::TempDir;
using testing::ToTimeT;
using testing::VerifyChain;
using testing::WriteText;

class ScriptedReader : public LineReader {
 public:
  explicit ScriptedReader(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::optional<std::string> ReadLine() override {
    if (next_ >= lines_.size()) {
      return std::nullopt;
    }
    return lines_[next_++];
  }
  size_t consumed() const { return next_; }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

class CapturedLog : public log::Writer {
 public:
  absl::Status Write(std::string_view line) override {
    absl::MutexLock lock(&mu_);
    text_ += line;
    return absl::OkStatus();
  }
  std::string text() {
    absl::MutexLock lock(&mu_);
    return text_;
  }

 private:
  absl::Mutex mu_;
  std::string text_;
};

// Sets the locale variables for one test and restores them after.
class LocaleScope {
 public:
  LocaleScope(const char* lc_all, const char* lang) {
    for (const char* name : {"LC_ALL", "LANG"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v == nullptr ? std::nullopt : std::optional<std::string>(v));
    }
    Set("LC_ALL", lc_all);
    Set("LANG", lang);
    InitDefaultCountry();
  }
  ~LocaleScope() {
    for (const auto& [name, value] : saved_) {
      Set(name, value.has_value() ? value->c_str() : nullptr);
    }
    InitDefaultCountry();
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The questions of an all-defaults -c run, in order (territory US).
const char kAllDefaultsTranscript[] =
    "(1) Create the Root CA\n"
    ">>> Country Name (2 letter code) [US]: "
    ">>> State or Province Name (full name) []: "
    ">>> Locality Name (eg, city) []: "
    ">>> Organization Name (eg, company) []: "
    ">>> Organizational Unit Name (eg, section) []: "
    ">>> CA certificate will expire after n years [10]: "
    "(2) Create the server certificate\n"
    ">>> Do you want to use the same information as root CA? [Y/n]: "
    ">>> Common Name (e.g. server FQDN or YOUR name) []: "
    ">>> More DNS names? [y/N]: "
    ">>> More IPv4 address? [y/N]: "
    ">>> Certificate will expire after n years [5]: ";
constexpr size_t kAllDefaultsAnswers = 11;

class CertCLITest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<CapturedLog>();
    log::SetOutputForTest(log_);
    config_.SetDefault();
    config_.Dir = dir_.path();
  }
  void TearDown() override { log::SetOutputForTest(nullptr); }

  X509Ptr Cert(const std::string& file) {
    auto cert = DecodePEM(ReadText(dir_.File(file)));
    EXPECT_TRUE(cert.ok()) << file;
    return cert.ok() ? *std::move(cert) : nullptr;
  }
  static long long Years(X509* cert, int years) {  // NOLINT(runtime/int)
    const time_t begin = ToTimeT(X509_get0_notBefore(cert));
    return ToTimeT(X509_get0_notAfter(cert)) - *AddCalendarYears(begin, years);
  }
  void ExpectFileModes() {
    EXPECT_EQ(ModeOf(dir_.File("ca.crt")), 0644);
    EXPECT_EQ(ModeOf(dir_.File("server.crt")), 0644);
    EXPECT_EQ(ModeOf(dir_.File("ca_key.pem")), 0600);
    EXPECT_EQ(ModeOf(dir_.File("server_key.pem")), 0600);
  }

  LocaleScope locale_{"", "en_US.UTF-8"};
  TempDir dir_;
  CertConfig config_;
  std::shared_ptr<CapturedLog> log_;
  std::ostringstream out_;
};

// What `yes "" | device_gateway -c` gives: a working CA and server pair.
TEST_F(CertCLITest, EmptyLinesGiveTheDefaults) {
  ScriptedReader reader(std::vector<std::string>(64, ""));
  ASSERT_TRUE(CreateCertCLI(config_, reader, out_).ok()) << log_->text();
  EXPECT_EQ(out_.str(), kAllDefaultsTranscript);
  EXPECT_EQ(reader.consumed(), kAllDefaultsAnswers);
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"ca.crt", "ca_key.pem", "server.crt", "server_key.pem"}));
  ExpectFileModes();

  X509Ptr ca = Cert("ca.crt");
  X509Ptr server = Cert("server.crt");
  ASSERT_TRUE(ca && server);
  const auto subject = ElementsAre(Pair("C", "US"), Pair("ST", ""), Pair("L", ""), Pair("O", ""), Pair("OU", ""));
  EXPECT_THAT(SubjectOf(ca.get()), subject);
  EXPECT_THAT(SubjectOf(server.get()), subject);
  EXPECT_EQ(Years(ca.get(), 10), 0);
  EXPECT_EQ(Years(server.get(), 5), 0);
  EXPECT_THAT(AltNamesOf(server.get()), IsEmpty());
  EXPECT_EQ(VerifyChain(ca.get(), server.get()), X509_V_OK);
  EXPECT_THAT(ReadText(dir_.File("server_key.pem")), ::testing::StartsWith("-----BEGIN PRIVATE KEY-----\n"));
  auto pair = ConvertToCertificate(ReadText(dir_.File("server.crt")), ReadText(dir_.File("server_key.pem")));
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(X509_check_private_key(pair->cert.get(), pair->key.get()), 1);
  auto ca_pair = ConvertToCertificate(ReadText(dir_.File("ca.crt")), ReadText(dir_.File("ca_key.pem")));
  ASSERT_TRUE(ca_pair.ok());
}

TEST_F(CertCLITest, ScriptedAnswersAndAnotherSubject) {
  // Old files of other modes are replaced with the right ones.
  WriteText(dir_.File("server_key.pem"), "old key", 0644);
  WriteText(dir_.File("ca.crt"), "old ca", 0600);
  ScriptedReader reader({"KR",         "Gyeonggi",   "Seongnam",    "Example", "R&D",  "3",      // the CA
                         " N ",        "DE",         "Bayern",      "München", "Org2", "Unit2",  // another subject
                         "gw.example",                                                           // common name
                         "y",          "a.example",  "b.example",   "   ",                       // DNS names
                         "Y",          " 10.0.0.1 ", "192.168.0.2", "",                          // addresses
                         "7"});
  ASSERT_TRUE(CreateCertCLI(config_, reader, out_).ok()) << log_->text();
  EXPECT_EQ(reader.consumed(), 22u);
  ExpectFileModes();
  X509Ptr ca = Cert("ca.crt");
  X509Ptr server = Cert("server.crt");
  ASSERT_TRUE(ca && server);
  EXPECT_THAT(SubjectOf(ca.get()), ElementsAre(Pair("C", "KR"), Pair("ST", "Gyeonggi"), Pair("L", "Seongnam"),
                                               Pair("O", "Example"), Pair("OU", "R&D")));
  EXPECT_THAT(SubjectOf(server.get()), ElementsAre(Pair("C", "DE"), Pair("ST", "Bayern"), Pair("L", "München"),
                                                   Pair("O", "Org2"), Pair("OU", "Unit2"), Pair("CN", "gw.example")));
  EXPECT_THAT(AltNamesOf(server.get()), ElementsAre(Pair("DNS", "a.example"), Pair("DNS", "b.example"),
                                                    Pair("IP", std::string("\x0a\x00\x00\x01", 4)),
                                                    Pair("IP", std::string("\xc0\xa8\x00\x02", 4))));
  EXPECT_EQ(Years(ca.get(), 3), 0);
  EXPECT_EQ(Years(server.get(), 7), 0);
  EXPECT_EQ(VerifyChain(ca.get(), server.get()), X509_V_OK);
}

TEST_F(CertCLITest, RefusedAnswersAreAskedAgain) {
  ScriptedReader reader({"usa",       "k1",
                         "",  // row 0: refused twice, then the default
                         "",          "",
                         "",          "",  // rows 1-4
                         "abc",       "0",
                         "101",       "100",  // row 6
                         "yes",       "",     // row 7
                         "",                  // row 5
                         "",                  // row 9
                         "y",         "192.168.001.1",
                         "256.1.1.1", "   ",
                         "10.0.0.1",  "",     // rows 11 and 12
                         "x",         "1"});  // row 8
  ASSERT_TRUE(CreateCertCLI(config_, reader, out_).ok()) << log_->text();
  const std::string again = ">>> Please input again\n";
  EXPECT_EQ(out_.str(),
            "(1) Create the Root CA\n"
            ">>> Country Name (2 letter code) [US]: "
            "Error: country code should be 2 letters\n" +
                again + "Error: the letters should be English alphabet: 1\n" + again +
                ">>> State or Province Name (full name) []: "
                ">>> Locality Name (eg, city) []: "
                ">>> Organization Name (eg, company) []: "
                ">>> Organizational Unit Name (eg, section) []: "
                ">>> CA certificate will expire after n years [10]: "
                "Error: expiry years should be an integer: parsing \"abc\": invalid syntax\n" +
                again + "Error: expiry years should be between 1 and 100: 0\n" + again +
                "Error: expiry years should be between 1 and 100: 101\n" + again +
                "(2) Create the server certificate\n"
                ">>> Do you want to use the same information as root CA? [Y/n]: "
                "Error: it should be 'y' or 'n': yes\n" +
                again +
                ">>> Common Name (e.g. server FQDN or YOUR name) []: "
                ">>> More DNS names? [y/N]: "
                ">>> More IPv4 address? [y/N]: "
                ">>> IPv4 Address (eg, 192.168.0.10) []: "
                "Invalid IPv4 address: 192.168.001.1\n" +
                again + "Invalid IPv4 address: 256.1.1.1\n" + again + "Invalid IPv4 address: \n" + again +
                ">>> IPv4 Address (eg, 192.168.0.10) []: "
                ">>> Certificate will expire after n years [5]: "
                "Error: expiry years should be an integer: parsing \"x\": invalid syntax\n" +
                again);
  X509Ptr ca = Cert("ca.crt");
  X509Ptr server = Cert("server.crt");
  ASSERT_TRUE(ca && server);
  EXPECT_EQ(Years(ca.get(), 100), 0);
  EXPECT_EQ(Years(server.get(), 1), 0);
  EXPECT_THAT(AltNamesOf(server.get()), ElementsAre(Pair("IP", std::string("\x0a\x00\x00\x01", 4))));
}

// However early the input ends, nothing is issued or written and the old
// files stay as they were.
TEST_F(CertCLITest, EarlyEndOfInputWritesNothing) {
  const std::set<std::string> old_files = {"ca.crt", "ca_key.pem", "server.crt", "server_key.pem"};
  for (const std::string& name : old_files) {
    WriteText(dir_.File(name), "old " + name, 0640);
  }
  for (size_t answers = 0; answers < kAllDefaultsAnswers; ++answers) {
    ScriptedReader reader(std::vector<std::string>(answers, ""));
    std::ostringstream out;
    absl::Status s = CreateCertCLI(config_, reader, out);
    EXPECT_FALSE(s.ok()) << answers;
    EXPECT_EQ(out.str(), std::string(kAllDefaultsTranscript).substr(0, out.str().size())) << answers;
  }
  // Also within a list of DNS names.
  ScriptedReader reader({"", "", "", "", "", "", "", "", "y", "a.example"});
  EXPECT_FALSE(CreateCertCLI(config_, reader, out_).ok());
  EXPECT_EQ(dir_.Entries(), old_files);
  for (const std::string& name : old_files) {
    EXPECT_EQ(ReadText(dir_.File(name)), "old " + name);
  }
  EXPECT_THAT(log_->text(), HasSubstr("The input ended before the last answer"));
}

// A write failure of either pair leaves both old pairs in place.
TEST_F(CertCLITest, FailedWriteKeepsTheOldPairs) {
  WriteText(dir_.File("ca.crt"), "old ca", 0644);
  WriteText(dir_.File("ca_key.pem"), "old ca key", 0600);
  ASSERT_EQ(mkdir(dir_.File("server_key.pem").c_str(), 0700), 0);
  ScriptedReader reader(std::vector<std::string>(kAllDefaultsAnswers, ""));
  absl::Status s = CreateCertCLI(config_, reader, out_);
  EXPECT_THAT(std::string(s.message()), ::testing::StartsWith("Cannot set the key: rename "));
  EXPECT_EQ(ReadText(dir_.File("ca.crt")), "old ca");
  EXPECT_EQ(ReadText(dir_.File("ca_key.pem")), "old ca key");
  EXPECT_EQ(dir_.Entries(), (std::set<std::string>{"ca.crt", "ca_key.pem", "server_key.pem"}));

}

// -c makes a missing certificate directory (and its parents), the directory
// for its owner alone however it is spelt; one that cannot be made fails
// before the first question.
TEST_F(CertCLITest, MissingDirectoryIsMade) {
  struct Case {
    std::string dir;   // cert.dir as the dialogue gets it
    std::string made;  // the directory that must be owner-only
    std::string parent;
  } cases[] = {
      {dir_.File("missing/cert"), dir_.File("missing/cert"), dir_.File("missing")},
      {dir_.File("slash/cert/"), dir_.File("slash/cert"), dir_.File("slash")},
      {dir_.path() + "//doubled///cert//", dir_.File("doubled/cert"), dir_.File("doubled")},
      {dir_.File("./dot/./cert/."), dir_.File("dot/cert"), dir_.File("dot")},
      {dir_.File("up/x/../cert"), dir_.File("up/cert"), dir_.File("up")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    config_.Dir = c.dir;
    ScriptedReader reader(std::vector<std::string>(kAllDefaultsAnswers, ""));
    ASSERT_TRUE(CreateCertCLI(config_, reader, out_).ok()) << log_->text();
    EXPECT_EQ(ModeOf(c.made), 0700);
    EXPECT_EQ(ModeOf(c.parent), static_cast<int>(0755 & ~CurrentUmask()));
    EXPECT_EQ(ModeOf(c.made + "/server_key.pem"), 0600);
    EXPECT_THAT(log_->text(), HasSubstr("Created the certificate directory " + c.made + " ("));
  }

  // Relative, as when the configuration file cannot be read.
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  config_.Dir = "./relative//cert/";
  ScriptedReader relative(std::vector<std::string>(kAllDefaultsAnswers, ""));
  const bool made = CreateCertCLI(config_, relative, out_).ok();
  ASSERT_EQ(chdir(old_cwd), 0);
  ASSERT_TRUE(made) << log_->text();
  EXPECT_EQ(ModeOf(dir_.File("relative/cert")), 0700);

  WriteText(dir_.File("file"), "not a directory", 0644);
  config_.Dir = dir_.File("file/cert");
  std::ostringstream out;
  ScriptedReader refused(std::vector<std::string>(kAllDefaultsAnswers, ""));
  absl::Status s = CreateCertCLI(config_, refused, out);
  EXPECT_EQ(s.message(), "Cannot create the certificate directory: mkdir " + dir_.File("file") + ": not a directory");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(refused.consumed(), 0u);
}

// A file the configuration leaves without a name would be the directory
// itself: both dialogues refuse before the first question.
TEST_F(CertCLITest, UnnamedFilesAreRefusedBeforeAnyQuestion) {
  for (std::string CertConfig::*name : {&CertConfig::CACert, &CertConfig::CAKey, &CertConfig::ServerCert,
                                        &CertConfig::ServerKey}) {
    CertConfig config = config_;
    config.*name = "";
    for (bool server_only : {false, true}) {
      ScriptedReader reader(std::vector<std::string>(kAllDefaultsAnswers, ""));
      std::ostringstream out;
      absl::Status s = server_only ? CreateServerCertCLI(config, reader, out) : CreateCertCLI(config, reader, out);
      EXPECT_THAT(std::string(s.message()), ::testing::MatchesRegex("No file is named by cert\\.[a-z_]+ in the "
                                                                    "config file"));
      EXPECT_EQ(reader.consumed(), 0u);
    }
  }
  EXPECT_THAT(dir_.Entries(), IsEmpty());
}

TEST_F(CertCLITest, ServerCertificateFromTheStoredCA) {
  ScriptedReader first(std::vector<std::string>(kAllDefaultsAnswers, ""));
  ASSERT_TRUE(CreateCertCLI(config_, first, out_).ok());
  const std::string ca_text = ReadText(dir_.File("ca.crt"));
  const std::string old_server = ReadText(dir_.File("server.crt"));
  chmod(dir_.File("server_key.pem").c_str(), 0644);

  std::ostringstream out;
  ScriptedReader reader({"", "", "", "Org", "", "host", "y", "h.example", "", "", "2"});
  ASSERT_TRUE(CreateServerCertCLI(config_, reader, out).ok()) << log_->text();
  EXPECT_EQ(out.str(),
            "Create the server certificate\n"
            ">>> Country Name (2 letter code) [US]: "
            ">>> State or Province Name (full name) []: "
            ">>> Locality Name (eg, city) []: "
            ">>> Organization Name (eg, company) []: "
            ">>> Organizational Unit Name (eg, section) []: "
            ">>> Common Name (e.g. server FQDN or YOUR name) []: "
            ">>> More DNS names? [y/N]: "
            ">>> DNS Name (eg, gateway.example.com) []: "
            ">>> DNS Name (eg, gateway.example.com) []: "
            ">>> More IPv4 address? [y/N]: "
            ">>> Certificate will expire after n years [5]: ");
  EXPECT_EQ(ReadText(dir_.File("ca.crt")), ca_text);
  EXPECT_NE(ReadText(dir_.File("server.crt")), old_server);
  ExpectFileModes();
  X509Ptr ca = Cert("ca.crt");
  X509Ptr server = Cert("server.crt");
  ASSERT_TRUE(ca && server);
  EXPECT_THAT(SubjectOf(server.get()), ElementsAre(Pair("C", "US"), Pair("ST", ""), Pair("L", ""), Pair("O", "Org"),
                                                   Pair("OU", ""), Pair("CN", "host")));
  EXPECT_THAT(AltNamesOf(server.get()), ElementsAre(Pair("DNS", "h.example")));
  EXPECT_EQ(Years(server.get(), 2), 0);
  EXPECT_EQ(VerifyChain(ca.get(), server.get()), X509_V_OK);
}

TEST_F(CertCLITest, ServerCertificateNeedsAUsableCA) {
  ScriptedReader reader(std::vector<std::string>(64, ""));
  // The command that makes a CA is the one for the configuration in use.
  absl::Status s = CreateServerCertCLI(config_, reader, out_, "device_gateway -f gw/config.json -c");
  EXPECT_EQ(s.message(), "Cannot read the certificate: open " + dir_.File("ca.crt") + ": no such file or directory");
  EXPECT_THAT(log_->text(), HasSubstr("Cannot read the certificate: open "));
  EXPECT_THAT(log_->text(), HasSubstr("There is no CA to sign the server certificate with: create one with "
                                      "device_gateway -f gw/config.json -c"));
  EXPECT_EQ(out_.str(), "Create the server certificate\n");
  EXPECT_EQ(reader.consumed(), 0u);
  EXPECT_THAT(dir_.Entries(), IsEmpty());

  // A key file whose first block is a certificate.
  ScriptedReader first(std::vector<std::string>(kAllDefaultsAnswers, ""));
  ASSERT_TRUE(CreateCertCLI(config_, first, out_).ok());
  const std::string server_before = ReadText(dir_.File("server.crt"));
  WriteText(dir_.File("ca_key.pem"), ReadText(dir_.File("ca.crt")), 0600);
  s = CreateServerCertCLI(config_, reader, out_);
  EXPECT_EQ(s.message(), "Invalid key block type: CERTIFICATE");
  EXPECT_EQ(reader.consumed(), 0u);
  EXPECT_EQ(ReadText(dir_.File("server.crt")), server_before);
}

TEST_F(CertCLITest, ServerDialogueEndingEarlyWritesNothing) {
  ScriptedReader first(std::vector<std::string>(kAllDefaultsAnswers, ""));
  ASSERT_TRUE(CreateCertCLI(config_, first, out_).ok());
  const std::string server_before = ReadText(dir_.File("server.crt"));
  for (size_t answers : {0, 5, 8}) {
    ScriptedReader reader(std::vector<std::string>(answers, ""));
    EXPECT_FALSE(CreateServerCertCLI(config_, reader, out_).ok());
  }
  EXPECT_EQ(ReadText(dir_.File("server.crt")), server_before);
}

TEST(CheckTest, Messages) {
  const struct {
    Check check;
    const char* answer;
    const char* message;
  } cases[] = {
      {ValidateCountry, "US", ""},
      {ValidateCountry, "kr", ""},
      {ValidateCountry, "usa", "Error: country code should be 2 letters\n"},
      {ValidateCountry, " U", "Error: the letters should be English alphabet:  \n"},
      {ValidateCountry, "1k", "Error: the letters should be English alphabet: 1\n"},
      {ValidateCountry, "é", "Error: the letters should be English alphabet: é\n"},
      {ValidateYears, "1", ""},
      {ValidateYears, "+100", ""},
      {ValidateYears, " 5", "Error: expiry years should be an integer: parsing \" 5\": invalid syntax\n"},
      {ValidateYears, "-3", "Error: expiry years should be between 1 and 100: -3\n"},
      {ValidateYears, "99999999999999999999",
       "Error: expiry years should be an integer: parsing \"99999999999999999999\": value out of range\n"},
      {ValidateBool, " Y\t", ""},
      {ValidateBool, "n", ""},
      {ValidateBool, " No ", "Error: it should be 'y' or 'n': no\n"},
      {ValidateIPv4, " 10.0.0.1 ", ""},
      {ValidateIPv4, "0.0.0.0", ""},
      {ValidateIPv4, "10.0.0", "Invalid IPv4 address: 10.0.0\n"},
      {ValidateIPv4, "10.0.0.1.2", "Invalid IPv4 address: 10.0.0.1.2\n"},
      {ValidateIPv4, "::1", "Invalid IPv4 address: ::1\n"},
      {ValidateIPv4, "1.2.3.04", "Invalid IPv4 address: 1.2.3.04\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.check(c.answer), c.message) << c.answer;
  }
}

TEST(LocaleTest, TerritoryOf) {
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "US"},       {"pt-BR", "BR"}, {"C", ""}, {"C.UTF-8", ""}, {"es_419", "419"}, {"de_DE@euro", "DE"},
      {"sr_RS.UTF-8@latin", "RS"},
  };
  for (const auto& [locale, territory] : cases) {
    EXPECT_EQ(TerritoryOf(locale), territory) << locale;
  }
}

TEST(LocaleTest, DefaultCountry) {
  const struct {
    const char* lc_all;
    const char* lang;
    std::vector<std::string> lines;
    const char* output;
    const char* answer;
  } cases[] = {
      {"", "en_US.UTF-8", {""}, ">>> Country Name (2 letter code) [US]: ", "US"},
      {"de_DE", "fr_FR", {""}, ">>> Country Name (2 letter code) [DE]: ", "DE"},
      {nullptr, "C", {""}, ">>> Country Name (2 letter code) []: ", ""},
      {nullptr, nullptr, {""}, ">>> Country Name (2 letter code) []: ", ""},
      {nullptr,
       "es_419",
       {"", "MX"},
       ">>> Country Name (2 letter code) [419]: Error: country code should be 2 letters\n>>> Please input again\n",
       "MX"},
  };
  for (const auto& c : cases) {
    auto log = std::make_shared<CapturedLog>();
    log::SetOutputForTest(log);
    LocaleScope locale(c.lc_all, c.lang);
    ScriptedReader reader(c.lines);
    std::ostringstream out;
    Prompter prompter(reader, out);
    EXPECT_EQ(prompter.GetUserInput(kCountryRow), c.answer) << c.output;
    EXPECT_EQ(out.str(), c.output);
    log::SetOutputForTest(nullptr);
    if (c.lang == nullptr) {
      EXPECT_THAT(log->text(), HasSubstr("Cannot detect the country: Could not detect Language"));
    }
  }
}

}  // namespace cert_cli_test
}  // namespace util::cert
