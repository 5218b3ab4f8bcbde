#include "proto/socket/tls/tls_session.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/link/test_certs.h"

namespace proto::socket::tls {
namespace tls_session_test {

// Moves every byte each side has for the other until neither has any.
void Pump(TlsSession& a, TlsSession& b) {
  for (bool moved = true; moved;) {
    moved = false;
    std::string error;
    a.Handshake(&error);
    b.Handshake(&error);
    for (auto [from, to] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      std::vector<uint8_t> wire;
      from->Drain(&wire);
      if (!wire.empty()) {
        to->Feed(wire.data(), wire.size());
        moved = true;
      }
    }
  }
}

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) {
    b[i] = static_cast<uint8_t>(i * 7 + seed);
  }
  return b;
}

// A burst far larger than a session keeps buffered, then small records:
// after the burst is read the session reads on (its input buffer is
// released and replaced when empty), and nothing is lost or reordered.
TEST(TlsSessionTest, ReadsOnAfterALargeBurst) {
  auto server_config =
      crypto::server::TlsConfig::FromPem(linktest::GetTestCerts().cert_pem, linktest::GetTestCerts().key_pem);
  auto client_config = crypto::server::TlsConfig::InsecureClient();
  ASSERT_TRUE(server_config.ok() && client_config.ok());
  absl::Status s;
  auto server = TlsSession::Create(**server_config, &s);
  ASSERT_TRUE(s.ok()) << s;
  auto client = TlsSession::Create(**client_config, &s);
  ASSERT_TRUE(s.ok()) << s;
  Pump(*client, *server);
  std::string error;
  ASSERT_EQ(client->Handshake(&error), TlsSession::Step::kDone) << error;
  ASSERT_EQ(server->Handshake(&error), TlsSession::Step::kDone) << error;

  std::vector<uint8_t> got;
  bool eof = false;
  for (const auto& [size, seed] : {std::pair{size_t{1} << 20, 1}, std::pair{size_t{100}, 2}, std::pair{size_t{300000}, 3},
                                   std::pair{size_t{5}, 4}}) {
    const std::vector<uint8_t> sent = Bytes(size, static_cast<uint8_t>(seed));
    ASSERT_TRUE(client->Write(sent.data(), sent.size()).ok());
    std::vector<uint8_t> wire;
    client->Drain(&wire);
    server->Feed(wire.data(), wire.size());  // the whole burst at once
    got.clear();
    ASSERT_TRUE(server->Read(&got, &eof).ok());
    server->ReleaseInput(64 * 1024);  // as a connection does after each read
    EXPECT_FALSE(eof);
    EXPECT_EQ(got, sent) << size << " bytes";
  }
}

}  // namespace tls_session_test
}  // namespace proto::socket::tls
