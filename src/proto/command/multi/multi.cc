#include "proto/command/multi/multi.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "asio/execution/context.hpp"
#include "asio/post.hpp"
#include "asio/query.hpp"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/await.h"
#include "util/cancel/call_token.h"

namespace proto::command::multi {
namespace {

using Failures = std::vector<err::DeviceError>;

// One counter for the whole call: the last target to finish hands the
// failures over, once.
struct FanOut {
  explicit FanOut(SingleCommandHandler s, size_t n, std::function<void(Failures)> d)
      : single(std::move(s)), running(n), done(std::move(d)) {}

  void Finished(uint32_t id, absl::Status s) {
    if (!s.ok()) {
      std::lock_guard lock(mu);
      failures.push_back(err::DeviceError{id, std::move(s)});
    }
    if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Failures all;
      {
        std::lock_guard lock(mu);
        all = std::move(failures);
      }
      done(std::move(all));
    }
  }

  // Outlives the handler object that started the call: a batch may still
  // be in its loop when the last completion has run.
  const SingleCommandHandler single;
  std::atomic<size_t> running;
  std::function<void(Failures)> done;
  std::mutex mu;
  Failures failures;
};

// The targets whose connections live on one event loop.
struct Batch {
  asio::any_io_executor executor;
  std::vector<std::pair<uint32_t, ConnPtr>> targets;
};

// Groups the targets by event loop, keeping the table's order within each
// group (targets sharing a connection are sent in that order).
std::vector<Batch> GroupByLoop(const ConnTable& targets) {
  std::vector<Batch> batches;
  std::vector<const asio::execution_context*> keys;
  for (const auto& [id, conn] : targets) {
    asio::any_io_executor ex = conn->strand().get_inner_executor();
    const asio::execution_context* key = &asio::query(ex, asio::execution::context);
    size_t i = 0;
    while (i < keys.size() && keys[i] != key) {
      ++i;
    }
    if (i == keys.size()) {
      keys.push_back(key);
      batches.push_back(Batch{std::move(ex), {}});
    }
    batches[i].targets.emplace_back(id, conn);
  }
  return batches;
}

}  // namespace

void DefaultMultiCommandHandler::HandleAsync(const ConnTable& targets, std::function<void(Failures)> done) const {
  if (targets.empty()) {
    done({});
    return;
  }
  auto fan = std::make_shared<FanOut>(single_handler_, targets.size(), std::move(done));
  // One hand-over per event loop instead of one per target: on its loop's
  // thread the batch starts every command in a row, and each send runs at
  // once on its connection's idle strand. The commands belong to the call
  // that started the fan-out (its cancellation token goes with them).
  for (Batch& batch : GroupByLoop(targets)) {
    asio::post(batch.executor, [fan, call = util::cancel::Current(), targets = std::move(batch.targets)] {
      util::cancel::ScopedToken scope(call);
      for (const auto& [id, conn] : targets) {
        fan->single(conn, id, [fan, id = id](absl::Status s) { fan->Finished(id, std::move(s)); });
      }
    });
  }
}

std::vector<err::DeviceError> DefaultMultiCommandHandler::Handle(const ConnTable& targets) const {
  using Result = absl::StatusOr<Failures>;
  Result r = socket::io::Await<Result>([&](std::function<void(Result)> done) {
    HandleAsync(targets, [done = std::move(done)](Failures f) { done(std::move(f)); });
  });
  if (r.ok()) {
    return std::move(*r);
  }
  // Called on an I/O thread: every target fails with the refusal.
  std::vector<err::DeviceError> all;
  for (const auto& [id, _] : targets) {
    all.push_back({id, r.status()});
  }
  return all;
}

namespace {

// The arguments every target's command is made from, with the count of
// targets still to start, if counted.
class SharedArgs {
 public:
  SharedArgs(packet::CommandArgs args, size_t targets) : args_(std::move(args)), left_(targets) {}

  // The arguments for one more target; the last of a count takes the
  // payload handle itself.
  packet::CommandArgs Take() {
    std::lock_guard lock(mu_);
    if (left_ == 1) {
      left_ = 0;
      return std::move(args_);
    }
    if (left_ > 1) {
      --left_;
    }
    return args_;
  }

 private:
  std::mutex mu_;
  packet::CommandArgs args_;
  size_t left_;  // 0: not counted, or all taken
};

}  // namespace

SingleCommandHandler CommandConverter(packet::AsyncCmdHandler& handler, const packet::DeviceCommand& row,
                                      packet::CommandArgs args, size_t targets) {
  auto shared = std::make_shared<SharedArgs>(std::move(args), targets);
  return [&handler, row, shared](const ConnPtr& conn, uint32_t device_id, DoneCallback done) {
    packet::ExecuteAsync(handler, conn, device_id, row, shared->Take(),
                         [done = std::move(done)](packet::CommandResult r) { done(r.status()); });
  };
}

}  // namespace proto::command::multi
