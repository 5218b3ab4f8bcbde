/*
 * Tests DefaultOrvelinCrypto against reference computations built directly on OpenSSL. SetSalt
 * derives an AES-256 key and an IV from the salt through SHA-256. The encrypt and decrypt calls
 * run AES-CBC over data zero-padded to whole 16-byte blocks; each call starts a new chain at that
 * IV, unless a CipherChain carries the state across pieces. Other tests cover concurrent use of
 * one object, length errors, an object without a key, and PIN hashes computed as SHA-256 of a
 * 32-byte key followed by the PIN.
 */
#include "util/crypto/orvelin_crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "absl/strings/escaping.h"
#include "util/crypto/deployment_keys.h"

namespace util::crypto {
namespace crypto_orvelin_crypto_test {

using Bytes = std::vector<uint8_t>;

// Turns a hex literal into bytes so it can be compared with outputs.
Bytes FromHex(std::string_view hex) {
  std::string raw = absl::HexStringToBytes(absl::string_view(hex.data(), hex.size()));
  return Bytes(raw.begin(), raw.end());
}

// A counting sequence starting at first that wraps past 255 because the elements are uint8_t.
Bytes Iota(size_t n, uint8_t first = 0) {
  Bytes v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Reference computations, written independently of the code under test.
Bytes Sha256(const Bytes& data) {
  Bytes out(32);
  // EVP_Digest returns 1 on success; the size pointer may be null because SHA-256 output is always
  // 32 bytes.
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), nullptr, EVP_sha256(), nullptr), 1);
  return out;
}

Bytes AesCbc(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(plain.size());
  int len = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()), 1);
  // Padding is off, so the output is exactly plain.size() bytes; callers pass whole blocks only.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size())), 1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The derived key and IV for `key`, computed the long way.
std::pair<Bytes, Bytes> Derive(const Bytes& key) {
  // Bytes 32 to 63 are set to 0x01 after the copy, so only the first 32 key bytes reach the hash;
  // a 5-byte key leaves bytes 5 to 31 zero.
  Bytes block(64, 0);
  std::copy_n(key.begin(), std::min<size_t>(key.size(), 64), block.begin());
  std::fill(block.begin() + 32, block.end(), 0x01);
  Bytes k = Sha256(block);
  Bytes iv(16);
  // The IV is the first 16 bytes of the hash XORed with the first 16 bytes of the filled block.
  for (int i = 0; i < 16; ++i) {
    iv[i] = k[i] ^ block[i];
  }
  return {k, iv};
}

Bytes EncryptWith(const OrvelinCrypto& c, const Bytes& data) {
  Bytes copy = data;
  EXPECT_TRUE(c.EncryptInPlace(copy).ok());
  return copy;
}

TEST(OrvelinCryptoTest, GoldenVector) {
  DefaultOrvelinCrypto c;
  absl::StatusOr<Key> derived = c.SetSalt(Iota(32));
  ASSERT_TRUE(derived.ok());
  // A salt of Iota(32) pins both the derived key and the ciphertext of a 5-byte message, which
  // pads to one 16-byte block.
  EXPECT_EQ(Bytes(derived->begin(), derived->end()),
            FromHex("7f1b473c09ee0d1c1e75cefcc9fe87f8a2b4e568073dc2f2788e26d676d35d8a"));
  EXPECT_EQ(EncryptWith(c, Bytes{'h', 'e', 'l', 'l', 'o'}), FromHex("175a3b342c74cb055b9af601caee671c"));
}

TEST(OrvelinCryptoTest, KeyDerivationForShortExactAndLongKeys) {
  // Sizes around 32 and 64 cover zero-filling, an exact fit, cutting at 32 and the 64-byte copy
  // limit in Derive.
  for (size_t size : {0, 5, 31, 32, 40, 64, 70}) {
    SCOPED_TRACE(size);
    const Bytes key = Iota(size, 0x40);
    DefaultOrvelinCrypto c;
    absl::StatusOr<Key> derived = c.SetSalt(key);
    ASSERT_TRUE(derived.ok());
    // GetSalt returns the salt as given, even when only part of it is used.
    EXPECT_EQ(c.GetSalt(), key);
    auto [k, iv] = Derive(key);
    EXPECT_EQ(Bytes(derived->begin(), derived->end()), k);
    // 48 bytes is three whole blocks, so no padding enters the comparison.
    const Bytes plain = Iota(48, 3);
    EXPECT_EQ(EncryptWith(c, plain), AesCbc(k, iv, plain));
  }
}

TEST(OrvelinCryptoTest, LongKeyActsLikeItsFirst32Bytes) {
  const Bytes key40 = Iota(40, 9);
  DefaultOrvelinCrypto long_key, short_key;
  ASSERT_TRUE(long_key.SetSalt(key40).ok());
  ASSERT_TRUE(short_key.SetSalt(Bytes(key40.begin(), key40.begin() + 32)).ok());
  // Only the first 32 bytes feed the derivation, so both ciphertexts match.
  EXPECT_EQ(EncryptWith(long_key, Iota(20)), EncryptWith(short_key, Iota(20)));
}

