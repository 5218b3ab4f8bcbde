/*
 * Converts certificates and RSA private keys between DER and PEM text. Encoding writes one block
 * into a memory BIO. Decoding walks the text with PEMReader, which yields well-formed blocks in
 * order, and hands each block's bytes to the matching DER parser. ConvertToCertificate chains
 * DecodePEM and ReadPrivateKey, and Logged writes a failure to the error log before returning it.
 */
#include "util/cert/pem.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <optional>

#include "util/err/error.h"
#include "util/log/log.h"

namespace util::cert {
namespace {

struct PEMBlock {
  std::string type;
  std::string data;
};

// Reads PEM blocks one after the other from a text.
class PEMReader {
 public:
  // The memory BIO reads the text in place, so the text must stay alive while the reader is used.
  explicit PEMReader(std::string_view text) : bio_(BIO_new_mem_buf(text.data(), static_cast<int>(text.size()))) {}

  // The next well-formed block; nullopt when no further block exists. A
  // malformed block is passed over like any other text.
  std::optional<PEMBlock> Next() {
    while (bio_ != nullptr && BIO_pending(bio_.get()) > 0) {
      // Remembered so that a read which consumed nothing can be detected instead of looping
      // forever.
      const size_t before = BIO_pending(bio_.get());
      char* name = nullptr;
      char* header = nullptr;
      unsigned char* data = nullptr;
      long len = 0;  // NOLINT(runtime/int): OpenSSL's type
      const int ok = PEM_read_bio(bio_.get(), &name, &header, &data, &len);
      std::optional<PEMBlock> block;
      if (ok == 1) {
        block = PEMBlock{name, std::string(reinterpret_cast<char*>(data), static_cast<size_t>(len))};
      }
      OPENSSL_free(name);
      OPENSSL_free(header);
      OPENSSL_free(data);
      // Read before the queue is cleared. A missing start line means no further block exists; any
      // other reason marks a malformed block that was consumed and can be skipped.
      const bool no_start = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
      ERR_clear_error();
      if (block.has_value()) {
        return block;
      }
      // Stops at the end of the blocks, or when a failed read left no less input than before.
      if (no_start || static_cast<size_t>(BIO_pending(bio_.get())) >= before) {
        break;
      }
    }
    return std::nullopt;
  }

 private:
  BioPtr bio_;
};

absl::StatusOr<PrivateKey> DecodePKCS1(const std::string& der) {
  EVP_PKEY* pkey = nullptr;
  // Limits decoding to DER in RSA's own structure, which is what an "RSA PRIVATE KEY" block holds.
  OSSL_DECODER_CTX* ctx =
      OSSL_DECODER_CTX_new_for_pkey(&pkey, "DER", "type-specific", "RSA", EVP_PKEY_KEYPAIR, nullptr, nullptr);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  size_t len = der.size();
  const bool ok = ctx != nullptr && OSSL_DECODER_from_data(ctx, &p, &len) == 1 && pkey != nullptr;
  OSSL_DECODER_CTX_free(ctx);
  if (!ok) {
    EVP_PKEY_free(pkey);
    return SslError("invalid PKCS #1 RSA private key");
  }
  // Decoders tried along the way can leave entries in the error queue even on success.
  ERR_clear_error();
  return PrivateKey(pkey);
}

absl::StatusOr<PrivateKey> DecodePKCS8(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));  // NOLINT
  // EVP_PKCS82PKEY builds a separate key, so the parsed info is freed here either way.
  PrivateKey key(info != nullptr ? EVP_PKCS82PKEY(info) : nullptr);
  PKCS8_PRIV_KEY_INFO_free(info);
  if (key == nullptr) {
    absl::Status s = SslError("invalid PKCS #8 private key");
    log::ErrorLogger.Printf("Invalid private key: %s", fmt::V(s));
    return s;
  }
  // PKCS #8 may hold any algorithm, but only RSA is accepted.
  if (!EVP_PKEY_is_a(key.get(), "RSA")) {
    return Logged(err::Error("The private key is not a RSA key"));
  }
  return key;
}

}  // namespace

std::string EncodeCertificatePEM(std::string_view der) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // An empty header string writes no header lines; an empty result tells the caller that encoding
  // failed.
  if (bio == nullptr || PEM_write_bio(bio.get(), "CERTIFICATE", "", reinterpret_cast<const unsigned char*>(der.data()),
                                      static_cast<long>(der.size())) <= 0) {  // NOLINT(runtime/int)
    ERR_clear_error();
    return "";
  }
  return BioContents(bio.get());
}

absl::StatusOr<std::string> EncodePrivateKeyPEM(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (key == nullptr || bio == nullptr ||
      PEM_write_bio_PKCS8PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return SslError("cannot encode the private key");
  }
  return BioContents(bio.get());
}

absl::StatusOr<PEMPair> EncodePEM(const IssuedCertificate& issued) {
  // The key is encoded first, so its failure returns before the certificate is touched.
  absl::StatusOr<std::string> key = EncodePrivateKeyPEM(issued.key.get());
  if (!key.ok()) {
    return key.status();
  }
  std::string cert = EncodeCertificatePEM(issued.der);
  if (cert.empty()) {
    return err::Error("cannot encode the certificate");
  }
  return PEMPair{std::move(cert), *std::move(key)};
}

absl::StatusOr<X509Ptr> DecodePEM(std::string_view text) {
  PEMReader reader(text);
  while (std::optional<PEMBlock> block = reader.Next()) {
    if (block->type != "CERTIFICATE") {
      continue;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(block->data.data());
    const unsigned char* end = p + block->data.size();
    // d2i_X509 advances p past the bytes it parsed, so comparing p with end reveals extra bytes
    // inside the block.
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(block->data.size())));  // NOLINT(runtime/int)
    if (cert == nullptr) {
      return Logged(err::Wrap(SslError("invalid certificate"), "Cannot parse the certificate"));
    }
    if (p != end) {
      return Logged(err::Wrap(err::Error("trailing data"), "Cannot parse the certificate"));
    }
    return cert;
  }
  return Logged(err::Error("Cannot find the certificate block"));
}

absl::StatusOr<PrivateKey> ReadPrivateKey(std::string_view bytes) {
  PEMReader reader(bytes);
  // Only the first block is considered; a key block that follows another block is not found.
  std::optional<PEMBlock> block = reader.Next();
  if (!block.has_value()) {
    return Logged(err::Error("Invalid key block"));
  }
  if (block->type == "RSA PRIVATE KEY") {
    return DecodePKCS1(block->data);
  }
  if (block->type == "PRIVATE KEY") {
    return DecodePKCS8(block->data);
  }
  return Logged(err::Error("Invalid key block type: " + block->type));
}

absl::StatusOr<CertificateAndKey> ConvertToCertificate(std::string_view cert, std::string_view key) {
  absl::StatusOr<X509Ptr> parsed = DecodePEM(cert);
  if (!parsed.ok()) {
    return parsed.status();
  }
  absl::StatusOr<PrivateKey> private_key = ReadPrivateKey(key);
  if (!private_key.ok()) {
    return private_key.status();
  }
  return CertificateAndKey{*std::move(parsed), *std::move(private_key)};
}

absl::Status Logged(absl::Status status) {
  log::ErrorLogger.Println(status);
  return status;
}

}  // namespace util::cert
