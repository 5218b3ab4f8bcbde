// The device byte stream: start-code resynchronisation, header checks, the
// payload bound and fragment joining, over plain bytes and through the
// session cipher. The input's first byte picks the sizes of the reads, so
// that every split of a packet across reads is tried.

#include <algorithm>
#include <array>

#include "fuzz/fuzz_target.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/socket/tcp/packet_parser.h"
#include "proto/socket/tcp/tcp_handler.h"

namespace {

using proto::command::packet::FragmentJoiner;
using proto::packet::SimplePacket;

// Small enough for the fuzzer to reach the bound, as the stream's own limit
// is reached in the gateway.
constexpr uint64_t kFuzzMaxPayload = 4096;

void CheckReencodes(const SimplePacket& p) {
  std::vector<uint8_t> wire;
  FUZZ_CHECK(p.Marshall(wire).ok());
  std::vector<uint8_t> in = wire;
  proto::socket::tcp::PacketParser parser;
  auto again = parser.Next(in, nullptr, kFuzzMaxPayload);
  FUZZ_CHECK(again.ok() && again->has_value());
  FUZZ_CHECK((*again)->Header == p.Header);
  FUZZ_CHECK(std::ranges::equal((*again)->DummyPayload.span(), p.DummyPayload.span()));
  FUZZ_CHECK(in.empty());
}

void Stream(fuzz::Input data, const util::crypto::OrvelinCrypto* cipher) {
  if (data.empty()) {
    return;
  }
  const size_t chunk = 1 + data[0] % 64;
  data = data.subspan(1);
  proto::socket::tcp::PacketParser parser;
  std::vector<uint8_t> in;
  FragmentJoiner joined;
  size_t joined_size = 0;
  size_t at = 0;
  while (true) {
    auto next = parser.Next(in, cipher, kFuzzMaxPayload);
    if (!next.ok()) {
      return;  // the stream is unusable; the connection closes
    }
    if (!next->has_value()) {
      if (at == data.size()) {
        return;
      }
      const size_t n = std::min(chunk, data.size() - at);
      in.insert(in.end(), data.begin() + at, data.begin() + at + n);
      at += n;
      continue;
    }
    SimplePacket& p = **next;
    FUZZ_CHECK(p.DummyPayload.size() == (p.Header.PayloadSize == 0 ? 0 : p.Header.AlignedPaylodaSize()));
    if (cipher == nullptr || !p.Header.IsEncrypted()) {
      CheckReencodes(p);
    }
    const bool more = p.Header.HasMorePacket();
    const size_t n = p.Payload().size();
    const bool added = joined.Add(std::move(p)).ok();
    if (added) {
      joined_size += n;
    }
    if (!added || !more) {
      // The joined data is every added fragment's payload, cut to its size.
      FUZZ_CHECK(joined.Take().data.size() == joined_size);
      joined_size = 0;
    }
  }
}

const util::crypto::OrvelinCrypto& SessionCipher() {
  static const auto* cipher = [] {
    auto* c = new util::crypto::DefaultOrvelinCrypto();
    const std::array<uint8_t, 32> key{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    FUZZ_CHECK(c->SetSalt(key).ok());
    return c;
  }();
  return *cipher;
}

}  // namespace

FUZZ_TARGET(packet_stream) { Stream(data, nullptr); }

FUZZ_TARGET(packet_stream_cipher) { Stream(data, &SessionCipher()); }

namespace {

// A request, a reply in fragments and a reply flagged for the cipher, behind
// stray bytes and a partial start code, each encrypted when `cipher` is set.
fuzz::Bytes StreamSeed(uint8_t chunk, const util::crypto::OrvelinCrypto* cipher) {
  fuzz::Bytes wire = {chunk, 'x', 0x7B, 0x7B, 0x3C};
  std::vector<SimplePacket> packets;
  packets.push_back(SimplePacket::MakeRequest(7, proto::packet::Command::KX_CMD_GET_CONFIG_EX, 0, 1, 2,
                                              proto::packet::SharedBytes(fuzz::Bytes(20, 0xAB))));
  SimplePacket reply = SimplePacket::MakeRequest(7, proto::packet::Command::KX_CMD_GET_CONFIG_EX, 1, 0, 0,
                                                 proto::packet::SharedBytes(fuzz::Bytes(100, 0xCD)));
  reply.Header.Flag |= proto::packet::kFlagResponse;
  for (SimplePacket& f : reply.Divide(proto::packet::kHeaderSize + 48)) {
    packets.push_back(std::move(f));
  }
  for (SimplePacket& p : packets) {
    if (cipher != nullptr) {
      FUZZ_CHECK(p.Encrypt(*cipher).ok());
    }
    FUZZ_CHECK(p.Marshall(wire).ok());
  }
  return wire;
}

// A header whose payload is over the stream's bound.
fuzz::Bytes OversizedSeed() {
  SimplePacket p;
  p.Header.PayloadSize = kFuzzMaxPayload + 1;
  fuzz::Bytes wire = {1};
  FUZZ_CHECK(p.Marshall(wire).ok());
  return wire;
}

}  // namespace

FUZZ_SEEDS(packet_stream) { return {StreamSeed(0, nullptr), StreamSeed(13, nullptr), OversizedSeed()}; }

FUZZ_SEEDS(packet_stream_cipher) { return {StreamSeed(0, &SessionCipher()), StreamSeed(7, &SessionCipher())}; }