TEST(OrvelinCryptoTest, EveryCallStartsAFreshChain) {
  DefaultOrvelinCrypto c;
  ASSERT_TRUE(c.SetSalt(Iota(32)).ok());
  const Bytes block = Iota(16);
  // If a call carried on the chain of the call before it, the second ciphertext would differ.
  EXPECT_EQ(EncryptWith(c, block), EncryptWith(c, block));
}

// Calls reuse running contexts; each must still start its chain at the IV,
// whatever the sizes and directions of the calls before it.
TEST(OrvelinCryptoTest, EveryCallMatchesAFreshReferenceChain) {
  const Bytes key = Iota(32, 7);
  auto [k, iv] = Derive(key);
  DefaultOrvelinCrypto c;
  ASSERT_TRUE(c.SetSalt(key).ok());
  // The sizes mix exact and padded lengths, zero and a large buffer, and each round runs encrypt,
  // decrypt and in-place decrypt, so state left over from any call would show in the next.
  for (size_t size : {5, 16, 33, 0, 48, 1, 4096, 17, 16}) {
    SCOPED_TRACE(size);
    Bytes plain = Iota(size, static_cast<uint8_t>(size));
    Bytes padded = plain;
    // Encrypt zero-pads to PaddedSize, so the reference encrypts the same padded bytes; for
    // example, 33 pads to 48.
    padded.resize(PaddedSize(size), 0);
    Bytes cipher(padded.size());
    ASSERT_TRUE(c.Encrypt(cipher, plain).ok());
    EXPECT_EQ(cipher, AesCbc(k, iv, padded));
    Bytes back(cipher.size());
    ASSERT_TRUE(c.Decrypt(back, cipher).ok());
    // Decryption returns the padding zeros as well, since the original length is not stored.
    EXPECT_EQ(back, padded);
    ASSERT_TRUE(c.DecryptInPlace(cipher).ok());
    EXPECT_EQ(cipher, padded);
  }
}

TEST(OrvelinCryptoTest, ConcurrentCallsOnOneObject) {
  const Bytes key = Iota(32, 1);
  auto [k, iv] = Derive(key);
  DefaultOrvelinCrypto c;
  ASSERT_TRUE(c.SetSalt(key).ok());
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  // Eight threads each run 200 round trips of 16 to 80 bytes on the shared object; state leaking
  // between threads shows up as a mismatch.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        Bytes plain = Iota(16 * (1 + (i + t) % 5), static_cast<uint8_t>(t));
        Bytes data = plain;
        if (!c.EncryptInPlace(data).ok() || data != AesCbc(k, iv, plain) || !c.DecryptInPlace(data).ok() ||
            data != plain) {
          // Failures are counted per thread and checked after join, not asserted inside the
          // thread.
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& th : threads) {
    th.join();
  }
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}

TEST(OrvelinCryptoTest, PaddingAndRoundTrip) {
  DefaultOrvelinCrypto c;
  ASSERT_TRUE(c.SetSalt(Iota(32, 100)).ok());
  struct Case {
    size_t size;
    size_t padded;
  };
  for (const Case& t : std::vector<Case>{{0, 0}, {5, 16}, {16, 16}, {17, 32}, {4096, 4096}}) {
    const Bytes plain = Iota(t.size, 1);
    // Three extra 0xEE bytes past the padded length catch any write beyond it.
    Bytes cipher(t.padded + 3, 0xEE);
    ASSERT_TRUE(c.Encrypt(cipher, plain).ok());
    EXPECT_EQ(cipher[t.padded], 0xEE);  // nothing written past the padded length
    cipher.resize(t.padded);
    // EncryptInPlace on the unpadded vector gives the same padded bytes, so it grows the vector to
    // PaddedSize.
    EXPECT_EQ(cipher, EncryptWith(c, plain));

    Bytes back(t.padded);
    ASSERT_TRUE(c.Decrypt(back, cipher).ok());
    Bytes want = plain;
    want.resize(t.padded, 0);  // zero padding stays
    EXPECT_EQ(back, want);
    ASSERT_TRUE(c.DecryptInPlace(cipher).ok());
    EXPECT_EQ(cipher, want);
  }
}

TEST(OrvelinCryptoTest, LengthErrors) {
  DefaultOrvelinCrypto c;
  ASSERT_TRUE(c.SetSalt(Iota(32)).ok());
  Bytes twenty(20);
  // Decryption needs whole blocks, so 20 bytes is rejected.
  EXPECT_EQ(c.DecryptInPlace(twenty).message(), "Source buffer should be a multiple of 16: 20");
  Bytes dst(16);
  // The message gives the size needed, then the destination's size; encrypting 17 bytes needs 32,
  // the padded length.
  EXPECT_EQ(c.Decrypt(dst, Bytes(32)).message(), "Destination buffer is too small: 32 16");
  EXPECT_EQ(c.Encrypt(dst, Bytes(17)).message(), "Destination buffer is too small: 32 16");
}

