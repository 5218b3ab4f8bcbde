/*
 * Implements the packet cipher and PIN hashes with OpenSSL EVP calls. SetSalt derives the AES-256
 * key and IV and builds one keyed context per direction. Encrypt, EncryptInPlace, EncryptPiece and
 * Decrypt check buffer sizes and go through Chain, which borrows or copies a running context and
 * hands it to EncryptRun or DecryptRun. Those two fold the difference between the context's
 * current chaining value and the wanted start into the first block, so each call begins its own
 * chain without re-initialising. GetHash and GetHashWithKey are separate SHA-256 digests over a
 * key block followed by data, and each failure is logged and returned with OpenSSL's reason text.
 */
#include "util/crypto/orvelin_crypto.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "absl/strings/str_format.h"
#include "openssl/crypto.h"
#include "openssl/err.h"
#include "openssl/evp.h"
#include "util/crypto/deployment_keys.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace util::crypto {
namespace {

// Fetched once: an implicit fetch on every initialisation would cost a
// provider lookup per packet.
const EVP_CIPHER* Aes256Cbc() {
  // The fetch runs once per process under the language's thread-safe static initialisation, and
  // the result is never freed. It is nullptr when no provider offers the algorithm, and every
  // caller checks for that before use.
  static const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return cipher;
}

const EVP_MD* Sha256() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// An error for a failed OpenSSL call; OpenSSL's reason texts carry no key
// material.
absl::Status OpenSslError(std::string_view what) {
  // ERR_get_error takes the earliest queued error. Clearing the rest stops stale entries on this
  // thread's queue from being reported by a later failure.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  char reason[256] = "unknown error";
  if (code != 0) {
    ERR_error_string_n(code, reason, sizeof(reason));
  }
  return util::err::Error(std::string(what) + ": " + reason);
}

absl::Status Logged(absl::Status status) {
  util::log::ErrorLogger.Printf("%s", status.message());
  return status;
}

// Clears a local buffer that held key material.
template <typename T>
void Cleanse(T& buffer) {
  // sizeof covers the whole object, so T must be an array (C or std::array) held by value; a
  // pointer would wipe only the pointer.
  OPENSSL_cleanse(&buffer, sizeof(buffer));
}

}  // namespace

void DefaultOrvelinCrypto::CtxDeleter::operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }

void DefaultOrvelinCrypto::Direction::Reset() {
  // Deletes the spare running context, if any, and frees the keyed one, so IsKeyed reads false
  // afterwards.
  delete spare.exchange(nullptr);
  keyed.reset();
}

DefaultOrvelinCrypto::DefaultOrvelinCrypto() = default;

DefaultOrvelinCrypto::~DefaultOrvelinCrypto() {
  encrypt_.Reset();
  decrypt_.Reset();
  Cleanse(iv_);
  if (!salt_.empty()) {
    OPENSSL_cleanse(salt_.data(), salt_.size());
  }
}

