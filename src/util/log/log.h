#pragma once

// The process-wide logger: six levels chosen by number, structured fields and
// the gateway's own line format
//   [INFO] 2026-13-12 11:45:18.123 [TCP:0x...] [devID:1234] message (file.cc:25)
// (day before month, fields in byte order of their keys, file and line only
// when the level is above 3). Until the configuration is applied every level
// is written, with file and line, to standard error.
//
// Formats are always string literals (checked at compile time); outside text
// is passed as an argument, never as a format. A line whose level is not
// enabled is dropped before its message is formatted.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_format.h"
#include "absl/time/time.h"
#include "util/fmt/fields.h"
#include "util/fmt/value.h"

namespace util::log {

using LogLevel = int32_t;

enum Level : int32_t {
  kNone = 0,
  kError = 1,
  kWarning = 2,
  kInfo = 3,
  kDebug = 4,
  kTrace = 5,
};

// The `log` section of the configuration.
struct LogConfig {
  LogLevel Level = kInfo;
  bool UseFile = false;
  std::string Filename = "logs/sdk";
  int MaxSizeMB = 100;
  int MaxDays = 30;
  int MaxBackups = 100;

  void SetDefault() { *this = LogConfig{}; }
};

// Field list (%+v name, JSON key, member) for printing and decoding.
template <typename R, typename Fn>
  requires std::same_as<std::remove_const_t<R>, LogConfig>
void VisitConfigFields(R& c, Fn&& fn) {
  fn("Level", "level", c.Level);
  fn("UseFile", "use_file", c.UseFile);
  fn("Filename", "filename", c.Filename);
  fn("MaxSizeMB", "max_size_MB", c.MaxSizeMB);
  fn("MaxDays", "max_days", c.MaxDays);
  fn("MaxBackups", "max_backups", c.MaxBackups);
}

inline std::string FormatValue(const LogConfig& c, bool plus) { return util::fmt::FormatFields(c, plus); }

// Field table for WithFields / WithConnFields: values already in text form;
// build them with Fields{{"key", fmt::PlusV(value)}} or the Field() helper.
using Fields = std::map<std::string, std::string>;

// A format literal together with the place that logs it.
class Format {
 public:
  template <size_t N>
  consteval Format(const char (&text)[N],  // NOLINT: implicit by design
                   std::source_location loc = std::source_location::current())
      : text_(text), loc_(loc) {}
  std::string_view text() const { return text_; }
  const std::source_location& loc() const { return loc_; }

 private:
  const char* text_;
  std::source_location loc_;
};

// The first argument of a Println-style call, carrying the caller's place.
class First {
 public:
  template <typename T>
  First(const T& value,  // NOLINT: implicit by design
        std::source_location loc = std::source_location::current())
      : text_(fmt::V(value)), loc_(loc) {}
  const std::string& text() const { return text_; }
  const std::source_location& loc() const { return loc_; }

 private:
  std::string text_;
  std::source_location loc_;
};

// Where finished lines go. Write receives one whole line.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual absl::Status Write(std::string_view line) = 0;
};

// Applies output and level from `config` (see SetLogLevel for the level).
void SetConfig(const LogConfig& config);
// The settings most recently applied by SetConfig.
LogConfig GetConfig();
// Sets the level; file and line are shown exactly when `level` > 3.
void SetLogLevel(LogLevel level);
// True when a line of `level` would be written now.
bool Enabled(Level level);

// Error lines kept while a start-up runs, whatever the level, so that a failed
// start can always say why. While an ErrorCapture lives, error lines are
// formatted even when the level switches them off, kept, and written only
// where the level lets them. One at a time, on the thread that starts the
// process's services (lines from other threads are kept too).
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // Every error line since the capture began, as the log would write it.
  std::vector<std::string> Lines() const;

  // Makes sure a failure says why on `err` (standard error): when error lines
  // do not reach standard error now, writes the captured ones there, or, when
  // none was captured, one line "<context>: <failure>".
  void TellWhy(std::string_view context, const absl::Status& failure, std::ostream& err) const;
};
// True when error lines are written to standard error now (the level lets
// them and no log file or test output is in place).
bool ErrorsReachStandardError();

