// Makes the system's Abseil synchronisation visible to ThreadSanitizer.
//
// Debian's libabsl_synchronization is not built with -fsanitize=thread, so a
// TSan build sees neither absl::Mutex nor absl::CondVar nor absl::Notification
// and reports every access they guard as a race (our tables and gRPC's own
// state alike). Linked into a TSan executable, this file interposes those
// entry points, forwards each to the library, and tells TSan what it did with
// the same mutex annotations Abseil uses when it is built for TSan. Accesses
// inside the library (condition checks run by whichever thread unlocks,
// deadlock-detector state) are ignored, as Abseil's own annotations do. The
// reference count of a shared absl::Status message is redone here for the
// same reason.
//
// Not part of any target (no build globs this folder). For a TSan build:
//   g++ -std=c++20 -O1 -g -fPIC -fsanitize=thread -c
//       tests/sanitizers/absl_tsan_shim.cc -o build-tsan/absl_tsan_shim.o
//   cmake -S . -B build-tsan -G Ninja
//       -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
//       -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread $PWD/build-tsan/absl_tsan_shim.o"
// The names resolved below are those of Abseil 20220623 ("debian3" inline
// namespace); a missing one aborts at its first use.
//
// What TSan still reports afterwards lies inside gRPC, OpenSSL and protobuf
// (their own atomics and completion queues hand objects between threads out
// of TSan's sight): judge a report by whether our code makes both accesses.

#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "absl/synchronization/notification.h"
#include "absl/time/time.h"

namespace {

template <typename Fn>
Fn Real(const char* name) {
  void* p = dlsym(RTLD_NEXT, name);
  if (p == nullptr) {
    abort();
  }
  return reinterpret_cast<Fn>(p);
}

#define ABSL_NS "4absl7debian3"
#define REAL(var, type, mangled) static const auto var = Real<type>("_ZN" ABSL_NS mangled)
#define REAL_CONST(var, type, mangled) static const auto var = Real<type>("_ZNK" ABSL_NS mangled)

// The writer bit of absl::Mutex's state word (mutex.cc: kMuWriter).
constexpr intptr_t kMuWriter = 0x0008;

unsigned HeldFlags(const absl::Mutex* mu) {
  auto word = reinterpret_cast<const std::atomic<intptr_t>*>(mu)->load(std::memory_order_relaxed);
  return (word & kMuWriter) != 0 ? 0 : __tsan_mutex_read_lock;
}

// Set while a wrapped call runs: the library's own calls to its other entry
// points (AwaitWithTimeout calls AwaitWithDeadline) are not annotated twice.
thread_local bool in_call = false;

struct InCall {
  InCall() { in_call = true; }
  ~InCall() { in_call = false; }
};

using M = absl::Mutex;
using C = absl::Condition;

// Releases `mu` around a wait that gives it up and takes it back.
template <typename F>
auto AroundWait(M* mu, F&& wait) {
  if (in_call) {
    return wait();
  }
  const unsigned flags = HeldFlags(mu);
  __tsan_mutex_pre_unlock(mu, flags);
  auto r = [&] { InCall c; return wait(); }();
  __tsan_mutex_post_unlock(mu, flags);
  __tsan_mutex_pre_lock(mu, flags);
  __tsan_mutex_post_lock(mu, flags, 0);
  return r;
}

template <typename F>
auto Locking(M* mu, unsigned flags, F&& lock) {
  if (in_call) {
    return lock();
  }
  __tsan_mutex_pre_lock(mu, flags);
  auto r = [&] { InCall c; return lock(); }();
  __tsan_mutex_post_lock(mu, flags, 0);
  return r;
}

}  // namespace