absl::StatusOr<Key> DefaultOrvelinCrypto::SetSalt(std::span<const uint8_t> key) {
  // Both directions are dropped before anything can fail, so a failed re-key leaves the object
  // unkeyed rather than keyed with the previous key.
  encrypt_.Reset();
  decrypt_.Reset();
  if (!salt_.empty()) {
    OPENSSL_cleanse(salt_.data(), salt_.size());
  }
  salt_.assign(key.begin(), key.end());

  // Key bytes beyond 64 are ignored and bytes 32..63 are then overwritten with 0x01, so only the
  // first 32 key bytes count. A 20-byte key leaves bytes 20..31 zero.
  uint8_t block[64] = {};
  if (!key.empty()) {
    std::memcpy(block, key.data(), std::min<size_t>(key.size(), sizeof(block)));
  }
  std::memset(block + 32, 0x01, 32);
  Key derived{};
  absl::Status status;
  if (Sha256() == nullptr || EVP_Digest(block, sizeof(block), derived.data(), nullptr, Sha256(), nullptr) != 1) {
    status = OpenSslError("SHA-256");
  } else {
    for (size_t i = 0; i < kBlockSize; ++i) {
      iv_[i] = derived[i] ^ block[i];
    }
    // Both contexts are built before either direction is stored, so the object becomes keyed only
    // when both succeed. Padding is off because the callers pad with zeros themselves and Decrypt
    // never strips.
    CtxPtr enc(EVP_CIPHER_CTX_new());
    CtxPtr dec(EVP_CIPHER_CTX_new());
    if (Aes256Cbc() == nullptr || enc == nullptr || dec == nullptr ||
        EVP_CipherInit_ex2(enc.get(), Aes256Cbc(), derived.data(), iv_.data(), 1, nullptr) != 1 ||
        EVP_CipherInit_ex2(dec.get(), Aes256Cbc(), derived.data(), iv_.data(), 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(enc.get(), 0) != 1 || EVP_CIPHER_CTX_set_padding(dec.get(), 0) != 1) {
      status = OpenSslError("AES-256-CBC");
    } else {
      encrypt_.keyed = std::move(enc);
      decrypt_.keyed = std::move(dec);
    }
  }
  // The key block is wiped on every path. On failure iv_ and the derived key are wiped as well,
  // since no context holds them.
  Cleanse(block);
  if (!status.ok()) {
    Cleanse(iv_);
    Cleanse(derived);
    return Logged(util::err::Wrap(status, "Cannot create AES cipher"));
  }
  return derived;
}

std::vector<uint8_t> DefaultOrvelinCrypto::GetSalt() const { return salt_; }

namespace {

// EVP_CipherUpdate over whole blocks, in chunks that fit its int length.
bool UpdateBlocks(EVP_CIPHER_CTX* ctx, uint8_t* dst, const uint8_t* src, size_t size) {
  // This is the largest multiple of 16 not above INT_MAX. Each chunk therefore stays
  // block-aligned, and the context never buffers a partial block between chunks.
  constexpr size_t kMaxChunk = (INT_MAX / kBlockSize) * kBlockSize;
  int out_len = 0;
  for (size_t done = 0; done < size;) {
    const size_t n = std::min(size - done, kMaxChunk);
    if (EVP_CipherUpdate(ctx, dst + done, &out_len, src + done, static_cast<int>(n)) != 1) {
      return false;
    }
    done += n;
  }
  return true;
}

void XorInto(uint8_t* block, const uint8_t* a, const uint8_t* b) {
  for (size_t i = 0; i < kBlockSize; ++i) {
    block[i] ^= a[i] ^ b[i];
  }
}

}  // namespace

absl::Status DefaultOrvelinCrypto::Chain(const Direction& direction, bool encrypt, uint8_t* dst,
                                         std::span<const uint8_t> src, const uint8_t* start) const {
  if (direction.keyed == nullptr) {
    return Logged(util::err::Error("AES cipher is not created"));
  }
  // The exchange hands the spare to at most one caller. A concurrent call finds null and works on
  // its own copy.
  std::unique_ptr<Running> run(direction.spare.exchange(nullptr));
  if (run == nullptr) {
    // A copy of the keyed context starts at the IV without repeating the
    // key schedule.
    run = std::make_unique<Running>();
    run->ctx.reset(EVP_CIPHER_CTX_new());
    if (run->ctx == nullptr || EVP_CIPHER_CTX_copy(run->ctx.get(), direction.keyed.get()) != 1) {
      return Logged(OpenSslError("Cannot start AES-256-CBC"));
    }
    // A fresh copy still sits at the IV, so its mirrored chaining value starts as iv_.
    run->chain = iv_;
  }
  absl::Status status = encrypt ? EncryptRun(*run, dst, src, start) : DecryptRun(*run, dst, src);
  if (status.ok()) {
    Running* expected = nullptr;
    // Only a context that finished successfully goes back. If another call already returned one,
    // this one is freed when run leaves scope. A failed context is always freed, since its
    // chaining value may no longer match run->chain.
    if (direction.spare.compare_exchange_strong(expected, run.get())) {
      run.release();
    }
  }
  return status;
}

// The context continues from run.chain; CBC encrypts block 0 as
// E(p0 ^ chain), so p0 ^ start ^ chain gives E(p0 ^ start): with the IV the
// start of a fresh chain, with a previous ciphertext block its continuation;
// the later blocks follow unchanged.
absl::Status DefaultOrvelinCrypto::EncryptRun(Running& run, uint8_t* dst, std::span<const uint8_t> src,
                                              const uint8_t* start) const {
  if (src.empty()) {
    return absl::OkStatus();
  }
  // At most 16 bytes are copied, so a short src is zero-padded. Working on a copy also keeps src
  // intact while dst equals src.
  uint8_t first[kBlockSize] = {};
  std::memcpy(first, src.data(), std::min(src.size(), kBlockSize));
  XorInto(first, start != nullptr ? start : iv_.data(), run.chain.data());
  bool ok = UpdateBlocks(run.ctx.get(), dst, first, kBlockSize);
  Cleanse(first);
  // For a src of 16 bytes or fewer, the first block is the whole output. With 20 bytes: full is
  // 16, so there are no middle blocks; the 4-byte tail is padded into last and written at dst+16,
  // and the chain takes dst+16, the last block of 32 output bytes.
  if (src.size() > kBlockSize) {
    const size_t full = src.size() / kBlockSize * kBlockSize;
    ok = ok && UpdateBlocks(run.ctx.get(), dst + kBlockSize, src.data() + kBlockSize, full - kBlockSize);
    if (const size_t tail = src.size() - full; ok && tail != 0) {
      uint8_t last[kBlockSize] = {};
      std::memcpy(last, src.data() + full, tail);
      ok = UpdateBlocks(run.ctx.get(), dst + full, last, kBlockSize);
      Cleanse(last);
    }
  }
  if (!ok) {
    return Logged(OpenSslError("AES-256-CBC"));
  }
  // The context now holds the last output block as its chaining value. run.chain mirrors it, so
  // the next user of this context can fold in the difference.
  std::memcpy(run.chain.data(), dst + PaddedSize(src.size()) - kBlockSize, kBlockSize);
  return absl::OkStatus();
}

// CBC decrypts block 0 as D(c0) ^ chain; XOR-ing chain ^ IV into it gives
// D(c0) ^ IV. The context's next chaining value is the last ciphertext block,
// saved first because decryption may overwrite it.
absl::Status DefaultOrvelinCrypto::DecryptRun(Running& run, uint8_t* dst, std::span<const uint8_t> src) const {
  if (src.empty()) {
    return absl::OkStatus();
  }
  // This block is saved before the update because, with dst equal to src, decryption overwrites
  // it.
  std::array<uint8_t, kBlockSize> last_cipher;
  std::memcpy(last_cipher.data(), src.data() + src.size() - kBlockSize, kBlockSize);
  if (!UpdateBlocks(run.ctx.get(), dst, src.data(), src.size())) {
    return Logged(OpenSslError("AES-256-CBC"));
  }
  // Only block 0 needs correcting, because the later blocks chain on ciphertext the context saw in
  // this call.
  XorInto(dst, run.chain.data(), iv_.data());
  run.chain = last_cipher;
  return absl::OkStatus();
}

absl::Status DefaultOrvelinCrypto::Encrypt(std::span<uint8_t> dst, std::span<const uint8_t> src) const {
  const size_t needed = PaddedSize(src.size());
  // needed is PaddedSize(src.size()), for example 32 for a 20-byte src. Bytes of dst past needed
  // are left untouched.
  if (dst.size() < needed) {
    return Logged(util::err::Error(absl::StrFormat("Destination buffer is too small: %d %d", needed, dst.size())));
  }
  return Chain(encrypt_, true, dst.data(), src);
}

absl::Status DefaultOrvelinCrypto::EncryptInPlace(std::vector<uint8_t>& data) const {
  // Resizing first gives the in-place path whole blocks, so no output block lands beyond the
  // source.
  data.resize(PaddedSize(data.size()), 0);
  return Chain(encrypt_, true, data.data(), data);
}

absl::Status DefaultOrvelinCrypto::EncryptPiece(std::span<uint8_t> dst, std::span<const uint8_t> src,
                                                CipherChain& chain) const {
  const size_t needed = PaddedSize(src.size());
  if (dst.size() < needed) {
    return Logged(util::err::Error(absl::StrFormat("Destination buffer is too small: %d %d", needed, dst.size())));
  }
  // An empty piece produces nothing and leaves chain as it was, so it does not mark the chain
  // started.
  if (src.empty()) {
    return absl::OkStatus();
  }
  // A started chain continues from its last ciphertext block, which is what Encrypt over the
  // joined pieces chains on. For example, pieces of 32 and 20 bytes give the same 64 bytes that
  // Encrypt gives for the 52 bytes joined.
  absl::Status s = Chain(encrypt_, true, dst.data(), src, chain.started ? chain.last.data() : nullptr);
  if (s.ok()) {
    chain.started = true;
    // The last output block is at needed-16; for a 20-byte piece that is dst[16..31].
    std::memcpy(chain.last.data(), dst.data() + needed - kBlockSize, kBlockSize);
  }
  return s;
}

absl::Status DefaultOrvelinCrypto::Decrypt(std::span<uint8_t> dst, std::span<const uint8_t> src) const {
  // An empty src passes both checks and produces nothing. An unkeyed object still fails in Chain.
  if (src.size() % kBlockSize != 0) {
    return Logged(
        util::err::Error(absl::StrFormat("Source buffer should be a multiple of %d: %d", kBlockSize, src.size())));
  }
  if (dst.size() < src.size()) {
    return Logged(util::err::Error(absl::StrFormat("Destination buffer is too small: %d %d", src.size(), dst.size())));
  }
  return Chain(decrypt_, false, dst.data(), src);
}

// The same buffer serves as both spans. DecryptRun saves the last ciphertext block before it is
// overwritten.
absl::Status DefaultOrvelinCrypto::DecryptInPlace(std::span<uint8_t> data) const { return Decrypt(data, data); }

absl::StatusOr<Digest> DefaultOrvelinCrypto::GetHash(std::span<const uint8_t> data) const {
  // The key comes from GetPINHashKey. Its failure status is returned unchanged and is not logged
  // here.
  absl::StatusOr<Key> key = GetPINHashKey();
  if (!key.ok()) {
    return key.status();
  }
  absl::StatusOr<Digest> digest = GetHashWithKey(data, *key);
  // The key copy is wiped whether or not hashing worked.
  Cleanse(*key);
  return digest;
}

absl::StatusOr<Digest> DefaultOrvelinCrypto::GetHashWithKey(std::span<const uint8_t> data,
                                                            std::span<const uint8_t> key) const {
  // Longer keys are cut to 32 bytes and shorter ones are zero-filled, so a 10-byte key hashes as
  // its 10 bytes followed by 22 zeros.
  uint8_t block[kKeySize] = {};
  if (!key.empty()) {
    std::memcpy(block, key.data(), std::min(key.size(), kKeySize));
  }
  Digest digest{};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The chain stops at the first failing step, and the digest is returned only when every step
  // succeeded.
  const bool ok = ctx != nullptr && Sha256() != nullptr && EVP_DigestInit_ex2(ctx.get(), Sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx.get(), block, sizeof(block)) == 1 &&
                  EVP_DigestUpdate(ctx.get(), data.data(), data.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx.get(), digest.data(), nullptr) == 1;
  Cleanse(block);
  if (!ok) {
    return Logged(OpenSslError("SHA-256"));
  }
  return digest;
}

}  // namespace util::crypto
