#pragma once

// The packet cipher of plain TCP device connections and the PIN hashes.
//
// A cipher object is keyed once with SetSalt: the 32-byte connection key is
// turned into an AES-256 key and a CBC initialisation vector (SHA-256 of the
// key block, see SetSalt). Every Encrypt/Decrypt call starts a new CBC chain
// from that vector, pads with zero bytes and never strips padding. After
// SetSalt the object does not change, so one object serves the writers and
// the receive loop of a connection at once without a lock.
//
// No method logs or returns in an error text any key, derived key or salt.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "openssl/types.h"

namespace util::crypto {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kBlockSize = 16;
using Key = std::array<uint8_t, kKeySize>;
using Digest = std::array<uint8_t, 32>;

// Where a CBC chain that is encrypted piece by piece stands: at its start
// (the IV) or after the ciphertext block it last produced.
struct CipherChain {
  bool started = false;
  std::array<uint8_t, kBlockSize> last{};
};

// `size` raised to the next multiple of the cipher block.
constexpr size_t PaddedSize(size_t size) { return (size + kBlockSize - 1) / kBlockSize * kBlockSize; }

class OrvelinCrypto {
 public:
  virtual ~OrvelinCrypto() = default;

  // Decrypts `src` (a multiple of 16 bytes) into the first src.size() bytes
  // of `dst`. Errors: "Source buffer should be a multiple of 16: <len>",
  // "Destination buffer is too small: <needed> <have>", or an unkeyed object.
  virtual absl::Status Decrypt(std::span<uint8_t> dst, std::span<const uint8_t> src) const = 0;
  // Decrypts `data` in place; the same errors as Decrypt.
  virtual absl::Status DecryptInPlace(std::span<uint8_t> data) const = 0;
  // Encrypts `src`, zero-padded to a multiple of 16, into the first
  // PaddedSize(src.size()) bytes of `dst`; `src` is not changed. `dst` may be
  // `src` itself only when src.size() is a multiple of 16.
  virtual absl::Status Encrypt(std::span<uint8_t> dst, std::span<const uint8_t> src) const = 0;
  // Pads `data` with zero bytes to a multiple of 16 and encrypts it in place.
  // Fails only for an unkeyed object (or a failing crypto library).
  virtual absl::Status EncryptInPlace(std::vector<uint8_t>& data) const = 0;
  // Encrypts the next piece of one chain: the pieces of a chain, each a
  // multiple of 16 bytes but the last (zero-padded), give exactly the bytes
  // Encrypt gives for them joined. `chain` starts default and is advanced.
  // `dst` as for Encrypt.
  virtual absl::Status EncryptPiece(std::span<uint8_t> dst, std::span<const uint8_t> src,
                                    CipherChain& chain) const = 0;
  // SHA-256 over the deployment's PIN-hash key followed by `data`; fails when
  // that key has not been installed.
  virtual absl::StatusOr<Digest> GetHash(std::span<const uint8_t> data) const = 0;
  // SHA-256 over a 32-byte block followed by `data`; the block holds the first
  // 32 bytes of `key`, zero-filled when `key` is shorter.
  virtual absl::StatusOr<Digest> GetHashWithKey(std::span<const uint8_t> data, std::span<const uint8_t> key) const = 0;
  // The key bytes exactly as last given to SetSalt.
  virtual std::vector<uint8_t> GetSalt() const = 0;
  // Keys the object with `key` (any length; see DefaultOrvelinCrypto) and
  // returns the derived 32-byte AES key. Call before the object is shared.
  virtual absl::StatusOr<Key> SetSalt(std::span<const uint8_t> key) = 0;
};

class DefaultOrvelinCrypto final : public OrvelinCrypto {
 public:
  DefaultOrvelinCrypto();
  ~DefaultOrvelinCrypto() override;
  DefaultOrvelinCrypto(const DefaultOrvelinCrypto&) = delete;
  DefaultOrvelinCrypto& operator=(const DefaultOrvelinCrypto&) = delete;

  absl::Status Decrypt(std::span<uint8_t> dst, std::span<const uint8_t> src) const override;
  absl::Status DecryptInPlace(std::span<uint8_t> data) const override;
  absl::Status Encrypt(std::span<uint8_t> dst, std::span<const uint8_t> src) const override;
  absl::Status EncryptInPlace(std::vector<uint8_t>& data) const override;
  absl::Status EncryptPiece(std::span<uint8_t> dst, std::span<const uint8_t> src, CipherChain& chain) const override;
  absl::StatusOr<Digest> GetHash(std::span<const uint8_t> data) const override;
  absl::StatusOr<Digest> GetHashWithKey(std::span<const uint8_t> data, std::span<const uint8_t> key) const override;
  std::vector<uint8_t> GetSalt() const override;
  // Key derivation: a 64-byte block holds the first (up to 64) key bytes with
  // bytes 32..63 then set to 0x01; the AES-256 key K is SHA-256 of the block
  // and IV byte i is K[i] XOR block[i] for i < 16. Keys longer than 32 bytes
  // therefore act like their first 32 bytes.
  absl::StatusOr<Key> SetSalt(std::span<const uint8_t> key) override;

  bool IsKeyed() const { return encrypt_.keyed != nullptr; }

 private:
  struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const;
  };
  using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

  // A running context and the CBC chaining value it holds now (the IV
  // before its first use, then the last ciphertext block it saw).
  struct Running {
    CtxPtr ctx;
    std::array<uint8_t, kBlockSize> chain{};
  };

  // One direction of the cipher: the keyed context (key schedule and IV,
  // never run itself) and one spare running context. A call takes the spare,
  // or a copy of the keyed context when another call holds it, and gives it
  // back afterwards; a connection's writers (one at a time) and its receive
  // loop thus reuse one context each without a lock. A reused context is
  // not re-initialised (costly in OpenSSL 3): the call folds the difference
  // between its chaining value and the IV into the first block instead.
  struct Direction {
    CtxPtr keyed;
    mutable std::atomic<Running*> spare{nullptr};
    void Reset();
  };

  // Runs one CBC chain from `start` (the IV when null) over `src` into
  // `dst`: encrypting pads `src` with zero bytes to PaddedSize(src.size())
  // output bytes; decrypting needs a multiple of 16 and starts at the IV.
  // `dst` may equal `src`.
  absl::Status Chain(const Direction& direction, bool encrypt, uint8_t* dst, std::span<const uint8_t> src,
                     const uint8_t* start = nullptr) const;
  absl::Status EncryptRun(Running& run, uint8_t* dst, std::span<const uint8_t> src, const uint8_t* start) const;
  absl::Status DecryptRun(Running& run, uint8_t* dst, std::span<const uint8_t> src) const;

  std::vector<uint8_t> salt_;
  std::array<uint8_t, kBlockSize> iv_{};
  Direction encrypt_;
  Direction decrypt_;
};

}  // namespace util::crypto
