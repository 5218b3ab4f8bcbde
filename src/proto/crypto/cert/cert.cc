#include "proto/crypto/cert/cert.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "proto/config/config.h"
#include "util/log/log.h"

namespace proto::crypto::cert {
namespace {

std::mutex mu;
std::string root_ca;  // guarded by mu

bool ReadWhole(const std::filesystem::path& path, std::string* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "open " + path.string() + ": no such file or directory";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

}  // namespace

void InitCert() {
  const auto c = proto::config::DeviceCertConfig();
  std::filesystem::path dir(c.Dir);
  std::string ca, cert, key, error;
  if (!ReadWhole(dir / c.CACert, &ca, &error)) {
    util::log::ErrorLogger.Printf("Cannot read the root CA cert: %s", error);
  }
  // The server pair is loaded for TLS by GetTLSConfig; reading it here only
  // reports a missing file early. The key bytes are dropped at once.
  if (!ReadWhole(dir / c.ServerCert, &cert, &error)) {
    util::log::ErrorLogger.Printf("Cannot read the server cert: %s", error);
  }
  if (!ReadWhole(dir / c.ServerKey, &key, &error)) {
    util::log::ErrorLogger.Printf("Cannot read the server key: %s", error);
  }
  std::lock_guard lock(mu);
  root_ca = std::move(ca);
}

std::string GetRootCA() {
  std::lock_guard lock(mu);
  return root_ca;
}

}  // namespace proto::crypto::cert
