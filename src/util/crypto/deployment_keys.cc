/*
 * Loads, creates and serves the deployment keys. LoadDeploymentKeys resolves each file path, and
 * LoadOrCreate either opens the file and checks it with ReadKey, or creates it with CreateKey.
 * Only when both keys load are they installed into one process-wide store guarded by a mutex. The
 * getters copy the keys out under that lock. Every local key buffer is wiped with OPENSSL_cleanse
 * once it has been used.
 */
#include "util/crypto/deployment_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/strings/str_format.h"
#include "absl/synchronization/mutex.h"
#include "openssl/crypto.h"
#include "openssl/rand.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace util::crypto {
namespace {

// Every field is read and written under mu. crypto starts as an unkeyed object and is only ever
// replaced by another freshly made one, so it is never null.
struct KeyStore {
  absl::Mutex mu;
  std::optional<Key> pin_hash_key ABSL_GUARDED_BY(mu);
  std::optional<Key> communication_key ABSL_GUARDED_BY(mu);
  std::shared_ptr<const OrvelinCrypto> crypto ABSL_GUARDED_BY(mu) = std::make_shared<DefaultOrvelinCrypto>();
};

KeyStore& Store() {
  // The store is deliberately never deleted, so threads still running during static destruction
  // never use a destroyed mutex; function-local static initialisation is thread-safe.
  static KeyStore* store = new KeyStore();
  return *store;
}

// The error text names only the key, never its bytes.
absl::StatusOr<Key> Installed(const std::optional<Key>& key, std::string_view what) {
  if (!key.has_value()) {
    return util::err::Error(absl::StrFormat("The %s is not loaded", what));
  }
  return *key;
}

absl::Status Errno(std::string_view what, int err) {
  return util::err::Error(absl::StrFormat("%s: %s", what, std::strerror(err)));
}

// Closes the descriptor on every return path; copying is deleted so it is closed exactly once.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly one key from an open file.
absl::Status ReadKey(const Fd& fd, const std::string& path, Key& key) {
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    return Errno("stat", errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return util::err::Error("not a regular file");
  }
  // Only a file of exactly kKeySize bytes is accepted, so a truncated or padded key is rejected
  // before anything is read.
  if (st.st_size != static_cast<off_t>(kKeySize)) {
    return util::err::Error(absl::StrFormat("the file holds %d bytes, a key has %d", st.st_size, kKeySize));
  }
  // Loose permissions only warn; the mode is never changed.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    util::log::WarningLogger.Printf("The key file %s can be read by other users (mode %#o); it should be 0600", path,
                                    st.st_mode & 07777);
  }
  size_t done = 0;
  while (done < kKeySize) {
    ssize_t n = read(fd.get(), key.data() + done, kKeySize - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return Errno("read", errno);
    }
    // End of file before kKeySize bytes means the file shrank after fstat.
    if (n == 0) {
      return util::err::Error("the file is shorter than a key");
    }
    done += static_cast<size_t>(n);
  }
  return absl::OkStatus();
}

// Creates `path` with mode 0600 (never an existing file: O_EXCL) and writes a
// fresh random key to it. Returns an AlreadyExists status when another
// process created the file first.
absl::Status CreateKey(const std::string& path, Key& key) {
  absl::StatusOr<Key> random = RandomKey();
  if (!random.ok()) {
    return random.status();
  }
  key = *random;
  // The key now lives only in `key`; the StatusOr's copy is wiped.
  OPENSSL_cleanse(random->data(), random->size());
  // O_EXCL makes creation fail rather than overwrite a file another process made; O_NOFOLLOW
  // refuses a symbolic link at the path.
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) {
      return absl::AlreadyExistsError("exists");
    }
    return Errno("create", errno);
  }
  size_t done = 0;
  while (done < kKeySize) {
    ssize_t n = write(fd.get(), key.data() + done, kKeySize - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A zero-byte write would otherwise loop forever, so it is reported as EIO.
      int err = n < 0 ? errno : EIO;
      unlink(path.c_str());  // a short key file would fail every later start
      return Errno("write", err);
    }
    done += static_cast<size_t>(n);
  }
  // The key must be on disk before it is used; on failure the file is removed so a later start
  // creates a new one instead of reading one that may be incomplete.
  if (fsync(fd.get()) != 0) {
    int err = errno;
    unlink(path.c_str());
    return Errno("sync", err);
  }
  return absl::OkStatus();
}

