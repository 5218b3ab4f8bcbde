#pragma once

// Server matching on the device side: the requests devices hand to a server
// (verify, identify, global anti-passback, user phrase) go into the one queue
// of the one subscribed client, and that client's verdicts go back to the
// devices as responses to their requests.
//
// Requests: the receive loop calls HandleRequest on an I/O thread for every
// matching request packet. It decodes the packet and offers the request to
// the subscriber's queue without ever blocking: a request that finds the
// queue full parks (util::queue::Queue::AsyncSend) until the reader takes it
// or the queue closes, in which case it is dropped with a warning. At most
// kMaxParkedRequests requests park at once; past that, and whenever nobody is
// subscribed, a request is dropped with a warning and its device gets no
// answer. A stalled or absent subscriber makes every request drop: these
// warnings are coalesced per cause, request kind and device
// (util/log/coalesce.h), the first at once, then at most one a second with
// the count since the last in the field "lost"; what is left is reported a
// second after the previous line, and at once when a subscriber comes (no
// channel) and when the subscription ends (too many, closed). Undecodable
// requests are coalesced the same way, per device.
//
// chan_mu_ guards only which queue exists: a request takes the queue under it
// and offers outside it, so Subscribe and Unsubscribe never wait behind a
// request, and a request offered to a queue closed meanwhile is refused by
// the queue itself.
//
// Responses: the Respond operations build the response (Flag 2, the request's
// Command and sequence number, the client's error code in Code, TotalNo 1)
// and send it with SendRespPacket, which keeps the sequence number given.
// They block the calling thread until the packet is written (never call them
// on a device I/O thread) and take no lock of this component. Their trace
// lines print the header only, never the payload (PINs, templates).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/server/data/request.h"
#include "proto/command/user/data/user.h"
#include "proto/handler/packet/direct_packet_handler.h"
#include "util/log/coalesce.h"
#include "util/queue/queue.h"

namespace proto::command::server {

using data::KXAPBRequest;
using data::KXIdentifyRequest;
using data::KXServerRequest;
using data::KXUserPhraseRequest;
using data::KXVerifyRequest;
using packet::ConnPtr;
using ServerQueue = util::queue::Queue<KXServerRequest>;

// The most requests that may wait for room in a full queue at once.
inline constexpr size_t kMaxParkedRequests = 1024;

class ServerHandler : public handler::packet::ServerRequestHandler {
 public:
  // Decodes the packet (data::DecodeRequest) and hands it to the Request
  // operation of its kind. A decoding error is logged at error level and
  // returned; nothing is queued.
  absl::Status HandleRequest(const proto::packet::SimplePacket& packet) override = 0;

  // Offer one request to the subscriber. Without a subscription: "No server
  // channel to check APB" (identify, get user phrase, verify), logged at
  // warning level. OK once the request is queued or parked.
  virtual absl::Status RequestAPB(uint32_t device_id, uint16_t seq_no, KXAPBRequest req) = 0;
  virtual absl::Status RequestIdentify(uint32_t device_id, uint16_t seq_no, KXIdentifyRequest req) = 0;
  virtual absl::Status RequestUserPhrase(uint32_t device_id, uint16_t seq_no, KXUserPhraseRequest req) = 0;
  virtual absl::Status RequestVerify(uint32_t device_id, uint16_t seq_no, KXVerifyRequest req) = 0;

  // Send one answer: Code = the low 16 bits of `err_code`. The transport's
  // error is returned unchanged.
  virtual absl::Status RespondAPB(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no, int32_t err_code,
                                  uint32_t zone_id) = 0;
  // The phrase's bytes, no terminating NUL; no payload for an empty phrase.
  virtual absl::Status RespondUserPhrase(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no,
                                         int32_t err_code, std::string_view phrase) = 0;
  // With a user: Param1 1 and the user record as payload (its PayloadHeader
  // as KXUserInfo::Marshall returns it, then the sections). Without (null):
  // Param1 0 and no payload.
  virtual absl::Status RespondIdentify(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no, int32_t err_code,
                                       const user::data::KXUserInfo* user) = 0;
  virtual absl::Status RespondVerify(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no, int32_t err_code,
                                     const user::data::KXUserInfo* user) = 0;

