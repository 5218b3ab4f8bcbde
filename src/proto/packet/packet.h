#pragma once

// The device packet: a 36-byte little-endian header and an optional payload.
// Every exchange with a terminal, over TCP, TLS and UDP, is a sequence of
// these. This header holds the header record, the payload sub-block header,
// the packet object with its wire form, the fragmenting to a device's
// maximum packet size and the packet cipher operations (the cipher itself is
// util::crypto::OrvelinCrypto).
//
// A packet belongs to the task that built or received it; it is a value and
// is not shared between threads. Its payload may be shared (see SharedBytes):
// nothing here changes payload bytes that another packet can see.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/packet/command.h"
#include "proto/packet/shared_bytes.h"
#include "util/conv/record.h"
#include "util/crypto/orvelin_crypto.h"

namespace proto::packet {

inline constexpr size_t kHeaderSize = 36;
inline constexpr std::array<uint8_t, 4> kStartCode = {0x7B, 0x7B, 0x3C, 0x3C};  // "{{<<"

// Bits of PacketHeader::Flag.
inline constexpr uint8_t kFlagEncrypted = 0x01;
inline constexpr uint8_t kFlagResponse = 0x02;
inline constexpr uint8_t kFlagMorePacket = 0x04;

// Header bytes 20..35 (PayloadSize, Code, Command, Param1, Param2) form the
// one cipher block that is encrypted with the packet; bytes 0..19 stay clear.
inline constexpr size_t kEncryptedHeaderOffset = 20;

struct PacketHeader {
  std::array<uint8_t, 4> StartCode = kStartCode;
  uint32_t Checksum = 0;  // written as 0, ignored on receipt
  uint32_t DeviceID = 0;
  uint8_t Flag = 0;
  uint8_t Version = 0;  // written as 0, ignored on receipt
  uint16_t SequenceNO = 0;
  uint16_t Index = 0;        // position of a fragment
  uint16_t TotalNo = 0;      // set by the command that builds the packet
  uint32_t PayloadSize = 0;  // true payload length, without cipher padding
  uint16_t Code = 0;         // request: command-specific; response: the result
  packet::Command Command{};
  uint32_t Param1 = 0;
  uint32_t Param2 = 0;

  // Every field, with StartCode "{{<<", Checksum 0 and Version 0.
  static PacketHeader Make(uint32_t device_id, uint8_t flag, uint16_t sequence_no, uint16_t index, uint16_t total_no,
                           uint32_t payload_size, uint16_t code, packet::Command command, uint32_t param1,
                           uint32_t param2);

  bool IsResponse() const { return (Flag & kFlagResponse) != 0; }
  bool IsAck() const { return Code == 1; }
  bool IsEncrypted() const { return (Flag & kFlagEncrypted) != 0; }
  bool HasMorePacket() const { return (Flag & kFlagMorePacket) != 0; }
  // The number of payload bytes on the wire: PayloadSize, raised to a
  // multiple of 16 when the packet is encrypted. Wider than PayloadSize so
  // that a size near 2^32 taken from the wire cannot wrap to a small number.
  uint64_t AlignedPaylodaSize() const;

  // The 36 wire bytes.
  std::array<uint8_t, kHeaderSize> ToWire() const;
  // Parses the first 36 bytes of `data`; fails ("EOF", "unexpected EOF")
  // when there are fewer.
  static absl::StatusOr<PacketHeader> Parse(std::span<const uint8_t> data);

  bool operator==(const PacketHeader&) const = default;

  using H = PacketHeader;
  static constexpr auto kFields = util::conv::Fields(
      util::conv::Field("StartCode", &H::StartCode), util::conv::Field("Checksum", &H::Checksum),
      util::conv::Field("DeviceID", &H::DeviceID), util::conv::Field("Flag", &H::Flag),
      util::conv::Field("Version", &H::Version), util::conv::Field("SequenceNO", &H::SequenceNO),
      util::conv::Field("Index", &H::Index), util::conv::Field("TotalNo", &H::TotalNo),
      util::conv::Field("PayloadSize", &H::PayloadSize), util::conv::Field("Code", &H::Code),
      util::conv::Field("Command", &H::Command), util::conv::Field("Param1", &H::Param1),
      util::conv::Field("Param2", &H::Param2));
};
static_assert(util::conv::WireSize<PacketHeader>() == kHeaderSize);

// {v1 v2 ...} or, with `plus`, {StartCode:[123 123 60 60] Checksum:0 ...};
// Command by name.
using util::conv::FormatValue;

// The 8-byte header of a sub-block inside a payload.
struct PayloadHeader {
  static constexpr size_t kSize = 8;

  uint32_t Mask = 0;  // which block follows; values defined by the user
  uint32_t Size = 0;  // bytes of data after this header

  void AppendTo(std::vector<uint8_t>& out) const;
  // Parses the first 8 bytes of `data`.
  static absl::StatusOr<PayloadHeader> Parse(std::span<const uint8_t> data);

