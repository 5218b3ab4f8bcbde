#pragma once

// Test certificates made with the OpenSSL command line (once a day, then
// copied) into a fresh temporary directory, and small helpers for tests that start the gRPC server.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "util/log/log.h"

namespace test_support::service {

// A temporary directory removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Copies into `dir` the files `make` writes into an empty directory, made
// once a day for every test process of the build: `key` names what `make`
// makes (the commands it runs). Making certificates with the OpenSSL command
// line took most of the time of a test that serves over TLS.
void CopyMadeOnce(const std::string& dir, const std::string& key,
                  const std::function<void(const std::string& into)>& make);

// Writes into `dir` a root CA (ca.crt, ca_key.pem) and a server certificate
// signed by it for localhost and 127.0.0.1 (server.crt, server_key.pem), the
// keys as unencrypted PKCS #8 RSA keys. Fails the calling test on error.
void MakeTestCertificates(const std::string& dir);

std::string ReadFileOrDie(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// A TLS channel to 127.0.0.1:port that trusts `ca_pem` and expects the
// server name "localhost". A negative size keeps gRPC's default;
// `max_metadata_size` bounds the response metadata the client accepts.
std::shared_ptr<grpc::Channel> TlsChannel(int port, const std::string& ca_pem,
                                          int max_recv_size = -1, int max_metadata_size = -1);

// A port that was free a moment ago.
int FreePort();

// A port held the way another application would hold it: listening on every
// IPv6 and IPv4 address, as the gateway binds, until destroyed. port() is 0
// when no port could be taken.
class HeldPort {
 public:
  HeldPort();
  ~HeldPort();
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Runs a shell command; its exit status and, in `output`, what it wrote to
// standard output and standard error.
int RunCommand(const std::string& command, std::string* output);

// Collects every log line while alive (and restores standard error after).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> Lines() const;
  // True when some line contains `text`.
  bool Contains(const std::string& text) const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace test_support::service
