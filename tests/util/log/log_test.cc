/*
 * Checks the line format of the log package against a capturing writer and a fixed clock: level
 * tag, timestamp, fields in byte order, message, and a file-and-line part shown only from debug
 * level up. It also covers level filtering, reporting of write failures, and switching output to a
 * file through SetConfig. SetUp routes output and time into the fixture, and TearDown restores
 * stderr, the real clock and the trace level.
 */
#include "util/log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "support/shell/run_process.h"

namespace util::log {
namespace log_test {

using ::testing::HasSubstr;
using ::testing::Not;

// Records each written line, or fails every write with a fixed error while `fail` is set, so tests
// can read the exact text or take the failure path.
class CaptureWriter final : public Writer {
 public:
  absl::Status Write(std::string_view line) override {
    if (fail) {
      return absl::UnknownError("disk on fire");
    }
    lines.emplace_back(line);
    return absl::OkStatus();
  }
  std::vector<std::string> lines;
  bool fail = false;
};

// 13 December 2026, 11:45:18.123 local time.
absl::Time FixedTime() {
  return absl::FromCivil(absl::CivilSecond(2026, 12, 13, 11, 45, 18), absl::LocalTimeZone()) +
         absl::Milliseconds(123);
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOutputForTest(capture_);
    SetClockForTest(FixedTime);
  }
  void TearDown() override {
    // Back to the start-up state: everything, with file and line, on stderr.
    SetOutputForTest(nullptr);
    SetClockForTest(nullptr);
    SetLogLevel(kTrace);
  }
  std::shared_ptr<CaptureWriter> capture_ = std::make_shared<CaptureWriter>();
};

TEST_F(LogTest, LineFormatWithFieldsAndFile) {
  SetLogLevel(kDebug);
  int object = 0;
  // The connection field shows the object's address as %p prints it, so the expected line is built
  // with the same formatting.
  const std::string addr = absl::StrFormat("%p", static_cast<const void*>(&object));
  // clang-format off
  WithConnFields("TCP", &object, {{"devID", fmt::PlusV(1234)}}).Infof("Accept a connection"); const int line = __LINE__;
  // clang-format on
  ASSERT_EQ(capture_->lines.size(), 1u);
  // The file part comes last, as "(file:line) " followed by the line break. The expected line
  // number is taken on the logging line itself, so both statements must stay on one line.
  EXPECT_EQ(capture_->lines[0], absl::StrCat("[INFO] 2026-13-12 11:45:18.123 [TCP:", addr,
                                             "] [devID:1234] Accept a connection (log_test.cc:",
                                             line, ") \n"));
  EXPECT_EQ(addr.substr(0, 2), "0x");
}

TEST_F(LogTest, LineFormatWithoutFileAtInfo) {
  SetLogLevel(kInfo);
  WithDevID(7).WithField("TLS", "x").Warningf("a %s b %d", "text", 5);
  InfoLogger.Println("joined", 3, true);
  ErrorLogger.Printf("Cannot start the device server: %s\n", "boom");
  ASSERT_EQ(capture_->lines.size(), 3u);
  // Fields print as [key:value] in byte order, so TLS sorts before devID because upper-case
  // letters come before lower-case.
  EXPECT_EQ(capture_->lines[0], "[WARN] 2026-13-12 11:45:18.123 [TLS:x] [devID:7] a text b 5\n");
  EXPECT_EQ(capture_->lines[1], "[INFO] 2026-13-12 11:45:18.123 joined 3 true\n");
  // A message that ends with a line break keeps it.
  EXPECT_EQ(capture_->lines[2], "[ERRO] 2026-13-12 11:45:18.123 Cannot start the device server: boom\n\n");
}

TEST_F(LogTest, MessageLineBreakComesBeforeFilePart) {
  SetLogLevel(kTrace);
  ErrorLogger.Printf("Cannot start the device server: %s\n", "boom");
  ASSERT_EQ(capture_->lines.size(), 1u);
  EXPECT_THAT(capture_->lines[0], HasSubstr("Cannot start the device server: boom\n (log_test.cc:"));
  // From debug level up, the file part follows the message's own line break, and the line still
  // ends with ") " and a break.
  EXPECT_THAT(capture_->lines[0], ::testing::EndsWith(") \n"));
}

TEST_F(LogTest, LevelsFilterAndShowFile) {
  struct Case {
    LogLevel level;
    const char* written;  // tags written, in order
    bool show_file;
  } cases[] = {
      {0, "", false},
      {1, "ERRO", false},
      {2, "ERRO WARN", false},
      {3, "ERRO WARN INFO", false},
      {4, "ERRO WARN INFO DEBU", true},
      {5, "ERRO WARN INFO DEBU TRAC", true},
      {7, "ERRO WARN INFO DEBU TRAC", true},
      {-3, "ERRO WARN INFO DEBU TRAC", false},
  };
  // Level 0 writes nothing and each level up to 5 adds one tag; 7 acts like 5, and -3 writes every
  // tag but no file part. The file part appears from level 4 on.
  for (const Case& c : cases) {
    capture_->lines.clear();
    SetLogLevel(c.level);
    ErrorLogger.Printf("m");
    WarningLogger.Printf("m");
    InfoLogger.Println("m");
    DebugLogger.Printf("m");
    WithField("k", 1).Tracef("m");
    std::string tags;
    for (const std::string& line : capture_->lines) {
      absl::StrAppend(&tags, tags.empty() ? "" : " ", line.substr(1, 4));
      EXPECT_EQ(line.find("(log_test.cc:") != std::string::npos, c.show_file)
          << "level " << c.level << ": " << line;
    }
    EXPECT_EQ(tags, c.written) << "level " << c.level;
  }
}

TEST_F(LogTest, FieldsInByteOrderAndLaterValueWins) {
  SetLogLevel(kInfo);
  // The later "b" value replaces the earlier one, and "Z" sorts before "b" by byte value.
  WithDevID(1).WithFields({{"b", "2"}, {"Z", "3"}}).WithField("b", "4").Infof("x");
  WithFields({}).Infof("y");
  ASSERT_EQ(capture_->lines.size(), 2u);
  EXPECT_THAT(capture_->lines[0], HasSubstr(" [Z:3] [b:4] [devID:1] x\n"));
  EXPECT_EQ(capture_->lines[1], "[INFO] 2026-13-12 11:45:18.123 y\n");
}

TEST_F(LogTest, OtherConnectionKindsUseConnField) {
  SetLogLevel(kInfo);
  int object = 0;
  WithConn("UDP", &object).Infof("x");
  ASSERT_EQ(capture_->lines.size(), 1u);
  EXPECT_THAT(capture_->lines[0], HasSubstr("[Conn:0x"));
}

TEST_F(LogTest, WriteFailureIsReportedOnStderr) {
  SetLogLevel(kInfo);
  capture_->fail = true;
  ::testing::internal::CaptureStderr();
  InfoLogger.Printf("lost");
  // The writer's error message follows the fixed prefix on stderr.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to write to log, disk on fire\n");
}

TEST_F(LogTest, SetConfigAppendsToExistingFile) {
  support::shell::TempDir dir;
  const std::string file = dir.Write("gw.log", "old line\n");
  LogConfig config;
  config.SetDefault();
  config.UseFile = true;
  config.Filename = file;
  SetConfig(config);
  EXPECT_TRUE(GetConfig().UseFile);
  InfoLogger.Printf("new %s", "line");
  DebugLogger.Printf("hidden");
  // The existing file is appended to, so its old content stays, and the debug line is filtered out
  // at the level SetDefault gives.
  EXPECT_EQ(support::shell::ReadFile(file), "old line\n[INFO] 2026-13-12 11:45:18.123 new line\n");
}

TEST_F(LogTest, SetConfigFallsBackToStderrWhenFileCannotBeCreated) {
  support::shell::TempDir dir;
  const std::string file = dir.File("missing/sdk");
  LogConfig config;
  config.SetDefault();
  config.Level = 2;
  config.UseFile = true;
  config.Filename = file;
  ::testing::internal::CaptureStdout();
  SetConfig(config);
  // When the file cannot be created, the notice goes to stdout with no trailing line break. The
  // config then switches to stderr and keeps its level, which the next lines check.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            absl::StrCat("Cannot create the logfile ", file, ": open ", file,
                         ": no such file or directory. Use stderr instead"));
  EXPECT_FALSE(GetConfig().UseFile);
  EXPECT_EQ(GetConfig().Level, 2);

  ::testing::internal::CaptureStderr();
  WarningLogger.Printf("to stderr");
  InfoLogger.Printf("filtered");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[WARN] 2026-13-12 11:45:18.123 to stderr\n");
}

}  // namespace log_test
}  // namespace util::log
