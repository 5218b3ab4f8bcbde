#include "util/cert/cli.h"

namespace util::cert {

absl::Status CreateCertCLI(const CertConfig& config, LineReader& reader) {
  return absl::UnimplementedError("certificate dialogue not available yet");
}

absl::Status CreateServerCertCLI(const CertConfig& config, LineReader& reader) {
  return absl::UnimplementedError("certificate dialogue not available yet");
}

}  // namespace util::cert
