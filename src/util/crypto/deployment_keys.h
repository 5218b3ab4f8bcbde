#pragma once

// The two 32-byte keys of a deployment: the PIN-hash key (the key of
// OrvelinCrypto::GetHash, also sent to devices that use the default hash key)
// and the default communication key (keys the process-wide cipher object
// returned by GetOrvelinCrypto, which only serves PIN hashing).
//
// Neither key is a constant of the program. LoadDeploymentKeys reads each
// from its own owner-only file in the certificate directory at start-up, or
// creates that file with a fresh random key. No function here logs or puts
// into an error text any key byte.
//
// Thread-safety: every function may be called from any thread.

#include <memory>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "util/cert/cert_config.h"
#include "util/crypto/orvelin_crypto.h"

namespace util::crypto {

// For each key, reads the 32-byte file `config.Dir`/`config.HashKey` (or
// `CommKey`; the default names when empty). A missing file is created with
// mode 0600 and a key from the cryptographic random source, and this is
// logged at info level (the path only). An existing file is never
// rewritten nor its mode changed; when it is readable by others a warning is
// logged. A file of another size, an unreadable file or a missing directory
// (the gateway never creates it) is an error naming the file. On success both
// keys are installed as by SetPINHashKey and SetDefaultCommunicationEncryptKey;
// on failure nothing is installed.
absl::Status LoadDeploymentKeys(const util::cert::CertConfig& config);

// Installs the keys (start-up and tests). Installing the communication key
// also replaces the object returned by GetOrvelinCrypto.
void SetPINHashKey(const Key& key);
void SetDefaultCommunicationEncryptKey(const Key& key);

// Forgets both keys and unkeys GetOrvelinCrypto (tests only).
void ResetDeploymentKeysForTest();

// A copy of the installed key; an error while none is installed.
absl::StatusOr<Key> GetPINHashKey();
absl::StatusOr<Key> GetDefaultCommunicationEncryptKey();

// The process-wide cipher object, keyed with the default communication key;
// unkeyed (its cipher operations fail, GetHash works) until that key is
// installed. The returned object stays valid while the caller holds it.
std::shared_ptr<const OrvelinCrypto> GetOrvelinCrypto();

// 32 bytes from the cryptographic random source (connection keys).
absl::StatusOr<Key> RandomKey();

}  // namespace util::crypto
