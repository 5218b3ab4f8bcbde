#include "gateway/master/session.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <grpcpp/alarm.h>
#include <grpcpp/generic/generic_stub.h>

#include "absl/container/inlined_vector.h"
#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
#include "gateway/master/command_bytes.h"
#include "gateway/master/response.h"
#include "util/log/log.h"

namespace gateway::master {

namespace {

// A call's end in the text form the master's clients print.
std::string CallText(const grpc::Status& status) {
  return StatusText(absl::Status(static_cast<absl::StatusCode>(status.error_code()), status.error_message()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Command runners.

// Runs the session's commands on pool threads, each on the thread that went
// idle last: it has just run a command, so its caches and its allocator's
// memory are warm. The pool would wake whichever of its idle threads waited
// longest; after a burst of 64 commands in flight, every later command then
// ran on another of 64 threads whose memory had gone cold (a 1,000-user
// EnrollMulti spent 10-25 ms in page faults unpacking its request instead of
// 2, and a third more in all). A runner keeps its pool thread while it waits
// for the next command, and gives it back at Stop, and after the pool's idle
// time without a command, so that a burst's threads retire after about twice
// that time.
//
// Commands wait here, not in the pool's queue: with as many runners as the
// pool has threads, a command handed to the pool waited there until some
// runner gave its thread back, after its idle time, while runners whose
// commands had ended sat idle beside it (a second wave of slow commands
// ended an idle time late). Here the first runner free takes it up.
class Session::Runners final : public std::enable_shared_from_this<Runners> {
 public:
  explicit Runners(util::queue::WorkerPool& pool) : pool_(pool) {}

  // Any thread.
  void Run(std::function<void()> command) {
    absl::MutexLock lock(&mu_);
    waiting_.push_back(std::move(command));
    if (!idle_.empty()) {
      Idle* runner = idle_.back();
      idle_.pop_back();
      runner->woken = true;
      runner->wake.Signal();
      return;
    }
    // Every runner is at work: one more while the pool has threads for it,
    // else the first whose command ends takes this one up.
    if (runners_ < pool_.max_threads()) {
      ++runners_;
      pool_.Run([self = shared_from_this()] { self->Loop(); });
    }
  }

  // Idle runners give their threads back; the others do once no command
  // waits.
  void Stop() {
    absl::MutexLock lock(&mu_);
    stopped_ = true;
    for (Idle* runner : idle_) {
      runner->wake.Signal();
    }
    idle_.clear();
  }

 private:
  struct Idle {
    absl::CondVar wake;
    bool woken = false;  // handed a command
  };

  void Loop() {
    Idle me;
    absl::MutexLock lock(&mu_);
    for (;;) {
      if (!waiting_.empty()) {
        std::function<void()> command = std::move(waiting_.front());
        waiting_.pop_front();
        mu_.Unlock();
        command();
        command = nullptr;  // what it holds (the session) goes before the lock
        mu_.Lock();
        continue;
      }
      if (stopped_) {
        break;
      }
      idle_.push_back(&me);
      // As long as the pool keeps an idle thread.
      const absl::Time until = absl::Now() + absl::FromChrono(pool_.idle());
      while (!me.woken && !stopped_ && !me.wake.WaitWithDeadline(&mu_, until)) {
      }
      std::erase(idle_, &me);
      if (!me.woken && waiting_.empty()) {  // time out or Stop
        break;
      }
      me.woken = false;
    }
    --runners_;
  }

  util::queue::WorkerPool& pool_;
  absl::Mutex mu_;
  std::deque<std::function<void()>> waiting_ ABSL_GUARDED_BY(mu_);
  std::vector<Idle*> idle_ ABSL_GUARDED_BY(mu_);  // the last to go idle at the back
  size_t runners_ ABSL_GUARDED_BY(mu_) = 0;        // started, and not yet ended
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
};

// ---------------------------------------------------------------------------
// The command stream.

// Read as bytes through a generic call (the session number still travels in
// the metadata, from the channel's call credentials): gRPC's own parse of a
// typed read fails the read without a cause and without ending the call,
// which then waits for a status the master never sends.
class Session::CommandStream final : public grpc::ClientBidiReactor<ruvo::master::CommandResponse, grpc::ByteBuffer> {
 public:
  CommandStream(Session& session, const CommandLimits& limits)
      : session_(session),
        requests_(util::mem::Ledger::Make()),
        gate_(limits, session.dispatcher_.Methods(), *requests_) {}

  void Start() {
    util::log::TraceLogger.Printf("Start handling gateway commands");
    // A request's buffers are freed on any thread, the stream's own
    // included, long after the session may have gone.
    requests_->OnReturned([weak = session_.weak_from_this()] {
      if (std::shared_ptr<Session> session = weak.lock()) {
        session->stream_->RequestsFreed();
      }
    });
    {
      absl::MutexLock lock(&mu_);
      if (ended_) {  // closed before it started: there is no call to wait for
        status_ = grpc::Status::CANCELLED;
        done_.Notify();
        return;
      }
      reading_ = true;
    }
    // A Close from here on cancels the call (a cancel before the call exists
    // is applied when it is made), and the hold goes only once added.
    static const std::string kMethod = "/ruvo.master.Master/InitCommandChan";
    grpc::TemplatedGenericStub<ruvo::master::CommandResponse, grpc::ByteBuffer>(session_.channel_)
        .PrepareBidiStreamingCall(&ctx_, kMethod, grpc::StubOptions(), this);
    // Answers are written from worker threads at any time: the call stays
    // alive until the stream has ended for the session and no write is out.
    AddHold();
    StartRead(&incoming_);
    StartCall();
    bool release;
    {
      absl::MutexLock lock(&mu_);
      call_started_ = true;
      release = ReleaseLocked();
    }
    if (release) {
      RemoveHold();
    }
  }

  // Ends the stream for the session (Close): the call's end is logged once
  // it comes.
  void Cancel() { End(std::nullopt); }

  // Buffers of requests have been freed (any thread, no lock of the
  // stream's held): reading resumes if it stopped and may go on now.
  void RequestsFreed() {
    if (!parked_.load()) {
      return;
    }
    bool resume;
    {
      absl::MutexLock lock(&mu_);
      resume = !ended_ && !reading_ && ReadOnLocked();
    }
    if (resume) {
      StartRead(&incoming_);
    }
  }

  grpc::Status Wait() {
    done_.WaitForNotification();
    return status_;
  }

  CommandCounts Counts() const {
    absl::MutexLock lock(&mu_);
    CommandCounts counts = gate_.Counts(CommandGate::Clock::now());
    counts.reading = reading_;
    counts.ended = ended_;
    return counts;
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      // The master ended the call or it broke: OnDone logs its status.
      End(std::nullopt);
      return;
    }
    absl::StatusOr<ruvo::master::CommandRequest> parsed = ParseCommand(incoming_);
    incoming_.Clear();
    if (!parsed.ok()) {
      End(parsed.status());
      return;
    }
    auto request = std::make_shared<ruvo::master::CommandRequest>(*std::move(parsed));
    // Destroyed, if the stream has ended, once the lock is released.
    util::mem::Charge charge = requests_->Take(request->SpaceUsedLong());
    const CommandKind kind = session_.dispatcher_.Kind(*request);
    bool read_on;
    Starts starts;
    {
      absl::MutexLock lock(&mu_);
      if (ended_) {
        reading_ = false;
        return;
      }
      gate_.Read(std::move(request), kind, std::move(charge), CommandGate::Clock::now());
      TakeStartsLocked(starts);
      read_on = ReadOnLocked();
    }
    RunElsewhere(starts);
    if (read_on) {
      StartRead(&incoming_);
    }
  }

  // Runs `command` and the commands this thread then takes up (a pool
  // thread).
  void Run(CommandGate::Command command) {
    while (command.request != nullptr) {
      util::log::WithField("reqID", command.request->requestid()).Tracef("Handle gateway command");
      ruvo::master::CommandResponse response =
          session_.dispatcher_.Handle(&session_, *command.request, &command.charge);
      // A large request goes before its answer waits for the stream, and
      // its charge without the stream's lock.
      command.request.reset();
      command.charge.Reset();
      command = Finish(command, std::move(response));
    }
  }

  // Queues the answer to one command (a worker thread); the next command
  // for this thread to run, if one may start (none: no request).
  CommandGate::Command Finish(const CommandGate::Command& done, ruvo::master::CommandResponse response) {
    const size_t bytes = response.ByteSizeLong();
    bool write = false;
    bool hint = false;
    Starts starts;
    {
      absl::MutexLock lock(&mu_);
      const CommandGate::Clock::time_point now = CommandGate::Clock::now();
      if (!writable_) {
        gate_.Finished(done, bytes, /*queued=*/false, now);
        NotSent(response.requestid(), "the command stream has ended");
        return {};
      }
      gate_.Finished(done, bytes, /*queued=*/true, now);
      queue_.push_back({std::move(response), bytes});
      if (!writing_) {
        writing_ = write = true;
        hint = TakeNextLocked();
      }
      TakeStartsLocked(starts);
    }
    if (write) {
      Write(hint);
    }
    if (starts.empty()) {
      return {};
    }
    // This thread takes the first: its memory is warm.
    CommandGate::Command mine = std::move(starts.front());
    starts.erase(starts.begin());
    RunElsewhere(starts);
    return mine;
  }

  void OnWriteDone(bool ok) override {
    if (!ok) {
      // Only a call that has ended fails a write.
      {
        absl::MutexLock lock(&mu_);
        NotSent(current_.answer.requestid(), "the command stream is closed");
        DoneLocked(current_);
        writing_ = false;
      }
      End(std::nullopt);
      return;
    }
    bool next = false;
    bool hint = false;
    bool release = false;
    bool resume = false;
    Starts starts;
    {
      absl::MutexLock lock(&mu_);
      DoneLocked(current_);
      if (writable_ && !queue_.empty()) {
        next = true;
        hint = TakeNextLocked();
      } else {
        writing_ = false;
        release = ReleaseLocked();
      }
      TakeStartsLocked(starts);
      resume = !ended_ && !reading_ && ReadOnLocked();
    }
    if (next) {
      Write(hint);
    }
    RunElsewhere(starts);
    if (resume) {
      StartRead(&incoming_);
    }
    if (release) {
      RemoveHold();
    }
  }

  void OnDone(const grpc::Status& status) override {
    if (!logged_.exchange(true)) {
      util::log::ErrorLogger.Printf(
          "Cannot receive a command from the gateway: %s",
          status.ok() ? std::string("the master ended the command stream") : CallText(status));
    }
    status_ = status;
    done_.Notify();
  }

 private:
  struct Answer {
    ruvo::master::CommandResponse answer;
    size_t bytes = 0;
  };
  // Commands that may start now, in order.
  using Starts = absl::InlinedVector<CommandGate::Command, 4>;

  void TakeStartsLocked(Starts& starts) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (!writable_) {
      return;
    }
    const CommandGate::Clock::time_point now = CommandGate::Clock::now();
    CommandGate::Command next;
    while (gate_.Start(now, &next)) {
      starts.push_back(std::move(next));
    }
  }

  // Hands each of `starts` to a runner: never run on a gRPC thread.
  void RunElsewhere(Starts& starts) {
    for (CommandGate::Command& command : starts) {
      // Held by pointer: a command (its charge) moves but does not copy.
      session_.runners_->Run([session = session_.shared_from_this(),
                              command = std::make_shared<CommandGate::Command>(std::move(command))] {
        session->stream_->Run(std::move(*command));
      });
    }
  }

  // Whether to read on: reading_ is set to it. When the gate says no, the
  // stream parks before it looks again, so that a request's buffer freed
  // meanwhile either sees it parked (and resumes it) or is seen by the
  // second look.
  bool ReadOnLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    reading_ = gate_.MayRead();
    if (!reading_) {
      parked_.store(true);
      reading_ = gate_.MayRead();
    }
    if (reading_) {
      parked_.store(false);
    }
    return reading_;
  }

  // Takes the next queued answer for writing; whether more wait behind it
  // (the write may then be held back to leave with them).
  bool TakeNextLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    current_ = std::move(queue_.front());
    queue_.pop_front();
    return !queue_.empty();
  }

