/*
 * Appends log lines to one file under `mu_`, opening it at the first Write and, when a line would
 * pass the size limit, renaming it to a copy named with a UTC time and starting a new file. Write
 * opens the file once through OpenExistingOrNew and later calls Rotate, which closes the
 * descriptor and lets OpenNew rename and recreate the file. After a successful rotation
 * RequestCleanup wakes a background thread, started at the first request, that runs
 * RemoveOldCopies. That thread, WaitForCleanup and the destructor coordinate through
 * `cleanup_mu_`, `cleanup_cv_` and the requested, running and stopping flags.
 */
#include "util/log/rotate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "util/err/error.h"
#include "util/err/os_error.h"
#include "util/fs/fs.h"
#include "util/queue/thread_name.h"

namespace util::log {
namespace {

constexpr mode_t kDirMode = 0744;
constexpr mode_t kFileMode = 0644;

// Directory part (with its trailing "/", empty for a bare name), base name
// without extension, and extension of `filename`.
struct NameParts {
  std::string dir;
  std::string prefix;
  std::string ext;
};

// The split is at the last slash, then at the last dot of what follows: "logs/app.log" gives
// "logs/", "app", ".log"; "app" gives "", "app", "".
NameParts SplitName(std::string_view filename) {
  NameParts parts;
  const auto slash = filename.rfind('/');
  std::string_view base = filename;
  if (slash != std::string_view::npos) {
    parts.dir = std::string(filename.substr(0, slash + 1));
    base = filename.substr(slash + 1);
  }
  const auto dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    parts.ext = std::string(base.substr(dot));
    base = base.substr(0, dot);
  }
  parts.prefix = std::string(base);
  return parts;
}

// The milliseconds are what lies below the whole second: the civil second is turned back into a
// time and subtracted from `t`, so a time 0.25 s past a second ends in ".250".
std::string FormatStamp(absl::Time t) {
  const absl::TimeZone utc = absl::UTCTimeZone();
  const absl::CivilSecond cs = absl::ToCivilSecond(t, utc);
  const int64_t millis = absl::ToInt64Milliseconds(t - absl::FromCivil(cs, utc));
  return absl::StrFormat("%04d-%02d-%02dT%02d-%02d-%02d.%03d", cs.year(), cs.month(), cs.day(),
                         cs.hour(), cs.minute(), cs.second(), millis);
}

// The time written in a rotated copy's name; false when `stamp` is not one.
bool ParseStamp(const std::string& stamp, absl::Time* t) {
  int y, mo, d, h, mi, s, ms;
  char tail;
  // `%c` matches only when characters follow the milliseconds, which makes the count 8, so
  // trailing text is rejected.
  if (std::sscanf(stamp.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms,
                  &tail) != 7) {
    return false;
  }
  const absl::CivilSecond cs(y, mo, d, h, mi, s);
  *t = absl::FromCivil(cs, absl::UTCTimeZone()) + absl::Milliseconds(ms);
  // Only the exact layout counts (no signs, blanks or normalised dates).
  return FormatStamp(*t) == stamp;
}

// Short writes are continued and EINTR is retried; `written` grows with each partial write, so the
// caller's size stays right even when an error stops the loop partway.
absl::Status WriteAll(int fd, std::string_view data, const std::string& name, int64_t* written) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return util::err::OsError("write", name, errno);
    }
    *written += n;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return absl::OkStatus();
}

}  // namespace

// For example, 5 gives 5 * 1048576 = 5242880 bytes.
int64_t MaxSizeBytes(int max_size_mb) {
  return max_size_mb == 0 ? 100 * kMegabyte : static_cast<int64_t>(max_size_mb) * kMegabyte;
}

// "logs/app.log" gives "logs/app-<stamp>.log"; a name without a dot gets no extension.
std::string RotatingWriter::BackupName(std::string_view filename, absl::Time t) {
  const NameParts parts = SplitName(filename);
  return absl::StrCat(parts.dir, parts.prefix, "-", FormatStamp(t), parts.ext);
}

