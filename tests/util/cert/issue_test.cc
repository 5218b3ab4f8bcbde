#include "util/cert/issue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <utility>

#include "util/cert/inspect.h"

namespace util::cert {
namespace cert_issue_test {

using testing::AltNamesOf;
using testing::AuthorityKeyID;
using ::testing::ElementsAre;
using testing::ExtensionCritical;
using testing::ExtensionText;
using ::testing::HasSubstr;
using ::testing::Pair;
using testing::ParseDER;
using ::testing::StartsWith;
using testing::SubjectKeyID;
using testing::SubjectOf;
using testing::ToTimeT;
using testing::VerifyChain;
using testing::VerifyErrorText;

const PKIName kFullName{"KR", "Gyeonggi", "Seongnam", "Example Corp", "R&D", "gateway.example"};

// One CA for the whole suite: key generation is the slow part.
class IssueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto ca = CreateCA(kFullName, 10);
    ASSERT_TRUE(ca.ok()) << ca.status();
    ca_der_ = new std::string(ca->der);
    ca_cert_ = ParseDER(ca->der).release();
    ca_key_ = ca->key.release();
  }
  static void TearDownTestSuite() {
    X509_free(ca_cert_);
    EVP_PKEY_free(ca_key_);
    delete ca_der_;
  }

  static std::string* ca_der_;
  static X509* ca_cert_;
  static EVP_PKEY* ca_key_;
};
std::string* IssueTest::ca_der_ = nullptr;
X509* IssueTest::ca_cert_ = nullptr;
EVP_PKEY* IssueTest::ca_key_ = nullptr;

void ExpectRSA2048(EVP_PKEY* key) {
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(EVP_PKEY_is_a(key, "RSA"));
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
  BIGNUM* e = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e), 1);
  EXPECT_EQ(BN_get_word(e), 65537u);
  BN_free(e);
}

void ExpectCommonForm(X509* cert, int years) {
  EXPECT_EQ(X509_get_version(cert), X509_VERSION_3);
  EXPECT_EQ(X509_get_signature_nid(cert), NID_sha256WithRSAEncryption);
  uint64_t serial = 0;
  ASSERT_EQ(ASN1_INTEGER_get_uint64(&serial, X509_get0_serialNumber(cert)), 1);
  EXPECT_LT(serial, 0x7FFFFFFFFFFFFFFFull);
  const time_t begin = ToTimeT(X509_get0_notBefore(cert));
  EXPECT_LE(std::abs(time(nullptr) - begin), 60);
  EXPECT_EQ(ToTimeT(X509_get0_notAfter(cert)), AddCalendarYears(begin, years).value());
  EXPECT_EQ(ExtensionText(cert, NID_ext_key_usage), "TLS Web Client Authentication, TLS Web Server Authentication");
}

TEST_F(IssueTest, RootCA) {
  X509* ca = ca_cert_;
  ExpectCommonForm(ca, 10);
  ExpectRSA2048(X509_get0_pubkey(ca));
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(ca), X509_get_issuer_name(ca)), 0);
  EXPECT_EQ(X509_verify(ca, X509_get0_pubkey(ca)), 1);
  EXPECT_EQ(VerifyChain(ca, ca), X509_V_OK);
  EXPECT_EQ(ExtensionText(ca, NID_basic_constraints), "CA:TRUE");
  EXPECT_TRUE(ExtensionCritical(ca, NID_basic_constraints));
  EXPECT_EQ(ExtensionText(ca, NID_key_usage), "Digital Signature, Certificate Sign");
  EXPECT_EQ(X509_get_key_usage(ca), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN));
  EXPECT_TRUE(AltNamesOf(ca).empty());
  EXPECT_EQ(AuthorityKeyID(ca), "");
  // Subject key identifier: SHA-1 of the subjectPublicKey bits.
  const unsigned char* key_data = nullptr;
  int key_len = 0;
  X509_PUBKEY_get0_param(nullptr, &key_data, &key_len, nullptr, X509_get_X509_PUBKEY(ca));
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(key_data, static_cast<size_t>(key_len), digest);
  EXPECT_EQ(SubjectKeyID(ca), std::string(reinterpret_cast<char*>(digest), sizeof(digest)));
}

