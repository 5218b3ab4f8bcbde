/*
 * Implements the process-wide logger. The writer, clock, config and file-and-line switch live in
 * one State behind a mutex, while the level sits in an atomic that LevelOn reads without locking.
 * internal::Write builds each line under that mutex and hands error lines to any live
 * ErrorCapture. Only after that does it apply the level, so a capture keeps errors the level
 * drops. SetConfig probes the log file, swaps the writer in and then sets the level.
 */
#include "util/log/log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <mutex>
#include <ostream>

#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "util/err/os_error.h"
#include "util/log/rotate.h"

namespace util::log {
namespace {

class StderrWriter final : public Writer {
 public:
  absl::Status Write(std::string_view line) override {
    // A short count from fwrite becomes an error, which Write reports.
    if (std::fwrite(line.data(), 1, line.size(), stderr) != line.size()) {
      return absl::UnknownError("short write to standard error");
    }
    return absl::OkStatus();
  }
};

struct State {
  absl::Mutex mu;
  // Until SetConfig or SetOutputForTest replaces it, output goes to standard error.
  std::shared_ptr<Writer> writer ABSL_GUARDED_BY(mu) = std::make_shared<StderrWriter>();
  bool show_file ABSL_GUARDED_BY(mu) = true;
  LogConfig config ABSL_GUARDED_BY(mu);
  std::function<absl::Time()> clock ABSL_GUARDED_BY(mu) = [] { return absl::Now(); };
};

State& GetState() {
  // The state is never deleted, so logging during static destruction still finds it.
  static State* state = new State();
  return *state;
}

// The level in force; the start-up state writes everything.
std::atomic<int32_t> g_level{kTrace};

// Error lines kept by the ErrorCapture alive now, if any.
struct Captured {
  absl::Mutex mu;
  std::vector<std::string> lines ABSL_GUARDED_BY(mu);
};
std::atomic<Captured*> g_capture{nullptr};

// kNone never writes. Otherwise a level is on when its number is at most the level in force:
// kWarning (2) is on under kInfo (3), while kDebug (4) is off.
bool LevelOn(Level level) { return level != kNone && level <= g_level.load(std::memory_order_relaxed); }

const char* Tag(Level level) {
  switch (level) {
    case kError:
      return "ERRO";
    case kWarning:
      return "WARN";
    case kInfo:
      return "INFO";
    case kDebug:
      return "DEBU";
    default:
      // Any other value, kTrace included, is tagged TRAC.
      return "TRAC";
  }
}

std::string Timestamp(absl::Time t) {
  const int64_t ms = absl::ToUnixMillis(t);
  // Division truncates toward zero, so a time before the epoch gives negative millis. For example,
  // -1500 ms gives secs -1 and millis -500, which the correction turns into -2 and 500.
  time_t secs = static_cast<time_t>(ms / 1000);
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --secs;
  }
  struct tm tm;
  localtime_r(&secs, &tm);
  char buf[40];
  // The day is written before the month, which is the order the log format uses.
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                tm.tm_mday, tm.tm_mon + 1, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

std::string_view BaseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace internal {

void Write(Level level, const std::vector<std::pair<std::string, std::string>>& fields,
           std::string_view message, const std::source_location& loc) {
  State& s = GetState();
  absl::MutexLock lock(&s.mu);
  // The line is built under the state's lock, so lines from different threads never interleave and
  // each uses one clock and one show_file.
  std::string line = absl::StrCat("[", Tag(level), "] ", Timestamp(s.clock()), " ");
  for (const auto& [key, value] : fields) {
    absl::StrAppend(&line, "[", key, ":", value, "] ");
  }
  line.append(message.data(), message.size());
  if (s.show_file) {
    absl::StrAppend(&line, " (", std::string(BaseName(loc.file_name())), ":",
                    static_cast<int>(loc.line()), ") ");
  }
  line.push_back('\n');
  // Error lines are captured before the level check, so a capture keeps them even when the level
  // drops them.
  if (level == kError) {
    if (Captured* captured = g_capture.load(std::memory_order_acquire)) {
      absl::MutexLock keep(&captured->mu);
      captured->lines.push_back(line);
    }
  }
  if (!LevelOn(level)) {
    return;
  }
  absl::Status st = s.writer->Write(line);
  if (!st.ok()) {
    // A failing writer is reported straight to standard error rather than through itself.
    std::string report = absl::StrCat("Failed to write to log, ", st.message(), "\n");
    std::fwrite(report.data(), 1, report.size(), stderr);
  }
}

}  // namespace internal

bool Enabled(Level level) {
  // This mirrors Write: while a capture lives, error lines are still formatted even with the level
  // off.
  return LevelOn(level) || (level == kError && g_capture.load(std::memory_order_relaxed) != nullptr);
}

// Constructing a capture replaces any pointer stored before it, so only one capture can be in use
// at a time.
ErrorCapture::ErrorCapture() { g_capture.store(new Captured, std::memory_order_release); }

ErrorCapture::~ErrorCapture() {
  Captured* captured = g_capture.exchange(nullptr);
  // A line being written may still hold the list: taken under the log's
  // lock, which every Write holds while it keeps a line.
  State& s = GetState();
  // Write loads g_capture and appends to it while holding s.mu. Taking s.mu here therefore waits
  // for any Write that still holds the old pointer before the list is deleted.
  absl::MutexLock lock(&s.mu);
  delete captured;
}

std::vector<std::string> ErrorCapture::Lines() const {
  Captured* captured = g_capture.load(std::memory_order_acquire);
  if (captured == nullptr) {
    return {};
  }
  absl::MutexLock keep(&captured->mu);
  return captured->lines;
}

void ErrorCapture::TellWhy(std::string_view context, const absl::Status& failure, std::ostream& err) const {
  // Errors already on standard error are not repeated.
  if (ErrorsReachStandardError()) {
    return;
  }
  std::vector<std::string> lines = Lines();
  if (lines.empty()) {
    lines.push_back(absl::StrCat(absl::string_view(context.data(), context.size()), ": ", failure.message(), "\n"));
  }
  for (const std::string& line : lines) {
    err << line;
  }
  err << std::flush;
}

bool ErrorsReachStandardError() {
  if (!LevelOn(kError)) {
    return false;
  }
  State& s = GetState();
  absl::MutexLock lock(&s.mu);
  // Only the built-in standard-error writer counts; a rotating file writer or a test writer does
  // not.
  return dynamic_cast<StderrWriter*>(s.writer.get()) != nullptr;
}

void SetLogLevel(LogLevel level) {
  int32_t effective = level;
  // An out-of-range level falls back to kTrace, but show_file uses the raw value. Level 9 writes
  // everything and shows the file, while -1 writes everything without it.
  if (level < kNone || level > kTrace) {
    effective = kTrace;
  }
  State& s = GetState();
  absl::MutexLock lock(&s.mu);
  g_level.store(effective, std::memory_order_relaxed);
  s.show_file = level > kInfo;
}

void SetConfig(const LogConfig& config) {
  LogConfig kept = config;
  std::shared_ptr<Writer> writer = std::make_shared<StderrWriter>();
  if (kept.UseFile) {
    // Probe the file once so that a bad path is reported now, not per line.
    const int fd = ::open(kept.Filename.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      const std::string report =
          absl::StrCat("Cannot create the logfile ", kept.Filename, ": ",
                       util::err::OsError("open", kept.Filename, errno).message(), ". Use stderr instead");
      // The probe failure is reported on standard output, and the log then stays on standard
      // error.
      std::fwrite(report.data(), 1, report.size(), stdout);
      std::fflush(stdout);
      kept.UseFile = false;
    } else {
      ::close(fd);
      RotateOptions options;
      options.filename = kept.Filename;
      options.max_size_bytes = MaxSizeBytes(kept.MaxSizeMB);
      options.max_days = kept.MaxDays;
      options.max_backups = kept.MaxBackups;
      writer = std::make_shared<RotatingWriter>(std::move(options));
    }
  }
  {
    State& s = GetState();
    absl::MutexLock lock(&s.mu);
    s.config = kept;
    // The previous output is released outside the lock.
    std::swap(s.writer, writer);
  }
  writer.reset();
  // SetLogLevel takes the state's lock itself, so it runs after the swap block has released it.
  SetLogLevel(kept.Level);
}

LogConfig GetConfig() {
  State& s = GetState();
  absl::MutexLock lock(&s.mu);
  return s.config;
}

void SetOutputForTest(std::shared_ptr<Writer> writer) {
  State& s = GetState();
  absl::MutexLock lock(&s.mu);
  s.writer = writer ? std::move(writer) : std::make_shared<StderrWriter>();
}

void SetClockForTest(std::function<absl::Time()> clock) {
  State& s = GetState();
  absl::MutexLock lock(&s.mu);
  s.clock = clock ? std::move(clock) : [] { return absl::Now(); };
}

Entry Entry::With(std::string key, std::string value) const {
  Entry out = *this;
  auto it = out.fields_.begin();
  // A linear scan finds the first key that is not smaller, which keeps fields_ sorted. Adding "b"
  // to {"a","c"} puts it between them, and an existing key keeps its place with the new value.
  while (it != out.fields_.end() && it->first < key) {
    ++it;
  }
  if (it != out.fields_.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    out.fields_.insert(it, {std::move(key), std::move(value)});
  }
  return out;
}

Entry Entry::WithFields(const Fields& fields) const {
  Entry out = *this;
  for (const auto& [key, value] : fields) {
    // Each field goes through With, so keys already in the entry take the new values.
    out = out.With(key, value);
  }
  return out;
}

Entry WithFields(const Fields& fields) { return Entry().WithFields(fields); }

Entry WithDevID(uint32_t device_id) { return Entry().WithField("devID", device_id); }

Entry WithConn(std::string_view kind, const void* identity) {
  // Any kind other than exactly "TLS" or "TCP", including the empty string, gets the key "Conn".
  const std::string key = (kind == "TLS" || kind == "TCP") ? std::string(kind) : "Conn";
  return Entry().WithField(key, absl::StrFormat("%p", identity));
}

Entry WithConnFields(std::string_view kind, const void* identity, const Fields& fields) {
  return WithConn(kind, identity).WithFields(fields);
}

}  // namespace util::log
