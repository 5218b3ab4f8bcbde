#include "util/cert/issue.h"

#include <gtest/gtest.h>

#include "util/cert/inspect.h"

namespace util::cert {
namespace {

using testing::AltNamesOf;
using testing::ParseDER;
using testing::SubjectOf;
using testing::VerifyChain;
using testing::VerifyErrorText;

TEST(IssueTest, SameSubjectAsCAStillChains) {
  PKIName name{.country = "US"};
  auto ca = CreateCA(name, 10);
  ASSERT_TRUE(ca.ok()) << ca.status();
  X509Ptr ca_cert = ParseDER(ca->der);
  auto server = CreateServerCertificate(name, {}, {}, 5, ca_cert.get(), ca->key.get());
  ASSERT_TRUE(server.ok()) << server.status();
  X509Ptr leaf = ParseDER(server->der);
  int r = VerifyChain(ca_cert.get(), leaf.get());
  EXPECT_EQ(r, X509_V_OK) << VerifyErrorText(r);
}

}  // namespace
}  // namespace util::cert
