/*
 * Tests the gateway config loader. ReadConfig decodes a JSON file into the record that
 * GetGatewayConfig returns. Keys are matched ignoring case; missing ports and time-outs, and
 * time-outs of 0 or less, take their defaults and are named in warnings; the cert directory and
 * log filename are resolved against the file's directory. A file that cannot be read or decoded
 * leaves the full defaults instead. CheckPorts range-checks the ports, and InitConfig hands the
 * cert, server, timeout and log sections on to the device-side records and the logger. The fixture
 * resets those records and captures log lines, so that warnings can be matched as text.
 */
#include "gateway/config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "nlohmann/json.hpp"
#include "support/shell/run_process.h"
#include "util/fmt/value.h"

namespace gateway::config {
namespace config_test {

using support::shell::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using util::fmt::PlusV;

// SetDefault on a fresh record; every expectation below is built from this reference.
GatewayConfig Defaults() {
  GatewayConfig c;
  c.SetDefault();
  return c;
}

// What a file that gives no key decodes to: every field zero except the two
// resolved paths and the keys that take their defaults when missing (ports,
// time-outs, the Multi detail bound).
GatewayConfig NothingGiven(const std::string& dir) {
  // Log starts from an all-zero LogConfig. Filename and Cert.Dir are then set to the directory,
  // because an empty path resolves to the config file's own directory.
  const GatewayConfig defaults = Defaults();
  GatewayConfig c;
  c.Log = util::log::LogConfig{0, false, "", 0, 0, 0};
  c.Cert.Dir = dir;
  c.Log.Filename = dir;
  // These keys take their defaults when missing, so a file that gives no key still carries them.
  c.DeviceServer.Port = defaults.DeviceServer.Port;
  c.DeviceServer.SSLPort = defaults.DeviceServer.SSLPort;
  c.Timeout = defaults.Timeout;
  c.GRPCServer.Port = defaults.GRPCServer.Port;
  c.GRPCServer.MaxErrorDetails = defaults.GRPCServer.MaxErrorDetails;
  c.MasterGateway.Port = defaults.MasterGateway.Port;
  return c;
}

// Every logged line is appended to text. Tests clear text before each ReadConfig, so a search only
// sees that call's output.
class CaptureWriter final : public util::log::Writer {
 public:
  absl::Status Write(std::string_view line) override {
    text.append(line);
    return absl::OkStatus();
  }
  std::string text;
};

class ConfigTest : public ::testing::Test {
 protected:
  // The three device-side records are reset here, so that a record set by an earlier InitConfig
  // does not carry into this test. Log output goes to log_ for matching.
  void SetUp() override {
    proto::config::CertConfig cert;
    cert.SetDefault();
    proto::config::SetCertConfig(cert);
    proto::config::ServerConfig server;
    server.SetDefault();
    proto::config::SetServerConfig(server);
    proto::config::TimeoutConfig timeout;
    timeout.SetDefault();
    proto::config::SetTimeoutConfig(timeout);
    util::log::SetOutputForTest(log_);
  }
  // The log level is restored because InitConfig applies the file's log section, such as level 2,
  // and that would otherwise carry into later tests.
  void TearDown() override {
    util::log::SetOutputForTest(nullptr);
    util::log::SetLogLevel(util::log::kTrace);
  }

