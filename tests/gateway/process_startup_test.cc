// The real device_gateway process when its start-up fails: the messages it
// logs and a failure exit status.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/service/certs.h"
#include "support/shell/run_process.h"

namespace gateway {
namespace gateway_process_startup_test {

using ::testing::HasSubstr;

class ProcessStartupTest : public testing::Test {
 protected:
  void SetUp() override { test_support::service::MakeTestCertificates(dir_.path()); }

  support::shell::ProcessResult Run(int grpc_port) {
    dir_.Write("config.json", R"({
      "cert": {"dir": ")" + dir_.path() + R"(", "ca_cert": "ca.crt", "ca_key": "ca_key.pem",
               "server_cert": "server.crt", "server_key": "server_key.pem"},
      "device_server": {"ip": "127.0.0.1", "port": )" + std::to_string(test_support::service::FreePort()) +
                                  R"(, "ssl_port": )" + std::to_string(test_support::service::FreePort()) + R"(},
      "rpc_server": {"port": )" + std::to_string(grpc_port) + R"(, "max_recv_size": 1048576},
      "log": {"level": 3}
    })");
    support::shell::ProcessSpec proc;
    proc.binary = GATEWAY_BINARY;
    proc.args = {"-f", dir_.File("config.json")};
    proc.cwd = dir_.path();
    proc.env = {"LANG=en_US.UTF-8", "PATH=/usr/bin:/bin"};
    return support::shell::RunProcess(proc);
  }

  support::shell::TempDir dir_;
};

TEST_F(ProcessStartupTest, MissingServerCertificateEndsWithFailureStatus) {
  ASSERT_EQ(::unlink(dir_.File("server.crt").c_str()), 0);
  support::shell::ProcessResult r = Run(test_support::service::FreePort());
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Cannot get the certificates for the gateway: open " + dir_.File("server.crt") +
                               ": no such file or directory\n"));
  EXPECT_THAT(r.err, HasSubstr("You have to create or import certificates first. To create new "
                               "self-signed certificates, run device_gateway -c\n"));
}

TEST_F(ProcessStartupTest, TakenGrpcPortEndsWithFailureStatus) {
  int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  int off = 0;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin6_port);

  support::shell::ProcessResult r = Run(port);
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  const std::string cause = "listen tcp :" + std::to_string(port) + ": bind: address already in use";
  EXPECT_THAT(r.err, HasSubstr("Cannot start the GRPC server: " + cause + "\n\n"));
  EXPECT_THAT(r.err, HasSubstr("Cannot start the GRPC server: " + cause + "\n["));
  EXPECT_THAT(r.err, HasSubstr("Please check if the port of rpc_server is already used by other applications\n"));
}

}  // namespace gateway_process_startup_test
}  // namespace gateway
