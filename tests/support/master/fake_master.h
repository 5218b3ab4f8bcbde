#pragma once

// A master gateway for tests and benchmarks: a gRPC server of
// ruvo.master.Master over mutual TLS with a CA of its own. It gives session
// numbers, records every subscription, device list and channel item with the
// gateway_session_id each call carried, sends commands on the command stream
// at will, collects the answers, and ends streams on demand.
//
//   mastertest::MasterCerts certs = mastertest::MakeMasterCertificates(dir);
//   // the gateway's cert dir gets master_ca.crt, gateway.crt, gateway_key.pem
//   mastertest::FakeMaster master(certs);
//   ... start the link toward master.address() ...
//   ASSERT_TRUE(master.WaitForCommandStream(5s));
//   ruvo::master::CommandResponse r = master.Call(request, 5s).value();

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "absl/time/time.h"
#include "google/protobuf/message.h"
#include "orvelin/service/master/master.grpc.pb.h"

namespace mastertest {

using namespace std::chrono_literals;

// The files of a master and of a gateway under it, in one directory:
//   master_ca.crt, master_ca_key.pem     the master's CA
//   master.crt, master_key.pem           the master's server certificate
//                                        (subjectAltName `server_names`)
//   gateway.crt, gateway_key.pem         the gateway's client certificate,
//                                        signed by the master's CA
// and, for refusals, other_ca.crt with other_master.crt/other_master_key.pem
// (for localhost and 127.0.0.1, signed by that other CA), and
// misnamed_master.crt/misnamed_master_key.pem (signed by the master's CA for
// master.example only).
struct MasterCerts {
  std::string dir;
  std::string ca;           // PEM of master_ca.crt
  std::string server_cert;  // PEM of master.crt
  std::string server_key;   // PEM of master_key.pem
  std::string File(const std::string& name) const { return dir + "/" + name; }
};
MasterCerts MakeMasterCertificates(const std::string& dir,
                                   const std::string& server_names = "DNS:localhost,IP:127.0.0.1");

class FakeMaster {
 public:
  // Serves on 127.0.0.1 and a free port with `server_cert`/`server_key`,
  // requiring client certificates signed by `client_ca`. Session numbers
  // start at `first_session_id` and grow by one per Subscribe.
  FakeMaster(const std::string& server_cert, const std::string& server_key, const std::string& client_ca,
             uint32_t first_session_id = 4096);
  explicit FakeMaster(const MasterCerts& certs, uint32_t first_session_id = 4096)
      : FakeMaster(certs.server_cert, certs.server_key, certs.ca, first_session_id) {}
  ~FakeMaster();

  int port() const;
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

  struct Subscription {
    std::string gateway_cert;
    std::string metadata;  // gateway_session_id as sent ("<absent>" when missing)
    uint32_t session_id = 0;  // the number given
    absl::Time at;
  };
  struct DeviceList {
    uint32_t session_id = 0;
    std::vector<uint32_t> device_ids;
    std::string metadata;
    absl::Time at;
  };
  std::vector<Subscription> Subscriptions() const;
  std::vector<DeviceList> DeviceLists() const;
  bool WaitForSubscriptions(size_t n, std::chrono::milliseconds timeout) const;
  bool WaitForDeviceLists(size_t n, std::chrono::milliseconds timeout) const;

