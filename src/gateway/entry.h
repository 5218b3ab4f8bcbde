#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "gateway/config/config.h"
#include "gateway/options.h"
#include "util/cert/cli.h"

namespace gateway {

// What the process entry calls after parsing; tests replace them.
struct EntryDeps {
  std::function<absl::Status(const util::cert::CertConfig&, util::cert::LineReader&)> create_cert;
  // The last argument is the command that makes a new CA for this
  // configuration, for the advice when there is none.
  std::function<absl::Status(const util::cert::CertConfig&, util::cert::LineReader&, const std::string&)>
      create_server_cert;
  std::function<int(config::GatewayConfig&, const Options&)> start_services;
  std::istream* in = nullptr;   // answers of the certificate dialogue
  std::ostream* out = nullptr;  // version and help
  std::ostream* err = nullptr;  // usage errors, why a certificate dialogue failed
};

// The real certificate dialogues, service start-up and standard streams.
EntryDeps DefaultEntryDeps();

// Parses `args` (without the program name), then prints the version or the
// help, runs a certificate dialogue, or reads the configuration, applies -l,
// logs the start banner and runs the service start-up. Returns the exit
// status: 2 on a usage error, 0 after -v and -h, 0 after -c and -cs when the
// certificates were written and 1 (the reason on `err`) when they were not,
// else the start-up's.
int Run(const std::vector<std::string>& args, const EntryDeps& deps);

// The process entry: Run with the default dependencies.
int Main(int argc, char** argv);

}  // namespace gateway
