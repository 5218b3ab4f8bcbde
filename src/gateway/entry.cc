#include "gateway/entry.h"

#include <iostream>

#include "absl/synchronization/mutex.h"

#include "gateway/line_reader.h"
#include "gateway/options.h"
#include "gateway/startup.h"
#include "gateway/version.h"
#include "util/fmt/value.h"
#include "util/log/log.h"
#include "util/mem/allocator.h"

namespace gateway {
namespace {

// Reads the configuration; on failure the defaults are in force and the path
// is reported.
config::GatewayConfig& GetGatewayConfigFrom(const std::string& path) {
  if (!config::InitConfig(path).ok()) {
    util::log::ErrorLogger.Printf("Cannot read the config file: %s. The config is set to the default",
                                  path);
  }
  return config::GetGatewayConfig();
}

// A dialogue that writes nothing, or not all, ends with status 1 and says why
// on standard error, whatever the log level or output: a script that runs it
// must not take a failure for success.
int RunCertDialogue(const Options& options, const EntryDeps& deps) {
  // A configuration that cannot be read leaves the defaults in force.
  (void)config::InitConfig(options.config_file);
  config::GatewayConfig& config = config::GetGatewayConfig();
  StreamLineReader reader(*deps.in);
  util::log::ErrorCapture capture;
  absl::Status done = options.create_cert
                          ? deps.create_cert(config.Cert, reader)
                          : deps.create_server_cert(config.Cert, reader, CommandWithOption(options, "-c"));
  if (!done.ok()) {
    capture.TellWhy("Cannot create the certificates", done, *deps.err);
    return 1;
  }
  return 0;
}

}  // namespace

EntryDeps DefaultEntryDeps() {
  EntryDeps deps;
  deps.create_cert = [](const util::cert::CertConfig& config, util::cert::LineReader& reader) {
    return util::cert::CreateCertCLI(config, reader);
  };
  deps.create_server_cert = [](const util::cert::CertConfig& config, util::cert::LineReader& reader,
                                const std::string& make_ca_command) {
    return util::cert::CreateServerCertCLI(config, reader, std::cout, make_ca_command);
  };
  deps.start_services = StartServices;
  deps.in = &std::cin;
  deps.out = &std::cout;
  deps.err = &std::cerr;
  return deps;
}

int Run(const std::vector<std::string>& args, const EntryDeps& deps) {
  absl::StatusOr<Options> parsed = ParseOptions(args);
  if (!parsed.ok()) {
    *deps.err << parsed.status().message() << "\n" << UsageText() << std::flush;
    return 2;
  }
  const Options& options = *parsed;

  if (options.version) {
    *deps.out << GetVersion() << " " << kBuildDate << "\n" << std::flush;
    return 0;
  }
  if (options.help) {
    *deps.out << kHelpText << std::flush;
    return 0;
  }
  if (options.create_cert || options.create_server_cert) {
    return RunCertDialogue(options, deps);
  }

  config::GatewayConfig& config = GetGatewayConfigFrom(options.config_file);
  util::log::LogLevel level = config.Log.Level;
  if (options.log_level >= 0) {
    if (options.log_level != config.Log.Level) {
      util::log::SetLogLevel(options.log_level);
    }
    level = options.log_level;
  }
  util::log::InfoLogger.Printf("%s %s is starting... (log level: %d)", GetVersion(), kBuildDate,
                               level);
  return deps.start_services(config, options);
}

int Main(int argc, char** argv) {
  // This Abseil build checks the lock order at run time on every mutex
  // operation, through one process-wide graph behind one lock: ten times the
  // cost of the lock itself, and a meeting point for every I/O thread. The
  // order is kept by design and checked by the tests; the server runs
  // without the check.
  absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
  util::mem::ConfigureAllocator();
  // The certificate dialogue's default country comes from the locale, read
  // once before the options.
  util::cert::InitDefaultCountry();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    args.emplace_back(argv[i]);
  }
  return Run(args, DefaultEntryDeps());
}

}  // namespace gateway
