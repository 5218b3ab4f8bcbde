#pragma once

// The per-call credential of the master gateway link: every call carries the
// session number that the master gave at Subscribe, in the metadata key
// "gateway_session_id" as decimal text (empty until the link sets it).

#include <map>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"
#include "grpcpp/security/credentials.h"

namespace util::cert {

class SessionCredential {
 public:
  // Written by the master link after Subscribe, read by the calls' threads.
  void SetSessionID(std::string id) ABSL_LOCKS_EXCLUDED(mu_);
  std::string SessionID() const ABSL_LOCKS_EXCLUDED(mu_);

  // A new table with exactly one entry, "gateway_session_id" -> SessionID.
  std::map<std::string, std::string> GetRequestMetadata() const;

  // The credential is only ever sent over TLS.
  bool RequireTransportSecurity() const { return true; }

 private:
  mutable absl::Mutex mu_;
  std::string session_id_ ABSL_GUARDED_BY(mu_);
};

// Call credentials for a gRPC channel backed by `credential`; each call reads
// its current SessionID. gRPC refuses to send them without transport
// security.
std::shared_ptr<grpc::CallCredentials> MakeCallCredentials(std::shared_ptr<SessionCredential> credential);

}  // namespace util::cert
