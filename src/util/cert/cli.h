#pragma once

// The console certificate dialogue of the -c and -cs options.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "absl/status/status.h"
#include "util/cert/cert_config.h"

namespace util::cert {

// Reads one line per call, without its line break. nullopt when the input
// has ended or failed.
class LineReader {
 public:
  virtual ~LineReader() = default;
  virtual std::optional<std::string> ReadLine() = 0;
};

// Takes the default answer of the country question from the locale (LC_ALL
// when set and not empty, else LANG); logs a warning when there is none. The
// process entry calls it once at start, before the options are read; a
// dialogue that finds it not done does it itself.
void InitDefaultCountry();

// -c: asks for the certificate details, then issues a new root CA and a
// server certificate signed by it into the directory of `config`, which is
// made (owner-only, however `Dir` is spelt) when it is missing; a directory that cannot be written, or
// a file without a name, fails before the first question. Nothing is issued
// or written before the last answer; when the input ends early the dialogue
// gives up and writes nothing. The four files are replaced as one unit.
// Questions go to `out` (std::cout in the two-argument form); errors are
// logged and returned.
absl::Status CreateCertCLI(const CertConfig& config, LineReader& reader);
absl::Status CreateCertCLI(const CertConfig& config, LineReader& reader, std::ostream& out);

// -cs: asks for the details of a new server certificate and issues it with
// the root CA already stored in the directory of `config`. Without a usable
// stored CA (a missing one is told to be made with `make_ca_command`, the -c
// command line for this configuration) or a writable directory it asks
// nothing and writes nothing.
absl::Status CreateServerCertCLI(const CertConfig& config, LineReader& reader);
absl::Status CreateServerCertCLI(const CertConfig& config, LineReader& reader, std::ostream& out,
                                 std::string_view make_ca_command = "device_gateway -c");

}  // namespace util::cert