// Reads the key file, creating it when it does not exist.
absl::Status LoadOrCreate(const std::string& path, std::string_view what, Key& key) {
  // Two rounds: when open reports ENOENT but creation reports EEXIST, another process won the race
  // and the second round reads its file. A file that vanishes again ends in the error below.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0) {
      return ReadKey(fd, path, key);
    }
    if (errno != ENOENT) {
      return Errno("open", errno);
    }
    absl::Status created = CreateKey(path, key);
    if (absl::IsAlreadyExists(created)) {
      continue;  // created concurrently: read it
    }
    if (created.ok()) {
      util::log::InfoLogger.Printf("No %s was found: a new random key is written to %s", what, path);
    }
    return created;
  }
  return util::err::Error("the file keeps appearing and disappearing");
}

std::string KeyPath(const util::cert::CertConfig& config, const std::string& name, const std::string& fallback) {
  // An empty configured name falls back to the default name; either way the file lies under
  // config.Dir.
  return (std::filesystem::path(config.Dir) / (name.empty() ? fallback : name)).string();
}

}  // namespace

absl::StatusOr<Key> RandomKey() {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return util::err::Error("Cannot draw a random key");
  }
  return key;
}

absl::Status LoadDeploymentKeys(const util::cert::CertConfig& config) {
  // defaults only supplies the fallback file names.
  util::cert::CertConfig defaults;
  defaults.SetDefault();
  struct Item {
    std::string path;
    std::string_view what;
    Key key{};
  };
  Item items[] = {
      {KeyPath(config, config.HashKey, defaults.HashKey), "PIN hash key"},
      {KeyPath(config, config.CommKey, defaults.CommKey), "communication key"},
  };
  absl::Status status;
  // Stops at the first failure, wrapping its status with the key's name and path.
  for (Item& item : items) {
    status = LoadOrCreate(item.path, item.what, item.key);
    if (!status.ok()) {
      status = util::err::Wrap(status, absl::StrFormat("Cannot load the %s from %s", item.what, item.path));
      break;
    }
  }
  // Installing only after both loads succeed keeps the store all-or-nothing.
  if (status.ok()) {
    SetPINHashKey(items[0].key);
    SetDefaultCommunicationEncryptKey(items[1].key);
  }
  // Wiped on success and failure alike, since installation made its own copies.
  for (Item& item : items) {
    OPENSSL_cleanse(item.key.data(), item.key.size());
  }
  return status;
}

void SetPINHashKey(const Key& key) {
  KeyStore& store = Store();
  absl::MutexLock lock(&store.mu);
  store.pin_hash_key = key;
}

void SetDefaultCommunicationEncryptKey(const Key& key) {
  // The new object is built and keyed outside the lock and then swapped in, so holders of the
  // previous shared_ptr keep a valid object.
  auto crypto = std::make_shared<DefaultOrvelinCrypto>();
  // Keying fails only when the crypto library does; the object then stays
  // unkeyed and its cipher operations report errors.
  absl::StatusOr<Key> derived = crypto->SetSalt(key);
  if (derived.ok()) {
    // The derived key is not kept; it is only wiped.
    OPENSSL_cleanse(derived->data(), derived->size());
  }
  KeyStore& store = Store();
  absl::MutexLock lock(&store.mu);
  store.communication_key = key;
  store.crypto = std::move(crypto);
}

void ResetDeploymentKeysForTest() {
  KeyStore& store = Store();
  absl::MutexLock lock(&store.mu);
  store.pin_hash_key.reset();
  store.communication_key.reset();
  store.crypto = std::make_shared<DefaultOrvelinCrypto>();
}

absl::StatusOr<Key> GetPINHashKey() {
  KeyStore& store = Store();
  absl::MutexLock lock(&store.mu);
  return Installed(store.pin_hash_key, "PIN hash key");
}

absl::StatusOr<Key> GetDefaultCommunicationEncryptKey() {
  KeyStore& store = Store();
  absl::MutexLock lock(&store.mu);
  return Installed(store.communication_key, "default communication key");
}

// Returns a copy of the shared_ptr taken under the lock, so a concurrent replacement cannot free
// the caller's object.
std::shared_ptr<const OrvelinCrypto> GetOrvelinCrypto() {
  KeyStore& store = Store();
  absl::MutexLock lock(&store.mu);
  return store.crypto;
}

}  // namespace util::crypto