  bool operator==(const PayloadHeader&) const = default;

  static constexpr auto kFields = util::conv::Fields(util::conv::Field("Mask", &PayloadHeader::Mask),
                                                     util::conv::Field("Size", &PayloadHeader::Size));
};
static_assert(util::conv::WireSize<PayloadHeader>() == PayloadHeader::kSize);

// The smallest maximum packet size that leaves room for a 16-byte fragment.
inline constexpr int64_t kMinDividingMaxPacketSize = kHeaderSize + util::crypto::kBlockSize;

// True for a device maximum packet size that cannot hold any fragment
// (1 to 51, or negative). Divide treats such a value as 0 (no splitting); the
// link layer uses this to warn once per connection.
constexpr bool IsUnusableMaxPacketSize(int64_t max_packet_size) {
  return max_packet_size != 0 && max_packet_size < kMinDividingMaxPacketSize;
}

class SimplePacket;

// The operations through which the transport handles a packet.
class Packet {
 public:
  virtual ~Packet() = default;

  // Decrypts header bytes 20..35 of a packet flagged encrypted; a packet not
  // flagged is left as it is (logged at debug level).
  virtual absl::Status DecryptHeader(const util::crypto::OrvelinCrypto& cipher) = 0;
  // Decrypts the payload in place when PayloadSize is not 0 and a payload is
  // present; the zero padding stays. Fails when the payload's length is not a
  // multiple of 16.
  virtual absl::Status DecryptPayload(const util::crypto::OrvelinCrypto& cipher) = 0;
  // The packets to put on the wire, in order, for a peer whose maximum packet
  // size is `max_packet_size`: this packet itself when the maximum is 0 (or
  // unusable, see IsUnusableMaxPacketSize) or the packet fits; otherwise
  // fragments whose payloads are windows onto this packet's payload.
  virtual std::vector<SimplePacket> Divide(int64_t max_packet_size) const = 0;
  // Sets the encrypted flag, encrypts header bytes 20..35 and replaces the
  // payload by its zero-padded ciphertext in a new buffer; the previous
  // payload bytes are never changed. On error the packet is unchanged.
  virtual absl::Status Encrypt(const util::crypto::OrvelinCrypto& cipher) = 0;
  virtual PacketHeader& GetHeader() = 0;
  virtual const PacketHeader& GetHeader() const = 0;
  virtual bool IsEncrypted() const = 0;
  // Appends the wire form (header, then the payload exactly as held).
  virtual absl::Status Marshall(std::vector<uint8_t>& buffer) const = 0;
  virtual void SetDeviceID(uint32_t device_id) = 0;
  virtual void SetSeqNO(uint16_t sequence_no) = 0;
  // Parses a wire form (a datagram): the header, then, when PayloadSize is
  // not 0, every remaining byte as the payload (copied).
  virtual absl::Status Unmarshall(std::span<const uint8_t> data) = 0;
};

class SimplePacket final : public Packet {
 public:
  SimplePacket() = default;
  SimplePacket(const PacketHeader& header, SharedBytes payload) : Header(header), DummyPayload(std::move(payload)) {}

  // A request as the gateway builds it: TotalNo 1, Flag 0, SequenceNO 0
  // (stamped at send time), PayloadSize the payload's length.
  static SimplePacket MakeRequest(uint32_t device_id, packet::Command command, uint16_t code, uint32_t param1,
                                  uint32_t param2, SharedBytes payload = {});

  absl::Status DecryptHeader(const util::crypto::OrvelinCrypto& cipher) override;
  absl::Status DecryptPayload(const util::crypto::OrvelinCrypto& cipher) override;
  std::vector<SimplePacket> Divide(int64_t max_packet_size) const override;
  absl::Status Encrypt(const util::crypto::OrvelinCrypto& cipher) override;
  PacketHeader& GetHeader() override { return Header; }
  const PacketHeader& GetHeader() const override { return Header; }
  bool IsEncrypted() const override { return Header.IsEncrypted(); }
  absl::Status Marshall(std::vector<uint8_t>& buffer) const override;
  void SetDeviceID(uint32_t device_id) override { Header.DeviceID = device_id; }
  void SetSeqNO(uint16_t sequence_no) override { Header.SequenceNO = sequence_no; }
  absl::Status Unmarshall(std::span<const uint8_t> data) override;

  // The payload's bytes without the cipher's padding: the first PayloadSize
  // bytes, or all there are if fewer.
  std::span<const uint8_t> Payload() const {
    return DummyPayload.span().first(std::min<size_t>(Header.PayloadSize, DummyPayload.size()));
  }

  PacketHeader Header;
  // The payload. Its length equals PayloadSize in a packet being built; after
  // Encrypt, and in a packet received encrypted, it holds the padded length.
  SharedBytes DummyPayload;
};

// The header and the payload's length; payload bytes are never printed
// (they may hold keys, PINs or templates).
std::string FormatValue(const SimplePacket& packet, bool plus);

}  // namespace proto::packet
