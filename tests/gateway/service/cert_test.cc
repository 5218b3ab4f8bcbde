// The Cert service through a real TLS client: issuing with the stored CA, the
// error chains a client sees, and installing certificate/key pairs.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "gateway/tls.h"
#include "orvelin/service/cert/cert.grpc.pb.h"
#include "support/param/case_name.h"
#include "support/service/certs.h"
#include "support/service/gateway_fixture.h"

namespace gateway::service {
namespace service_cert_test {

using test_support::service::ReadFileOrDie;
using test_support::service::RunCommand;
using test_support::service::WriteFile;

class CertServiceTest : public test_support::service::GatewayFixture {
 protected:
  void SetUp() override {
    GatewayFixture::SetUp();
    Start();
    stub_ = ruvo::cert::Cert::NewStub(channel_);
  }

  grpc::Status Create(ruvo::cert::CreateServerCertificateResponse* resp) {
    ruvo::cert::CreateServerCertificateRequest req;
    req.mutable_subject()->set_commonname("gw.example");
    req.add_domainnames("localhost");
    req.add_ipaddrs("127.0.0.1");
    req.set_expireafteryears(1);
    grpc::ClientContext ctx;
    return stub_->CreateServerCertificate(&ctx, req, resp);
  }
  grpc::Status SetServer(const std::string& cert, const std::string& key) {
    ruvo::cert::SetServerCertificateRequest req;
    req.set_servercert(cert);
    req.set_serverkey(key);
    grpc::ClientContext ctx;
    ruvo::cert::SetServerCertificateResponse resp;
    return stub_->SetServerCertificate(&ctx, req, &resp);
  }
  grpc::Status SetGateway(const std::string& cert, const std::string& key) {
    ruvo::cert::SetGatewayCertificateRequest req;
    req.set_gatewaycert(cert);
    req.set_gatewaykey(key);
    grpc::ClientContext ctx;
    ruvo::cert::SetGatewayCertificateResponse resp;
    return stub_->SetGatewayCertificate(&ctx, req, &resp);
  }

