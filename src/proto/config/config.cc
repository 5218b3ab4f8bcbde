/*
 * Keeps one process-wide record per configuration type, each behind its own mutex, built with its
 * defaults on first use and read or replaced only as whole copies. Get takes a shared lock and
 * returns a copy; Set takes the exclusive lock and overwrites the record.
 */
#include "proto/config/config.h"

#include "absl/base/thread_annotations.h"
#include "absl/synchronization/mutex.h"

namespace proto::config {
namespace {

template <typename T>
struct Holder {
  absl::Mutex mu;
  T value ABSL_GUARDED_BY(mu);
};

template <typename T>
Holder<T>& HolderOf() {
  // A function-local static is initialised once even under concurrent first calls; the holder is
  // never freed, so it stays valid until the process ends.
  static Holder<T>* holder = [] {
    auto* h = new Holder<T>();
    absl::MutexLock lock(&h->mu);
    h->value.SetDefault();
    return h;
  }();
  return *holder;
}

template <typename T>
T Get() {
  Holder<T>& h = HolderOf<T>();
  absl::ReaderMutexLock lock(&h.mu);
  return h.value;
}

template <typename T>
void Set(const T& config) {
  Holder<T>& h = HolderOf<T>();
  absl::MutexLock lock(&h.mu);
  h.value = config;
}

}  // namespace

CertConfig DeviceCertConfig() { return Get<CertConfig>(); }
ServerConfig DeviceServerConfig() { return Get<ServerConfig>(); }
TimeoutConfig DeviceTimeoutConfig() { return Get<TimeoutConfig>(); }
void SetCertConfig(const CertConfig& config) { Set(config); }
void SetServerConfig(const ServerConfig& config) { Set(config); }
void SetTimeoutConfig(const TimeoutConfig& config) { Set(config); }

}  // namespace proto::config
