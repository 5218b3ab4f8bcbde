// The test binary's entry point. The gateway's process-wide parts (device
// I/O threads, the device manager's tasks, gRPC's threads) run until the
// process ends; returning from main would destroy the statics they use
// (Asio's error categories, the TLS configuration) while they still run. So
// the binary flushes its output, runs the leak check when built with one,
// and ends without static destruction, as the gateway itself ends. Under
// ThreadSanitizer it returns as usual: the sanitizer sets the exit status
// of a run with reports only at the normal end.

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
#if defined(__SANITIZE_THREAD__)
  return rc;
#else
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  if (__lsan_do_recoverable_leak_check() != 0) {
    _exit(23);
  }
#endif
  _exit(rc);
#endif
}
