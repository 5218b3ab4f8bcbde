#include "gateway/config/config.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <type_traits>
#include <vector>

#include "absl/status/statusor.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "gateway/config/decode.h"
#include "gateway/err/multi.h"
#include "util/conv/path.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/fs/fs.h"
#include "util/log/log.h"

namespace gateway::config {
namespace {

using util::fmt::PlusV;
using util::fmt::V;

// A field holding a whole number (a bool is not one here).
template <typename M>
concept Number = std::is_integral_v<M> && !std::is_same_v<M, bool>;

// Calls fn(key, member) for every field that is not a record, nested records
// included, with its dotted key ("rpc_server.port"), in declaration order.
template <typename T, typename Fn>
void VisitLeaves(T& record, std::string_view prefix, Fn&& fn) {
  VisitConfigFields(record, [&](const char*, const char* name, auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    const std::string key = internal::JoinField(prefix, name);
    if constexpr (util::fmt::ConfigRecord<M>) {
      VisitLeaves(member, key, fn);
    } else {
      fn(key, member);
    }
  });
}

// Sets every field, nested records included, to zero: a key missing from a
// file that was read yields zero, not its default, but where kFallbacks says
// otherwise.
template <typename T>
void ZeroFields(T& record) {
  VisitLeaves(record, "", [](const std::string&, auto& member) { member = std::remove_cvref_t<decltype(member)>{}; });
}

// What a key that the file leaves out is taken as, where not zero.
enum class Fallback {
  // The default, put in place here. A port left out listens where the
  // documentation says, not on any free port (which a 0 written in the file
  // still asks for).
  kDefault,
  // The default, also for 0 or less written in the file: a wait without end
  // is no one's intent, and a time-out of 0 that failed every command at once
  // would be no better.
  kDefaultUnlessPositive,
  // The default, taken by the code that reads the value (which also covers
  // the records that tests set directly).
  kDefaultWhereRead,
  // Nothing reads it: not named.
  kUnused,
};
struct KeyFallback {
  std::string_view key;
  Fallback fallback;
};
constexpr KeyFallback kFallbacks[] = {
    {"cert.hash_key", Fallback::kDefaultWhereRead},
    {"cert.comm_key", Fallback::kDefaultWhereRead},
    {"device_server.port", Fallback::kDefault},
    {"device_server.ssl_port", Fallback::kDefault},
    {"device_server.reconnect_interval", Fallback::kDefaultWhereRead},
    {"timeout.cmd", Fallback::kDefaultUnlessPositive},
    {"timeout.long_cmd", Fallback::kDefaultUnlessPositive},
    {"timeout.input_cmd", Fallback::kDefaultUnlessPositive},
    {"timeout.face_input_cmd", Fallback::kDefaultUnlessPositive},
    {"timeout.upgrade_cmd", Fallback::kDefaultUnlessPositive},
    {"timeout.keep_alive", Fallback::kDefaultUnlessPositive},
    {"rpc_server.ip", Fallback::kUnused},
    {"rpc_server.port", Fallback::kDefault},
    {"rpc_server.max_recv_size", Fallback::kDefaultWhereRead},
    // A file written before this setting existed keeps the bound that keeps
    // Multi statuses readable by default clients; only an explicit 0 lifts it.
    {"rpc_server.max_error_details", Fallback::kDefault},
    {"master_gateway.port", Fallback::kDefault},
};

std::optional<Fallback> FallbackOf(std::string_view key) {
  for (const KeyFallback& row : kFallbacks) {
    if (row.key == key) {
      return row.fallback;
    }
  }
  return std::nullopt;
}

// A default value of the configuration, in text and, for a number, as one.
struct DefaultLeaf {
  std::string text;
  int64_t number = 0;
};

std::vector<DefaultLeaf> DefaultLeaves() {
  GatewayConfig defaults;
  defaults.SetDefault();
  std::vector<DefaultLeaf> leaves;
  VisitLeaves(defaults, "", [&](const std::string&, const auto& member) {
    DefaultLeaf leaf{V(member)};
    if constexpr (Number<std::remove_cvref_t<decltype(member)>>) {
      leaf.number = member;
    }
    leaves.push_back(std::move(leaf));
  });
  return leaves;
}

// The warnings about the last file read, each a list as one text; empty when
// there is nothing to say.
struct FallbackNotes {
  // Keys the file leaves out: "timeout.cmd (taken as 5000), log.level".
  std::string missing;
  // Time-outs it sets to 0 or less: "timeout.cmd 0 (taken as 5000)".
  std::string not_positive;
};

FallbackNotes& Notes() {
  static FallbackNotes* notes = new FallbackNotes();
  return *notes;
}

void AppendNote(std::string& list, const std::string& note) {
  absl::StrAppend(&list, list.empty() ? "" : ", ", note);
}

// Puts the defaults in place where kFallbacks says so and notes every key
// that is not taken as the file gives it.
FallbackNotes ApplyFallbacks(GatewayConfig& config, const std::vector<std::string>& missing) {
  const std::vector<DefaultLeaf> defaults = DefaultLeaves();
  FallbackNotes notes;
  size_t index = 0;
  VisitLeaves(config, "", [&](const std::string& key, auto& member) {
    using M = std::remove_cvref_t<decltype(member)>;
    const DefaultLeaf& def = defaults[index++];
    const std::optional<Fallback> fallback = FallbackOf(key);
    const bool is_missing = std::find(missing.begin(), missing.end(), key) != missing.end();
    if (fallback == Fallback::kUnused) {
      return;
    }
    if (is_missing) {
      AppendNote(notes.missing, fallback.has_value() ? absl::StrCat(key, " (taken as ", def.text, ")") : key);
    }
    if constexpr (Number<M>) {
      const bool not_positive = !is_missing && fallback == Fallback::kDefaultUnlessPositive && member <= 0;
      if (not_positive) {
        AppendNote(notes.not_positive, absl::StrCat(key, " ", member, " (taken as ", def.text, ")"));
      }
      if (not_positive || (is_missing && (fallback == Fallback::kDefault ||
                                          fallback == Fallback::kDefaultUnlessPositive))) {
        member = static_cast<M>(def.number);
      }
    }
  });
  return notes;
}

// A key left out reads as zero, which for many keys means something no one
// wants (no log lines, an empty file name): say which, and what the others
// are taken as, so that a gateway that looks healthy but behaves oddly can
// be traced to its file.
void WarnFallbacks(const std::string& path) {
  const FallbackNotes& notes = Notes();
  if (!notes.missing.empty()) {
    util::log::WithField("path", path).Warningf("Keys missing from the config file are taken as zero: %s",
                                                notes.missing);
  }
  if (!notes.not_positive.empty()) {
    util::log::WithField("path", path)
        .Warningf("Time-outs of 0 or less in the config file are taken as their defaults: %s", notes.not_positive);
  }
}

absl::Status PortError(const std::string& what, int64_t port) {
  return absl::InvalidArgumentError(absl::StrCat("Invalid ", what, ": ", port, " is not a port (0 to 65535)"));
}

bool IsPort(int64_t port) { return port >= 0 && port <= 65535; }

// The port of a "host:port" address when it is written as a whole number;
// nullopt for an address the master link will refuse by itself. A number too
// long for 64 bits reads as the largest one.
std::optional<int64_t> AddressPort(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view digits = address.substr(colon + 1);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), absl::ascii_isdigit)) {
    return std::nullopt;
  }
  int64_t port = 0;
  if (!absl::SimpleAtoi(absl::string_view(digits.data(), digits.size()), &port)) {
    port = INT64_MAX;
  }
  return negative ? -port : port;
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
  Notes() = {};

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
  std::vector<std::string> missing;
  if (absl::Status status = DecodeJsonText(*text, decoded, &missing); !status.ok()) {
    absl::Status err = util::err::Wrap(status, "Cannot decode the gateway config file");
    util::log::ErrorLogger.Printf("%s", V(err));
    config.SetDefault();
    return err;
  }
  config = std::move(decoded);
  util::log::InfoLogger.Printf("Read gateway config: %s", PlusV(config));
  Notes() = ApplyFallbacks(config, missing);
  WarnFallbacks(path);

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
  // Until now every line went to standard error; a log file gets the
  // warnings too.
  if (config.Log.UseFile) {
    WarnFallbacks(path);
  }
  return absl::OkStatus();
}

absl::Status CheckPorts(const GatewayConfig& config, std::string_view master_address) {
  const std::pair<const char*, int32_t> ports[] = {
      {"rpc_server.port", config.GRPCServer.Port},
      {"device_server.port", config.DeviceServer.Port},
      {"device_server.ssl_port", config.DeviceServer.SSLPort},
  };
  for (const auto& [key, port] : ports) {
    if (!IsPort(port)) {
      return PortError(absl::StrCat(key, " in the config file"), port);
    }
  }
  if (!master_address.empty()) {
    if (std::optional<int64_t> port = AddressPort(master_address); port.has_value() && !IsPort(*port)) {
      return PortError(absl::StrCat("port of the master gateway address -g ", std::string(master_address)), *port);
    }
  } else if (config.MasterGateway.Use && !IsPort(config.MasterGateway.Port)) {
    return PortError("master_gateway.port in the config file", config.MasterGateway.Port);
  }
  return absl::OkStatus();
}

}  // namespace gateway::config
