// The card records: sizes and offsets, the union's two views, the blacklist
// list decoder, the scan reply decoder and the smart-card checksums.

#include <gtest/gtest.h>

#include <numeric>

#include "proto/command/card/card.h"
#include "proto/command/card/data/card.h"
#include "util/crc/crc.h"

namespace proto::command::card {
namespace card_records_test {

using namespace data;

// Typed fixture with no members of its own; the round-trip test below runs once for each record
// type listed in CardRecords.
template <typename T>
class CardRecordRoundTrip : public testing::Test {};
using CardRecords =
    testing::Types<KXCSNCard, KXSmartCardHeader, KXSmartCardCredentials, KXAccessOnCardData, KXSmartCardData,
                   KXCard, KXBlacklist>;
TYPED_TEST_SUITE(CardRecordRoundTrip, CardRecords);

TYPED_TEST(CardRecordRoundTrip, EncodeThenDecodeIsIdentity) {
  // Every byte set, reserved runs left zero: decoding keeps every member.
  std::vector<uint8_t> bytes(util::conv::WireSize<TypeParam>());
  // The counting pattern wraps after 255, so each member starts from different bytes; the test
  // compares two decoded records rather than the decoded record against these bytes, since
  // reserved runs come back zero.
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  auto record = util::conv::FromBytes<TypeParam>(bytes);
  ASSERT_TRUE(record.ok());
  auto again = util::conv::FromBytes<TypeParam>(util::conv::ToBytes(*record));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *record);
}

// SampleCard puts one recognisable value in each part of the smart-card record (header, card ID,
// PIN, templates, access data), so the offset test can find each part in the encoded bytes and
// other tests can reuse the record.
KXSmartCardData SampleCard() {
  KXSmartCardData card;
  card.Header.Type = CardType::CARD_TYPE_ACCESS;
  card.Header.NumOfFaceTemplate = 2;
  card.Header.TemplateSize = 552;
  card.Header.IssueCount = 0x0102;
  card.CardID[0] = 0x31;
  card.Credentials.PIN[31] = 0x77;
  // With TemplateSize 552, index 552 is the first byte of the second face template, which is why
  // the offset test reads it at 80 + 552.
  card.Credentials.TemplateData[552] = 0xAB;
  card.AccessOnData.AccessGroupID[1] = 0x0506;
  card.AccessOnData.EndTime = 0x0A0B0C0D;
  return card;
}

TEST(CardRecordsTest, SmartCardOffsets) {
  std::vector<uint8_t> b = util::conv::ToBytes(SampleCard());
  // Layout the test checks: header bytes 0..15, card ID from 16, PIN from 48, templates from 80,
  // access-on-card data from 1616, 1656 bytes in all.
  ASSERT_EQ(b.size(), 1656u);
  EXPECT_EQ(b[4], 3);     // CardType
  // Multi-byte members are little-endian: TemplateSize 0x0228 puts 0x28 before 0x02, and
  // IssueCount 0x0102 gives 0x02 then 0x01.
  EXPECT_EQ(b[6], 0x28);  // TemplateSize 552 = 0x0228
  EXPECT_EQ(b[7], 0x02);
  EXPECT_EQ(b[8], 0x02);  // IssueCount
  EXPECT_EQ(b[9], 0x01);
  EXPECT_EQ(b[14], 2);  // NumOfFaceTemplate
  EXPECT_EQ(b[16], 0x31);
  EXPECT_EQ(b[48 + 31], 0x77);         // PIN
  EXPECT_EQ(b[80 + 552], 0xAB);        // second face template
  EXPECT_EQ(b[1616 + 2], 0x06);        // AccessGroupID[1]
  EXPECT_EQ(b[1616 + 36], 0x0D);       // EndTime
}

// With IsSmartCard 0 or 2, Data is read as a CSN card: byte 0 the type, byte 1 the size, card
// bytes from 2, so Data[33] becomes CSN Data[31]. Only the value 1 gives the smart-card view,
// where bytes 0 and 1 form HDRCRC little-endian: 0x01, 0x04 gives 0x0401.
TEST(CardRecordsTest, UnionViews) {
  KXCard card;
  card.Data[0] = 1;
  card.Data[1] = 4;
  card.Data[2] = 0xEE;
  card.Data[33] = 0xDD;
  for (uint8_t flag : {0, 2}) {
    card.IsSmartCard = flag;
    ASSERT_TRUE(card.GetCSNCard().has_value());
    EXPECT_FALSE(card.GetSmartCard().has_value());
    EXPECT_EQ(card.GetCSNCard()->Type, CardType::CARD_TYPE_CSN);
    EXPECT_EQ(card.GetCSNCard()->Size, 4);
    EXPECT_EQ(card.GetCSNCard()->Data[0], 0xEE);
    EXPECT_EQ(card.GetCSNCard()->Data[31], 0xDD);
  }
  card.IsSmartCard = 1;
  EXPECT_FALSE(card.GetCSNCard().has_value());
  ASSERT_TRUE(card.GetSmartCard().has_value());
  EXPECT_EQ(card.GetSmartCard()->Header.HDRCRC, 0x0401);
}

TEST(CardRecordsTest, SecretsNeverPrinted) {
  KXSmartCardData card = SampleCard();
  const std::string text = util::fmt::PlusV(card);
  EXPECT_NE(text.find("PIN:[secret]"), std::string::npos) << text;
  EXPECT_NE(text.find("TemplateData:[secret]"), std::string::npos) << text;
  // 119 is 0x77 in decimal; the test checks that this number appears nowhere in the printed text.
  EXPECT_EQ(text.find("119"), std::string::npos) << text;  // the PIN byte 0x77
}

// The size argument alone picks the view: 34 gives a CSN card and 1656 a smart card. Every other
// size tried, including 0 and 1655, fails with the same message.
TEST(ScanReplyTest, SizeInTheHeaderDecides) {
  std::vector<uint8_t> csn(34, 0x11);
  auto card = DecodeScanReply(34, csn);
  ASSERT_TRUE(card.ok());
  EXPECT_EQ(card->IsSmartCard, 0);
  EXPECT_EQ(card->Data[33], 0x11);
  EXPECT_EQ(card->Data[34], 0);

  std::vector<uint8_t> smart(1656, 0x22);
  card = DecodeScanReply(1656, smart);
  ASSERT_TRUE(card.ok());
  EXPECT_EQ(card->IsSmartCard, 1);
  EXPECT_EQ(card->Data[1655], 0x22);

  // Fewer bytes than the header says: what came, the rest zero.
  card = DecodeScanReply(1656, csn);
  // A smart-card size with only 34 bytes is still accepted: the bytes that came are copied and the
  // rest of Data stays zero.
  ASSERT_TRUE(card.ok());
  EXPECT_EQ(card->Data[33], 0x11);
  EXPECT_EQ(card->Data[34], 0);

  for (uint32_t size : {0u, 35u, 1655u, 1660u}) {
    auto bad = DecodeScanReply(size, smart);
    ASSERT_FALSE(bad.ok()) << size;
    EXPECT_EQ(bad.status().message(), "Invalid card data");
  }
}

// SealSmartCard computes CardCRC over every byte from offset 4 and stores it at bytes 2..3. It
// then computes HDRCRC over the 14 bytes 2..15, which include the new CardCRC, and stores it at
// bytes 0..1. It also writes both values back into the card it was given. The order matters
// because the header checksum covers the card checksum.
TEST(SealSmartCardTest, CardChecksumFirstThenHeaderChecksum) {
  KXSmartCardData card = SampleCard();
  card.Header.HDRCRC = 0x1234;  // ignored
  card.Header.CardCRC = 0x5678;
  std::vector<uint8_t> bytes = SealSmartCard(card);
  const uint16_t card_crc = util::crc::ComputeCRC16CCITT(std::span(bytes).subspan(4));
  EXPECT_EQ(card.Header.CardCRC, card_crc);
  EXPECT_EQ(bytes[2] | (bytes[3] << 8), card_crc);
  const uint16_t hdr_crc = util::crc::ComputeCRC16CCITT(std::span(bytes).subspan(2, 14));
  EXPECT_EQ(card.Header.HDRCRC, hdr_crc);
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), hdr_crc);

  // The client's checksums play no part.
  KXSmartCardData other = SampleCard();
  // SampleCard leaves both checksums at their defaults, unlike the 0x1234 and 0x5678 set above,
  // yet the sealed bytes are identical.
  EXPECT_EQ(SealSmartCard(other), bytes);
  // Any byte from offset 4 changes both.
  other = SampleCard();
  // EndTime sits at offset 1652, inside the CardCRC range. A new CardCRC changes bytes 2..3, which
  // HDRCRC covers, so both checksums must differ.
  other.AccessOnData.EndTime ^= 1;
  std::vector<uint8_t> changed = SealSmartCard(other);
  EXPECT_NE(other.Header.CardCRC, card.Header.CardCRC);
  EXPECT_NE(other.Header.HDRCRC, card.Header.HDRCRC);
}

}  // namespace card_records_test
}  // namespace proto::command::card