namespace absl {
ABSL_NAMESPACE_BEGIN

void Mutex::Lock() {
  REAL(real, void (*)(M*), "5Mutex4LockEv");
  Locking(this, 0, [&] { real(this); return 0; });
}
void Mutex::ReaderLock() {
  REAL(real, void (*)(M*), "5Mutex10ReaderLockEv");
  Locking(this, __tsan_mutex_read_lock, [&] { real(this); return 0; });
}
void Mutex::Unlock() {
  REAL(real, void (*)(M*), "5Mutex6UnlockEv");
  if (in_call) {
    return real(this);
  }
  __tsan_mutex_pre_unlock(this, 0);
  real(this);
  __tsan_mutex_post_unlock(this, 0);
}
void Mutex::ReaderUnlock() {
  REAL(real, void (*)(M*), "5Mutex12ReaderUnlockEv");
  if (in_call) {
    return real(this);
  }
  __tsan_mutex_pre_unlock(this, __tsan_mutex_read_lock);
  real(this);
  __tsan_mutex_post_unlock(this, __tsan_mutex_read_lock);
}
bool Mutex::TryLock() {
  REAL(real, bool (*)(M*), "5Mutex7TryLockEv");
  if (in_call) {
    return real(this);
  }
  __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
  bool ok = real(this);
  __tsan_mutex_post_lock(this, __tsan_mutex_try_lock | (ok ? 0 : __tsan_mutex_try_lock_failed), 0);
  return ok;
}
bool Mutex::ReaderTryLock() {
  REAL(real, bool (*)(M*), "5Mutex13ReaderTryLockEv");
  if (in_call) {
    return real(this);
  }
  const unsigned f = __tsan_mutex_read_lock | __tsan_mutex_try_lock;
  __tsan_mutex_pre_lock(this, f);
  bool ok = real(this);
  __tsan_mutex_post_lock(this, f | (ok ? 0 : __tsan_mutex_try_lock_failed), 0);
  return ok;
}
void Mutex::LockWhen(const Condition& c) {
  REAL(real, void (*)(M*, const C&), "5Mutex8LockWhenERKNS0_9ConditionE");
  Locking(this, 0, [&] { real(this, c); return 0; });
}
void Mutex::ReaderLockWhen(const Condition& c) {
  REAL(real, void (*)(M*, const C&), "5Mutex14ReaderLockWhenERKNS0_9ConditionE");
  Locking(this, __tsan_mutex_read_lock, [&] { real(this, c); return 0; });
}
bool Mutex::LockWhenWithTimeout(const Condition& c, Duration d) {
  REAL(real, bool (*)(M*, const C&, Duration), "5Mutex19LockWhenWithTimeoutERKNS0_9ConditionENS0_8DurationE");
  return Locking(this, 0, [&] { return real(this, c, d); });
}
bool Mutex::LockWhenWithDeadline(const Condition& c, Time t) {
  REAL(real, bool (*)(M*, const C&, Time), "5Mutex20LockWhenWithDeadlineERKNS0_9ConditionENS0_4TimeE");
  return Locking(this, 0, [&] { return real(this, c, t); });
}
bool Mutex::ReaderLockWhenWithTimeout(const Condition& c, Duration d) {
  REAL(real, bool (*)(M*, const C&, Duration),
       "5Mutex25ReaderLockWhenWithTimeoutERKNS0_9ConditionENS0_8DurationE");
  return Locking(this, __tsan_mutex_read_lock, [&] { return real(this, c, d); });
}
bool Mutex::ReaderLockWhenWithDeadline(const Condition& c, Time t) {
  REAL(real, bool (*)(M*, const C&, Time), "5Mutex26ReaderLockWhenWithDeadlineERKNS0_9ConditionENS0_4TimeE");
  return Locking(this, __tsan_mutex_read_lock, [&] { return real(this, c, t); });
}
void Mutex::Await(const Condition& c) {
  REAL(real, void (*)(M*, const C&), "5Mutex5AwaitERKNS0_9ConditionE");
  AroundWait(this, [&] { real(this, c); return 0; });
}
bool Mutex::AwaitWithTimeout(const Condition& c, Duration d) {
  REAL(real, bool (*)(M*, const C&, Duration), "5Mutex16AwaitWithTimeoutERKNS0_9ConditionENS0_8DurationE");
  return AroundWait(this, [&] { return real(this, c, d); });
}
bool Mutex::AwaitWithDeadline(const Condition& c, Time t) {
  REAL(real, bool (*)(M*, const C&, Time), "5Mutex17AwaitWithDeadlineERKNS0_9ConditionENS0_4TimeE");
  return AroundWait(this, [&] { return real(this, c, t); });
}

void CondVar::Wait(Mutex* mu) {
  REAL(real, void (*)(CondVar*, M*), "7CondVar4WaitEPNS0_5MutexE");
  AroundWait(mu, [&] { real(this, mu); return 0; });
}
bool CondVar::WaitWithTimeout(Mutex* mu, Duration d) {
  REAL(real, bool (*)(CondVar*, M*, Duration), "7CondVar15WaitWithTimeoutEPNS0_5MutexENS0_8DurationE");
  return AroundWait(mu, [&] { return real(this, mu, d); });
}
bool CondVar::WaitWithDeadline(Mutex* mu, Time t) {
  REAL(real, bool (*)(CondVar*, M*, Time), "7CondVar16WaitWithDeadlineEPNS0_5MutexENS0_4TimeE");
  return AroundWait(mu, [&] { return real(this, mu, t); });
}

void Notification::Notify() {
  REAL(real, void (*)(Notification*), "12Notification6NotifyEv");
  __tsan_release(this);
  real(this);
}
void Notification::WaitForNotification() const {
  REAL_CONST(real, void (*)(const Notification*), "12Notification19WaitForNotificationEv");
  real(this);
  __tsan_acquire(const_cast<Notification*>(this));
}
bool Notification::WaitForNotificationWithTimeout(Duration d) const {
  REAL_CONST(real, bool (*)(const Notification*, Duration), "12Notification30WaitForNotificationWithTimeoutENS0_8DurationE");
  bool r = real(this, d);
  __tsan_acquire(const_cast<Notification*>(this));
  return r;
}
bool Notification::WaitForNotificationWithDeadline(Time t) const {
  REAL_CONST(real, bool (*)(const Notification*, Time), "12Notification31WaitForNotificationWithDeadlineENS0_4TimeE");
  bool r = real(this, t);
  __tsan_acquire(const_cast<Notification*>(this));
  return r;
}

// The shared message of a copied Status is freed by the last copy's owner,
// after a reference count kept in the library: the same steps here, so that
// TSan sees the count (status.cc).
void Status::UnrefNonInlined(uintptr_t rep) {
  status_internal::StatusRep* r = RepToPointer(rep);
  if (r->ref.load(std::memory_order_acquire) == 1 || r->ref.fetch_sub(1, std::memory_order_acq_rel) - 1 == 0) {
    delete r;
  }
}

ABSL_NAMESPACE_END
}  // namespace absl

#endif  // __SANITIZE_THREAD__