  TempDir dir_;
  std::shared_ptr<CaptureWriter> log_ = std::make_shared<CaptureWriter>();
};

TEST(ConfigFormatTest, PlusVPrintsNestedRecordsWithNames) {
  // PlusV prints each field with its name, nesting the sections. V, checked next, prints only the
  // values in field order.
  EXPECT_EQ(
      PlusV(Defaults()),
      "{Cert:{Dir:cert CACert:ca.crt CAKey:ca_key.pem ServerCert:server.crt ServerKey:server_key.pem "
      "MasterCACert:master_ca.crt GatewayCert:gateway.crt GatewayKey:gateway_key.pem "
      "HashKey:hash_key.bin CommKey:comm_key.bin} "
      "DeviceServer:{IP: Port:51212 SSLPort:51213 ReconnectInterval:30000} "
      "Timeout:{CmdTimeout:5000 LongCmdTimeout:10000 InputCmdTimeout:10000 "
      "FaceInputCmdTimeout:60000 UpgradeCmdTimeout:30000 KeepAliveTimeout:32000} "
      "GRPCServer:{IP:localhost Port:4000 MaxRecvSize:75497472 MaxErrorDetails:5000} "
      "MasterGateway:{Use:false IP: Port:4010} "
      "Log:{Level:3 UseFile:false Filename:logs/sdk MaxSizeMB:100 MaxDays:30 MaxBackups:100}}");
  EXPECT_EQ(util::fmt::V(Defaults().GRPCServer), "{localhost 4000 75497472 5000}");
}

TEST_F(ConfigTest, DecodesFiles) {
  // Each case gives JSON text and a change applied to NothingGiven. Both records are compared
  // through PlusV, so a mismatch shows the differing field by name.
  struct Case {
    const char* name;
    std::string json;
    std::function<void(GatewayConfig&)> want;  // applied to NothingGiven
  } cases[] = {
      {"empty object gives zeros and defaults", "{}", [](GatewayConfig&) {}},
      {"null values leave zero", R"({"rpc_server":null,"log":{"level":null,"filename":null}})",
       [](GatewayConfig&) {}},
      {"keys in capitals", R"({"RPC_SERVER":{"PORT":5000},"Log":{"Max_Size_mb":7}})",
       [](GatewayConfig& c) {
         // RPC_SERVER, PORT and Max_Size_mb match their lower-case keys, because key matching
         // ignores case.
         c.GRPCServer.Port = 5000;
         c.Log.MaxSizeMB = 7;
       }},
      {"Multi detail bound lifted", R"({"rpc_server":{"max_error_details":0}})",
       [](GatewayConfig& c) { c.GRPCServer.MaxErrorDetails = 0; }},
      {"Multi detail bound set", R"({"rpc_server":{"max_error_details":65536}})",
       [](GatewayConfig& c) { c.GRPCServer.MaxErrorDetails = 65536; }},
      {"later key wins", R"({"rpc_server":{"port":1,"PORT":2}})",
       [](GatewayConfig& c) { c.GRPCServer.Port = 2; }},
      {"unknown keys ignored", R"({"foo":[1,{}],"cert":{"bar":{"x":1},"ca_cert":"a.crt"}})",
       [](GatewayConfig& c) { c.Cert.CACert = "a.crt"; }},
      // Ports are checked at start-up, where the key can be named.
      {"int32 and int64 limits",
       R"({"device_server":{"port":2147483647,"ssl_port":-2147483648},)"
       R"("timeout":{"cmd":2147483648,"keep_alive":9223372036854775807}})",
       [](GatewayConfig& c) {
         // The port is int32 and takes its full range here; range checking is left to CheckPorts.
         // The cmd time-out is int64, so it takes 2147483648, which is beyond int32.
         c.DeviceServer.Port = 2147483647;
         c.DeviceServer.SSLPort = -2147483648;
         c.Timeout.CmdTimeout = 2147483648LL;
         c.Timeout.KeepAliveTimeout = INT64_MAX;
       }},
      // The lowest of each decodes too; the time-out, 0 or less, then takes
      // its default (the file as a whole is not refused: its other values
      // stay).
      {"int32 and int64 lowest",
       R"({"device_server":{"port":-2147483648},"timeout":{"cmd":7,"keep_alive":-9223372036854775808}})",
       [](GatewayConfig& c) {
         // cmd is 7, so it is positive and kept. keep_alive is at or below 0, so it falls back to
         // the default that NothingGiven already holds.
         c.DeviceServer.Port = -2147483648;
         c.Timeout.CmdTimeout = 7;  // and keep_alive its default, as NothingGiven has it
       }},
      {"ports of 0 stay 0: any free port", R"({"device_server":{"port":0,"ssl_port":0},"rpc_server":{"port":0}})",
       [](GatewayConfig& c) {
         // Written zeros are kept as they are, unlike missing ports, which take defaults.
         c.DeviceServer.Port = 0;
         c.DeviceServer.SSLPort = 0;
         c.GRPCServer.Port = 0;
       }},
      {"every kind of field",
       R"({"cert":{"hash_key":"h.bin","comm_key":"c.bin","gateway_key":"g.pem"},)"
       R"("device_server":{"ip":"10.0.0.2","reconnect_interval":500},)"
       R"("master_gateway":{"use":true,"ip":"m","port":4010},)"
       R"("log":{"level":4,"use_file":true,"max_days":2,"max_backups":3}})",
       [](GatewayConfig& c) {
         c.Cert.HashKey = "h.bin";
         c.Cert.CommKey = "c.bin";
         c.Cert.GatewayKey = "g.pem";
         c.DeviceServer.IP = "10.0.0.2";
         c.DeviceServer.ReconnectInterval = 500;
         // Brace order is Use, IP, Port, as PlusV prints the section.
         c.MasterGateway = {true, "m", 4010};
         c.Log.Level = 4;
         c.Log.UseFile = true;
         c.Log.MaxDays = 2;
         c.Log.MaxBackups = 3;
       }},
  };
  // Every case overwrites the same file, and the result is read back through GetGatewayConfig.
  for (const Case& c : cases) {
    const std::string path = dir_.Write("config.json", c.json);
    ASSERT_TRUE(ReadConfig(path).ok()) << c.name;
    // dir_.path() is passed because the file lies directly in dir_, so the empty cert dir and log
    // filename resolve to it.
    GatewayConfig want = NothingGiven(dir_.path());
    c.want(want);
    EXPECT_EQ(PlusV(GetGatewayConfig()), PlusV(want)) << c.name;
  }
}

// The one warning that names what a file leaves out: keys found as the
// decoder finds them (ignoring case), null counting as absent, a missing
// section standing for each of its keys, and nothing for a complete file.
TEST_F(ConfigTest, NamesTheKeysAFileLeavesOut) {
  // The repository's complete config file; the non-empty assert stops the "complete file" case
  // from passing on an empty read.
  const std::string full = support::shell::ReadFile(TEST_SOURCE_DIR "/../config/config.json");
  ASSERT_FALSE(full.empty());
  struct Case {
    const char* name;
    std::string json;
    std::vector<std::string> named;
    std::vector<std::string> not_named;
  } cases[] = {
      {"complete file", full, {}, {}},
      {"keys in capitals", R"({"RPC_SERVER":{"PORT":5000,"Max_Recv_Size":9}})",
       {"timeout.cmd (taken as 5000)", "log.level"}, {"rpc_server.port", "rpc_server.max_recv_size"}},
      {"null value", R"({"timeout":{"cmd":null,"long_cmd":1}})", {"timeout.cmd (taken as 5000)"},
       {"timeout.long_cmd"}},
      {"keys with a fallback", "{}",
       {"rpc_server.max_recv_size (taken as 75497472)", "device_server.reconnect_interval (taken as 30000)",
        "cert.hash_key (taken as hash_key.bin)", "master_gateway.port (taken as 4010)", "cert.dir", "log.level"},
       {"rpc_server.ip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_->text.clear();
    ASSERT_TRUE(ReadConfig(dir_.Write("config.json", c.json)).ok());
    const std::string kHead = "Keys missing from the config file are taken as zero: ";
    const size_t at = log_->text.find(kHead);
    // A warning appears exactly when a case names keys, so the complete file must log none at all.
    EXPECT_EQ(at == std::string::npos, c.named.empty()) << log_->text;
    std::vector<std::string> listed;
    if (at != std::string::npos) {
      const size_t begin = at + kHead.size();
      // The list ends where the line's source location or end begins.
      const std::string list = log_->text.substr(begin, log_->text.find_first_of("\n", begin) - begin);
      listed = absl::StrSplit(list.substr(0, list.find(" (config.cc")), ", ");
    }
    for (const std::string& key : c.named) {
      // Named keys must match whole entries, including their "(taken as N)" fallback, such as
      // "timeout.cmd (taken as 5000)".
      EXPECT_THAT(listed, Contains(key));
    }
    for (const std::string& key : c.not_named) {
      // These are matched by prefix, so an entry with a fallback suffix also counts as named.
      EXPECT_THAT(listed, Not(Contains(::testing::StartsWith(key))));
    }
  }
}

// Each time-out that a complete file leaves out or sets to 0 or less, and each
// port it leaves out, takes its default and is named with it in a warning: no
// wait lasts for ever, and nothing listens where nobody said. A port written
// as 0 stays 0 (any free port) and is named nowhere.
TEST_F(ConfigTest, TimeoutsAndPortsTakeTheirDefaultsWhereTheFileGivesNone) {
  // The complete file is parsed once, so each key can be removed or replaced on its own while
  // every other key stays given.
  const nlohmann::json full = nlohmann::json::parse(support::shell::ReadFile(TEST_SOURCE_DIR "/../config/config.json"));
  const std::string kMissing = "Keys missing from the config file are taken as zero: ";
  const std::string kNotPositive = "Time-outs of 0 or less in the config file are taken as their defaults: ";
  struct Key {
    const char* section;
    const char* name;
    std::function<int64_t(const GatewayConfig&)> value;
  } keys[] = {
      {"timeout", "cmd", [](const GatewayConfig& c) { return c.Timeout.CmdTimeout; }},
      {"timeout", "long_cmd", [](const GatewayConfig& c) { return c.Timeout.LongCmdTimeout; }},
      {"timeout", "input_cmd", [](const GatewayConfig& c) { return c.Timeout.InputCmdTimeout; }},
      {"timeout", "face_input_cmd", [](const GatewayConfig& c) { return c.Timeout.FaceInputCmdTimeout; }},
      {"timeout", "upgrade_cmd", [](const GatewayConfig& c) { return c.Timeout.UpgradeCmdTimeout; }},
      {"timeout", "keep_alive", [](const GatewayConfig& c) { return c.Timeout.KeepAliveTimeout; }},
      {"device_server", "port", [](const GatewayConfig& c) { return c.DeviceServer.Port; }},
      {"device_server", "ssl_port", [](const GatewayConfig& c) { return c.DeviceServer.SSLPort; }},
      {"rpc_server", "port", [](const GatewayConfig& c) { return c.GRPCServer.Port; }},
      {"master_gateway", "port", [](const GatewayConfig& c) { return c.MasterGateway.Port; }},
  };
  for (const Key& key : keys) {
    const std::string dotted = absl::StrCat(key.section, ".", key.name);
    const bool timeout = std::string_view(key.section) == "timeout";
    // The fallback must be positive; otherwise a key that took its default could not be told apart
    // from one that stayed zero.
    const int64_t fallback = key.value(Defaults());
    ASSERT_GT(fallback, 0) << dotted;
    struct Form {
      std::optional<int64_t> written;  // nullopt: left out
      int64_t want;
      std::string warning;  // "": none
    };
    // Leaving the key out gives its default and the missing-key warning. For example, leaving out
    // timeout.cmd logs "…zero: timeout.cmd (taken as 5000)".
    std::vector<Form> forms = {{std::nullopt, fallback, absl::StrCat(kMissing, dotted, " (taken as ", fallback, ")")}};
    if (timeout) {
      // Each written time-out of 0 or less takes the default and is named with its written value.
      // For example, -1 logs "…defaults: timeout.cmd -1 (taken as 5000)".
      for (int64_t written : {int64_t{0}, int64_t{-1}, int64_t{-5000}}) {
        forms.push_back({written, fallback,
                         absl::StrCat(kNotPositive, dotted, " ", written, " (taken as ", fallback, ")")});
      }
    } else {
      // A port written as 0 stays 0 and is named in neither warning.
      forms.push_back({0, 0, ""});
    }
    for (const Form& form : forms) {
      SCOPED_TRACE(dotted + " " + (form.written ? std::to_string(*form.written) : "left out"));
      nlohmann::json file = full;
      if (form.written) {
        // The value is written into the section's object; erase below removes only that one key
        // and leaves the section in place.
        file[key.section][key.name] = *form.written;
      } else {
        file[key.section].erase(key.name);
      }
      log_->text.clear();
      ASSERT_TRUE(ReadConfig(dir_.Write("config.json", file.dump())).ok());
      EXPECT_EQ(key.value(GetGatewayConfig()), form.want);
      if (form.warning.empty()) {
        EXPECT_THAT(log_->text, Not(HasSubstr(kMissing)));
        EXPECT_THAT(log_->text, Not(HasSubstr(kNotPositive)));
      } else {
        // The list ends there, where the line's source location begins.
        EXPECT_THAT(log_->text, HasSubstr(form.warning + " (config.cc"));
      }
    }
  }
}

// A port outside 0-65535 is refused with its key and value, never taken
// modulo 65536; the master gateway's port only when it is used, the -g
// address's before the configuration's.
TEST(CheckPortsTest, PortsOutsideTheRangeAreRefusedWithTheirKey) {
  // Each case gives a change to the defaults, a master address for -g, and the expected message,
  // where an empty message means accepted.
  struct Case {
    std::string name;
    std::function<void(GatewayConfig&)> change;
    std::string master_address;
    std::string error;  // "": accepted
  } cases[] = {
      {"defaults", [](GatewayConfig&) {}, "", ""},
      {"limits",
       [](GatewayConfig& c) {
         // 65535 and 0 are the two ends of the range, and both are accepted.
         c.GRPCServer.Port = 65535;
         c.DeviceServer.Port = 0;
       },
       "", ""},
      {"rpc_server.port 70000", [](GatewayConfig& c) { c.GRPCServer.Port = 70000; }, "",
       "Invalid rpc_server.port in the config file: 70000 is not a port (0 to 65535)"},
      {"rpc_server.port -1", [](GatewayConfig& c) { c.GRPCServer.Port = -1; }, "",
       "Invalid rpc_server.port in the config file: -1 is not a port (0 to 65535)"},
      {"device_server.port 70001", [](GatewayConfig& c) { c.DeviceServer.Port = 70001; }, "",
       "Invalid device_server.port in the config file: 70001 is not a port (0 to 65535)"},
      {"device_server.ssl_port -5", [](GatewayConfig& c) { c.DeviceServer.SSLPort = -5; }, "",
       "Invalid device_server.ssl_port in the config file: -5 is not a port (0 to 65535)"},
      {"device_server.ssl_port 65536", [](GatewayConfig& c) { c.DeviceServer.SSLPort = 65536; }, "",
       "Invalid device_server.ssl_port in the config file: 65536 is not a port (0 to 65535)"},
      {"master_gateway.port used", [](GatewayConfig& c) { c.MasterGateway = {true, "m", 70000}; }, "",
       "Invalid master_gateway.port in the config file: 70000 is not a port (0 to 65535)"},
      {"master_gateway.port unused", [](GatewayConfig& c) { c.MasterGateway = {false, "m", 70000}; }, "", ""},
      {"-g wins over master_gateway.port", [](GatewayConfig& c) { c.MasterGateway = {true, "m", 70000}; },
       "10.0.0.1:4010", ""},
      {"-g port 70000", [](GatewayConfig&) {}, "10.0.0.1:70000",
       "Invalid port of the master gateway address -g 10.0.0.1:70000: 70000 is not a port (0 to 65535)"},
      {"-g port -1", [](GatewayConfig&) {}, "[::1]:-1",
       "Invalid port of the master gateway address -g [::1]:-1: -1 is not a port (0 to 65535)"},
      {"-g port beyond 64 bits", [](GatewayConfig&) {}, "m:99999999999999999999",
       "Invalid port of the master gateway address -g m:99999999999999999999: 9223372036854775807 is not a port "
       "(0 to 65535)"},
      // Left to the master link, which logs such an address at every attempt.
      {"-g without a numeric port", [](GatewayConfig&) {}, "m:http", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatewayConfig config = Defaults();
    c.change(config);
    // A -g address with a numeric port is checked before the config's master port, and a -g value
    // too large for 64 bits is reported at INT64_MAX, 9223372036854775807. A -g value with no
    // numeric port passes here.
    absl::Status st = CheckPorts(config, c.master_address);
    // An OK status has an empty message, so an empty expected error checks that the ports are
    // accepted.
    EXPECT_EQ(st.message(), c.error);
    if (!c.error.empty()) {
      // The code is checked only for refused cases.
      EXPECT_EQ(st.code(), absl::StatusCode::kInvalidArgument);
    }
  }
}

TEST_F(ConfigTest, UndecodableFilesGiveTheFullDefaults) {
  // The expected cause is a prefix of the error message, after the fixed lead-in.
  struct Case {
    std::string json;
    std::string cause;
  } cases[] = {
      {R"({"rpc_server":{"port":1},"timeout":{"cmd":"5000"}})",
       "cannot unmarshal string into field timeout.cmd of type int64"},
      {R"({"rpc_server":{"port":2147483648}})",
       "cannot unmarshal number 2147483648 into field rpc_server.port of type int32"},
      {R"({"timeout":{"cmd":9223372036854775808}})",
       "cannot unmarshal number 9223372036854775808 into field timeout.cmd of type int64"},
      {R"({"rpc_server":{"port":1.5}})",
       "cannot unmarshal number 1.5 into field rpc_server.port of type int32"},
      {R"({"rpc_server":{"port":1e3}})",
       "cannot unmarshal number 1000.0 into field rpc_server.port of type int32"},
      {R"({"master_gateway":{"use":1}})",
       "cannot unmarshal number 1 into field master_gateway.use of type bool"},
      {R"({"cert":{"dir":5}})", "cannot unmarshal number 5 into field cert.dir of type string"},
      {R"({"log":[]})", "cannot unmarshal array into field log of type object"},
      {R"([])", "cannot unmarshal array into the configuration of type object"},
      {"{", "parse error"},
      {"", "parse error"},
      {R"({"a":1} x)", "parse error"},
  };
  // The first case also gives a valid port of 1, which is not kept. Any decode error discards the
  // whole file, and 1e3 is reported as the number 1000.0.
  for (const Case& c : cases) {
    const std::string path = dir_.Write("config.json", c.json);
    log_->text.clear();
    absl::Status st = ReadConfig(path);
    EXPECT_THAT(std::string(st.message()),
                StartsWith("Cannot decode the gateway config file: " + c.cause))
        << c.json;
    // The full defaults, including the relative Cert.Dir "cert", are returned unresolved.
    EXPECT_EQ(PlusV(GetGatewayConfig()), PlusV(Defaults())) << c.json;
    // Logged without fields, and the paths are not resolved.
    EXPECT_THAT(log_->text, StartsWith("[ERRO] ")) << c.json;
    // Offset 31 is where the message starts when no field comes before it; a printed field would
    // move the message.
    EXPECT_THAT(log_->text.substr(31), StartsWith("Cannot decode the gateway config file: ")) << c.json;
  }
}

TEST_F(ConfigTest, MissingFileGivesDefaultsWithRelativePaths) {
  // dir_.File only builds a path inside the temporary directory; nothing is written there, so the
  // open fails.
  const std::string path = dir_.File("absent.json");
  absl::Status st = ReadConfig(path);
  EXPECT_EQ(st.message(), absl::StrCat("Cannot read the gateway config file: open ", path,
                                       ": no such file or directory"));
  EXPECT_EQ(PlusV(GetGatewayConfig()), PlusV(Defaults()));
  // The cert directory stays relative, because a failed read resolves no paths.
  EXPECT_EQ(GetGatewayConfig().Cert.Dir, "cert");
  // The path is logged as a field ahead of the message, and the source location follows after "
  // (".
  EXPECT_THAT(log_->text, HasSubstr(absl::StrCat("[path:", path, "] ", st.message(), " (")));
}

TEST_F(ConfigTest, ResolvesPathsAgainstTheFilesDirectory) {
  struct Case {
    const char* cert_dir;
    const char* log_file;
    std::string want_cert;
    std::string want_log;
  } cases[] = {
      {"cert", "logs/sdk", dir_.File("gw/cert"), dir_.File("gw/logs/sdk")},
      {"../certs", "/var/log/gw", dir_.File("certs"), "/var/log/gw"},
      {"/var/certs", "", "/var/certs", dir_.File("gw")},
  };
  // The file sits in a subdirectory gw, so "../certs" resolves to dir_/certs with the ".."
  // removed. An absolute path is kept as given, and an empty filename resolves to gw itself.
  ASSERT_EQ(::mkdir(dir_.File("gw").c_str(), 0755), 0);
  for (const Case& c : cases) {
    const std::string path = dir_.Write(
        "gw/config.json",
        absl::StrCat(R"({"cert":{"dir":")", c.cert_dir, R"("},"log":{"filename":")", c.log_file, R"("}})"));
    // Each case overwrites the same file, and the resolved paths are read back after every read.
    ASSERT_TRUE(ReadConfig(path).ok());
    EXPECT_EQ(GetGatewayConfig().Cert.Dir, c.want_cert);
    EXPECT_EQ(GetGatewayConfig().Log.Filename, c.want_log);
  }
  // The record is logged as read, before the paths are resolved.
  EXPECT_THAT(log_->text, HasSubstr("Read gateway config: {Cert:{Dir:/var/certs CACert: "));
}

TEST_F(ConfigTest, RelativeConfigPathResolvesAgainstWorkingDirectory) {
  char old_cwd[4096];
  // The working directory is restored before st is checked, so a failed read does not leave later
  // tests running in the temporary directory.
  ASSERT_NE(getcwd(old_cwd, sizeof(old_cwd)), nullptr);
  dir_.Write("config.json", R"({"cert":{"dir":"cert"}})");
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  const absl::Status st = ReadConfig("config.json");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(old_cwd), 0);
  ASSERT_TRUE(st.ok());
  // With a relative path, "cert" resolves against the working directory, as getcwd spells it.
  EXPECT_EQ(GetGatewayConfig().Cert.Dir, std::string(cwd) + "/cert");
}

TEST_F(ConfigTest, InitConfigHandsSectionsOn) {
  const std::string path = dir_.Write(
      "config.json",
      R"({"cert":{"dir":"c","ca_cert":"a","ca_key":"k","server_cert":"s","server_key":"sk",)"
      R"("master_ca_cert":"m","gateway_cert":"g","gateway_key":"gk"},)"
      R"("device_server":{"ip":"1.2.3.4","port":1,"ssl_port":2,"reconnect_interval":3},)"
      R"("timeout":{"cmd":4,"long_cmd":5,"input_cmd":6,"face_input_cmd":7,"upgrade_cmd":8,"keep_alive":9},)"
      R"("log":{"level":2,"max_size_MB":1}})");
  // InitConfig reads the file and then sets the device-side records and the logger from it.
  ASSERT_TRUE(InitConfig(path).ok());
  // Only the four device-side certificate settings are handed on.
  EXPECT_EQ(PlusV(proto::config::DeviceCertConfig()),
            absl::StrCat("{Dir:", dir_.File("c"), " CACert:a ServerCert:s ServerKey:sk}"));
  EXPECT_EQ(PlusV(proto::config::DeviceServerConfig()),
            "{IP:1.2.3.4 Port:1 SSLPort:2 ReconnectInterval:3}");
  EXPECT_EQ(PlusV(proto::config::DeviceTimeoutConfig()),
            "{CmdTimeout:4 LongCmdTimeout:5 InputCmdTimeout:6 FaceInputCmdTimeout:7 "
            "UpgradeCmdTimeout:8 KeepAliveTimeout:9}");
  EXPECT_EQ(util::log::GetConfig().Level, 2);
  EXPECT_EQ(util::log::GetConfig().MaxSizeMB, 1);
  // The log filename is not given, so it resolves to the config file's directory.
  EXPECT_EQ(util::log::GetConfig().Filename, dir_.path());
  // Logged in the start-up state, before the log section took effect.
  for (const char* text : {"Read gateway config: {", "Init gateway config: {", "Set device cert config: {",
                           "Set device server config: {IP:1.2.3.4 ", "Set device timeout config: {CmdTimeout:4 "}) {
    EXPECT_THAT(log_->text, HasSubstr(text));
  }
}

TEST_F(ConfigTest, InitConfigFailureAppliesDefaultLogSettingsOnly) {
  // Level 1 differs from the default, so the check below shows that the failure reset the log
  // config rather than leaving it. The capture is attached again after SetConfig, so the failure's
  // lines still reach log_.
  util::log::LogConfig before;
  before.Level = 1;
  util::log::SetConfig(before);
  util::log::SetOutputForTest(log_);
  const std::string path = dir_.Write("config.json", R"({"timeout":{"cmd":"x"}})");
  EXPECT_FALSE(InitConfig(path).ok());
  EXPECT_EQ(PlusV(util::log::GetConfig()), PlusV(Defaults().Log));
  // The device records keep SetUp's defaults, with an unresolved "cert" and a cmd time-out of
  // 5000, because a failed InitConfig hands no section on.
  EXPECT_EQ(proto::config::DeviceCertConfig().Dir, "cert");
  EXPECT_EQ(proto::config::DeviceTimeoutConfig().CmdTimeout, 5000);
  EXPECT_THAT(log_->text, ::testing::Not(HasSubstr("Init gateway config")));
}

// Tests and a running gateway replace the device records while connections
// read them: every read sees one whole record, never a mix of two.
TEST(DeviceConfigTest, ReplacingWhileAnotherThreadReadsYieldsWholeRecords) {
  // a and b differ in both IP and ReconnectInterval, so the interval tells which record a read
  // saw, and the IP must then match that record.
  proto::config::ServerConfig a, b;
  a.SetDefault();
  b.SetDefault();
  a.IP = "127.0.0.1";
  a.ReconnectInterval = 1;
  b.IP = std::string(64, 'x');  // not in the string's inline buffer
  b.ReconnectInterval = 2;
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      proto::config::SetServerConfig(i % 2 == 0 ? a : b);
    }
  });
  // This plain TEST has no fixture SetUp, so a read can also see an earlier record whose interval
  // is neither 1 nor 2; such reads are skipped.
  for (int i = 0; i < 2000; ++i) {
    const proto::config::ServerConfig got = proto::config::DeviceServerConfig();
    if (got.ReconnectInterval == 1) {
      ASSERT_EQ(got.IP, a.IP);
    } else if (got.ReconnectInterval == 2) {
      ASSERT_EQ(got.IP, b.IP);
    }
  }
  writer.join();
  // The defaults are put back, so tests that run later in the binary do not see a or b.
  proto::config::ServerConfig defaults;
  defaults.SetDefault();
  proto::config::SetServerConfig(defaults);
}

}  // namespace config_test
}  // namespace gateway::config