TEST_F(IssueTest, SubjectKeepsEveryAttributeInOrder) {
  EXPECT_THAT(SubjectOf(ca_cert_),
              ElementsAre(Pair("C", "KR"), Pair("ST", "Gyeonggi"), Pair("L", "Seongnam"), Pair("O", "Example Corp"),
                          Pair("OU", "R&D"), Pair("CN", "gateway.example")));
  auto server = CreateServerCertificate(PKIName{}, {}, {}, 1, ca_cert_, ca_key_);
  ASSERT_TRUE(server.ok()) << server.status();
  X509Ptr cert = ParseDER(server->der);
  EXPECT_THAT(SubjectOf(cert.get()),
              ElementsAre(Pair("C", ""), Pair("ST", ""), Pair("L", ""), Pair("O", ""), Pair("OU", "")));
  // Texts outside the printable set, and a country of three letters, are kept as given.
  auto odd = CreateServerCertificate(PKIName{"USA", "Zürich"}, {}, {}, 1, ca_cert_, ca_key_);
  ASSERT_TRUE(odd.ok()) << odd.status();
  EXPECT_THAT(SubjectOf(ParseDER(odd->der).get()),
              ElementsAre(Pair("C", "USA"), Pair("ST", "Zürich"), Pair("L", ""), Pair("O", ""), Pair("OU", "")));
}

TEST_F(IssueTest, ServerCertificate) {
  PKIName name = kFullName;
  name.commonName = "server";
  auto server = CreateServerCertificate(name, {"a", "b"}, {"10.0.0.1", "fe80::1"}, 5, ca_cert_, ca_key_);
  ASSERT_TRUE(server.ok()) << server.status();
  X509Ptr cert = ParseDER(server->der);
  ExpectCommonForm(cert.get(), 5);
  ExpectRSA2048(server->key.get());
  EXPECT_EQ(X509_check_private_key(cert.get(), server->key.get()), 1);
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(ca_cert_)), 0);
  EXPECT_THAT(AltNamesOf(cert.get()),
              ElementsAre(Pair("DNS", "a"), Pair("DNS", "b"), Pair("IP", std::string("\x0a\x00\x00\x01", 4)),
                          Pair("IP", std::string("\xfe\x80", 2) + std::string(13, '\0') + "\x01")));
  EXPECT_EQ(ExtensionText(cert.get(), NID_key_usage), "Digital Signature");
  EXPECT_TRUE(ExtensionCritical(cert.get(), NID_key_usage));
  EXPECT_EQ(ExtensionText(cert.get(), NID_basic_constraints), "");
  EXPECT_EQ(AuthorityKeyID(cert.get()), SubjectKeyID(ca_cert_));
  EXPECT_EQ(SubjectKeyID(cert.get()), "");
  EXPECT_EQ(VerifyChain(ca_cert_, cert.get(), X509_PURPOSE_SSL_SERVER), X509_V_OK);
  EXPECT_EQ(VerifyChain(ca_cert_, cert.get(), X509_PURPOSE_SSL_CLIENT), X509_V_OK);

  auto plain = CreateServerCertificate(name, {}, {}, 5, ca_cert_, ca_key_);
  ASSERT_TRUE(plain.ok());
  X509Ptr plain_cert = ParseDER(plain->der);
  EXPECT_EQ(X509_get_ext_by_NID(plain_cert.get(), NID_subject_alt_name, -1), -1);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(plain_cert.get()), X509_get0_serialNumber(cert.get())), 0);
  EXPECT_NE(EVP_PKEY_eq(plain->key.get(), server->key.get()), 1);
}

// A certificate with its CA's very subject (the -c dialogue's default) must
// not look self-signed to a verifier.
TEST_F(IssueTest, CertificateWithTheCASubjectChains) {
  auto server = CreateServerCertificate(kFullName, {}, {}, 5, ca_cert_, ca_key_);
  ASSERT_TRUE(server.ok());
  X509Ptr cert = ParseDER(server->der);
  EXPECT_EQ(AuthorityKeyID(cert.get()), SubjectKeyID(ca_cert_));
  EXPECT_NE(SubjectKeyID(cert.get()), "");
  EXPECT_NE(SubjectKeyID(cert.get()), SubjectKeyID(ca_cert_));
  const int result = VerifyChain(ca_cert_, cert.get());
  EXPECT_EQ(result, X509_V_OK) << VerifyErrorText(result);
}

TEST_F(IssueTest, TenantAndGatewayCertificates) {
  auto tenant = CreateTenantCertificate(PKIName{"US"}, "t1", 2, ca_cert_, ca_key_);
  ASSERT_TRUE(tenant.ok()) << tenant.status();
  X509Ptr tenant_cert = ParseDER(tenant->der);
  ExpectCommonForm(tenant_cert.get(), 2);
  EXPECT_THAT(AltNamesOf(tenant_cert.get()), ElementsAre(Pair("email", "Tenant Certificate"), Pair("email", "t1")));
  EXPECT_EQ(VerifyChain(ca_cert_, tenant_cert.get(), X509_PURPOSE_SSL_CLIENT), X509_V_OK);

  auto gateway = CreateGatewayCertificate(PKIName{"US"}, "t1", "g1", 3, ca_cert_, ca_key_);
  ASSERT_TRUE(gateway.ok()) << gateway.status();
  X509Ptr gateway_cert = ParseDER(gateway->der);
  ExpectCommonForm(gateway_cert.get(), 3);
  EXPECT_THAT(AltNamesOf(gateway_cert.get()),
              ElementsAre(Pair("email", "Gateway Certificate"), Pair("email", "t1"), Pair("email", "g1")));
  EXPECT_EQ(VerifyChain(ca_cert_, gateway_cert.get(), X509_PURPOSE_SSL_CLIENT), X509_V_OK);
}

