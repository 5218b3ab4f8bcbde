/*
 * Counts the bytes held against each Ledger through move-only Charge objects. Ledger::Take adds to
 * the count and raises the peak; a Charge gives its bytes back through Return when it is reset,
 * assigned over or destroyed, and Return then runs the callback. ChargeScope keeps a per-thread
 * chain of scopes linked through `outer_`, and the static Take charges the innermost one.
 */
#include "util/mem/ledger.h"

#include <algorithm>
#include <utility>

namespace util::mem {

namespace {

thread_local ChargeScope* current_scope = nullptr;

}  // namespace

Charge::Charge(Charge&& other) noexcept
    : ledger_(std::move(other.ledger_)), bytes_(std::exchange(other.bytes_, 0)) {}

Charge& Charge::operator=(Charge&& other) noexcept {
  if (this != &other) {
    // The target's own bytes go back before it takes over the other charge's.
    Reset();
    ledger_ = std::move(other.ledger_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void Charge::Reset() {
  // The charge is emptied before Return runs, so a second Reset or the destructor returns nothing
  // more.
  std::shared_ptr<Ledger> ledger = std::move(ledger_);
  const size_t bytes = std::exchange(bytes_, 0);
  if (ledger != nullptr && bytes > 0) {
    ledger->Return(bytes);
  }
}

Charge Charge::Split(size_t bytes) {
  // The amount is clamped: Split(100) on a 40-byte charge moves all 40 bytes and leaves this
  // charge at 0.
  bytes = std::min(bytes, bytes_);
  if (ledger_ == nullptr || bytes == 0) {
    return Charge();
  }
  bytes_ -= bytes;
  return Charge(ledger_, bytes);
}

std::shared_ptr<Ledger> Ledger::Make() { return std::shared_ptr<Ledger>(new Ledger()); }

Charge Ledger::Take(size_t bytes) {
  if (bytes == 0) {
    return Charge();
  }
  const size_t now = bytes_.fetch_add(bytes) + bytes;
  size_t peak = peak_.load(std::memory_order_relaxed);
  // A failed exchange reloads `peak`, and the loop stops once `now` no longer exceeds it.
  while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return Charge(shared_from_this(), bytes);
}

void Ledger::Return(size_t bytes) {
  bytes_.fetch_sub(bytes);
  if (returned_) {
    returned_();
  }
}

ChargeScope::ChargeScope(std::shared_ptr<Ledger> ledger) : ledger_(std::move(ledger)), outer_(current_scope) {
  current_scope = this;
}

// Scopes must end on their own thread in reverse order of making, since ending one restores its
// `outer_`.
ChargeScope::~ChargeScope() { current_scope = outer_; }

Charge ChargeScope::Take(size_t bytes) {
  if (current_scope == nullptr || current_scope->ledger_ == nullptr) {
    return Charge();
  }
  return current_scope->ledger_->Take(bytes);
}

}  // namespace util::mem
