#include "gateway/config/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

#include "absl/status/statusor.h"
#include "gateway/config/decode.h"
#include "util/conv/path.h"
#include "util/err/error.h"
#include "gateway/err/multi.h"
#include "util/err/os_error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::config {
namespace {

using util::fmt::PlusV;
using util::fmt::V;

// Sets every field, nested records included, to zero: a key missing from a
// file that was read yields zero, not its default.
template <typename T>
void ZeroFields(T& record) {
  VisitConfigFields(record, [](const char*, const char*, auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    if constexpr (util::fmt::ConfigRecord<M>) {
      ZeroFields(member);
    } else {
      member = M{};
    }
  });
}

absl::StatusOr<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return util::err::OsError("open", path, errno);
  }
  std::string data;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      return util::err::OsError("read", path, saved);
    }
    if (n == 0) {
      break;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

void GatewayConfig::SetDefault() {
  Cert.SetDefault();
  DeviceServer.SetDefault();
  Timeout.SetDefault();
  GRPCServer = {"localhost", 4000, 75497472, static_cast<int32_t>(gateway::err::kDefaultMaxErrorDetails)};
  MasterGateway = {false, "", 4010};
  Log.SetDefault();
}

GatewayConfig& GetGatewayConfig() {
  static GatewayConfig* config = [] {
    auto* c = new GatewayConfig();
    ZeroFields(*c);
    return c;
  }();
  return *config;
}

absl::Status ReadConfig(const std::string& path) {
  GatewayConfig& config = GetGatewayConfig();

  absl::StatusOr<std::string> text = ReadWholeFile(path);
  if (!text.ok()) {
    absl::Status err = util::err::Wrap(text.status(), "Cannot read the gateway config file");
    util::log::WithField("path", path).Errorf("%s", V(err));
    config.SetDefault();
    return err;
  }

  // Decode into a zeroed record and keep it only when the whole file decoded,
  // so no value of a rejected file survives.
  GatewayConfig decoded;
  ZeroFields(decoded);
  // A file written before this setting existed keeps the bound that keeps
  // Multi statuses readable by default clients; only an explicit 0 lifts it.
  decoded.GRPCServer.MaxErrorDetails = static_cast<int32_t>(gateway::err::kDefaultMaxErrorDetails);
  if (absl::Status status = DecodeJsonText(*text, decoded); !status.ok()) {
    absl::Status err = util::err::Wrap(status, "Cannot decode the gateway config file");
    util::log::ErrorLogger.Printf("%s", V(err));
    config.SetDefault();
    return err;
  }
  config = std::move(decoded);
  util::log::InfoLogger.Printf("Read gateway config: %s", PlusV(config));

  config.Cert.Dir = util::conv::ChangeToAbsolutePath(path, config.Cert.Dir);
  config.Log.Filename = util::conv::ChangeToAbsolutePath(path, config.Log.Filename);
  return absl::OkStatus();
}

absl::Status InitConfig(const std::string& path) {
  GatewayConfig& config = GetGatewayConfig();
  if (absl::Status status = ReadConfig(path); !status.ok()) {
    util::log::LogConfig defaults;
    defaults.SetDefault();
    util::log::SetConfig(defaults);
    return status;
  }
  util::log::InfoLogger.Printf("Init gateway config: %s", PlusV(config));

  proto::config::CertConfig cert;
  cert.Dir = config.Cert.Dir;
  cert.CACert = config.Cert.CACert;
  cert.ServerCert = config.Cert.ServerCert;
  cert.ServerKey = config.Cert.ServerKey;
  proto::config::SetCertConfig(cert);
  util::log::InfoLogger.Printf("Set device cert config: %s", PlusV(cert));

  proto::config::SetServerConfig(config.DeviceServer);
  util::log::InfoLogger.Printf("Set device server config: %s", PlusV(config.DeviceServer));

  proto::config::SetTimeoutConfig(config.Timeout);
  util::log::InfoLogger.Printf("Set device timeout config: %s", PlusV(config.Timeout));

  util::log::SetConfig(config.Log);
  return absl::OkStatus();
}

}  // namespace gateway::config