  void Write(bool hint) {
    grpc::WriteOptions options;
    if (hint) {
      options.set_buffer_hint();
    }
    StartWrite(&current_.answer, options);
  }

  // An answer has been written or dropped: its command is no longer in
  // flight.
  void DoneLocked(Answer& answer) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    gate_.Written(answer.bytes);
    answer = Answer();
  }

  // The stream has ended for the session: `cause` (when known here) is
  // logged, the call is cancelled, and nothing more is read or written.
  void End(std::optional<absl::Status> cause) {
    bool first = false;
    bool release;
    size_t answers = 0;
    std::deque<Answer> dropped;  // freed outside the lock
    std::vector<CommandGate::Command> not_run;  // as their charges call back
    {
      absl::MutexLock lock(&mu_);
      if (!ended_) {
        first = true;
        ended_ = true;
        writable_ = false;
        reading_ = false;
        answers = queue_.size();
        for (Answer& answer : queue_) {
          gate_.Written(answer.bytes);
        }
        dropped.swap(queue_);
        gate_.DropWaiting(not_run);
      }
      release = ReleaseLocked();
    }
    // Once for all of them: a master that stopped reading can leave
    // thousands.
    if (answers + not_run.size() > 0) {
      util::log::ErrorLogger.Printf(
          "Cannot send the response: the command stream is closed (%d answers not written, %d commands not run)",
          answers, not_run.size());
    }
    if (first) {
      if (cause.has_value() && !logged_.exchange(true)) {
        util::log::ErrorLogger.Printf("Cannot receive a command from the gateway: %s", util::fmt::V(*cause));
      }
      ctx_.TryCancel();
    }
    if (release) {
      RemoveHold();
    }
  }

