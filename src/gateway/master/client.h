#pragma once

// The link to the master gateway: one thread keeps a session with the master
// for the life of the process.
//
// Each attempt reads the gateway's certificate and key and the master CA from
// the certificate directory (so files replaced on disk take effect at the next
// attempt), opens a mutually authenticated TLS connection that accepts only a
// master certificate chaining to that CA and matching the address's host,
// subscribes (every later call carries the session number in the metadata key
// "gateway_session_id"), reports the identified devices, and serves the
// command stream until it ends. Then, as after every failure, it pauses 10 s
// and starts over. While a session runs, device status changes are collected
// and the whole device list is reported again once 100 ms pass without a
// further change, if any change since the last report was to a status other
// than 257 or 513 (a failed report is not repeated).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "gateway/master/dispatch.h"
#include "gateway/master/session.h"
#include "gateway/startup.h"
#include "proto/device/device_manager.h"
#include "util/cert/cert_config.h"
#include "util/cert/session_credential.h"
#include "util/queue/worker_pool.h"

namespace gateway::master {

// How long a command thread of the link stays without work before it ends
// (a session's runner gives its thread back to the pool after as long): the
// threads of a burst are gone about 10 s after it. Commands that follow each
// other within that keep their warm threads; a gateway whose devices have
// come and gone is back to its idle thread count well within 30 s.
inline constexpr std::chrono::milliseconds kCommandThreadIdle{5000};

struct ClientDeps {
  // Where the gateway's certificate and key and the master CA are read.
  const util::cert::CertConfig* certs = nullptr;
  // The IDs of the identified devices, ascending.
  std::function<std::vector<uint32_t>()> device_ids;
  proto::device::DeviceManager* dev_mgr = nullptr;
  const Dispatcher* dispatcher = nullptr;
  // Where commands run; at most its size are in flight at once per session.
  util::queue::WorkerPool* pool = nullptr;
  // The bounds of each session's command stream (command_gate.h), but for
  // two that each attempt sets from what it runs with, whatever they hold
  // here: `max_in_flight`, the pool's size (a command in flight may hold a
  // pool thread, and a thread more would wait for it), and
  // `max_request_size`, the maximum received message size Run is given (the
  // largest request the stream can carry).
  CommandLimits limits;
  std::chrono::milliseconds pause{10000};  // between attempts
  std::chrono::milliseconds quiet{100};    // of status changes before a device list
};

class DefaultMasterClient final : public gateway::MasterClient {
 public:
  explicit DefaultMasterClient(ClientDeps deps) : deps_(std::move(deps)) {}
  ~DefaultMasterClient() override;

  // Keeps a session with the master at `address` ("host:port"), receiving
  // messages of up to `max_recv_size` bytes; returns only after Stop.
  void Run(const std::string& address, int max_recv_size) override;

  // Ends the current session and makes Run return (tests; the process never
  // stops the link). Any thread.
  void Stop();

  // The session in progress, if any (tests).
  std::shared_ptr<Session> CurrentSession();

 private:
  // One attempt, from loading the credentials to the end of the session.
  void Attempt(const std::string& address, int max_recv_size);
  absl::Status SetupClient(Session& session, const std::string& cert_text,
                           util::cert::SessionCredential& credential);
  absl::Status SetDeviceIDList(Session& session);
  void HandleDeviceChange(Session& session, proto::device::StatusQueue& queue);

  // Unary calls of the link: registered while they run, so that Stop and
  // the end of a session can cancel them.
  class CallScope;

  const ClientDeps deps_;
  absl::Mutex mu_;
  bool stopping_ ABSL_GUARDED_BY(mu_) = false;
  bool session_ended_ ABSL_GUARDED_BY(mu_) = false;
  std::shared_ptr<Session> session_ ABSL_GUARDED_BY(mu_);
  std::vector<grpc::ClientContext*> calls_ ABSL_GUARDED_BY(mu_);
};

// The process-wide link over the process-wide implementations, DeviceManager
// and connection table; `certs` is the configuration's cert section.
DefaultMasterClient& GetClient(const util::cert::CertConfig& certs);

}  // namespace gateway::master
