/*
 * Encodes, decodes, splits and encrypts device packets. PacketHeader converts to and from its
 * 36-byte wire form field by field, in a fixed order, through WireWriter and WireReader.
 * SimplePacket pairs a header with its payload bytes. Encryption and decryption never touch the
 * fields directly: they serialise the header, transform one block of it in place, and re-parse it.
 * FormatRecord gives every FormatValue the same brace-and-space layout.
 */
#include "proto/packet/packet.h"

#include <initializer_list>
#include <utility>

#include "absl/strings/str_cat.h"
#include "proto/packet/wire.h"
#include "util/err/error.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace proto::packet {
namespace {

using util::crypto::kBlockSize;
using util::crypto::PaddedSize;

// {a b} or {Name:a Name2:b} from (name, text) pairs.
std::string FormatRecord(std::initializer_list<std::pair<std::string_view, std::string>> fields, bool plus) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, text] : fields) {
    if (!first) {
      out += ' ';
    }
    first = false;
    if (plus) {
      out.append(name);
      out += ':';
    }
    out += text;
  }
  out += '}';
  return out;
}

}  // namespace

// StartCode, Checksum and Version are not set here; they keep whatever PacketHeader gives them by
// default.
PacketHeader PacketHeader::Make(uint32_t device_id, uint8_t flag, uint16_t sequence_no, uint16_t index,
                                uint16_t total_no, uint32_t payload_size, uint16_t code, packet::Command command,
                                uint32_t param1, uint32_t param2) {
  PacketHeader h;
  h.DeviceID = device_id;
  h.Flag = flag;
  h.SequenceNO = sequence_no;
  h.Index = index;
  h.TotalNo = total_no;
  h.PayloadSize = payload_size;
  h.Code = code;
  h.Command = command;
  h.Param1 = param1;
  h.Param2 = param2;
  return h;
}

// On the wire an encrypted payload takes PaddedSize(PayloadSize) bytes. A plain one takes exactly
// PayloadSize.
uint64_t PacketHeader::AlignedPaylodaSize() const {
  if (IsEncrypted()) {
    return PaddedSize(PayloadSize);
  }
  return PayloadSize;
}

std::array<uint8_t, kHeaderSize> PacketHeader::ToWire() const {
  std::array<uint8_t, kHeaderSize> wire{};
  WireWriter w(wire);
  w.Write(std::span<const uint8_t>(StartCode))
      .Write(Checksum)
      .Write(DeviceID)
      .Write(Flag)
      .Write(Version)
      .Write(SequenceNO)
      .Write(Index)
      .Write(TotalNo)
      .Write(PayloadSize)
      .Write(Code)
      .Write(static_cast<uint16_t>(Command))
      .Write(Param1)
      .Write(Param2);
  return wire;  // 36 bytes always fit
}

absl::StatusOr<PacketHeader> PacketHeader::Parse(std::span<const uint8_t> data) {
  PacketHeader h;
  uint16_t command = 0;
  WireReader r(data);
  // Fewer than kHeaderSize bytes fails the parse, and the failure is returned through r.status().
  // Bytes after the header are ignored.
  r.Require(kHeaderSize)
      .Read(std::span<uint8_t>(h.StartCode))
      .Read(h.Checksum)
      .Read(h.DeviceID)
      .Read(h.Flag)
      .Read(h.Version)
      .Read(h.SequenceNO)
      .Read(h.Index)
      .Read(h.TotalNo)
      .Read(h.PayloadSize)
      .Read(h.Code)
      .Read(command)
      .Read(h.Param1)
      .Read(h.Param2);
  if (!r.ok()) {
    return r.status();
  }
  // The raw 16-bit value is cast without a range check. Unknown commands therefore survive and
  // print as Command(n).
  h.Command = static_cast<packet::Command>(command);
  return h;
}