TEST(OrvelinCryptoTest, UnkeyedObjectRefusesToEncrypt) {
  DefaultOrvelinCrypto c;
  Bytes data = Iota(16);
  // Without SetSalt, both directions fail.
  EXPECT_FALSE(c.EncryptInPlace(data).ok());
  EXPECT_FALSE(c.DecryptInPlace(data).ok());
}

TEST(OrvelinCryptoTest, PinHashes) {
  const Key pin_key = [] {
    Key k{};
    std::iota(k.begin(), k.end(), uint8_t{0xA0});
    return k;
  }();
  // Clears the process-wide keys so GetHash sees no PIN key; the test clears them again at the end
  // for the tests that follow.
  ResetDeploymentKeysForTest();
  DefaultOrvelinCrypto c;
  EXPECT_FALSE(c.GetHash(Bytes{'1'}).ok());  // never a hash under a missing key

  SetPINHashKey(pin_key);
  const Bytes key_bytes(pin_key.begin(), pin_key.end());
  // An empty PIN, a short one and one longer than the key; each hash is SHA-256 of the 32 key
  // bytes followed by the PIN.
  for (const Bytes& pin : {Bytes{}, Bytes{'1', '2', '3', '4'}, Iota(100)}) {
    Bytes whole = key_bytes;
    whole.insert(whole.end(), pin.begin(), pin.end());
    absl::StatusOr<Digest> hash = c.GetHash(pin);
    ASSERT_TRUE(hash.ok());
    EXPECT_EQ(Bytes(hash->begin(), hash->end()), Sha256(whole));
    // The process-wide object hashes the same way.
    absl::StatusOr<Digest> global = GetOrvelinCrypto()->GetHash(pin);
    ASSERT_TRUE(global.ok());
    EXPECT_EQ(*global, *hash);
  }

  const Bytes pin = {'9', '8'};
  // A 16-byte key is zero-filled to 32; a 40-byte key is cut to 32.
  Bytes want16 = Iota(16, 1);
  want16.resize(32, 0);
  want16.insert(want16.end(), pin.begin(), pin.end());
  absl::StatusOr<Digest> h16 = c.GetHashWithKey(pin, Iota(16, 1));
  ASSERT_TRUE(h16.ok());
  EXPECT_EQ(Bytes(h16->begin(), h16->end()), Sha256(want16));

  Bytes want40 = Iota(32, 1);
  want40.insert(want40.end(), pin.begin(), pin.end());
  absl::StatusOr<Digest> h40 = c.GetHashWithKey(pin, Iota(40, 1));
  ASSERT_TRUE(h40.ok());
  EXPECT_EQ(Bytes(h40->begin(), h40->end()), Sha256(want40));
  ResetDeploymentKeysForTest();
}

}  // namespace crypto_orvelin_crypto_test
}  // namespace util::crypto

namespace util::crypto {
namespace crypto_orvelin_crypto_test {

// A payload encrypted piece by piece, as a connection streams it, is the
// same bytes as encrypted whole, however it is cut.
TEST(OrvelinCryptoTest, PiecesOfOneChainGiveTheWholeEncryption) {
  DefaultOrvelinCrypto c;
  ASSERT_TRUE(c.SetSalt(Iota(32, 9)).ok());
  for (size_t size : {1u, 16u, 17u, 100u, 4096u, 4099u}) {
    const Bytes plain = Iota(size, 3);
    const Bytes whole = EncryptWith(c, plain);
    // Every step is a multiple of 16, because each piece is padded on its own; only the last piece
    // may be short.
    for (size_t step : {16u, 32u, 48u, 4096u}) {
      Bytes pieces;
      // A fresh CipherChain for each cut carries the CBC state from one EncryptPiece call to the
      // next, starting at the IV just as a whole call does.
      CipherChain chain;
      for (size_t at = 0; at < size; at += step) {
        const size_t n = std::min(step, size - at);
        const size_t old = pieces.size();
        // Each piece writes its own padded size; for example, 4099 bytes in steps of 4096 writes
        // 4096 bytes, then 16 for the last 3.
        pieces.resize(old + PaddedSize(n));
        ASSERT_TRUE(c.EncryptPiece(std::span<uint8_t>(pieces).subspan(old),
                                   std::span<const uint8_t>(plain).subspan(at, n), chain)
                        .ok());
      }
      EXPECT_EQ(pieces, whole) << size << " by " << step;
      // A whole encryption after the pieces starts its own chain.
      EXPECT_EQ(EncryptWith(c, plain), whole);
    }
  }
}

}  // namespace crypto_orvelin_crypto_test
}  // namespace util::crypto
