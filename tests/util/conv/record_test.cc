/*
 * Tests the record codec, where each type lists its members with Fields and the codec writes them
 * in that list order, little-endian, with fixed-width text slots, reserved runs and nested records
 * inline. A typed suite runs round-trip, streaming, short-input and trailing-byte checks over
 * three sample records and two protocol records. Each record is filled by a Sample specialization
 * with its fields set. Golden byte vectors pin the exact layout. Further tests check the text form
 * printed through util::fmt, where a secret field is hidden, and helpers that encode into the
 * front of a larger raw buffer.
 */
#include "util/conv/record.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "proto/command/device/data/capabilities.h"
#include "proto/socket/connection/kx_handshake.h"
#include "util/fmt/value.h"

// Sample records covering every kind of field; a named namespace, since
// records find their text form through the namespace they live in.
namespace util::conv::sample {

using util::conv::FormatValue;

// Two-byte enum whose kBlue has distinct bytes, so the golden vector shows the low byte written
// first (0x02, then 0x03).
enum class Color : uint16_t { kRed = 1, kBlue = 0x0302 };

struct Scalars {
  uint8_t U8 = 0;
  uint16_t U16 = 0;
  uint32_t U32 = 0;
  uint64_t U64 = 0;
  int8_t I8 = 0;
  int16_t I16 = 0;
  int32_t I32 = 0;
  int64_t I64 = 0;
  bool Flag = false;
  Color Paint = Color::kRed;

  bool operator==(const Scalars&) const = default;

  // The list sets wire order and width: bool and 8-bit ints take one byte, and the enum takes its
  // two-byte underlying type.
  static constexpr auto kFields = Fields(
      Field("U8", &Scalars::U8), Field("U16", &Scalars::U16), Field("U32", &Scalars::U32),
      Field("U64", &Scalars::U64), Field("I8", &Scalars::I8), Field("I16", &Scalars::I16),
      Field("I32", &Scalars::I32), Field("I64", &Scalars::I64), Field("Flag", &Scalars::Flag),
      Field("Paint", &Scalars::Paint));
};
// The widths add up to 33 bytes with no padding between fields.
static_assert(WireSize<Scalars>() == 1 + 2 + 4 + 8 + 1 + 2 + 4 + 8 + 1 + 2);

// Text fields at odd offsets, a reserved run and an array of texts.
struct Named {
  uint16_t ID = 0;
  std::string Name;
  int8_t Level = 0;
  bool Enabled = false;
  std::array<std::string, 2> Labels;
  std::string Raw;

  bool operator==(const Named&) const = default;

  // Text(name, member, n) gives a fixed n-byte slot, and each element of a text array gets its own
  // slot, so Labels takes 8 bytes; kUntrimmed keeps Raw's leading blank, as the golden test shows.
  static constexpr auto kFields = Fields(
      Field("ID", &Named::ID),
      Text("Name", &Named::Name, 8),
      Field("Level", &Named::Level),
      Reserved(2),
      Field("Enabled", &Named::Enabled),
      Text("Labels", &Named::Labels, 4),
      Text("Raw", &Named::Raw, 3, kUntrimmed));
};
// 25 bytes in all; the reserved run counts toward the size though it maps to no member.
static_assert(WireSize<Named>() == 2 + 8 + 1 + 2 + 1 + 8 + 3);

struct Inner {
  uint8_t Port = 0;
  uint32_t DeviceID = 0;

  bool operator==(const Inner&) const = default;

  // One byte plus four, so each Inner takes 5 bytes wherever it is nested.
  static constexpr auto kFields = Fields(Field("Port", &Inner::Port), Field("DeviceID", &Inner::DeviceID));
};

// Nested records, arrays of records, integers, arrays of byte arrays and a
// secret.
struct Nested {
  Inner Relay;
  std::array<Inner, 3> Sensors;
  std::array<uint16_t, 4> Groups{};
  std::array<std::array<uint8_t, 3>, 2> Templates{};
  std::array<uint8_t, 5> PIN{};