RotatingWriter::RotatingWriter(RotateOptions options) : options_(std::move(options)) {}

// `stopping_` is set under `cleanup_mu_` before notifying, so CleanupLoop and any WaitForCleanup
// caller see it. Because CleanupLoop checks the flag only between passes, the join waits for a
// RemoveOldCopies pass that is already running.
RotatingWriter::~RotatingWriter() {
  {
    std::lock_guard<std::mutex> lock(cleanup_mu_);
    stopping_ = true;
  }
  cleanup_cv_.notify_all();
  if (cleanup_thread_.joinable()) {
    cleanup_thread_.join();
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// A line is refused when it alone is longer than the limit. Otherwise, with a limit of 100, a size
// of 90 and a 20-byte line, the file is rotated and the new file holds 20 bytes; a 10-byte line is
// appended, filling the file exactly to 100.
absl::Status RotatingWriter::Write(std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto len = static_cast<int64_t>(line.size());
  if (len > options_.max_size_bytes) {
    return util::err::Error(absl::StrFormat("write length %d exceeds maximum file size %d", len,
                                            options_.max_size_bytes));
  }
  if (fd_ < 0) {
    if (absl::Status st = OpenExistingOrNew(len); !st.ok()) {
      return st;
    }
  }
  if (size_ + len > options_.max_size_bytes) {
    if (absl::Status st = Rotate(); !st.ok()) {
      return st;
    }
  }
  return WriteAll(fd_, line, options_.filename, &size_);
}

absl::Status RotatingWriter::OpenExistingOrNew(int64_t write_len) {
  const std::string& name = options_.filename;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      return OpenNew();
    }
    return util::err::Wrap(util::err::OsError("stat", name, errno), "error getting log file info");
  }
  // The test is `>=` where Write uses `>`. An existing 90-byte file under a limit of 100 is
  // therefore rotated before a first 10-byte line rather than filled to the limit.
  if (st.st_size + write_len >= options_.max_size_bytes) {
    return Rotate();
  }
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    // An existing file that cannot be reopened is replaced by a new one.
    return OpenNew();
  }
  fd_ = fd;
  size_ = st.st_size;
  return absl::OkStatus();
}

absl::Status RotatingWriter::OpenNew() {
  const std::string& name = options_.filename;
  if (absl::Status st = util::fs::MakeDirs(SplitName(name).dir, kDirMode); !st.ok()) {
    return util::err::Wrap(st, "can't make directories for new logfile");
  }
  mode_t mode = kFileMode;
  bool replacing = false;
  struct stat st;
  // An existing file keeps its permission bits for the replacement and is renamed away. The copy's
  // time comes from `options_.clock` when it is set.
  if (::stat(name.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    replacing = true;
    const std::string backup = BackupName(name, options_.clock ? options_.clock() : absl::Now());
    if (::rename(name.c_str(), backup.c_str()) != 0) {
      return util::err::Wrap(util::err::OsError("rename", name, errno), "can't rename log file");
    }
  }
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    return util::err::Wrap(util::err::OsError("open", name, errno), "can't open new logfile");
  }
  if (replacing) {
    // The replacement keeps the rotated file's owner and permissions (the
    // creation mask does not apply); failures leave the defaults in place.
    (void)::fchmod(fd, mode);
    (void)::fchown(fd, st.st_uid, st.st_gid);
  }
  fd_ = fd;
  size_ = 0;
  return absl::OkStatus();
}

// `fd_` is set to -1 before OpenNew, so if OpenNew fails the writer counts as not open and the
// next Write goes through OpenExistingOrNew again. Cleanup is requested only after a successful
// reopen.
absl::Status RotatingWriter::Rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (absl::Status st = OpenNew(); !st.ok()) {
    return st;
  }
  RequestCleanup();
  return absl::OkStatus();
}

