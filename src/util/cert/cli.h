#pragma once

// The console certificate dialogue of the -c and -cs options.

#include <optional>
#include <string>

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

// -c: asks for the certificate details, then issues a new root CA and a
// server certificate signed by it into the directory of `config`.
absl::Status CreateCertCLI(const CertConfig& config, LineReader& reader);

// -cs: asks for the details of a new server certificate and issues it with
// the root CA already stored in the directory of `config`.
absl::Status CreateServerCertCLI(const CertConfig& config, LineReader& reader);

}  // namespace util::cert