  // The command stream of the latest session.
  bool WaitForCommandStream(std::chrono::milliseconds timeout) const;
  std::string CommandStreamMetadata() const;
  // Sends a command on the current command stream (false: none open).
  // Commands queued behind one being written leave with it where they can.
  bool Send(ruvo::master::CommandRequest request);
  // Sends `bytes` as one message on the current command stream, whatever
  // they hold (false: none open).
  bool SendBytes(const std::string& bytes);
  // Whether answers on the command stream are read (default: read). A
  // master that does not read leaves them to gRPC's flow control; reading
  // again takes every answer held back. Holds for later streams too.
  void ReadAnswers(bool read);
  // Every answer received, kept or not.
  size_t AnswerCount() const;
  bool WaitForAnswerCount(size_t n, std::chrono::milliseconds timeout) const;
  // The answer to `request_id`, once it has come.
  std::optional<ruvo::master::CommandResponse> Answer(uint32_t request_id, std::chrono::milliseconds timeout) const;
  std::vector<ruvo::master::CommandResponse> Answers() const;
  // A wrapped command with a new request number: `request` packed (type URL
  // "type.googleapis.com/<name>" unless given) for `device_ids`.
  ruvo::master::CommandRequest Command(const google::protobuf::Message& request,
                                       const std::vector<uint32_t>& device_ids = {},
                                       const std::string& type_url_prefix = "type.googleapis.com/");
  // Sends `command` and waits for its answer (any number of callers at once).
  std::optional<ruvo::master::CommandResponse> Call(ruvo::master::CommandRequest command,
                                                    std::chrono::milliseconds timeout);
  // Sends `command` and hands its answer to `on_answer` on the gRPC thread
  // that reads it, as a master reacting to its command stream does (no
  // thread waits for it). `on_answer` must not block; it may send further
  // commands. False, and `on_answer` is never called, when no stream is open.
  using AnswerFn = std::function<void(ruvo::master::CommandResponse answer)>;
  bool Send(ruvo::master::CommandRequest command, AnswerFn on_answer);
  // Call(Command(request, device_ids, type_url_prefix), timeout).
  std::optional<ruvo::master::CommandResponse> Call(const google::protobuf::Message& request,
                                                    std::chrono::milliseconds timeout,
                                                    const std::vector<uint32_t>& device_ids = {},
                                                    const std::string& type_url_prefix = "type.googleapis.com/");
  // Ends the current command stream with `status`.
  void EndCommandStream(const grpc::Status& status = grpc::Status::OK);

  // Channel items, in arrival order over every channel.
  std::vector<ruvo::master::DeviceStatus> Statuses() const;
  std::vector<ruvo::master::RealtimeEvent> Events() const;
  bool WaitForStatuses(size_t n, std::chrono::milliseconds timeout) const;
  bool WaitForEvents(size_t n, std::chrono::milliseconds timeout) const;
  // Channel calls open now, and the gateway_session_id of every one opened.
  size_t OpenChannels() const;
  bool WaitForOpenChannels(size_t n, std::chrono::milliseconds timeout) const;
  std::vector<std::string> ChannelMetadata() const;
  // Ends every open channel call with OK.
  void EndChannels();

  // Whether answers and channel items are kept for Answer(s), Statuses and
  // Events (default: kept). Benchmarks that take millions of items count
  // them instead; Call gets its answer either way.
  void KeepItems(bool keep);
  // Every event received, kept or not, and when the last one came.
  size_t EventCount() const;
  absl::Time LastEventAt() const;

  // From now on Subscribe fails with `status` (OK: succeeds again).
  void FailSubscribe(const grpc::Status& status);
  // Answers to UpdateDeviceList are held back by `delay`.
  void DelayDeviceLists(std::chrono::milliseconds delay);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// A channel to a fake master at `address` as a gateway under it opens one:
// gateway.crt and gateway_key.pem as its client certificate, trusting the
// master CA alone.
std::shared_ptr<grpc::Channel> GatewayChannel(const MasterCerts& certs, const std::string& address);

// Makes an Any with `type_url` and the encoding of `message`.
google::protobuf::Any Pack(const google::protobuf::Message& message,
                           const std::string& type_url_prefix = "type.googleapis.com/");

// Protobuf wire bytes by hand, for what no well-formed master sends: a
// field's tag, and a length-delimited field.
std::string WireTag(uint32_t number, int wire_type);
std::string WireField(uint32_t number, const std::string& bytes);

// Commands that do not parse, each with the fault the gateway names, all
// with request number `request_id` where it can be read.
struct JunkCommand {
  const char* name;
  std::string bytes;
  std::string fault;
};
std::vector<JunkCommand> JunkCommands(uint32_t request_id);

// The ErrorResponse a command answer carries, if it carries one.
std::optional<ruvo::master::ErrorResponse> ErrorOf(const ruvo::master::CommandResponse& response);

}  // namespace mastertest
