#include "gateway/config/config.h"

#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>
#include <type_traits>

#include "absl/status/statusor.h"
#include "gateway/config/decode.h"
#include "util/conv/path.h"
#include "util/err/error.h"
#include "gateway/err/multi.h"
#include "util/fs/fs.h"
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

// Keys whose absence does not mean zero: the value they take instead, or ""
// for a key nothing reads (it is not listed).
struct MissingKeyNote {
  std::string_view key;
  std::string_view taken_as;
};
constexpr MissingKeyNote kMissingKeyNotes[] = {
    {"cert.hash_key", "hash_key.bin"},
    {"cert.comm_key", "comm_key.bin"},
    {"device_server.reconnect_interval", "30000"},
    {"rpc_server.ip", ""},
    {"rpc_server.max_recv_size", "75497472"},
    {"rpc_server.max_error_details", "5000"},
};

// The keys of the last file read that it did not give, as one text:
// "timeout.cmd, rpc_server.max_recv_size (taken as 75497472)". Empty when
// the file gave every key that matters.
std::string& MissingKeysText() {
  static std::string* text = new std::string();
  return *text;
}

std::string DescribeMissingKeys(const std::vector<std::string>& missing) {
  std::string text;
  for (const std::string& key : missing) {
    std::string_view taken_as = "0";
    for (const MissingKeyNote& note : kMissingKeyNotes) {
      if (note.key == key) {
        taken_as = note.taken_as;
      }
    }
    if (taken_as.empty()) {
      continue;
    }
    text.append(text.empty() ? "" : ", ").append(key);
    if (taken_as != "0") {
      text.append(" (taken as ").append(taken_as).append(")");
    }
  }
  return text;
}

// A key left out reads as zero, which for most keys means something no one
// wants (a gRPC message limit of 0 bytes, no time-out, an empty file name):
// say which, so that a gateway that looks healthy but serves nothing can be
// traced to its file.
void WarnMissingKeys(const std::string& path) {
  if (!MissingKeysText().empty()) {
    util::log::WithField("path", path).Warningf("Keys missing from the config file are taken as zero: %s",
                                                MissingKeysText());
  }
}

}  // namespace

int32_t GatewayNetworkConfig::MaxRecvSizeOrDefault() const {
  if (MaxRecvSize > 0) {
    return MaxRecvSize;
  }
  // A limit of 0 bytes would refuse every request that has a body.
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    util::log::WarningLogger.Printf("Invalid max_recv_size %d. Received messages are limited to %d bytes",
                                    MaxRecvSize, kDefaultMaxRecvSize);
  }
  return kDefaultMaxRecvSize;
}

void GatewayConfig::SetDefault() {
  Cert.SetDefault();
  DeviceServer.SetDefault();
  Timeout.SetDefault();
  GRPCServer = {"localhost", 4000, GatewayNetworkConfig::kDefaultMaxRecvSize, static_cast<int32_t>(gateway::err::kDefaultMaxErrorDetails)};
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
  MissingKeysText().clear();

  absl::StatusOr<std::string> text = util::fs::ReadWholeFile(path);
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
  std::vector<std::string> missing;
  if (absl::Status status = DecodeJsonText(*text, decoded, &missing); !status.ok()) {
    absl::Status err = util::err::Wrap(status, "Cannot decode the gateway config file");
    util::log::ErrorLogger.Printf("%s", V(err));
    config.SetDefault();
    return err;
  }
  config = std::move(decoded);
  util::log::InfoLogger.Printf("Read gateway config: %s", PlusV(config));
  MissingKeysText() = DescribeMissingKeys(missing);
  WarnMissingKeys(path);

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
  // Until now every line went to standard error; a log file gets the warning
  // too.
  if (config.Log.UseFile) {
    WarnMissingKeys(path);
  }
  return absl::OkStatus();
}

}  // namespace gateway::config