  // Whether the hold may go now: the stream has ended and no write is out.
  bool ReleaseLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (!call_started_ || !ended_ || writing_ || released_) {
      return false;
    }
    released_ = true;
    return true;
  }

  static void NotSent(uint32_t request_id, const char* why) {
    util::log::WithField("reqID", request_id).Errorf("Cannot send the response: %s", why);
  }

  Session& session_;
  grpc::ClientContext ctx_;
  grpc::ByteBuffer incoming_;  // the read in progress
  std::atomic<bool> logged_{false};
  absl::Notification done_;
  grpc::Status status_;

  mutable absl::Mutex mu_;
  std::deque<Answer> queue_ ABSL_GUARDED_BY(mu_);
  Answer current_;  // the write in progress
  bool call_started_ ABSL_GUARDED_BY(mu_) = false;  // the call holds until released
  bool reading_ ABSL_GUARDED_BY(mu_) = false;
  bool writing_ ABSL_GUARDED_BY(mu_) = false;
  bool writable_ ABSL_GUARDED_BY(mu_) = true;
  bool ended_ ABSL_GUARDED_BY(mu_) = false;
  bool released_ ABSL_GUARDED_BY(mu_) = false;
  // Reading stopped at the gate and waits for room (RequestsFreed).
  std::atomic<bool> parked_{false};
  const std::shared_ptr<util::mem::Ledger> requests_;  // of the requests held
  CommandGate gate_ ABSL_GUARDED_BY(mu_);
};

