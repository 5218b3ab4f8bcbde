/*
 * Checks RotatingWriter against a clock held in the fixture. A write that would pass the size
 * limit first moves the file to a backup named after the rotation time, and cleanup prunes old
 * backups by count and age. Missing directories are created, and a replaced file's permissions
 * carry over. The fixture builds options over a temporary directory and lists its names sorted, so
 * tests compare the directory's contents exactly.
 */
#include "util/log/rotate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/shell/run_process.h"

namespace util::log {
namespace log_rotate_test {

namespace fs = std::filesystem;
using support::shell::ReadFile;
using support::shell::TempDir;

// 13 December 2026, 11:45:18.123 UTC.
absl::Time Base() {
  return absl::FromCivil(absl::CivilSecond(2026, 12, 13, 11, 45, 18), absl::UTCTimeZone()) +
         absl::Milliseconds(123);
}

// umask can only be read by setting it, so the old mask is set again at once.
mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  // Returns 0 when stat fails; otherwise the permission bits together with setuid, setgid and
  // sticky.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class RotateTest : public ::testing::Test {
 protected:
  RotateOptions Options(const std::string& name, int64_t max_bytes) {
    RotateOptions o;
    o.filename = dir_.File(name);
    o.max_size_bytes = max_bytes;
    o.clock = [this] { return now_; };
    return o;
  }
  // Names in the directory, sorted.
  std::vector<std::string> Names(const std::string& sub = "") {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path() + sub)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  absl::Time now_ = Base();
};

TEST(RotateNameTest, BackupNames) {
  // The timestamp goes before the extension, and a dot in a directory name is not taken as one.
  // Milliseconds are kept, so 123 + 7 ms gives .130.
  EXPECT_EQ(RotatingWriter::BackupName("logs/sdk", Base()), "logs/sdk-2026-12-13T11-45-18.123");
  EXPECT_EQ(RotatingWriter::BackupName("/var/log/gw.log", Base()),
            "/var/log/gw-2026-12-13T11-45-18.123.log");
  EXPECT_EQ(RotatingWriter::BackupName("a.d/sdk", Base() + absl::Milliseconds(7)),
            "a.d/sdk-2026-12-13T11-45-18.130");
  // Zero selects the default of 100 MiB, and other values count in MiB.
  EXPECT_EQ(MaxSizeBytes(0), 100 * 1048576);
  EXPECT_EQ(MaxSizeBytes(3), 3 * 1048576);
}

TEST_F(RotateTest, WriteLargerThanLimitFails) {
  RotatingWriter w(Options("sdk", 10));
  absl::Status st = w.Write("12345678901");
  // The oversized write is refused and writes nothing, while a write of exactly the limit
  // succeeds.
  EXPECT_EQ(st.message(), "write length 11 exceeds maximum file size 10");
  EXPECT_TRUE(w.Write("1234567890").ok());
  EXPECT_EQ(ReadFile(dir_.File("sdk")), "1234567890");
}

TEST_F(RotateTest, ExistingFileIsAppendedWhenTheWriteFits) {
  dir_.Write("sdk", "abc");
  RotatingWriter w(Options("sdk", 10));
  ASSERT_TRUE(w.Write("de").ok());
  EXPECT_EQ(ReadFile(dir_.File("sdk")), "abcde");
  EXPECT_EQ(Names(), std::vector<std::string>{"sdk"});
}

TEST_F(RotateTest, ExistingFileReachingTheLimitIsRotatedFirst) {
  dir_.Write("sdk", "12345678");
  RotatingWriter w(Options("sdk", 10));
  ASSERT_TRUE(w.Write("xx").ok());  // 8 + 2 reaches the limit
  EXPECT_EQ(ReadFile(dir_.File("sdk")), "xx");
  EXPECT_EQ(ReadFile(dir_.File("sdk-2026-12-13T11-45-18.123")), "12345678");
}

TEST_F(RotateTest, RotatesBySize) {
  RotatingWriter w(Options("gw.log", 10));
  ASSERT_TRUE(w.Write("12345").ok());
  ASSERT_TRUE(w.Write("67890").ok());  // exactly the limit stays in one file
  now_ += absl::Seconds(2);
  ASSERT_TRUE(w.Write("abc").ok());
  EXPECT_EQ(ReadFile(dir_.File("gw.log")), "abc");
  // The backup is named by the clock at rotation, two seconds after the start, and holds the ten
  // bytes written before it.
  EXPECT_EQ(ReadFile(dir_.File("gw-2026-12-13T11-45-20.123.log")), "1234567890");
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(RotateTest, KeepsTheNewestBackups) {
  RotateOptions o = Options("sdk", 4);
  o.max_backups = 2;
  dir_.Write("other.txt", "x");
  dir_.Write("sdk-not-a-time", "x");
  RotatingWriter w(o);
  // Each 4-byte write fills the limit, so writes 1 to 4 each rotate, giving backups at seconds 20
  // to 23, the last holding "3abc". With max_backups 2 only 22 and 23 remain, and names that don't
  // match the backup pattern are left alone.
  for (int i = 0; i < 5; ++i) {
    now_ += absl::Seconds(1);
    ASSERT_TRUE(w.Write(std::to_string(i) + "abc").ok());
    w.WaitForCleanup();
  }
  EXPECT_THAT(Names(), ::testing::ElementsAre("other.txt", "sdk", "sdk-2026-12-13T11-45-22.123",
                                              "sdk-2026-12-13T11-45-23.123", "sdk-not-a-time"));
  EXPECT_EQ(ReadFile(dir_.File("sdk-2026-12-13T11-45-23.123")), "3abc");
  EXPECT_EQ(ReadFile(dir_.File("sdk")), "4abc");
}

TEST_F(RotateTest, RemovesBackupsOlderThanMaxDays) {
  RotateOptions o = Options("sdk", 4);
  o.max_days = 1;
  const std::string old_copy = RotatingWriter::BackupName("sdk", now_ - absl::Hours(49));
  const std::string recent_copy = RotatingWriter::BackupName("sdk", now_ - absl::Hours(23));
  dir_.Write(old_copy, "old");
  dir_.Write(recent_copy, "recent");
  RotatingWriter w(o);
  ASSERT_TRUE(w.Write("1234").ok());
  // "1234" fills the limit, so "5" moves it to a backup named at now_. With max_days 1, the
  // 49-hour-old backup is removed and the 23-hour one kept.
  ASSERT_TRUE(w.Write("5").ok());  // rotates
  w.WaitForCleanup();
  EXPECT_THAT(Names(), ::testing::ElementsAre("sdk", recent_copy, "sdk-2026-12-13T11-45-18.123"));
}

TEST_F(RotateTest, NoLimitsKeepEveryBackup) {
  RotatingWriter w(Options("sdk", 2));
  for (int i = 0; i < 4; ++i) {
    now_ += absl::Milliseconds(1);
    ASSERT_TRUE(w.Write("ab").ok());
  }
  w.WaitForCleanup();
  EXPECT_EQ(Names().size(), 4u);
}

TEST_F(RotateTest, CreatesDirectoryAndKeepsReplacedFilePermissions) {
  const mode_t mask = CurrentUmask();
  RotatingWriter w(Options("sub/dir/sdk", 4));
  ASSERT_TRUE(w.Write("abcd").ok());
  // New directories get 0744 and the file 0644, each less the umask.
  EXPECT_EQ(ModeOf(dir_.File("sub")), 0744 & ~mask);
  EXPECT_EQ(ModeOf(dir_.File("sub/dir")), 0744 & ~mask);
  EXPECT_EQ(ModeOf(dir_.File("sub/dir/sdk")), 0644 & ~mask);

  ASSERT_EQ(::chmod(dir_.File("sub/dir/sdk").c_str(), 0600), 0);
  ASSERT_TRUE(w.Write("e").ok());
  // The file started by rotation keeps the 0600 set on the file it replaced, with no umask
  // applied.
  EXPECT_EQ(ModeOf(dir_.File("sub/dir/sdk")), 0600u);
  EXPECT_EQ(ReadFile(dir_.File("sub/dir/sdk-2026-12-13T11-45-18.123")), "abcd");
}

TEST_F(RotateTest, MissingFileIsStartedAnew) {
  RotatingWriter w(Options("sdk", 100));
  ASSERT_TRUE(w.Write("a").ok());
  ASSERT_TRUE(w.Write("b").ok());
  EXPECT_EQ(ReadFile(dir_.File("sdk")), "ab");
}

}  // namespace log_rotate_test
}  // namespace util::log
