#pragma once

// A scriptable simulated device for tests, benchmarks and the simdev tool.
//
// It dials the gateway (device-to-server) or listens to be dialled
// (server-to-device), over plain TCP or TLS (as TLS client), does the device
// side of the handshake with a chosen ID, type and maximum packet size,
// speaks the packet cipher on plain TCP, answers each command code as
// scripted (result code, params, payload, fragments, delay, silence), sends
// keep-alives, notifications and matching requests, records every packet it
// receives and injects faults. All I/O runs on an event loop of its own
// (SimNetPool), so a thousand devices need no thousand threads.
//
// Every method may be called from the test's thread. ExpectCommand returns an
// AssertionResult: a silent peer fails the test after the time-out, it never
// hangs it.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/packet/packet.h"

namespace proto::socket::io {
class IoPool;
}  // namespace proto::socket::io

namespace simdev {

using Bytes = std::vector<uint8_t>;
using proto::packet::Command;
using proto::packet::PacketHeader;
using std::chrono::milliseconds;

// How the device answers a command.
struct Reply {
  uint16_t code = 0;  // the result: 0 success, 1 acknowledgement, other: error
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  Bytes payload;
  int fragments = 1;                // the payload split over this many packets
  std::vector<size_t> split_at{};   // or: a new packet starts at each of these payload offsets
  milliseconds delay{0};            // before the (first) answer
  milliseconds fragment_gap{0};     // between fragments
  bool silent = false;              // never answer (a dropped request)
  bool ack_first = false;           // send an acknowledgement (Code 1) first
  int copies = 1;                   // how often the final packet is sent
  // Param1 and Param2 of every fragment after the first (unset: the same as
  // the first's), as devices that put a header's values in the first packet only.
  std::optional<std::array<uint32_t, 2>> later_params;
  // An answer that stops: only the first `stop_after` packets go out (0:
  // all), and nothing after them; with `cut_last` the last packet that goes
  // out stops after half of its bytes (its header whole).
  int stop_after = 0;
  bool cut_last = false;
};

// A reply computed from the request (for example a log page chosen by Param1).
using Responder = std::function<Reply(const PacketHeader& request, const Bytes& payload)>;

struct Options {
  uint32_t id = 1;
  uint32_t type = 2;
  uint32_t max_packet_size = 0;
  bool tls = false;
  bool encrypt = true;             // plain TCP: encrypt packets after the handshake
  bool answer_keep_alive = true;   // answer the gateway's keep-alive requests
  bool reply_by_default = true;    // unscripted commands get a Code 0 answer
  int64_t io_timeout_ms = 5000;    // bound on the device's own writes
  int receive_buffer = 0;          // SO_RCVBUF when not 0 (to stall the gateway sooner)
  bool record = true;              // keep every received packet (off in benchmarks)
  // Answer configuration reads and writes from a block store (see
  // SimDevice::StoreBlock) when no script answers them.
  bool block_store = false;
  // 0 or more: an unscripted capability request gets an 81-byte record whose
  // ExtendedMode (byte 60) is this value.
  int extended_mode = -1;
  // Answer the user commands from an in-memory user store (see
  // support/simdev/user_store.h) when no script answers them.
  bool user_store = false;
  // Answer an unscripted capability request with FeatureFlag (byte 55) bit 7
  // set: a device with the extended VoIP block.
  bool voip_ex = false;
};

// What the device counts of each complete request (a fragmented request
// once, its fragments joined), kept also without recording.
struct RequestTally {
  size_t count = 0;
  uint64_t bytes = 0;   // joined payload bytes of all of them
  uint64_t digest = 0;  // StreamDigest of the last one's joined payload
};

// A packet as the device received it.
struct Received {
  PacketHeader header;     // decrypted
  bool encrypted = false;  // the wire's encrypted flag
  Bytes payload;           // the first PayloadSize bytes
};

// The event loop of simulated devices: 2 threads, apart from the gateway's.
proto::socket::io::IoPool& SimNetPool();

class SimDevice {
 public:
  explicit SimDevice(Options options, proto::socket::io::IoPool* pool = nullptr);
  ~SimDevice();  // closes the connection
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  uint32_t id() const;

  // Dials 127.0.0.1:`port` and starts reading.
  absl::Status Connect(uint16_t port);
  // Listens on 127.0.0.1 for one connection; returns the port to dial.
  absl::StatusOr<uint16_t> Listen();

