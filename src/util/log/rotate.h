#pragma once

// A log file rotated by size, with rotated copies removed by count and age.
//
// The file is opened at the first write: appended to when it exists and the
// write keeps it below the limit, otherwise started anew (an existing file is
// rotated first). A later write that would take the file above the limit
// renames it to a rotated copy "<name>-<UTC yyyy-mm-ddThh-mm-ss.mmm><ext>" in
// the same directory and starts a new file. After each rotation a background
// thread removes the copies beyond the newest `max_backups` and those older
// than `max_days`. Thread-safe; the file stays open for the writer's life.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "absl/status/status.h"
#include "absl/time/time.h"
#include "util/log/log.h"

namespace util::log {

inline constexpr int64_t kMegabyte = 1024 * 1024;

// The size limit for `max_size_mb` megabytes; 0 means 100 megabytes.
int64_t MaxSizeBytes(int max_size_mb);

struct RotateOptions {
  std::string filename;
  int64_t max_size_bytes = 100 * kMegabyte;  // a single write above it fails
  int max_days = 0;                          // 0: no removal by age
  int max_backups = 0;                       // 0: keep every copy
  std::function<absl::Time()> clock;         // rotation time; absl::Now when empty
};

class RotatingWriter final : public Writer {
 public:
  explicit RotatingWriter(RotateOptions options);
  // Waits for a running removal, then closes the file.
  ~RotatingWriter() override;
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // Writes `line` whole; errors name the cause ("write length %d exceeds
  // maximum file size %d", or the failing file operation).
  absl::Status Write(std::string_view line) override;

  // Blocks until every removal requested so far has run.
  void WaitForCleanup();

  // The name of the copy rotated at `t`, for `filename`.
  static std::string BackupName(std::string_view filename, absl::Time t);

 private:
  absl::Status OpenExistingOrNew(int64_t write_len);
  absl::Status OpenNew();
  absl::Status Rotate();
  void RequestCleanup();
  void CleanupLoop();
  void RemoveOldCopies();

  const RotateOptions options_;

  std::mutex mu_;  // guards the file
  int fd_ = -1;
  int64_t size_ = 0;

  std::mutex cleanup_mu_;
  std::condition_variable cleanup_cv_;
  bool cleanup_requested_ = false;
  bool cleanup_running_ = false;
  bool stopping_ = false;
  std::thread cleanup_thread_;  // started at the first rotation
};

}  // namespace util::log