  bool operator==(const Nested&) const = default;

  // Records and arrays of them are written inline with no length prefix; kSecret hides PIN in the
  // text form, but its bytes still go on the wire, as NestedGolden shows.
  static constexpr auto kFields = Fields(
      Field("Relay", &Nested::Relay),
      Field("Sensors", &Nested::Sensors),
      Field("Groups", &Nested::Groups),
      Reserved(1),
      Field("Templates", &Nested::Templates),
      Field("PIN", &Nested::PIN, kSecret));
};
// 5 for Relay, 3 × 5 for Sensors, 4 × 2 for Groups, 1 reserved, 2 × 3 for Templates and 5 for PIN
// make 40.
static_assert(WireSize<Nested>() == 5 + 15 + 8 + 1 + 6 + 5);

Scalars MakeScalars() {
  // Distinct bytes and negative values make byte order and two's complement visible in the golden
  // vector.
  return {.U8 = 0xF1, .U16 = 0x1234, .U32 = 0x89ABCDEF, .U64 = 0x0102030405060708,
          .I8 = -5, .I16 = -300, .I32 = -70000, .I64 = -5000000000, .Flag = true, .Paint = Color::kBlue};
}

Named MakeNamed() {
  // Every text here fits its slot; the golden test swaps in padded and overlong values itself.
  return {.ID = 0x0102, .Name = "Alice", .Level = -2, .Enabled = true, .Labels = {"ab", "wxyz"}, .Raw = " x"};
}

Nested MakeNested() {
  Nested n;
  n.Relay = {.Port = 1, .DeviceID = 1001};
  n.Sensors = {Inner{2, 2002}, Inner{3, 3003}, Inner{4, 4004}};
  n.Groups = {10, 20, 30, 40};
  n.Templates = {{{1, 2, 3}, {4, 5, 6}}};
  n.PIN = {9, 8, 7, 6, 5};
  return n;
}

}  // namespace util::conv::sample

