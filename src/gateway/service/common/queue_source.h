#pragma once

// QueueSource: the stream source of the endless streams (device status
// changes, realtime event logs, device requests to the server channel). A
// producer fills a util::queue::Queue without waiting; the source drains it
// one item at a time, converting each into the stream's message, and waits
// for the next without holding a thread. The same source feeds a gRPC server
// stream and a channel of the master link.
//
// The subscription behind the queue (a subscriber queue, a realtime log
// channel, the server channel) is released exactly once, by `release`: when
// the client goes away (Cancel), when a write fails, or when the source is
// destroyed after the stream has ended. Releasing closes the queue, which
// ends a pending Next.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "absl/status/status.h"
#include "gateway/service/common/stream.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"
#include "util/queue/queue.h"

namespace gateway::service::common {

// What one kind of queue-draining stream says. Every line is logged with the
// source's fields.
struct QueueSourceTexts {
  // Logged at info level when the client goes away.
  util::log::Format cancelled;
  // The queue was closed by someone else (an Unsubscribe, a deleted channel).
  // With `stopped_code` OK: logged at warning level, the stream ends OK once
  // the items already queued are written. Otherwise logged at error level and
  // the stream ends with that code carrying this text.
  util::log::Format stopped;
  absl::StatusCode stopped_code;
  // A failed write ends the stream with `write_failed_code` and the text
  // "<write_failed>: the stream is closed", logged at error level. After the
  // client has gone away a failed write is only the cancellation.
  std::string_view write_failed;
  absl::StatusCode write_failed_code;
};

template <typename Item, typename Msg>
class QueueSource final : public StreamSource<Msg> {
 public:
  using Queue = util::queue::Queue<Item>;
  using Convert = Msg (*)(const Item& item);
  using Deliver = typename StreamSource<Msg>::Deliver;

  // `texts` must outlive the source (a static table of the stream's kind).
  QueueSource(std::shared_ptr<Queue> queue, Convert convert, const QueueSourceTexts& texts,
              std::function<void()> release, util::log::Fields fields = {})
      : queue_(std::move(queue)),
        convert_(convert),
        texts_(texts),
        release_(std::move(release)),
        fields_(std::move(fields)),
        log_(util::log::WithFields(fields_)) {}
  ~QueueSource() override { Release(); }

  void Next(Deliver deliver) override {
    if (cancelled_.load()) {
      deliver(std::nullopt, Cancelled());
      return;
    }
    queue_->AsyncReceive([this, deliver = std::move(deliver)](std::optional<Item> item) {
      if (item) {
        deliver(convert_(*item), absl::OkStatus());
      } else {
        deliver(std::nullopt, Stopped());
      }
    });
  }

  // Leaves the producer at once, so a new subscription need not wait for the
  // next item to notice that this client is gone.
  void Cancel() override {
    cancelled_.store(true);
    log_.Infof(texts_.cancelled);
    Release();
  }

  absl::Status WriteFailed() override {
    if (cancelled_.load()) {
      return Cancelled();
    }
    absl::Status err = util::err::WithCode(
        util::err::Wrap(util::err::Error("the stream is closed"), texts_.write_failed), texts_.write_failed_code);
    log_.Errorf("%s", util::fmt::V(err));
    Release();
    return err;
  }

  bool HasMore() override { return queue_->Size() > 0; }
  util::log::Fields LogFields() const override { return fields_; }

 private:
  static absl::Status Cancelled() { return absl::CancelledError("The stream was cancelled"); }

  absl::Status Stopped() const {
    if (cancelled_.load()) {
      return Cancelled();
    }
    if (texts_.stopped_code == absl::StatusCode::kOk) {
      log_.Warningf(texts_.stopped);
      return absl::OkStatus();
    }
    log_.Errorf(texts_.stopped);
    std::string_view text = texts_.stopped.text();
    return absl::Status(texts_.stopped_code, absl::string_view(text.data(), text.size()));
  }

  // Concurrent callers (Cancel on a gRPC thread, a failed write) release once;
  // never called from a queue callback, which may run inside the producer's
  // own close.
  void Release() {
    if (!released_.exchange(true) && release_) {
      release_();
    }
  }

  const std::shared_ptr<Queue> queue_;
  const Convert convert_;
  const QueueSourceTexts& texts_;
  const std::function<void()> release_;
  const util::log::Fields fields_;
  const util::log::Entry log_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> released_{false};
};

}  // namespace gateway::service::common