// ---------------------------------------------------------------------------
// Channels.

// The answer type of each channel call (never read).
template <typename Msg>
struct ChannelResponse;
template <>
struct ChannelResponse<ruvo::master::DeviceStatus> {
  using type = ruvo::master::InitDeviceStatusChanResponse;
};
template <>
struct ChannelResponse<ruvo::master::RealtimeEvent> {
  using type = ruvo::master::InitLogChanResponse;
};

class Session::Channel {
 public:
  virtual ~Channel() = default;
  // Ends the channel: its subscription is released before Stop returns.
  virtual void Stop() = 0;
};

// The channels' completion queue and the one thread that serves it, for
// every channel of the process. A channel's writes complete on this thread,
// which starts the next write itself while items wait: a flood of events
// costs no thread hand-over per item. (On gRPC's callback API every write's
// completion ran on a callback thread woken for it, which held a channel to
// about a sixth of what the connection carries.) No handler blocks: each
// starts an operation or waits for an item without a thread.
class ChannelQueue {
 public:
  // A pending operation of a channel: what runs when it completes.
  class Op {
   public:
    virtual void Done(bool ok) = 0;

   protected:
    ~Op() = default;
  };

  // Lives as long as the process: its thread serves the queue forever.
  static ChannelQueue& Get() {
    static auto* queue = new ChannelQueue;
    return *queue;
  }

  grpc::CompletionQueue* cq() { return &cq_; }

 private:
  ChannelQueue() : thread_([this] { Serve(); }) {}

  void Serve() {
    void* tag;
    bool ok;
    while (cq_.Next(&tag, &ok)) {
      static_cast<Op*>(tag)->Done(ok);
    }
  }