// For tests: replace the output (nullptr restores standard error) and the clock.
void SetOutputForTest(std::shared_ptr<Writer> writer);
void SetClockForTest(std::function<absl::Time()> clock);

namespace internal {
void Write(Level level, const std::vector<std::pair<std::string, std::string>>& fields,
           std::string_view message, const std::source_location& loc);

template <typename... Args>
std::string Sprintf(const Format& f, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return std::string(f.text());
  } else {
    return absl::StrFormat(absl::FormatSpec<Args...>(absl::string_view(f.text().data(), f.text().size())), args...);
  }
}

template <typename... Args>
std::string Sprintln(const First& first, const Args&... rest) {
  std::string out = first.text();
  ((out += ' ', out += fmt::V(rest)), ...);
  return out;
}
}  // namespace internal

// A set of fields to log with. Adding fields makes a new entry.
class Entry {
 public:
  Entry() = default;

  template <typename T>
  Entry WithField(std::string key, const T& value) const {
    return With(std::move(key), fmt::PlusV(value));
  }
  Entry WithFields(const Fields& fields) const;

#define GATEWAY_LOG_LEVEL_METHODS(Name, level)                                      \
  template <typename... Args>                                                       \
  void Name##f(Format f, const Args&... args) const {                               \
    if (Enabled(level)) {                                                           \
      internal::Write(level, fields_, internal::Sprintf(f, args...), f.loc());      \
    }                                                                               \
  }                                                                                 \
  template <typename... Args>                                                       \
  void Name##ln(First first, const Args&... args) const {                           \
    if (Enabled(level)) {                                                           \
      internal::Write(level, fields_, internal::Sprintln(first, args...), first.loc()); \
    }                                                                               \
  }
  GATEWAY_LOG_LEVEL_METHODS(Error, kError)
  GATEWAY_LOG_LEVEL_METHODS(Warning, kWarning)
  GATEWAY_LOG_LEVEL_METHODS(Info, kInfo)
  GATEWAY_LOG_LEVEL_METHODS(Debug, kDebug)
  GATEWAY_LOG_LEVEL_METHODS(Trace, kTrace)
#undef GATEWAY_LOG_LEVEL_METHODS

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  Entry With(std::string key, std::string value) const;
  std::vector<std::pair<std::string, std::string>> fields_;  // sorted by key
};

// A level logger: Printf and Println at one fixed level.
class LevelLogger {
 public:
  constexpr explicit LevelLogger(Level level) : level_(level) {}
  template <typename... Args>
  void Printf(Format f, const Args&... args) const {
    if (Enabled(level_)) {
      internal::Write(level_, {}, internal::Sprintf(f, args...), f.loc());
    }
  }
  template <typename... Args>
  void Println(First first, const Args&... args) const {
    if (Enabled(level_)) {
      internal::Write(level_, {}, internal::Sprintln(first, args...), first.loc());
    }
  }

 private:
  Level level_;
};

inline constexpr LevelLogger ErrorLogger{kError};
inline constexpr LevelLogger WarningLogger{kWarning};
inline constexpr LevelLogger InfoLogger{kInfo};
inline constexpr LevelLogger DebugLogger{kDebug};
inline constexpr LevelLogger TraceLogger{kTrace};

template <typename T>
Entry WithField(std::string key, const T& value) {
  return Entry().WithField(std::move(key), value);
}
Entry WithFields(const Fields& fields);
template <typename T>
Entry WithEvent(const T& event) {
  return Entry().WithField("event", event);
}
Entry WithDevID(uint32_t device_id);
// A connection field: `kind` is "TLS", "TCP" or anything else (then the field
// is "Conn"); the value is the connection object's address in hexadecimal.
Entry WithConn(std::string_view kind, const void* identity);
Entry WithConnFields(std::string_view kind, const void* identity, const Fields& fields);

}  // namespace util::log
