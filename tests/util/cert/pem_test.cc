#include "util/cert/pem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "absl/strings/str_split.h"
#include "util/cert/inspect.h"

namespace util::cert {
namespace cert_pem_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string TraditionalPEM(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return BioContents(bio.get());
}

class PEMTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto ca = CreateCA(PKIName{"US"}, 1);
    ASSERT_TRUE(ca.ok());
    auto pem = EncodePEM(*ca);
    ASSERT_TRUE(pem.ok());
    pair_ = new PEMPair(*pem);
    pkcs1_ = new std::string(TraditionalPEM(ca->key.get()));
    PrivateKey ec(EVP_EC_gen("P-256"));
    ASSERT_NE(ec, nullptr);
    ec_pkcs8_ = new std::string(*EncodePrivateKeyPEM(ec.get()));
  }
  static void TearDownTestSuite() {
    delete pair_;
    delete pkcs1_;
    delete ec_pkcs8_;
  }
  static PEMPair* pair_;
  static std::string* pkcs1_;
  static std::string* ec_pkcs8_;
};
PEMPair* PEMTest::pair_ = nullptr;
std::string* PEMTest::pkcs1_ = nullptr;
std::string* PEMTest::ec_pkcs8_ = nullptr;

// One block of the type, base64 lines of 64 characters, each ended by a line feed.
void ExpectOneBlock(const std::string& text, const std::string& type) {
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines = absl::StrSplit(text.substr(0, text.size() - 1), '\n');
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "-----BEGIN " + type + "-----");
  EXPECT_EQ(lines.back(), "-----END " + type + "-----");
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), i + 2 < lines.size() ? 64u : lines[i].size()) << "line " << i;
    EXPECT_LE(lines[i].size(), 64u);
  }
}

TEST_F(PEMTest, IssuedPairForm) {
  ExpectOneBlock(pair_->cert, "CERTIFICATE");
  ExpectOneBlock(pair_->key, "PRIVATE KEY");
  // The key block is an unencrypted PKCS #8 PrivateKeyInfo.
  BioPtr bio(BIO_new_mem_buf(pair_->key.data(), static_cast<int>(pair_->key.size())));
  PKCS8_PRIV_KEY_INFO* info = PEM_read_bio_PKCS8_PRIV_KEY_INFO(bio.get(), nullptr, nullptr, nullptr);
  ASSERT_NE(info, nullptr);
  PKCS8_PRIV_KEY_INFO_free(info);

  auto parsed = ConvertToCertificate(pair_->cert, pair_->key);
  ASSERT_TRUE(parsed.ok()) << parsed.status();
  EXPECT_EQ(X509_check_private_key(parsed->cert.get(), parsed->key.get()), 1);
}

TEST_F(PEMTest, DecodePEM) {
  struct Case {
    std::string text;
    std::string error;  // "" for success
  };
  const std::string junk_block = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  const Case cases[] = {
      {pair_->cert, ""},
      {"leading text\n" + pair_->key + "between\n" + pair_->cert, ""},
      {pair_->key, "Cannot find the certificate block"},
      {"", "Cannot find the certificate block"},
      {"no pem at all", "Cannot find the certificate block"},
      {junk_block, "Cannot parse the certificate: "},
      {junk_block + pair_->cert, "Cannot parse the certificate: "},
  };
  for (const Case& c : cases) {
    auto cert = DecodePEM(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(cert.ok()) << c.text << cert.status();
    } else {
      ASSERT_FALSE(cert.ok()) << c.text;
      EXPECT_THAT(std::string(cert.status().message()), StartsWith(c.error)) << c.text;
    }
  }
}

TEST_F(PEMTest, ReadPrivateKey) {
  struct Case {
    std::string bytes;
    std::string error;  // "" for success; else the start of the text
  };
  const std::string garbage_pkcs8 = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  const std::string garbage_pkcs1 = "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n";
  const Case cases[] = {
      {pair_->key, ""},
      {*pkcs1_, ""},
      {"", "Invalid key block"},
      {"not a key", "Invalid key block"},
      {pair_->cert + pair_->key, "Invalid key block type: CERTIFICATE"},
      {*ec_pkcs8_, "The private key is not a RSA key"},
      {garbage_pkcs8, "invalid PKCS #8 private key"},
      {garbage_pkcs1, "invalid PKCS #1 RSA private key"},
      {"-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n",
       "Invalid key block type: EC PRIVATE KEY"},
  };
  for (const Case& c : cases) {
    auto key = ReadPrivateKey(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(key.ok()) << key.status();
      EXPECT_TRUE(EVP_PKEY_is_a(key->get(), "RSA"));
    } else {
      ASSERT_FALSE(key.ok()) << c.bytes;
      EXPECT_THAT(std::string(key.status().message()), StartsWith(c.error)) << c.bytes;
    }
  }
  EXPECT_EQ(ReadPrivateKey(pair_->cert).status().message(), "Invalid key block type: CERTIFICATE");
}

TEST_F(PEMTest, ConvertReportsTheFirstFailure) {
  EXPECT_EQ(ConvertToCertificate("", pair_->key).status().message(), "Cannot find the certificate block");
  EXPECT_EQ(ConvertToCertificate(pair_->cert, pair_->cert).status().message(), "Invalid key block type: CERTIFICATE");
}

}  // namespace cert_pem_test
}  // namespace util::cert