void RotatingWriter::RequestCleanup() {
  // When neither limit is set, no cleanup thread is ever started.
  if (options_.max_backups == 0 && options_.max_days == 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(cleanup_mu_);
  cleanup_requested_ = true;
  // The thread is started only once. Later requests only set the flag, and requests made while a
  // pass is running merge into a single further pass.
  if (!cleanup_thread_.joinable()) {
    cleanup_thread_ = std::thread([this] {
      util::queue::NameThisThread("log_cleanup");
      CleanupLoop();
    });
  }
  cleanup_cv_.notify_all();
}

void RotatingWriter::WaitForCleanup() {
  std::unique_lock<std::mutex> lock(cleanup_mu_);
  // Returns when no pass is pending or running, or once the writer is stopping.
  cleanup_cv_.wait(lock, [this] { return (!cleanup_requested_ && !cleanup_running_) || stopping_; });
}

void RotatingWriter::CleanupLoop() {
  std::unique_lock<std::mutex> lock(cleanup_mu_);
  for (;;) {
    cleanup_cv_.wait(lock, [this] { return cleanup_requested_ || stopping_; });
    if (stopping_) {
      return;
    }
    // The flag is cleared before the lock is released, so a request made during RemoveOldCopies
    // starts another pass. The directory work runs unlocked, so RequestCleanup does not wait on
    // it.
    cleanup_requested_ = false;
    cleanup_running_ = true;
    lock.unlock();
    RemoveOldCopies();
    lock.lock();
    cleanup_running_ = false;
    cleanup_cv_.notify_all();
  }
}

void RotatingWriter::RemoveOldCopies() {
  const NameParts parts = SplitName(options_.filename);
  // A bare file name is looked for in the current directory, and `path` stays relative to it.
  const std::string dir = parts.dir.empty() ? "." : parts.dir;
  const std::string head = parts.prefix + "-";
  struct Copy {
    std::string name;
    absl::Time time;
  };
  std::vector<Copy> copies;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    return;
  }
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // A copy must be longer than "<prefix>-" plus the extension, begin with the one and end with
    // the other. It must also be a regular file whose middle parses as a stamp, so the live
    // "app.log" itself never matches.
    if (name.size() <= head.size() + parts.ext.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - parts.ext.size(), parts.ext.size(), parts.ext) != 0) {
      continue;
    }
    struct stat st;
    const std::string path = parts.dir + name;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    absl::Time t;
    if (ParseStamp(name.substr(head.size(), name.size() - head.size() - parts.ext.size()), &t)) {
      copies.push_back({path, t});
    }
  }
  ::closedir(d);
  // Newest first, so the first `keep` entries are the ones kept by count.
  std::sort(copies.begin(), copies.end(),
            [](const Copy& a, const Copy& b) { return a.time > b.time; });

  std::vector<std::string> remove;
  // With 5 copies and `max_backups` 3, `keep` is 3 and the copies at positions 3 and 4 are
  // removed; `max_backups` 0 keeps all 5.
  size_t keep = copies.size();
  if (options_.max_backups > 0 && static_cast<size_t>(options_.max_backups) < keep) {
    keep = static_cast<size_t>(options_.max_backups);
  }
  // With `max_days` 7 the cutoff lies 168 hours back. When `max_days` is 0 the cutoff is unused,
  // because the age test below requires `max_days > 0`.
  const absl::Time cutoff = (options_.clock ? options_.clock() : absl::Now()) -
                            absl::Hours(24) * static_cast<int64_t>(options_.max_days);
  for (size_t i = 0; i < copies.size(); ++i) {
    if (i >= keep || (options_.max_days > 0 && copies[i].time < cutoff)) {
      remove.push_back(copies[i].name);
    }
  }
  // Failures to unlink are ignored; the next pass sees the same file again.
  for (const std::string& path : remove) {
    ::unlink(path.c_str());
  }
}

}  // namespace util::log