  // Every later request with `command` gets `reply`.
  void Script(Command command, Reply reply);
  // Only the next request with `command` gets `reply` (queued in order).
  void ScriptOnce(Command command, Reply reply);
  // Every later request with `command` gets the reply `responder` computes
  // (after any ScriptOnce replies; replaces a Script of the same command).
  void Respond(Command command, Responder responder);

  // The configuration block store (with Options::block_store), kept per
  // command pair (named by its read command, KX_CMD_GET_CONFIG or
  // KX_CMD_GET_CONFIG_EX) and addressed device ID, one record per mask bit.
  // A read answers the stored blocks of the bits of its Param2, in bit order
  // (none stored: the main header {0, 0} alone); a write stores each of its
  // blocks and answers success.
  void StoreBlock(Command get_command, uint32_t device_id, uint32_t mask, Bytes data);
  std::optional<Bytes> StoredBlock(Command get_command, uint32_t device_id, uint32_t mask) const;

  // The Wiegand slave list (commands 0x0700-0x0703 without a script): the
  // IDs a search finds, and the registered IDs, which add and delete change.
  void SetWiegandDetected(std::vector<uint32_t> ids);
  void SetWiegandSlaves(std::vector<uint32_t> ids);
  std::vector<uint32_t> WiegandSlaves() const;

  // The user store (with Options::user_store): the IDs stored, in order, and
  // one user's sections as sent (mask -> data).
  std::vector<std::string> StoredUserIDs() const;
  std::optional<std::map<uint32_t, Bytes>> StoredUser(const std::string& id) const;
  // Every later response the device receives is also passed to `fn`, on the
  // device's event loop (benchmarks timing answers without recording them).
  void OnResponse(std::function<void(const PacketHeader& header)> fn);

  // Waits for a request (not a response) with `command` after the one the
  // last Expect found; fails with what was received when none comes in time.
  testing::AssertionResult ExpectCommand(Command command, milliseconds timeout, Received* out = nullptr);
  // The same for any received packet matching `match`.
  testing::AssertionResult ExpectPacket(const std::function<bool(const Received&)>& match, milliseconds timeout,
                                        Received* out = nullptr, const char* what = "packet");
  // Succeeds once the device's connection has ended (either side closed).
  testing::AssertionResult WaitClosed(milliseconds timeout);
  std::vector<Received> ReceivedPackets() const;
  size_t CountReceived(Command command) const;
  // Complete requests with `command`, each with the last fragment's header
  // and the joined payload of all its fragments (recorded devices only).
  std::vector<Received> JoinedRequests(Command command) const;
  // Counted on every device, recording or not.
  RequestTally Tally(Command command) const;

  // Device-originated request (keep-alive, notification, matching request);
  // returns its sequence number.
  uint16_t SendRequest(Command command, uint16_t code, uint32_t param1, uint32_t param2, Bytes payload = {});
  // The same with a chosen sequence number (for example a matching request
  // whose answer must carry 0xFFFF back); the device's own counter is left
  // as it is.
  void SendRequestWithSeq(uint16_t seq_no, Command command, uint16_t code, uint32_t param1, uint32_t param2,
                          Bytes payload = {});
  uint16_t SendKeepAlive();
  // An event notification carrying `record` (48 bytes) with Param2 =
  // `temperature`.
  uint16_t SendEvent(Bytes record, uint32_t temperature = 0);
  // Bulk push: the notifications of `records` (Param2 = `temperature`) are
  // encoded once into one batch, then written `batches` times, each write
  // after the previous one completed; `events_per_second` > 0 paces them.
  // Returns at once; WaitPushed waits for the last write.
  void PushEvents(const std::vector<Bytes>& records, uint32_t temperature, int64_t batches,
                  double events_per_second = 0);
  testing::AssertionResult WaitPushed(milliseconds timeout);
  // Events written by PushEvents so far.
  int64_t EventsPushed() const;
  // A response packet with any content (for unsolicited or repeated answers).
  void SendResponse(uint16_t seq_no, Command command, uint16_t code, uint32_t param1 = 0, uint32_t param2 = 0,
                    Bytes payload = {});
  // Faults.
  void SendRaw(Bytes bytes);
  void SendGarbage(size_t size);
  void CloseMidPacket();  // half of a notification, then close
  void StopReading();
  // Stops reading once `after_bytes` more bytes have come in, for `pause`
  // (zero: until ResumeReading), as a device that stops to write its flash
  // in the middle of an upload. Give the device a small receive_buffer so
  // that the gateway's writes stall soon after.
  void StallReading(uint64_t after_bytes, milliseconds pause);
  void ResumeReading();
  void Close();

 private:
  class Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace simdev
