#pragma once

// The bytes one owner's buffers take in memory, counted by the buffers
// themselves: each buffer carries a Charge of its size, made when the buffer
// is, and handed back when the buffer is freed. So the count follows what
// the process holds, however the buffers travel (a request parsed, an image
// handed to a device connection and freed once written), and cannot drift
// from it.
//
// A Ledger is shared: every Charge keeps it alive, and it may be read and
// charged from any thread. The master link keeps one per session for the
// requests it holds (command_gate.h).

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace util::mem {

class Ledger;

// `bytes` of one buffer, counted in its ledger from the charge's making until
// it is destroyed or Reset. Move-only; empty when default-made.
class Charge {
 public:
  Charge() = default;
  Charge(Charge&& other) noexcept;
  Charge& operator=(Charge&& other) noexcept;
  Charge(const Charge&) = delete;
  Charge& operator=(const Charge&) = delete;
  ~Charge() { Reset(); }

  size_t bytes() const { return bytes_; }
  // The ledger charged; null for an empty charge.
  const std::shared_ptr<Ledger>& ledger() const { return ledger_; }

  // Hands the bytes back now; the charge is empty afterwards.
  void Reset();
  // Moves `bytes` of this charge (at most all of them) into a charge of its
  // own, for a part of the buffer that goes its own way.
  Charge Split(size_t bytes);

 private:
  friend class Ledger;
  Charge(std::shared_ptr<Ledger> ledger, size_t bytes) : ledger_(std::move(ledger)), bytes_(bytes) {}

  std::shared_ptr<Ledger> ledger_;
  size_t bytes_ = 0;
};

class Ledger : public std::enable_shared_from_this<Ledger> {
 public:
  static std::shared_ptr<Ledger> Make();

  // `returned` runs after bytes have come back, on the thread that freed
  // them (any thread; whatever locks it holds, none of the ledger's): it must
  // not block, nor take a lock held while a Charge of this ledger is
  // destroyed. Set before the first Take.
  void OnReturned(std::function<void()> returned) { returned_ = std::move(returned); }

  // Counts `bytes` until the charge goes.
  Charge Take(size_t bytes);

  // Bytes counted now, and the most they have been.
  size_t bytes() const { return bytes_.load(); }
  size_t peak() const { return peak_.load(); }

 private:
  Ledger() = default;
  void Return(size_t bytes);

  friend class Charge;
  // Sequentially consistent: a reader that parks itself and then reads the
  // count sees every return whose callback missed its parking (session.cc).
  std::atomic<size_t> bytes_{0};
  std::atomic<size_t> peak_{0};
  std::function<void()> returned_;
};

// While alive, the buffers made on this thread as device payloads
// (proto::packet::SharedBytes) are charged to `ledger`, for as long as they
// live: what a command of the master makes from its request is counted with
// the request. Scopes nest; the innermost counts.
class ChargeScope {
 public:
  explicit ChargeScope(std::shared_ptr<Ledger> ledger);
  ~ChargeScope();
  ChargeScope(const ChargeScope&) = delete;
  ChargeScope& operator=(const ChargeScope&) = delete;

  // A charge of `bytes` to this thread's innermost scope's ledger; empty
  // outside any scope.
  static Charge Take(size_t bytes);

 private:
  std::shared_ptr<Ledger> ledger_;
  ChargeScope* outer_;
};

}  // namespace util::mem
