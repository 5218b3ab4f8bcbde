// Encrypt-and-frame throughput of device packets against plain OpenSSL
// AES-256-CBC (what `openssl speed -evp aes-256-cbc` measures: one keyed
// context, EVP_EncryptUpdate over a buffer) on the same payload sizes, both
// measured in the same run. Prints the ratio per size; the goal is >= 0.8 at
// 64 KiB.
//
// encrypt_frame:      one packet, maximum packet size 0 (no fragmenting):
//                     build, Divide, Encrypt (header block and payload),
//                     Marshall into a reused buffer.
// encrypt_frame_1024: the same for a device whose maximum packet size is 1024
//                     (976-byte fragments, each its own CBC chain).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "proto/packet/packet.h"
#include "util/crypto/deployment_keys.h"
#include "util/crypto/orvelin_crypto.h"
#include "util/log/log.h"

namespace {

using proto::packet::Command;
using proto::packet::SharedBytes;
using proto::packet::SimplePacket;

constexpr int64_t kSizes[] = {64, 1024, 64 * 1024};

const util::crypto::Key& ConnectionKey() {
  static const util::crypto::Key key = *util::crypto::RandomKey();
  return key;
}

void EncryptFrame(benchmark::State& state, int64_t max_packet_size) {
  util::crypto::DefaultOrvelinCrypto cipher;
  if (!cipher.SetSalt(ConnectionKey()).ok()) {
    state.SkipWithError("cannot key the cipher");
    return;
  }
  const size_t size = static_cast<size_t>(state.range(0));
  const SharedBytes payload(std::vector<uint8_t>(size, 0x5A));
  std::vector<uint8_t> wire;
  wire.reserve(2 * size + 4096);
  for (auto _ : state) {
    SimplePacket packet = SimplePacket::MakeRequest(1234, Command::KX_CMD_SET_USER, 0, 1, 0, payload);
    packet.SetSeqNO(7);
    wire.clear();
    for (SimplePacket& fragment : packet.Divide(max_packet_size)) {
      if (!fragment.Encrypt(cipher).ok() || !fragment.Marshall(wire).ok()) {
        state.SkipWithError("encrypt or marshall failed");
        return;
      }
    }
    benchmark::DoNotOptimize(wire.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

void EvpAes256Cbc(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> in(size, 0x5A);
  std::vector<uint8_t> out(size + 16);
  uint8_t iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, ConnectionKey().data(), iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int len = 0;
  for (auto _ : state) {
    EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(size));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// Console output plus the bytes per second of every run, by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
        rates_[run.benchmark_name()] = it->second.value;
      }
    }
  }
  double Rate(const std::string& name) const {
    auto it = rates_.find(name);
    return it == rates_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> rates_;
};

std::string SizeText(int64_t size) {
  return size >= 1024 ? std::to_string(size / 1024) + " KiB" : std::to_string(size) + " B";
}

}  // namespace

int main(int argc, char** argv) {
  util::log::SetLogLevel(util::log::kInfo);  // the gateway's default level
  for (int64_t size : kSizes) {
    benchmark::RegisterBenchmark("evp_aes_256_cbc", EvpAes256Cbc)->Arg(size);
    benchmark::RegisterBenchmark("encrypt_frame", EncryptFrame, int64_t{0})->Arg(size);
    benchmark::RegisterBenchmark("encrypt_frame_1024", EncryptFrame, int64_t{1024})->Arg(size);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nThroughput ratio against plain EVP aes-256-cbc (goal >= 0.80 at 64 KiB):\n");
  for (int64_t size : kSizes) {
    const std::string arg = "/" + std::to_string(size);
    const double evp = reporter.Rate("evp_aes_256_cbc" + arg);
    for (const char* name : {"encrypt_frame", "encrypt_frame_1024"}) {
      const double rate = reporter.Rate(name + arg);
      std::printf("  %-19s %7s: %.2f\n", name, SizeText(size).c_str(), evp > 0 ? rate / evp : 0.0);
    }
  }
  benchmark::Shutdown();
  return 0;
}