  // Makes the subscriber's queue of `queue_size` requests (0: every request
  // is handed over to a waiting reader) and returns its receive side.
  // "Server channel is already subscribed. Unsubscribe it first" (logged at
  // error level, the subscription untouched); a negative size: status 3
  // "Invalid queue size: <n>", nothing made.
  virtual absl::StatusOr<std::shared_ptr<ServerQueue>> Subscribe(int64_t queue_size) = 0;
  // Closes and forgets the subscriber's queue, whichever it is: its reader
  // still gets what it holds, then its end; parked requests are dropped.
  // Nothing happens without a subscription.
  virtual void Unsubscribe() = 0;
  // The same, but only while `own` is still the subscription (a stream
  // releasing itself never ends a later subscriber's queue); `own` is closed
  // in any case.
  virtual void Unsubscribe(const std::shared_ptr<ServerQueue>& own) = 0;
};

class DefaultServerHandler final : public ServerHandler {
 public:
  explicit DefaultServerHandler(packet::CmdPacketHandler& packet_handler);
  ~DefaultServerHandler() override;

  absl::Status HandleRequest(const proto::packet::SimplePacket& packet) override;
  absl::Status RequestAPB(uint32_t device_id, uint16_t seq_no, KXAPBRequest req) override;
  absl::Status RequestIdentify(uint32_t device_id, uint16_t seq_no, KXIdentifyRequest req) override;
  absl::Status RequestUserPhrase(uint32_t device_id, uint16_t seq_no, KXUserPhraseRequest req) override;
  absl::Status RequestVerify(uint32_t device_id, uint16_t seq_no, KXVerifyRequest req) override;
  absl::Status RespondAPB(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no, int32_t err_code,
                          uint32_t zone_id) override;
  absl::Status RespondUserPhrase(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no, int32_t err_code,
                                 std::string_view phrase) override;
  absl::Status RespondIdentify(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no, int32_t err_code,
                               const user::data::KXUserInfo* user) override;
  absl::Status RespondVerify(const ConnPtr& conn, uint32_t device_id, uint16_t seq_no, int32_t err_code,
                             const user::data::KXUserInfo* user) override;
  absl::StatusOr<std::shared_ptr<ServerQueue>> Subscribe(int64_t queue_size) override;
  void Unsubscribe() override;
  void Unsubscribe(const std::shared_ptr<ServerQueue>& own) override;

  // Requests waiting for room now (tests).
  size_t Parked() const { return parked_->load(); }
  // Whether a subscription exists (tests).
  bool HasSubscriber() ABSL_LOCKS_EXCLUDED(chan_mu_);

 private:
  struct DropWarnings;

  // Queues `req` for the subscriber.
  absl::Status Offer(KXServerRequest req);
  // The subscription has ended: reports the drops not yet reported.
  void SettleEnded();

  packet::CmdPacketHandler& packet_handler_;
  absl::Mutex chan_mu_;
  std::shared_ptr<ServerQueue> server_ch_ ABSL_GUARDED_BY(chan_mu_);
  // Shared with the completions of parked offers, which may outlive a call.
  const std::shared_ptr<std::atomic<size_t>> parked_ = std::make_shared<std::atomic<size_t>>(0);
  // Shared with the same completions.
  const std::shared_ptr<DropWarnings> drops_;
  util::log::CoalescedWarningPerKey<absl::Status> decode_errors_;
};

// The process-wide handler over the process-wide command transport.
std::shared_ptr<DefaultServerHandler> GetServerHandler();

}  // namespace proto::command::server
