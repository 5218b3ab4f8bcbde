#include "proto/command/multi/multi.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "proto/socket/io/await.h"

namespace proto::command::multi {

void DefaultMultiCommandHandler::HandleAsync(const ConnTable& targets,
                                             std::function<void(std::vector<err::DeviceError>)> done) const {
  if (targets.empty()) {
    done({});
    return;
  }
  struct State {
    std::mutex mu;
    std::vector<err::DeviceError> failures;
    std::atomic<size_t> running;
    std::function<void(std::vector<err::DeviceError>)> done;
  };
  auto state = std::make_shared<State>();
  state->running = targets.size();
  state->done = std::move(done);
  for (const auto& [device_id, conn] : targets) {
    singleHandler_(conn, device_id, [state, id = device_id](absl::Status s) {
      if (!s.ok()) {
        std::lock_guard lock(state->mu);
        state->failures.push_back(err::DeviceError{id, std::move(s)});
      }
      if (state->running.fetch_sub(1) == 1) {
        std::vector<err::DeviceError> failures;
        {
          std::lock_guard lock(state->mu);
          failures = std::move(state->failures);
        }
        state->done(std::move(failures));
      }
    });
  }
}

std::vector<err::DeviceError> DefaultMultiCommandHandler::Handle(const ConnTable& targets) const {
  using Result = absl::StatusOr<std::vector<err::DeviceError>>;
  Result r = socket::io::Await<Result>([&](std::function<void(Result)> done) {
    HandleAsync(targets, [done = std::move(done)](std::vector<err::DeviceError> f) { done(std::move(f)); });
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

SingleCommandHandler CommandConverter(packet::AsyncCmdHandler& handler, const packet::DeviceCommand& row,
                                      packet::CommandArgs args) {
  auto shared = std::make_shared<const packet::CommandArgs>(std::move(args));
  return [&handler, row, shared](const ConnPtr& conn, uint32_t device_id, DoneCallback done) {
    packet::ExecuteAsync(handler, conn, device_id, row, *shared,
                         [done = std::move(done)](packet::CommandResult r) { done(r.status()); });
  };
}

}  // namespace proto::command::multi
