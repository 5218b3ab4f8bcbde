/*
 * Sets up upload benchmarks: process and timeout configuration, the simulated devices' options,
 * one shared I/O pool, and connection of all devices to a LinkGraph. CipherSeconds times the
 * encryption and decryption work of an upload with no sockets, split between concurrent writer and
 * reader threads.
 */
#include "support/bench/bare_upload.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "proto/config/config.h"
#include "proto/socket/io/io_pool.h"
#include "support/bench/process.h"
#include "util/crypto/orvelin_crypto.h"
#include "util/log/log.h"

namespace test_support::bench {

void PrepareUploadBench() {
  PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.UpgradeCmdTimeout = 600000;
  proto::config::SetTimeoutConfig(t);
}

std::vector<simdev::Options> UploadDeviceOptions(size_t per_link, uint32_t first_id) {
  std::vector<simdev::Options> out;
  // Twice per_link devices with consecutive IDs; per_link 3 and first_id 10 give IDs 10 to 15, of
  // which 13 to 15 use TLS.
  for (size_t i = 0; i < 2 * per_link; ++i) {
    simdev::Options o;
    o.id = first_id + static_cast<uint32_t>(i);
    o.tls = i >= per_link;
    o.max_packet_size = kUploadFragment;
    o.record = false;
    o.io_timeout_ms = 600000;
    out.push_back(o);
  }
  return out;
}

proto::socket::io::IoPool& UploadDevicePool() {
  // Allocated on the first call and never deleted, so every caller gets the same pool for the rest
  // of the process.
  static auto* pool = new proto::socket::io::IoPool(kUploadReaderThreads);
  return *pool;
}

absl::StatusOr<std::vector<std::unique_ptr<simdev::SimDevice>>> ConnectUploadDevices(linktest::LinkGraph& graph,
                                                                                     size_t per_link,
                                                                                     uint32_t first_id) {
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  for (const simdev::Options& o : UploadDeviceOptions(per_link, first_id)) {
    // Each device gets 30 seconds to connect; the first failure is returned, and the devices
    // already connected are destroyed with the local vector.
    auto d = graph.ConnectDevice(o, std::chrono::seconds(30), &UploadDevicePool());
    if (!d.ok()) {
      return d.status();
    }
    devices.push_back(std::move(*d));
  }
  return devices;
}

namespace {

// AES-256-GCM over `in` into `out` (same size), as a TLS record layer does
// it; a fixed key and nonce serve for timing.
void Gcm(bool encrypt, std::span<const uint8_t> in, std::span<uint8_t> out) {
  static const uint8_t key[32] = {1};
  static const uint8_t iv[12] = {2};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv, encrypt ? 1 : 0);
  int n = 0;
  // GCM needs no padding, so the output is as long as the input.
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
}

}  // namespace

double CipherSeconds(size_t cbc_devices, size_t tls_devices, std::span<const uint8_t> image, size_t piece,
                     int writers, int readers) {
  util::crypto::DefaultOrvelinCrypto cbc;
  cbc.SetSalt(std::vector<uint8_t>(32, 7)).IgnoreError();
  const size_t copies = cbc_devices + tls_devices;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  // Copy c is under the packet cipher for c < cbc_devices, else under TLS.
  auto run = [&](int t, int of, bool encrypt) {
    // Leaves one kBlockSize beyond a piece for the packet cipher's output.
    std::vector<uint8_t> out(piece + util::crypto::kBlockSize);
    // Copies are dealt round-robin: with 4 writers and 10 copies, writer 1 takes copies 1, 5 and
    // 9.
    for (size_t c = static_cast<size_t>(t); c < copies; c += static_cast<size_t>(of)) {
      // A fresh chain for each copy, so one copy's chaining never carries into the next.
      util::crypto::CipherChain chain;
      for (size_t at = 0; at < image.size(); at += piece) {
        // The last piece may be short: a 100-byte image in 64-byte pieces gives pieces of 64 and
        // 36 bytes.
        const auto in = image.subspan(at, std::min(piece, image.size() - at));
        if (c >= cbc_devices) {
          Gcm(encrypt, in, out);
        } else if (encrypt) {
          cbc.EncryptPiece(out, in, chain).IgnoreError();
        } else {
          // Decryption gets whole blocks only; with a 16-byte block a 36-byte piece is cut to 32.
          cbc.Decrypt(out, in.first(in.size() / util::crypto::kBlockSize * util::crypto::kBlockSize)).IgnoreError();
        }
      }
    }
  };
  // Writers and readers run at the same time, each group covering every copy once.
  for (int t = 0; t < writers; ++t) {
    threads.emplace_back(run, t, writers, true);
  }
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back(run, t, readers, false);
  }
  for (auto& th : threads) {
    th.join();
  }
  // The time spans thread creation through the last join.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace test_support::bench
