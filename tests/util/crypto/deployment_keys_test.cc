/*
 * Tests LoadDeploymentKeys, which reads the PIN hash key and the default communication key from
 * files in the configured directory and creates any missing file with a new key. The loaded keys
 * are then served by the getters, and the communication key also becomes the salt of the
 * process-wide crypto object. Each test gets its own directory and a captured log, and the keys
 * are reset before and after, since the keys and the log output are process-wide. The checks cover
 * file modes, key text that must not reach the log, wrong sizes, a missing directory, and
 * RandomKey.
 */
#include "util/crypto/deployment_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"
#include "util/log/log.h"

namespace util::crypto {
namespace crypto_deployment_keys_test {

namespace fs = std::filesystem;

// Write and Text both lock mu_, so reading the captured text never races with a line being
// written.
class CapturedLog : public util::log::Writer {
 public:
  absl::Status Write(std::string_view line) override {
    absl::MutexLock lock(&mu_);
    text_ += std::string(line);
    return absl::OkStatus();
  }
  std::string Text() {
    absl::MutexLock lock(&mu_);
    return text_;
  }

 private:
  absl::Mutex mu_;
  std::string text_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  // The mode is set after the contents are written, so a file meant to be read-only still receives
  // its bytes.
  fs::permissions(path, mode);
}

// Masks off type and special bits so that modes compare with plain owner, group and other sets.
fs::perms Mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

std::string AsText(const Key& key) { return std::string(key.begin(), key.end()); }

// Every form in which a key could show up in a log line.
std::vector<std::string> Renderings(const std::string& key) {
  // std::string holds char, which may be signed, so masking with 0xFF makes a byte such as 0xF0
  // print as 240 rather than a negative number.
  std::vector<int> decimal(key.begin(), key.end());
  for (int& b : decimal) {
    b &= 0xFF;
  }
  return {key, absl::BytesToHexString(absl::string_view(key.data(), key.size())), absl::StrJoin(decimal, " "),
          absl::Base64Escape(absl::string_view(key.data(), key.size()))};
}

class DeploymentKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the directory unique per test, and any leftover from an
    // earlier run is removed first.
    dir_ = fs::path(testing::TempDir()) /
           ("keys_" + std::to_string(::getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config_.SetDefault();
    config_.Dir = dir_.string();
    log_ = std::make_shared<CapturedLog>();
    // Logging and the loaded keys are process-wide, so each test captures its own log and clears
    // the keys; TearDown undoes both for the tests that follow.
    util::log::SetOutputForTest(log_);
    ResetDeploymentKeysForTest();
  }
  void TearDown() override {
    util::log::SetOutputForTest(nullptr);
    ResetDeploymentKeysForTest();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  util::cert::CertConfig config_;
  std::shared_ptr<CapturedLog> log_;
};

TEST_F(DeploymentKeysTest, MissingFilesAreCreatedOwnerOnlyAndInstalled) {
  // Starting from an empty directory, loading creates both files under their default names.
  ASSERT_TRUE(LoadDeploymentKeys(config_).ok());
  const fs::path hash_file = dir_ / "hash_key.bin";
  const fs::path comm_file = dir_ / "comm_key.bin";
  for (const fs::path& f : {hash_file, comm_file}) {
    EXPECT_EQ(fs::file_size(f), kKeySize) << f;
    // Created files are readable and writable by the owner alone.
    EXPECT_EQ(Mode(f), fs::perms::owner_read | fs::perms::owner_write) << f;
  }
  absl::StatusOr<Key> pin = GetPINHashKey();
  absl::StatusOr<Key> comm = GetDefaultCommunicationEncryptKey();
  ASSERT_TRUE(pin.ok());
  ASSERT_TRUE(comm.ok());
  EXPECT_EQ(AsText(*pin), ReadFile(hash_file));
  EXPECT_EQ(AsText(*comm), ReadFile(comm_file));
  EXPECT_NE(*pin, *comm);
  // Loading also installs the communication key as the salt of the process-wide crypto object.
  EXPECT_EQ(GetOrvelinCrypto()->GetSalt(), std::vector<uint8_t>(comm->begin(), comm->end()));

  const std::string log = log_->Text();
  // The log names each file path but must contain none of the key's raw, hex, decimal or Base64
  // forms.
  EXPECT_NE(log.find(hash_file.string()), std::string::npos) << log;
  EXPECT_NE(log.find(comm_file.string()), std::string::npos) << log;
  for (const Key& key : {*pin, *comm}) {
    for (const std::string& form : Renderings(AsText(key))) {
      EXPECT_EQ(log.find(form), std::string::npos);
    }
  }

  // A second start reads the same keys and leaves the files alone.
  ResetDeploymentKeysForTest();
  ASSERT_TRUE(LoadDeploymentKeys(config_).ok());
  EXPECT_EQ(*GetPINHashKey(), *pin);
  EXPECT_EQ(*GetDefaultCommunicationEncryptKey(), *comm);
}

TEST_F(DeploymentKeysTest, ExistingFilesAreReadAndNeverChanged) {
  const std::string hash(32, 'h');
  const std::string comm(32, 'c');
  config_.HashKey = "pin.key";
  config_.CommKey = "";  // an empty name falls back to the default file name
  WriteFile(dir_ / "pin.key", hash,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  WriteFile(dir_ / "comm_key.bin", comm, fs::perms::owner_read);
  ASSERT_TRUE(LoadDeploymentKeys(config_).ok());
  EXPECT_EQ(AsText(*GetPINHashKey()), hash);
  EXPECT_EQ(AsText(*GetDefaultCommunicationEncryptKey()), comm);
  // Existing files keep their modes, even group- and world-readable ones; loading only warns in
  // the log.
  EXPECT_EQ(Mode(dir_ / "pin.key"),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(Mode(dir_ / "comm_key.bin"), fs::perms::owner_read);
  EXPECT_NE(log_->Text().find("can be read by other users"), std::string::npos);
}

TEST_F(DeploymentKeysTest, WrongSizedFileIsAnErrorAndInstallsNothing) {
  WriteFile(dir_ / "hash_key.bin", std::string(32, 'h'), fs::perms::owner_read | fs::perms::owner_write);
  WriteFile(dir_ / "comm_key.bin", std::string(31, 'c'), fs::perms::owner_read | fs::perms::owner_write);
  absl::Status s = LoadDeploymentKeys(config_);
  ASSERT_FALSE(s.ok());
  // The error names the file and its size but never its contents.
  EXPECT_NE(s.message().find((dir_ / "comm_key.bin").string()), absl::string_view::npos) << s.message();
  EXPECT_NE(s.message().find("31 bytes"), absl::string_view::npos) << s.message();
  EXPECT_EQ(s.message().find(std::string(31, 'c')), absl::string_view::npos);
  // The PIN key file was valid, yet neither key is installed: loading is all or nothing.
  EXPECT_FALSE(GetPINHashKey().ok());
  EXPECT_FALSE(GetDefaultCommunicationEncryptKey().ok());
  // The wrong-sized file is left as it is rather than regenerated.
  EXPECT_EQ(fs::file_size(dir_ / "comm_key.bin"), 31u);
}

TEST_F(DeploymentKeysTest, MissingDirectoryIsNotCreated) {
  config_.Dir = (dir_ / "absent").string();
  EXPECT_FALSE(LoadDeploymentKeys(config_).ok());
  // Loading does not create the directory, and no key is installed.
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
  EXPECT_FALSE(GetPINHashKey().ok());
}

TEST(RandomKeyTest, DrawsDistinctKeys) {
  absl::StatusOr<Key> a = RandomKey();
  absl::StatusOr<Key> b = RandomKey();
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_NE(*a, *b);
}

}  // namespace crypto_deployment_keys_test
}  // namespace util::crypto
