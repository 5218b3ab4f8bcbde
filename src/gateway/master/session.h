#pragma once

// One session with the master: the command stream and the status and log
// channels opened during it, all on one connection.
//
// Commands are read from the stream as bytes and parsed here (a command
// that does not parse ends the session with its cause), and run on the
// worker pool, never on a gRPC thread: each on the pool thread that went idle
// last, whose memory is warm (the threads so kept go back to the pool after
// the pool's idle time, or at Close); a thread whose command ends takes up
// the next waiting one itself. Each answer is queued when its work ends and
// the answers go out one write at a time, in that order. Which commands
// run, and whether the stream is read, is the CommandGate's to say: its
// rules and bounds are in command_gate.h. While the gate stops reading, no
// read is outstanding, so gRPC's flow control holds the master back; reading
// resumes as answers are written and as the buffers of the requests held are
// freed (on whichever thread frees them: a device connection's, once a
// payload is written).
//
// Any failure to receive (a command that does not parse, a read that fails,
// the master ending the stream) ends the session at once: the failure is
// logged once ("Cannot receive a command from the gateway: <cause>"), the
// call is cancelled, answers not yet written and commands not yet started
// are dropped (logged once for all of them), and commands still running
// finish without writing.
//
// Lifetime: made with std::make_shared. Command workers and channel calls
// hold it while they need it; once the stream has ended, late answers are
// logged as not sent and dropped. Close ends every channel (releasing its
// subscription) and every call of the session.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_set.h"
#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "gateway/master/channels.h"
#include "gateway/master/command_gate.h"
#include "gateway/master/dispatch.h"
#include "orvelin/service/master/master.grpc.pb.h"
#include "util/queue/worker_pool.h"

namespace gateway::master {

class Session final : public ChannelHost, public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<grpc::Channel> channel, const Dispatcher& dispatcher, util::queue::WorkerPool& pool,
          CommandLimits limits);
  ~Session() override;

  ruvo::master::Master::Stub& stub() { return *stub_; }

  // Opens the command stream and starts reading it.
  void Start();
  // Blocks until the command stream has ended; the status it ended with.
  grpc::Status Wait();
  // Ends the command stream (if still open) and every channel; their
  // subscriptions are released before Close returns. Idempotent.
  void Close();

  absl::Status OpenStatusChannel(const std::string& chan_id,
                                 std::unique_ptr<service::common::StreamSource<ruvo::connect::StatusChange>> source) override;
  absl::Status OpenLogChannel(const std::string& chan_id,
                              std::unique_ptr<service::common::StreamSource<ruvo::event::EventLog>> source) override;

  // The channels open now (tests).
  size_t ChannelCount() const;

  // The command stream's counts now (tests, benchmarks).
  using CommandCounts = master::CommandCounts;
  CommandCounts Commands() const;

 private:
  class CommandStream;
  class Runners;
  class Channel;
  template <typename Msg, typename Item>
  class ChannelWriter;

  template <typename Msg, typename Item, typename Prepare>
  absl::Status OpenChannel(std::unique_ptr<ChannelWriter<Msg, Item>> writer, Prepare prepare);
  void ChannelEnded(Channel* channel);

  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<ruvo::master::Master::Stub> stub_;
  const Dispatcher& dispatcher_;
  const std::shared_ptr<Runners> runners_;
  std::unique_ptr<CommandStream> stream_;

  mutable absl::Mutex channels_mu_;
  absl::flat_hash_set<Channel*> channels_ ABSL_GUARDED_BY(channels_mu_);
  bool closed_ ABSL_GUARDED_BY(channels_mu_) = false;
};

}  // namespace gateway::master