  grpc::CompletionQueue cq_;
  std::thread thread_;
};

// One client stream to the master fed from a stream source (the same
// sources the gRPC streams drain): one write in flight, buffered while more
// items wait. Deletes itself, releasing the source, once the call has ended
// and the source has delivered its last.
//
// At any time exactly one link of the chain is pending: the call's start,
// a Next of the source, or a write. The chain ends with a failed start or
// write, or with the source delivering no item (it ended, or the channel
// was stopped or its call ended, which cancel it). The call's final status
// is asked for from the start, so an end by the master is seen while the
// channel waits for items. Both ends run on the channel queue's thread; the
// later one deletes the writer.
template <typename Msg, typename Item>
class Session::ChannelWriter final : public Session::Channel {
 public:
  using Response = typename ChannelResponse<Msg>::type;
  using Prepare = std::unique_ptr<grpc::ClientAsyncWriter<Msg>> (ruvo::master::Master::Stub::*)(
      grpc::ClientContext*, Response*, grpc::CompletionQueue*);
  struct Texts {
    util::log::Format start;        // info, when forwarding starts
    util::log::Format send_failed;  // error, a send failed or the master ended the channel
    util::log::Format closed;       // warning, the source ended by itself
  };
  using Fill = void (*)(Item&& item, Msg* msg);

  ChannelWriter(std::shared_ptr<Session> session, const std::string& chan_id,
                std::unique_ptr<service::common::StreamSource<Item>> source, const Texts& texts, Fill fill,
                util::log::Entry log)
      : session_(std::move(session)), source_(std::move(source)), texts_(texts), fill_(fill), log_(std::move(log)) {
    msg_.set_masterchanid(chan_id);
  }

  void Begin(Prepare prepare) {
    writer_ = (session_->stub().*prepare)(&ctx_, &response_, ChannelQueue::Get().cq());
    log_.Infof(texts_.start);
    writer_->StartCall(&started_);
    writer_->Finish(&status_, &finished_);
  }

  void Stop() override {
    stopped_.store(true);
    source_->Cancel();
    ctx_.TryCancel();
  }

 private:
  template <void (ChannelWriter::*F)(bool)>
  class Step final : public ChannelQueue::Op {
   public:
    explicit Step(ChannelWriter* w) : w_(w) {}
    void Done(bool ok) override { (w_->*F)(ok); }

   private:
    ChannelWriter* const w_;
  };

  // The call has started or the last write has gone out.
  void Continue(bool ok) {
    if (!ok) {
      Failed();
      return;
    }
    RequestNext();
  }

  // Runs on the delivering thread: the queue's own after a write, a
  // producer's when the source had to wait.
  void RequestNext() {
    source_->Next([this](std::optional<Item> item, absl::Status) {
      if (!item) {
        if (!stopped_.exchange(true)) {
          log_.Warningf(texts_.closed);
        }
        // The chain's end may come inside a Stop or a Cancel, which must
        // not see the writer go: it is handled on the queue's thread.
        alarm_.Set(ChannelQueue::Get().cq(), gpr_now(GPR_CLOCK_MONOTONIC), &drained_);
        return;
      }
      fill_(std::move(*item), &msg_);
      grpc::WriteOptions options;
      if (source_->HasMore()) {
        options.set_buffer_hint();
      }
      writer_->Write(msg_, options, &written_);
    });
  }

  void Failed() {
    if (!stopped_.exchange(true)) {
      log_.Errorf(texts_.send_failed);
    }
    source_->Cancel();
    ctx_.TryCancel();
    Ended();
  }

  void Drained(bool) {
    ctx_.TryCancel();
    Ended();
  }

  // The call has ended (the master's answer, a cancel or a broken
  // connection): a source still waiting for an item stops waiting.
  void Finished(bool) {
    if (!stopped_.exchange(true)) {
      log_.Errorf(texts_.send_failed);
    }
    source_->Cancel();
    Ended();
  }

  // Called twice on the queue's thread, at the chain's end and the call's.
  void Ended() {
    if (++ends_ < 2) {
      return;
    }
    session_->ChannelEnded(this);
    delete this;
  }

