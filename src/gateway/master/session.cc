#include "gateway/master/session.h"

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <grpcpp/alarm.h>

#include "absl/strings/str_cat.h"
#include "absl/time/time.h"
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
// for the next command, as long as the pool keeps an idle thread, and gives
// it back at Stop.
class Session::Runners final : public std::enable_shared_from_this<Runners> {
 public:
  explicit Runners(util::queue::WorkerPool& pool) : pool_(pool) {}

  // Any thread.
  void Run(std::function<void()> command) {
    {
      absl::MutexLock lock(&mu_);
      if (!idle_.empty()) {
        Idle* runner = idle_.back();
        idle_.pop_back();
        runner->next = std::move(command);
        runner->wake.Signal();
        return;
      }
    }
    pool_.Run([self = shared_from_this(), command = std::move(command)]() mutable { self->Loop(std::move(command)); });
  }

  // Idle runners give their threads back; a later command runs on a pool
  // thread of its own.
  void Stop() {
    absl::MutexLock lock(&mu_);
    stopped_ = true;
    for (Idle* runner : idle_) {
      runner->wake.Signal();
    }
    idle_.clear();
  }

 private:
  // How long a runner waits for a next command: as long as the pool keeps
  // an idle thread.
  static constexpr absl::Duration kIdle = absl::Seconds(60);

  struct Idle {
    absl::CondVar wake;
    std::function<void()> next;
  };

  void Loop(std::function<void()> command) {
    Idle me;
    for (;;) {
      command();
      command = nullptr;  // what it holds (the session) goes before the wait
      absl::MutexLock lock(&mu_);
      if (stopped_) {
        return;
      }
      idle_.push_back(&me);
      const absl::Time until = absl::Now() + kIdle;
      while (me.next == nullptr && !stopped_ && !me.wake.WaitWithDeadline(&mu_, until)) {
      }
      if (me.next == nullptr) {  // time out or Stop: no command was handed over
        std::erase(idle_, &me);
        return;
      }
      command = std::move(me.next);
      me.next = nullptr;
    }
  }

  util::queue::WorkerPool& pool_;
  absl::Mutex mu_;
  std::vector<Idle*> idle_ ABSL_GUARDED_BY(mu_);  // the last to go idle at the back
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
};

// ---------------------------------------------------------------------------
// The command stream.

class Session::CommandStream final
    : public grpc::ClientBidiReactor<ruvo::master::CommandResponse, ruvo::master::CommandRequest> {
 public:
  explicit CommandStream(Session& session) : session_(session) {}

  void Start() {
    util::log::TraceLogger.Printf("Start handling gateway commands");
    session_.stub_->async()->InitCommandChan(&ctx_, this);
    // Answers are written from worker threads at any time: the call stays
    // alive until reading has ended and the last answer is out.
    AddHold();
    StartRead(&incoming_);
    StartCall();
  }

  void Cancel() { ctx_.TryCancel(); }

  grpc::Status Wait() {
    done_.WaitForNotification();
    return status_;
  }

  void OnReadDone(bool ok) override {
    if (!ok) {
      EndReading();
      return;
    }
    auto request = std::make_shared<ruvo::master::CommandRequest>(std::move(incoming_));
    incoming_.Clear();
    bool read_on;
    {
      absl::MutexLock lock(&mu_);
      ++in_flight_;
      read_on = in_flight_ < session_.max_in_flight_;
      paused_ = !read_on;
    }
    session_.runners_->Run([session = session_.shared_from_this(), request = std::move(request)]() mutable {
      util::log::WithField("reqID", request->requestid()).Tracef("Handle gateway command");
      ruvo::master::CommandResponse response = session->dispatcher_.Handle(session.get(), *request);
      request.reset();  // a large request goes before its answer waits for the stream
      session->stream_->Send(std::move(response));
      session->stream_->CommandDone();
    });
    if (read_on) {
      StartRead(&incoming_);
    }
  }

  void Send(ruvo::master::CommandResponse response) {
    bool hint = false;
    {
      absl::MutexLock lock(&mu_);
      if (!writable_) {
        NotSent(response.requestid(), "the command stream has ended");
        return;
      }
      queue_.push_back(std::move(response));
      if (writing_) {
        return;
      }
      writing_ = true;
      hint = TakeNextLocked();
    }
    Write(hint);
  }

  void CommandDone() {
    bool resume = false;
    {
      absl::MutexLock lock(&mu_);
      --in_flight_;
      if (paused_ && !reading_ended_) {
        paused_ = false;
        resume = true;
      }
    }
    if (resume) {
      StartRead(&incoming_);
    }
  }

  void OnWriteDone(bool ok) override {
    bool next = false;
    bool hint = false;
    bool release = false;
    {
      absl::MutexLock lock(&mu_);
      if (!ok) {
        NotSent(current_.requestid(), "the command stream is closed");
        writable_ = false;
        DropQueuedLocked();
      }
      if (!queue_.empty()) {
        next = true;
        hint = TakeNextLocked();
      } else {
        writing_ = false;
        release = ReleaseLocked();
      }
    }
    if (next) {
      Write(hint);
    } else if (release) {
      Release();
    }
  }

  void OnDone(const grpc::Status& status) override {
    util::log::ErrorLogger.Printf("Cannot receive a command from the gateway: %s",
                                  status.ok() ? std::string("the master ended the command stream") : CallText(status));
    status_ = status;
    done_.Notify();
  }

 private:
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
    StartWrite(&current_, options);
  }

  void EndReading() {
    bool release;
    {
      absl::MutexLock lock(&mu_);
      reading_ended_ = true;
      writable_ = false;
      DropQueuedLocked();
      release = ReleaseLocked();
    }
    if (release) {
      Release();
    }
  }

  void DropQueuedLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    for (const ruvo::master::CommandResponse& r : queue_) {
      NotSent(r.requestid(), "the command stream is closed");
    }
    queue_.clear();
  }

  // Whether the call may end now: reading has ended and no write is out.
  bool ReleaseLocked() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    if (!reading_ended_ || writing_ || released_) {
      return false;
    }
    released_ = true;
    return true;
  }

  void Release() {
    StartWritesDone();
    RemoveHold();
  }

  static void NotSent(uint32_t request_id, const char* why) {
    util::log::WithField("reqID", request_id).Errorf("Cannot send the response: %s", why);
  }

  Session& session_;
  grpc::ClientContext ctx_;
  ruvo::master::CommandRequest incoming_;  // the read in progress
  absl::Notification done_;
  grpc::Status status_;

  absl::Mutex mu_;
  std::deque<ruvo::master::CommandResponse> queue_ ABSL_GUARDED_BY(mu_);
  ruvo::master::CommandResponse current_;  // the write in progress
  bool writing_ ABSL_GUARDED_BY(mu_) = false;
  bool writable_ ABSL_GUARDED_BY(mu_) = true;
  bool reading_ended_ ABSL_GUARDED_BY(mu_) = false;
  bool released_ ABSL_GUARDED_BY(mu_) = false;
  bool paused_ ABSL_GUARDED_BY(mu_) = false;
  size_t in_flight_ ABSL_GUARDED_BY(mu_) = 0;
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
                 size_t max_in_flight)
    : channel_(std::move(channel)),
      stub_(ruvo::master::Master::NewStub(channel_)),
      dispatcher_(dispatcher),
      runners_(std::make_shared<Runners>(pool)),
      max_in_flight_(max_in_flight == 0 ? 1 : max_in_flight),
      stream_(std::make_unique<CommandStream>(*this)) {}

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
