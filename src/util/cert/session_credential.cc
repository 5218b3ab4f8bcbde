/*
 * Supplies gRPC call credentials that copy the current session number from a shared
 * SessionCredential into each call's metadata. SessionPlugin holds a shared_ptr, so the credential
 * lives as long as any call credentials built by MakeCallCredentials. SetSessionID and SessionID
 * share one mutex, so metadata fetched after a SetSessionID carries the new number.
 */
#include "util/cert/session_credential.h"

#include <utility>

namespace util::cert {
namespace {

class SessionPlugin final : public grpc::MetadataCredentialsPlugin {
 public:
  explicit SessionPlugin(std::shared_ptr<SessionCredential> credential) : credential_(std::move(credential)) {}

  // Returning false lets gRPC run GetMetadata inline; it only takes a short lock and copies a
  // string.
  bool IsBlocking() const override { return false; }
  const char* GetType() const override { return "gateway_session"; }

  grpc::Status GetMetadata(grpc::string_ref, grpc::string_ref, const grpc::AuthContext&,
                           std::multimap<grpc::string, grpc::string>* metadata) override {
    // A fresh snapshot on every call: one entry, empty before the first SetSessionID.
    for (auto& [key, value] : credential_->GetRequestMetadata()) {
      metadata->emplace(key, value);
    }
    return grpc::Status::OK;
  }

 private:
  std::shared_ptr<SessionCredential> credential_;
};

}  // namespace

void SessionCredential::SetSessionID(std::string id) {
  absl::MutexLock lock(&mu_);
  session_id_ = std::move(id);
}

std::string SessionCredential::SessionID() const {
  absl::MutexLock lock(&mu_);
  return session_id_;
}

// The value is copied out under the lock inside SessionID, so the map holds no reference to
// guarded state.
std::map<std::string, std::string> SessionCredential::GetRequestMetadata() const {
  return {{"gateway_session_id", SessionID()}};
}

std::shared_ptr<grpc::CallCredentials> MakeCallCredentials(std::shared_ptr<SessionCredential> credential) {
  // The plain form keeps gRPC's default minimum of privacy and integrity.
  return grpc::MetadataCredentialsFromPlugin(std::make_unique<SessionPlugin>(std::move(credential)));
}

}  // namespace util::cert