  std::shared_ptr<Session> session_;
  std::unique_ptr<service::common::StreamSource<Item>> source_;
  const Texts texts_;
  const Fill fill_;
  const util::log::Entry log_;
  grpc::ClientContext ctx_;
  std::unique_ptr<grpc::ClientAsyncWriter<Msg>> writer_;  // goes before its context
  Response response_;
  grpc::Status status_;
  grpc::Alarm alarm_;
  Msg msg_;
  std::atomic<bool> stopped_{false};  // nothing more is logged
  int ends_ = 0;                      // the queue's thread only
  Step<&ChannelWriter::Continue> started_{this};
  Step<&ChannelWriter::Continue> written_{this};
  Step<&ChannelWriter::Drained> drained_{this};
  Step<&ChannelWriter::Finished> finished_{this};
};

// ---------------------------------------------------------------------------

Session::Session(std::shared_ptr<grpc::Channel> channel, const Dispatcher& dispatcher, util::queue::WorkerPool& pool,
                 CommandLimits limits)
    : channel_(std::move(channel)),
      stub_(ruvo::master::Master::NewStub(channel_)),
      dispatcher_(dispatcher),
      runners_(std::make_shared<Runners>(pool)),
      stream_(std::make_unique<CommandStream>(*this, limits)) {}

Session::~Session() { runners_->Stop(); }

void Session::Start() { stream_->Start(); }

grpc::Status Session::Wait() { return stream_->Wait(); }

void Session::Close() {
  {
    absl::MutexLock lock(&channels_mu_);
    if (closed_) {
      return;
    }
    closed_ = true;
    for (Channel* channel : channels_) {
      channel->Stop();
    }
  }
  stream_->Cancel();
  runners_->Stop();
}

Session::CommandCounts Session::Commands() const { return stream_->Counts(); }

size_t Session::ChannelCount() const {
  absl::MutexLock lock(&channels_mu_);
  return channels_.size();
}

void Session::ChannelEnded(Channel* channel) {
  absl::MutexLock lock(&channels_mu_);
  channels_.erase(channel);
}

template <typename Msg, typename Item, typename Prepare>
absl::Status Session::OpenChannel(std::unique_ptr<ChannelWriter<Msg, Item>> writer, Prepare prepare) {
  absl::MutexLock lock(&channels_mu_);
  if (closed_) {
    return absl::UnavailableError("the master session has ended");
  }
  ChannelWriter<Msg, Item>* w = writer.release();
  channels_.insert(w);
  w->Begin(prepare);
  return absl::OkStatus();
}

absl::Status Session::OpenStatusChannel(const std::string& chan_id,
                                        std::unique_ptr<service::common::StreamSource<ruvo::connect::StatusChange>> source) {
  using Writer = ChannelWriter<ruvo::master::DeviceStatus, ruvo::connect::StatusChange>;
  static const Writer::Texts kTexts{"Start handling device status", "Cannot send the status via gateway",
                                    "Status monitoring is stopped by server"};
  auto writer = std::make_unique<Writer>(
      shared_from_this(), chan_id, std::move(source), kTexts,
      [](ruvo::connect::StatusChange&& change, ruvo::master::DeviceStatus* msg) {
        *msg->mutable_status() = std::move(change);
      },
      util::log::WithField("statusChanID", chan_id));
  return OpenChannel(std::move(writer), &ruvo::master::Master::Stub::PrepareAsyncInitDeviceStatusChan);
}

absl::Status Session::OpenLogChannel(const std::string& chan_id,
                                     std::unique_ptr<service::common::StreamSource<ruvo::event::EventLog>> source) {
  using Writer = ChannelWriter<ruvo::master::RealtimeEvent, ruvo::event::EventLog>;
  static const Writer::Texts kTexts{"Start handling event log",
                                    "Cannot send the event log via gateway. Close the log channel",
                                    "Cannot receive an event. Close the log channel"};
  util::log::Entry log = util::log::WithFields(source->LogFields()).WithField("logChanID", chan_id);
  auto writer = std::make_unique<Writer>(
      shared_from_this(), chan_id, std::move(source), kTexts,
      [](ruvo::event::EventLog&& event, ruvo::master::RealtimeEvent* msg) {
        *msg->mutable_event() = std::move(event);
      },
      std::move(log));
  return OpenChannel(std::move(writer), &ruvo::master::Master::Stub::PrepareAsyncInitLogChan);
}

}  // namespace gateway::master