  std::unique_ptr<ruvo::cert::Cert::Stub> stub_;
};

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(CertServiceTest, IssuedServerCertificateVerifiesAgainstTheCA) {
  ruvo::cert::CreateServerCertificateResponse first;
  grpc::Status st = Create(&first);
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(CountOf(first.servercert(), "-----BEGIN CERTIFICATE-----"), 1);
  EXPECT_EQ(CountOf(first.serverkey(), "-----BEGIN PRIVATE KEY-----"), 1);
  EXPECT_EQ(first.servercert().back(), '\n');
  EXPECT_EQ(first.serverkey().back(), '\n');

  WriteFile(dir_.File("issued.crt"), first.servercert());
  std::string out;
  EXPECT_EQ(RunCommand("openssl verify -CAfile '" + dir_.File("ca.crt") + "' '" + dir_.File("issued.crt") + "'", &out),
            0)
      << out;

  ruvo::cert::CreateServerCertificateResponse second;
  ASSERT_TRUE(Create(&second).ok());
  EXPECT_NE(first.serverkey(), second.serverkey());
}

struct ChainCase {
  std::string name;
  // Changes the CA files before the call.
  std::function<void(const test_support::service::TempDir&)> prepare;
  std::string message_prefix;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class CertErrorChainTest : public CertServiceTest, public testing::WithParamInterface<ChainCase> {};

TEST_P(CertErrorChainTest, CreateFailsWithTheWholeChain) {
  GetParam().prepare(dir_);
  ruvo::cert::CreateServerCertificateResponse resp;
  grpc::Status st = Create(&resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(st.error_message().rfind(GetParam().message_prefix, 0), 0u) << st.error_message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertErrorChainTest,
    testing::Values(
        ChainCase{"NoCAFiles",
                  [](const auto& dir) { ::unlink(dir.File("ca.crt").c_str()); },
                  "Cannot get CA certificate data: Cannot read the certificate: "},
        ChainCase{"KeyFileHoldsACertificate",
                  [](const auto& dir) { WriteFile(dir.File("ca_key.pem"), ReadFileOrDie(dir.File("ca.crt"))); },
                  "Cannot get CA certificate: Invalid key block type: CERTIFICATE"},
        ChainCase{"KeyOfAnotherCertificate",
                  [](const auto& dir) {
                    WriteFile(dir.File("ca_key.pem"), ReadFileOrDie(dir.File("server_key.pem")));
                  },
                  "Cannot create certificate: Cannot create server certificate: "}),
    test_support::CaseName());

TEST_F(CertServiceTest, AnIPAddressThatIsNotAnAddressTextIsRefusedWithStatus3) {
  const std::string server_cert = ReadFileOrDie(dir_.File("server.crt"));
  for (const char* bad : {"not-an-address", "192.168.001.1", "fe80::1%eth0", " 10.0.0.1"}) {
    ruvo::cert::CreateServerCertificateRequest req;
    req.mutable_subject()->set_commonname("gw.example");
    req.add_ipaddrs("127.0.0.1");
    req.add_ipaddrs(bad);
    req.set_expireafteryears(1);
    grpc::ClientContext ctx;
    ruvo::cert::CreateServerCertificateResponse resp;
    grpc::Status st = stub_->CreateServerCertificate(&ctx, req, &resp);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << bad;
    EXPECT_EQ(st.error_message(),
              "Cannot create certificate: Cannot create server certificate: invalid IP address \"" + std::string(bad) + "\"");
    EXPECT_TRUE(resp.servercert().empty() && resp.serverkey().empty());
  }
  EXPECT_EQ(ReadFileOrDie(dir_.File("server.crt")), server_cert);
}

TEST_F(CertServiceTest, BrokenPairsAreRefusedAndNothingIsWritten) {
  const std::string server_cert = ReadFileOrDie(dir_.File("server.crt"));
  const std::string server_key = ReadFileOrDie(dir_.File("server_key.pem"));
  const std::string ca_key = ReadFileOrDie(dir_.File("ca_key.pem"));
  const struct {
    std::string cert, key, cause;
  } cases[] = {
      {"garbage", "garbage", "Cannot parse the certificate"},
      {server_cert, "", "Cannot parse the private key"},
      {server_cert, ca_key, "The private key does not match the certificate"},
  };
  for (const auto& c : cases) {
    grpc::Status st = SetServer(c.cert, c.key);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << c.cause;
    EXPECT_EQ(st.error_message(), "Cannot set the server certificate: " + c.cause);
    st = SetGateway(c.cert, c.key);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << c.cause;
    EXPECT_EQ(st.error_message(), "Cannot set the gateway certificate: " + c.cause);
  }
  EXPECT_EQ(ReadFileOrDie(dir_.File("server.crt")), server_cert);
  EXPECT_EQ(ReadFileOrDie(dir_.File("server_key.pem")), server_key);
  struct stat info;
  EXPECT_NE(::stat(dir_.File("gateway.crt").c_str(), &info), 0);
}

TEST_F(CertServiceTest, InstalledPairsAreWrittenAndLoadAtTheNextStart) {
  ruvo::cert::CreateServerCertificateResponse issued;
  ASSERT_TRUE(Create(&issued).ok());

  grpc::Status st = SetServer(issued.servercert(), issued.serverkey());
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(ReadFileOrDie(dir_.File("server.crt")), issued.servercert());
  EXPECT_EQ(ReadFileOrDie(dir_.File("server_key.pem")), issued.serverkey());
  struct stat info;
  ASSERT_EQ(::stat(dir_.File("server_key.pem").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(gateway::LoadServerCredentials(config_.Cert).ok());

  st = SetGateway(issued.servercert(), issued.serverkey());
  ASSERT_TRUE(st.ok()) << st.error_message();
  EXPECT_EQ(ReadFileOrDie(dir_.File("gateway.crt")), issued.servercert());
  EXPECT_EQ(ReadFileOrDie(dir_.File("gateway_key.pem")), issued.serverkey());
}

}  // namespace service_cert_test
}  // namespace gateway::service
