#include "proto/config/config.h"

namespace proto::config {
namespace {

template <typename T>
T& Holder() {
  static T* value = [] {
    auto* v = new T();
    v->SetDefault();
    return v;
  }();
  return *value;
}

}  // namespace

const CertConfig& DeviceCertConfig() { return Holder<CertConfig>(); }
const ServerConfig& DeviceServerConfig() { return Holder<ServerConfig>(); }
const TimeoutConfig& DeviceTimeoutConfig() { return Holder<TimeoutConfig>(); }
void SetCertConfig(const CertConfig& config) { Holder<CertConfig>() = config; }
void SetServerConfig(const ServerConfig& config) { Holder<ServerConfig>() = config; }
void SetTimeoutConfig(const TimeoutConfig& config) { Holder<TimeoutConfig>() = config; }

}  // namespace proto::config