TEST_F(IssueTest, ZeroYearsEndsAtTheStart) {
  auto server = CreateServerCertificate(PKIName{}, {}, {}, 0, ca_cert_, ca_key_);
  ASSERT_TRUE(server.ok());
  X509Ptr cert = ParseDER(server->der);
  EXPECT_EQ(testing::ValiditySeconds(cert.get()), 0);
}

TEST_F(IssueTest, Failures) {
  auto other_ca = CreateCA(PKIName{"US"}, 1);
  ASSERT_TRUE(other_ca.ok());
  struct Case {
    const char* what;
    absl::StatusOr<IssuedCertificate> result;
    const char* prefix;
  };
  Case cases[] = {
      {"key of another CA", CreateServerCertificate(PKIName{}, {}, {}, 1, ca_cert_, other_ca->key.get()),
       "Cannot create server certificate: "},
      {"non-ASCII DNS name", CreateServerCertificate(PKIName{}, {"dömäin"}, {}, 1, ca_cert_, ca_key_),
       "Cannot create server certificate: "},
      {"IPv4 with leading zero", CreateServerCertificate(PKIName{}, {}, {"192.168.001.1"}, 1, ca_cert_, ca_key_),
       "Cannot create server certificate: invalid IP address"},
      {"IPv6 with zone", CreateServerCertificate(PKIName{}, {}, {"fe80::1%eth0"}, 1, ca_cert_, ca_key_),
       "Cannot create server certificate: invalid IP address"},
      {"address with blanks", CreateServerCertificate(PKIName{}, {}, {" 10.0.0.1"}, 1, ca_cert_, ca_key_),
       "Cannot create server certificate: invalid IP address"},
      {"non-ASCII tenant", CreateTenantCertificate(PKIName{}, "tenänt", 1, ca_cert_, ca_key_),
       "Cannot create tenant certificate: "},
      {"non-ASCII gateway", CreateGatewayCertificate(PKIName{}, "t1", "gätewäy", 1, ca_cert_, ca_key_),
       "Cannot create gateway certificate: "},
      {"no CA", CreateGatewayCertificate(PKIName{}, "t1", "g1", 1, nullptr, nullptr),
       "Cannot create gateway certificate: "},
      {"validity beyond year 9999", CreateCA(PKIName{}, 10000), "Cannot create CA certificate: "},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.ok()) << c.what;
    EXPECT_THAT(std::string(c.result.status().message()), StartsWith(c.prefix)) << c.what;
  }
  EXPECT_THAT(std::string(cases[0].result.status().message()), HasSubstr("mismatch"));
  EXPECT_EQ(cases[2].result.status().code(), absl::StatusCode::kInvalidArgument);
}

class CalendarYearsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz == nullptr ? std::nullopt : std::optional<std::string>(tz);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_.has_value()) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static time_t Local(int year, int month, int day, int hour) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_isdst = -1;
    return mktime(&tm);
  }
  std::optional<std::string> saved_;
};

TEST_F(CalendarYearsTest, SameLocalDateAndTime) {
  EXPECT_EQ(AddCalendarYears(Local(2024, 2, 29, 10), 1), Local(2025, 3, 1, 10));
  // Winter time to summer time and back keeps the local hour.
  EXPECT_EQ(AddCalendarYears(Local(2023, 7, 1, 10), 5), Local(2028, 7, 1, 10));
  EXPECT_EQ(AddCalendarYears(Local(2023, 1, 15, 10), 0), Local(2023, 1, 15, 10));
  EXPECT_EQ(AddCalendarYears(Local(2023, 1, 15, 10), -1), Local(2022, 1, 15, 10));
  EXPECT_EQ(AddCalendarYears(Local(2023, 1, 15, 10), 100), Local(2123, 1, 15, 10));
  EXPECT_FALSE(AddCalendarYears(Local(2023, 1, 15, 10), 8000).has_value());
}

TEST(PKINameTest, MessageTextForm) {
  EXPECT_EQ(FormatValue(PKIName{"US", "", "Seoul", "", "", "a\"b"}, false),
            "country:\"US\" city:\"Seoul\" commonName:\"a\\\"b\"");
  EXPECT_EQ(FormatValue(PKIName{}, false), "");
}

}  // namespace cert_issue_test
}  // namespace util::cert