std::string FormatValue(const PacketHeader& h, bool plus) {
  using util::fmt::Format;
  return FormatRecord({{"StartCode", Format(h.StartCode, plus)},
                       {"Checksum", Format(h.Checksum, plus)},
                       {"DeviceID", Format(h.DeviceID, plus)},
                       {"Flag", Format(h.Flag, plus)},
                       {"Version", Format(h.Version, plus)},
                       {"SequenceNO", Format(h.SequenceNO, plus)},
                       {"Index", Format(h.Index, plus)},
                       {"TotalNo", Format(h.TotalNo, plus)},
                       {"PayloadSize", Format(h.PayloadSize, plus)},
                       {"Code", Format(h.Code, plus)},
                       {"Command", Format(h.Command, plus)},
                       {"Param1", Format(h.Param1, plus)},
                       {"Param2", Format(h.Param2, plus)}},
                      plus);
}

void PayloadHeader::AppendTo(std::vector<uint8_t>& out) const {
  const size_t at = out.size();
  // Grows `out` by kSize and writes Mask then Size only into the new tail, keeping earlier bytes.
  out.resize(at + kSize);
  WireWriter(std::span<uint8_t>(out).subspan(at)).Write(Mask).Write(Size);
}

absl::StatusOr<PayloadHeader> PayloadHeader::Parse(std::span<const uint8_t> data) {
  PayloadHeader h;
  WireReader r(data);
  r.Require(kSize).Read(h.Mask).Read(h.Size);
  if (!r.ok()) {
    return r.status();
  }
  return h;
}

std::string FormatValue(const PayloadHeader& h, bool plus) {
  return FormatRecord({{"Mask", util::fmt::Format(h.Mask, plus)}, {"Size", util::fmt::Format(h.Size, plus)}}, plus);
}

SimplePacket SimplePacket::MakeRequest(uint32_t device_id, packet::Command command, uint16_t code, uint32_t param1,
                                       uint32_t param2, SharedBytes payload) {
  // A new request is a single fragment: flag 0, sequence 0, index 0, TotalNo 1, and PayloadSize
  // equal to the payload length.
  PacketHeader header =
      PacketHeader::Make(device_id, 0, 0, 0, 1, static_cast<uint32_t>(payload.size()), code, command, param1, param2);
  return SimplePacket(header, std::move(payload));
}

absl::Status SimplePacket::Marshall(std::vector<uint8_t>& buffer) const {
  const std::array<uint8_t, kHeaderSize> wire = Header.ToWire();
  // Reserves room for header and payload together, so both inserts append after any existing bytes
  // without reallocating.
  buffer.reserve(buffer.size() + kHeaderSize + DummyPayload.size());
  buffer.insert(buffer.end(), wire.begin(), wire.end());
  buffer.insert(buffer.end(), DummyPayload.data(), DummyPayload.data() + DummyPayload.size());
  return absl::OkStatus();
}

absl::Status SimplePacket::Unmarshall(std::span<const uint8_t> data) {
  absl::StatusOr<PacketHeader> header = PacketHeader::Parse(data);
  if (!header.ok()) {
    absl::Status err = util::err::Wrap(header.status(), "Cannot unmarshall the packet header");
    util::log::ErrorLogger.Printf("%s", err.message());
    return err;
  }
  Header = *header;
  // The payload is everything after the header, not cut to PayloadSize.
  DummyPayload = Header.PayloadSize == 0 ? SharedBytes() : SharedBytes::CopyOf(data.subspan(kHeaderSize));
  return absl::OkStatus();
}

std::vector<SimplePacket> SimplePacket::Divide(int64_t max_packet_size) const {
  const size_t size = DummyPayload.size();
  if (util::log::Enabled(util::log::kTrace)) {
    util::log::WithField("payloadSize", size).WithField("maxPacketSize", max_packet_size).Tracef("Divide packets");
  }
  // There is no split when the limit is unusable, when it is 0, or when header plus payload
  // already fit. For example, a limit of 1024 with a 988-byte payload fits exactly in one packet.
  if (IsUnusableMaxPacketSize(max_packet_size) || max_packet_size == 0 ||
      size + kHeaderSize <= static_cast<uint64_t>(max_packet_size)) {
    return {*this};
  }
  // Each fragment gets the room left after the header, rounded down to whole cipher blocks. For a
  // block size of 16, a limit of 1000 gives 964 rounded down to 960.
  const size_t fragment = static_cast<size_t>(max_packet_size - kHeaderSize) / kBlockSize * kBlockSize;
  std::vector<SimplePacket> fragments;
  fragments.reserve((size + fragment - 1) / fragment);
  uint16_t index = 0;
  // Index counts up from 0. Every fragment but the last sets the more-packet flag, and the last
  // clears it. For example, 2000 bytes in 960-byte fragments gives 960, 960 and 80 at indices 0, 1
  // and 2.
  for (size_t offset = 0; offset < size; ++index) {
    const size_t length = std::min(fragment, size - offset);
    PacketHeader header = Header;
    header.Index = index;
    header.PayloadSize = static_cast<uint32_t>(length);
    if (offset + length < size) {
      header.Flag |= kFlagMorePacket;
    } else {
      header.Flag &= static_cast<uint8_t>(~kFlagMorePacket);
    }
    fragments.emplace_back(header, DummyPayload.Slice(offset, length));
    offset += length;
  }
  return fragments;
}