namespace util::conv {
namespace conv_record_test {

using proto::command::device::data::KXDeviceCapabilities;
using proto::socket::connection::KXHandshake;
using sample::Named;
using sample::Nested;
using sample::Scalars;
using util::fmt::PlusV;
using util::fmt::V;

// A value of each record with every field set, so that a field written to or
// read from the wrong place breaks the round trip.
template <typename T>
T Sample();
template <>
Scalars Sample<Scalars>() {
  return sample::MakeScalars();
}
template <>
Named Sample<Named>() {
  return sample::MakeNamed();
}
template <>
Nested Sample<Nested>() {
  return sample::MakeNested();
}
template <>
KXHandshake Sample<KXHandshake>() {
  KXHandshake h{.MaxPacketSize = 4096, .DualIDSupported = 1, .UseAlphanumericID = 2, .CredentialKeySupported = 3,
                .CredentialKeyRequired = 4, .DiscoverySession = 5, .GDPRSupport = 6};
  // The loop runs to the size that Key declares, giving each key byte its own value starting at
  // 0xA0.
  for (std::size_t i = 0; i < h.Key.size(); ++i) {
    h.Key[i] = static_cast<uint8_t>(0xA0 + i);
  }
  return h;
}
template <>
KXDeviceCapabilities Sample<KXDeviceCapabilities>() {
  KXDeviceCapabilities c;
  uint32_t n = 1;
  // The 32-bit fields get 1000, 2000, … up to 13000 in list order, and the byte fields get 1 to
  // 11, so no two fields of one width share a value.
  for (uint32_t* f : {&c.MaxUsers, &c.MaxEventLogs, &c.MaxImageLogs, &c.MaxBlacklists, &c.MaxOperators, &c.MaxCards,
                      &c.MaxFaces, &c.MaxFingerprints, &c.MaxUserNames, &c.MaxUserImages, &c.MaxUserJobs,
                      &c.MaxUserPhrases, &c.CardSupported}) {
    *f = 1000 * n++;
  }
  uint8_t b = 1;
  for (uint8_t* f : {&c.MaxCardsPerUser, &c.MaxFacesPerUser, &c.MaxFingerprintsPerUser, &c.MaxInputPorts,
                     &c.MaxOutputPorts, &c.MaxRelays, &c.MaxRS485Channels, &c.FeatureFlag, &c.FeatureFlag2,
                     &c.AuthSupported.ExtendedMode, &c.AuthSupported.CredentialMask}) {
    *f = b++;
  }
  // These members are set too, so the round trip covers them as well.
  c.AuthSupported.Unused = {0x55, 0x66};
  for (std::size_t i = 0; i < 16; ++i) {
    c.AuthSupported.LegacyOrExtended[i] = static_cast<uint8_t>(0x70 + i);
  }
  return c;
}

// Empty fixture that only carries the type parameter for the typed tests.
template <typename T>
class RecordCodecTest : public testing::Test {};

using RecordTypes = testing::Types<Scalars, Named, Nested, KXHandshake, KXDeviceCapabilities>;
TYPED_TEST_SUITE(RecordCodecTest, RecordTypes);

TYPED_TEST(RecordCodecTest, EncodeThenDecodeGivesTheSameRecord) {
  const TypeParam want = Sample<TypeParam>();
  std::vector<uint8_t> bytes = ToBytes(want);
  // The encoded length must equal the compile-time WireSize, tying the field list to what the
  // encoder actually writes.
  EXPECT_EQ(bytes.size(), WireSize<TypeParam>());
  absl::StatusOr<TypeParam> got = FromBytes<TypeParam>(bytes);
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_TRUE(*got == want) << PlusV(*got);
  EXPECT_NE(ToBytes(TypeParam{}), bytes);  // the sample differs from a zero record
}

TYPED_TEST(RecordCodecTest, RecordsFollowEachOtherInOneStream) {
  const TypeParam first = Sample<TypeParam>();
  const TypeParam second{};
  // A leading 0xEE and a trailing 0x77 show that Encode appends after existing bytes and that
  // Decode stops exactly at each record's end.
  std::vector<uint8_t> buf = {0xEE};
  Writer w(buf);
  Encode(w, first);
  Encode(w, second);
  w.U8(0x77);
  // Two records plus the two marker bytes; a stray or missing byte changes this count.
  ASSERT_EQ(buf.size(), 2 * WireSize<TypeParam>() + 2);

  Reader r(buf);
  EXPECT_EQ(r.U8(), 0xEE);
  // b starts as the sample, so decoding the zero record into it proves that every field is
  // overwritten.
  TypeParam a{}, b = Sample<TypeParam>();
  Decode(r, a);
  Decode(r, b);
  EXPECT_EQ(r.U8(), 0x77);
  // U8 and Decode return no status, so the reader's state is checked once, after the whole
  // sequence of reads.
  ASSERT_TRUE(r.ok()) << r.status();
  EXPECT_TRUE(a == first);
  EXPECT_TRUE(b == second);
}

TYPED_TEST(RecordCodecTest, ShortInputFailsAsOneRead) {
  std::vector<uint8_t> bytes = ToBytes(Sample<TypeParam>());
  // Empty input reports "EOF", while input cut anywhere after its first byte reports "unexpected
  // EOF", whether one byte long or one byte short.
  EXPECT_EQ(FromBytes<TypeParam>({}).status().message(), "EOF");
  EXPECT_EQ(FromBytes<TypeParam>(std::span(bytes).first(1)).status().message(), "unexpected EOF");
  EXPECT_EQ(FromBytes<TypeParam>(std::span(bytes).first(bytes.size() - 1)).status().message(), "unexpected EOF");

  // A failed decode leaves the target as it was.
  TypeParam target = Sample<TypeParam>();
  // The overload that takes a target reports failure in its status and must not leave a partial
  // record in target.
  EXPECT_FALSE(FromBytes(std::span(bytes).first(bytes.size() - 1), target).ok());
  EXPECT_TRUE(target == Sample<TypeParam>());
}

TYPED_TEST(RecordCodecTest, ExtraBytesAreLeftUnread) {
  std::vector<uint8_t> bytes = ToBytes(Sample<TypeParam>());
  bytes.insert(bytes.end(), {1, 2, 3});
  Reader r(bytes);
  TypeParam got{};
  Decode(r, got);
  EXPECT_TRUE(r.ok());
  // Decode consumes exactly WireSize bytes and leaves the three appended ones unread.
  EXPECT_EQ(r.remaining(), 3u);
  EXPECT_TRUE(got == Sample<TypeParam>());
}

TEST(RecordCodecTest, ScalarsGolden) {
  // Low byte first; negative values are two's complement, for example -300 is 0xFED4, stored as D4
  // FE.
  std::vector<uint8_t> want = {
      0xF1,                                            // U8
      0x34, 0x12,                                      // U16
      0xEF, 0xCD, 0xAB, 0x89,                          // U32
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // U64
      0xFB,                                            // I8 -5
      0xD4, 0xFE,                                      // I16 -300
      0x90, 0xEE, 0xFE, 0xFF,                          // I32 -70000
      0x00, 0x0E, 0xFA, 0xD5, 0xFE, 0xFF, 0xFF, 0xFF,  // I64 -5000000000
      0x01,                                            // Flag
      0x02, 0x03,                                      // Paint 0x0302
  };
  EXPECT_EQ(ToBytes(sample::MakeScalars()), want);
}

TEST(RecordCodecTest, BooleanReadsTrueOnlyFromOne) {
  std::vector<uint8_t> bytes = ToBytes(sample::MakeScalars());
  // Offset 30 is the sum of the widths before Flag: 1+2+4+8+1+2+4+8.
  constexpr std::size_t kFlagOffset = 30;
  bytes[kFlagOffset] = 2;
  // A byte of 2 decodes as false; any value other than 1 gives false.
  EXPECT_FALSE(FromBytes<Scalars>(bytes)->Flag);
  bytes[kFlagOffset] = 1;
  EXPECT_TRUE(FromBytes<Scalars>(bytes)->Flag);
}

TEST(RecordCodecTest, NamedGoldenWithTextAndReservedFields) {
  Named n = sample::MakeNamed();
  // Blanks around Name are trimmed before writing, the tab in the first label is trimmed too, and
  // "wxyz!" is cut to its 4-byte slot.
  n.Name = "  Alice  ";
  n.Labels = {" ab\t", "wxyz!"};
  std::vector<uint8_t> want = {
      0x02, 0x01,                             // ID
      'A', 'l', 'i', 'c', 'e', 0, 0, 0,       // Name, trimmed and padded
      0xFE,                                   // Level -2
      0, 0,                                   // reserved
      1,                                      // Enabled
      'a', 'b', 0, 0, 'w', 'x', 'y', 'z',     // Labels, each 4 bytes, the second cut
      ' ', 'x', 0,                            // Raw, untrimmed
  };
  std::vector<uint8_t> bytes = ToBytes(n);
  EXPECT_EQ(bytes, want);

  // Reading ignores reserved bytes and whatever follows a text's first zero.
  bytes[11] = 0x99;
  bytes[12] = 0x98;
  bytes[8] = 'Z';
  bytes[17] = 'q';
  absl::StatusOr<Named> got = FromBytes<Named>(bytes);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->Name, "Alice");
  EXPECT_EQ(got->Labels, (std::array<std::string, 2>{"ab", "wxyz"}));
  EXPECT_EQ(got->Raw, " x");
  // Re-encoding writes zeros over the reserved and padding bytes, so the altered input still
  // encodes back to want.
  EXPECT_EQ(ToBytes(*got), want);
}

TEST(RecordCodecTest, NestedGolden) {
  // 1001 is 0x03E9, so Relay's DeviceID is E9 03 00 00; Groups take two bytes each, and Templates
  // are written row by row.
  std::vector<uint8_t> want = {
      1, 0xE9, 0x03, 0, 0,                                            // Relay {1 1001}
      2, 0xD2, 0x07, 0, 0, 3, 0xBB, 0x0B, 0, 0, 4, 0xA4, 0x0F, 0, 0,  // Sensors
      10, 0, 20, 0, 30, 0, 40, 0,                                     // Groups
      0,                                                              // reserved
      1, 2, 3, 4, 5, 6,                                               // Templates
      9, 8, 7, 6, 5,                                                  // PIN
  };
  EXPECT_EQ(ToBytes(sample::MakeNested()), want);
}

TEST(RecordCodecTest, TextFormsLikeDefaultAndPlusValues) {
  // Fields print in order, space-separated in braces; U8 prints as a number and the enum as its
  // value, 0x0302 = 770.
  EXPECT_EQ(V(sample::MakeScalars()), "{241 4660 2309737967 72623859790382856 -5 -300 -70000 -5000000000 true 770}");
  // Raw keeps its leading blank, which gives the two spaces before x.
  EXPECT_EQ(V(sample::MakeNamed()), "{258 Alice -2 true [ab wxyz]  x}");
  EXPECT_EQ(PlusV(sample::MakeNamed()), "{ID:258 Name:Alice Level:-2 Enabled:true Labels:[ab wxyz] Raw: x}");
  // PIN prints as [secret] instead of its bytes.
  EXPECT_EQ(V(sample::MakeNested()), "{{1 1001} [{2 2002} {3 3003} {4 4004}] [10 20 30 40] [[1 2 3] [4 5 6]] [secret]}");
  EXPECT_EQ(PlusV(sample::MakeNested()),
            "{Relay:{Port:1 DeviceID:1001} Sensors:[{Port:2 DeviceID:2002} {Port:3 DeviceID:3003} "
            "{Port:4 DeviceID:4004}] Groups:[10 20 30 40] Templates:[[1 2 3] [4 5 6]] PIN:[secret]}");
  // Records inside a container print through util::fmt as well.
  EXPECT_EQ(V(std::vector<sample::Inner>{{1, 2}, {3, 4}}), "[{1 2} {3 4}]");
}

TEST(RecordCodecTest, UnionHelpersUseTheLeadingBytes) {
  std::array<uint8_t, 6> raw;
  raw.fill(0xCC);
  // EncodeInto writes the record's 5 bytes at the front of a larger buffer and leaves the rest, so
  // the sixth byte keeps 0xCC; DecodeFrom reads those same leading bytes.
  EncodeInto(raw, sample::Inner{.Port = 7, .DeviceID = 0x01020304});
  EXPECT_EQ(raw, (std::array<uint8_t, 6>{7, 4, 3, 2, 1, 0xCC}));
  sample::Inner got = DecodeFrom<sample::Inner>(raw);
  EXPECT_EQ(got.Port, 7);
  EXPECT_EQ(got.DeviceID, 0x01020304u);
}

TEST(RecordCodecTest, ArraysOfRecordsAreWireValuesToo) {
  std::array<sample::Inner, 2> pair = {sample::Inner{1, 2}, sample::Inner{3, 4}};
  // An array of records has a wire size of count times element size: 2 × 5 = 10.
  static_assert(WireSize<decltype(pair)>() == 10);
  std::vector<uint8_t> bytes = ToBytes(pair);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 0, 0, 0, 3, 4, 0, 0, 0}));
  EXPECT_EQ(*FromBytes<decltype(pair)>(bytes), pair);
  // Seven bytes hold one whole record and part of the second, which still fails as a short read.
  EXPECT_EQ(FromBytes<decltype(pair)>(std::span(bytes).first(7)).status().message(), "unexpected EOF");
}

}  // namespace conv_record_test
}  // namespace util::conv