// The encrypted payload is built in a fresh padded buffer before the packet changes. A cipher
// failure at either step therefore leaves Header and DummyPayload as they were.
absl::Status SimplePacket::Encrypt(const util::crypto::OrvelinCrypto& cipher) {
  // Every payload byte that goes on the wire under the encrypted flag is
  // encrypted, whatever PayloadSize says.
  SharedBytes encrypted;
  if (!DummyPayload.empty()) {
    encrypted = SharedBytes::ForOverwrite(PaddedSize(DummyPayload.size()));
    if (absl::Status s = cipher.Encrypt(encrypted.Mutable(), DummyPayload.span()); !s.ok()) {
      return s;
    }
  }
  PacketHeader header = Header;
  // The flag is set before serialising, so the transmitted header carries it.
  header.Flag |= kFlagEncrypted;
  std::array<uint8_t, kHeaderSize> wire = header.ToWire();
  // Only this block of the header's wire form is encrypted, in place; the rest of the 36 bytes
  // stay plain.
  std::span<uint8_t> block = std::span<uint8_t>(wire).subspan(kEncryptedHeaderOffset, kBlockSize);
  if (absl::Status s = cipher.Encrypt(block, block); !s.ok()) {
    return s;
  }
  // Parsing a full 36-byte array is not checked here. The header fields now hold the cipher bytes
  // of that block.
  Header = *PacketHeader::Parse(wire);
  if (!DummyPayload.empty()) {
    DummyPayload = std::move(encrypted);
  }
  return absl::OkStatus();
}

absl::Status SimplePacket::DecryptHeader(const util::crypto::OrvelinCrypto& cipher) {
  // A header without the encrypted flag is kept as it is and counts as success.
  if (!Header.IsEncrypted()) {
    if (util::log::Enabled(util::log::kDebug)) {
      util::log::WithField("flag", Header.Flag).Debugf("Not encrypted packet");
    }
    return absl::OkStatus();
  }
  // Mirrors Encrypt: serialise, decrypt the same block in place, then re-parse into the fields.
  std::array<uint8_t, kHeaderSize> wire = Header.ToWire();
  if (absl::Status s = cipher.DecryptInPlace(std::span<uint8_t>(wire).subspan(kEncryptedHeaderOffset, kBlockSize));
      !s.ok()) {
    return s;
  }
  Header = *PacketHeader::Parse(wire);
  return absl::OkStatus();
}

absl::Status SimplePacket::DecryptPayload(const util::crypto::OrvelinCrypto& cipher) {
  // An empty declared size or no received bytes means there is nothing to decrypt, which is not an
  // error.
  if (Header.PayloadSize == 0 || DummyPayload.empty()) {
    if (util::log::Enabled(util::log::kDebug)) {
      util::log::WithField("size", Header.PayloadSize).WithField("payload", DummyPayload.size()).Debugf("No payload");
    }
    return absl::OkStatus();
  }
  // A payload that is not a whole number of blocks is refused by the cipher
  // before any byte changes.
  return cipher.DecryptInPlace(DummyPayload.Mutable());
}

std::string FormatValue(const SimplePacket& packet, bool plus) {
  // Only the payload's byte count is printed, never its contents.
  return FormatRecord({{"Header", FormatValue(packet.Header, plus)},
                       {"DummyPayload", absl::StrCat("<", packet.DummyPayload.size(), " bytes>")}},
                      plus);
}

}  // namespace proto::packet
