// The device user record: golden bytes of the encoder, the decoder on
// irregular and cut input, and the reply decoders of the user commands.

#include "proto/command/user/data/user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/command/user/user.h"
#include "util/conv/bytes.h"
#include "util/fmt/value.h"

namespace proto::command::user {
namespace user_codec_test {

using data::KXUserInfo;
using Bytes = std::vector<uint8_t>;

// Reads a little-endian u32; the top byte is widened first so it cannot shift into an int's sign
// bit.
uint32_t U32At(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Appends v through the writer. Successive calls build on b, as the three access-group IDs forming
// a 12-byte section show.
void PutU32(Bytes& b, uint32_t v) {
  util::conv::Writer w(b);
  w.U32(v);
}

// A section {mask, size} followed by `data`.
void PutSection(Bytes& b, uint32_t mask, uint32_t size, const Bytes& data) {
  PutU32(b, mask);
  PutU32(b, size);
  b.insert(b.end(), data.begin(), data.end());
}

// total is the byte count the decoder is told the sections span; tests pass values other than
// b.size() to probe its limits.
absl::Status Decode(const Bytes& b, uint64_t total, KXUserInfo& out) {
  util::conv::Reader r(b);
  return out.Unmarshall(r, total);
}

TEST(UserCodecTest, HeaderAndSettingAloneMakeSeventySixBytes) {
  KXUserInfo u;
  u.Hdr.UserID = "u1";
  Bytes out;
  auto h = u.Marshall(out);
  // 0x3 is the header section (0x1) ORed with the setting section (0x2). The size is 76 = 8 + 48
  // for the header plus 8 + 12 for the setting, which starts at 56.
  EXPECT_EQ(h.Mask, 0x3u);
  EXPECT_EQ(h.Size, 76u);
  ASSERT_EQ(out.size(), 76u);
  EXPECT_EQ(U32At(out, 0), 0x1u);
  EXPECT_EQ(U32At(out, 4), 48u);
  EXPECT_EQ(out[8], 'u');
  EXPECT_EQ(U32At(out, 56), 0x2u);
  EXPECT_EQ(U32At(out, 60), 12u);
}

TEST(UserCodecTest, NameAndPINAddTheirSections) {
  KXUserInfo u;
  u.Name = "Ann";
  u.PIN.assign(32, 7);
  Bytes out;
  auto h = u.Marshall(out);
  // 0x17 adds the name (0x4) and PIN (0x10) sections. The size is 316 = 76 + 8 + 192 + 8 + 32; the
  // name text starts at 84, NUL-padded, and the PIN section header is at 76 + 200 = 276.
  EXPECT_EQ(h.Mask, 0x17u);
  EXPECT_EQ(h.Size, 316u);
  ASSERT_EQ(out.size(), 316u);
  EXPECT_EQ(U32At(out, 76), 0x4u);
  EXPECT_EQ(U32At(out, 80), 192u);
  EXPECT_EQ(std::string(out.begin() + 84, out.begin() + 87), "Ann");
  EXPECT_EQ(out[87], 0);
  EXPECT_EQ(U32At(out, 276), 0x10u);
  EXPECT_EQ(U32At(out, 280), 32u);
}

TEST(UserCodecTest, CardSectionSizeCountsTheRecordsWritten) {
  KXUserInfo u;
  u.CardData.resize(2);
  u.CardData[1].Size = 4;
  // Two card records exist whatever NumOfCard claims. The section size stays 68, two 34-byte
  // records, for counts 2 and 3, so the total is 76 + 8 + 68 = 152.
  for (uint8_t count : {2, 3}) {
    u.Hdr.NumOfCard = count;
    Bytes out;
    auto h = u.Marshall(out);
    EXPECT_EQ(h.Mask, 0x23u) << int(count);
    EXPECT_EQ(U32At(out, 76), 0x20u);
    EXPECT_EQ(U32At(out, 80), 68u) << int(count);
    EXPECT_EQ(out.size(), 76u + 8 + 68);
  }
  // A count of zero drops the card section even though records exist, leaving mask 0x3.
  u.Hdr.NumOfCard = 0;
  Bytes out;
  EXPECT_EQ(u.Marshall(out).Mask, 0x3u);
}

TEST(UserCodecTest, SectionsFollowTheDeviceOrder) {
  KXUserInfo u;
  u.Hdr.NumOfCard = 1;
  u.Hdr.NumOfFinger = 1;
  u.Hdr.NumOfFace = 1;
  u.Name = "n";
  u.Photo.emplace().Size = 3;
  u.PIN = {1};
  u.CardData.resize(1);
  u.FingerData.resize(1);
  u.FaceData.resize(1);
  u.JobData.emplace();
  u.AccessGroupID = {9, 0};
  u.SettingEx.emplace();
  u.FaceExData.resize(1);
  Bytes out;
  auto h = u.Marshall(out);
  std::vector<uint32_t> masks;
  // Walks the output section by section: each starts with its mask and size, and the next begins 8
  // + size bytes later.
  for (size_t at = 0; at < out.size(); at += 8 + U32At(out, at + 4)) {
    masks.push_back(U32At(out, at));
  }
  // The order is not ascending mask order: 0x200 precedes 0x100, and 0x1000 precedes 0x800. 0x400
  // is absent, and 0x1BFF is the OR of the twelve masks.
  EXPECT_EQ(masks, (std::vector<uint32_t>{0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x200, 0x100, 0x1000, 0x800}));
  EXPECT_EQ(h.Mask, 0x1BFFu);
  EXPECT_EQ(h.Size, out.size());

  KXUserInfo back;
  ASSERT_TRUE(Decode(out, h.Size, back).ok());
  // The zero access-group ID is dropped on decode.
  EXPECT_EQ(back.AccessGroupID, (std::vector<uint32_t>{9}));
  // Both fields are brought back in line with u so that the whole-record comparison judges every
  // other member.
  back.AccessGroupID = u.AccessGroupID;
  back.PIN.resize(1);
  EXPECT_EQ(back, u);
}

TEST(UserCodecTest, EmptyPhotoAndExtendedFacesWithoutCountAreNotWritten) {
  KXUserInfo u;
  u.Photo.emplace();
  u.FaceExData.resize(1);
  Bytes out;
  // A photo of size zero, and extended faces with no face count, each leave their section out.
  EXPECT_EQ(u.Marshall(out).Mask, 0x3u);
}

TEST(UserCodecTest, AccessGroupsDropZerosAndKeepThePosition) {
  Bytes b;
  Bytes ids;
  for (uint32_t id : {5u, 0u, 7u}) {
    PutU32(ids, id);
  }
  PutSection(b, 0x100, 12, ids);
  PutSection(b, 0x4, 3, {'a', 'b', 'c'});
  KXUserInfo u;
  ASSERT_TRUE(Decode(b, b.size(), u).ok());
  // The zero is dropped, but the reader still moves past all 12 bytes, so the name section after
  // it decodes.
  EXPECT_EQ(u.AccessGroupID, (std::vector<uint32_t>{5, 7}));
  EXPECT_EQ(u.Name, "abc");
}

TEST(UserCodecTest, UnknownSectionsAreSkipped) {
  Bytes b;
  // Mask 0x400 has no decoder, so its 20 bytes are skipped by the size in its header.
  PutSection(b, 0x400, 20, Bytes(20, 0xEE));
  PutSection(b, 0x4, 2, {'o', 'k'});
  KXUserInfo u;
  ASSERT_TRUE(Decode(b, b.size(), u).ok());
  EXPECT_EQ(u.Name, "ok");
}

TEST(UserCodecTest, FixedSectionsReadTheirRecordWhateverTheSize) {
  data::KXUserHdr hdr;
  hdr.UserID = "fixed";
  Bytes b;
  PutSection(b, 0x1, 0, util::conv::ToBytes(hdr));
  KXUserInfo u;
  // The section counts as 8 bytes toward the total, its record is read whole.
  ASSERT_TRUE(Decode(b, 8, u).ok());
  EXPECT_EQ(u.Hdr.UserID, "fixed");
}

TEST(UserCodecTest, ZeroTotalReadsNothing) {
  KXUserInfo u;
  // A total of 0 stops before any section is read, leaving a default record.
  ASSERT_TRUE(Decode({}, 0, u).ok());
  EXPECT_EQ(u, KXUserInfo());
}

TEST(UserCodecTest, TruncationsFailAndKeepWhatWasRead) {
  Bytes hdr_section;
  // Every case starts with a whole header section so the test can check that the header survives
  // the later failure.
  PutSection(hdr_section, 0x1, 48, util::conv::ToBytes(data::KXUserHdr{.UserID = "kept"}));
  struct Case {
    const char* name;
    Bytes tail;
    const char* error;
  };
  Bytes big_name;
  // big_name and big_pin claim more bytes than follow, cut_card and cut_setting cut a record
  // short, cut_header stops three bytes into a section header, and cut_face claims 0xFFFFFFFF
  // bytes but has 100.
  PutSection(big_name, 0x4, 1000, {'x'});
  Bytes big_pin;
  PutSection(big_pin, 0x10, 0xFFFFFFFF, {1, 2});
  Bytes cut_card;
  PutSection(cut_card, 0x20, 34, Bytes(20, 1));
  Bytes cut_header = {0x1, 0, 0};
  Bytes cut_setting;
  PutSection(cut_setting, 0x2, 12, Bytes(11, 0));
  Bytes cut_face;
  PutSection(cut_face, 0x80, 0xFFFFFFFF, Bytes(100, 0));
  const Case cases[] = {
      {"name", big_name, "Cannot unmarshall user info: unexpected EOF"},
      {"pin", big_pin, "Cannot unmarshall user info: unexpected EOF"},
      {"card", cut_card, "Cannot unmarshall user info: unexpected EOF"},
      {"section header", cut_header, "Cannot unmarshall user info: unexpected EOF"},
      {"setting", cut_setting, "Cannot unmarshall user info: unexpected EOF"},
      {"face", cut_face, "Cannot unmarshall user info: unexpected EOF"},
      {"missing section", {}, "Cannot unmarshall user info: EOF"},
  };
  for (const Case& c : cases) {
    Bytes b = hdr_section;
    b.insert(b.end(), c.tail.begin(), c.tail.end());
    KXUserInfo u;
    // The total exceeds the input by 100, so after the tail the decoder still expects another
    // section. With no tail this yields a plain EOF; a cut inside a section yields unexpected EOF.
    absl::Status s = Decode(b, b.size() + 100, u);
    EXPECT_EQ(s.message(), c.error) << c.name;
    // The header read before the failure stays in u, and no card or face list is left partly
    // filled.
    EXPECT_EQ(u.Hdr.UserID, "kept") << c.name;
    EXPECT_TRUE(u.CardData.empty() && u.FaceData.empty()) << c.name;
  }
}

TEST(UserCodecTest, TextFormShowsCountsNeverSecrets) {
  KXUserInfo u;
  u.Hdr.UserID = "u1";
  u.PIN.assign(32, 'P');
  u.Photo.emplace().Size = 5;
  u.Photo->Data.fill('Q');
  u.FingerData.resize(2);
  u.FingerData[0].Data[0].fill('T');
  // PlusV shows the PIN as a byte count and fingers as a count; none of the filled PIN, photo or
  // finger bytes may appear.
  const std::string text = util::fmt::PlusV(u);
  EXPECT_NE(text.find("UserID:u1"), std::string::npos) << text;
  EXPECT_NE(text.find("PIN:32B"), std::string::npos) << text;
  EXPECT_NE(text.find("Fingers:2"), std::string::npos) << text;
  EXPECT_EQ(text.find("PPPP"), std::string::npos) << text;
  EXPECT_EQ(text.find("QQQQ"), std::string::npos) << text;
  EXPECT_EQ(text.find("TTTT"), std::string::npos) << text;
}

// The payload of an enrolment and the ID block of a read or delete.

TEST(UserPayloadTest, EveryUserGetsItsOuterHeader) {
  std::vector<KXUserInfo> users(2);
  users[0].Hdr.UserID = "a";
  users[1].Name = "b";
  // Each user gets an 8-byte outer header {mask, size} before its record. That makes 84 = 8 + 76
  // bytes for the first user and 284 = 8 + 276 for the second, whose name adds 200.
  UserPayload p = ConvertUserToBuf(users);
  EXPECT_EQ(p.count, 2u);
  Bytes b(p.bytes.span().begin(), p.bytes.span().end());
  ASSERT_EQ(b.size(), 84u + 84 + 200);
  EXPECT_EQ(U32At(b, 0), 0x3u);
  EXPECT_EQ(U32At(b, 4), 76u);
  EXPECT_EQ(U32At(b, 84), 0x7u);
  EXPECT_EQ(U32At(b, 88), 276u);
  auto back = DecodeUserInfos(b);
  ASSERT_TRUE(back.ok()) << back.status();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].Hdr.UserID, "a");
  EXPECT_EQ((*back)[1].Name, "b");

  // An empty list gives a count of zero and no bytes.
  EXPECT_EQ(ConvertUserToBuf({}).count, 0u);
  EXPECT_TRUE(ConvertUserToBuf({}).bytes.empty());
}

TEST(UserPayloadTest, IDBlockTrimsAndCutsIDs) {
  const std::vector<std::string> ids = {" u1 ", std::string(40, 'x')};
  // The block has an 8-byte head, here 0 then 64, then 32 bytes per ID. " u1 " is trimmed to "u1"
  // and NUL-padded, and the 40-character ID is cut to its first 32.
  Bytes b = MakeIDBlock(ids);
  ASSERT_EQ(b.size(), 8u + 64);
  EXPECT_EQ(U32At(b, 0), 0u);
  EXPECT_EQ(U32At(b, 4), 64u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 10), "u1");
  EXPECT_EQ(b[10], 0);
  EXPECT_EQ(std::string(b.begin() + 40, b.end()), std::string(32, 'x'));
  // With no IDs only the 8-byte head remains, all zeros.
  EXPECT_EQ(MakeIDBlock({}), Bytes(8, 0));
}

TEST(UserReplyTest, EmptyRepliesAreEmptyLists) {
  // Empty replies decode to empty lists, not errors.
  auto users = DecodeUserInfos({});
  ASSERT_TRUE(users.ok());
  EXPECT_TRUE(users->empty());
  auto hdrs = DecodeUserList({});
  ASSERT_TRUE(hdrs.ok());
  EXPECT_TRUE(hdrs->empty());
}

TEST(UserReplyTest, CutRepliesFailTheWholeCall) {
  std::vector<KXUserInfo> one(1);
  UserPayload p = ConvertUserToBuf(one);
  Bytes whole(p.bytes.span().begin(), p.bytes.span().end());

  Bytes cut_main = whole;
  // Three extra bytes start an outer header that cannot be finished.
  cut_main.insert(cut_main.end(), {1, 0, 0});
  EXPECT_EQ(DecodeUserInfos(cut_main).status().message(), "Invalid main header: unexpected EOF");

  // Dropping five bytes cuts the user record itself.
  Bytes cut_record(whole.begin(), whole.end() - 5);
  EXPECT_EQ(DecodeUserInfos(cut_record).status().message(),
            "Invalid user info: Cannot unmarshall user info: unexpected EOF");

  data::UserListPayload item;
  item.UserHdr.UserID = "x";
  Bytes list = util::conv::ToBytes(item);
  auto hdrs = DecodeUserList(list);
  ASSERT_TRUE(hdrs.ok());
  ASSERT_EQ(hdrs->size(), 1u);
  EXPECT_EQ((*hdrs)[0].UserID, "x");
  // Ten zero bytes make a partial second item; the decoder reads items until the input ends
  // exactly.
  list.resize(list.size() + 10);
  EXPECT_EQ(DecodeUserList(list).status().message(), "Invalid user list data: unexpected EOF");
}

TEST(UserReplyTest, StatisticTakesTheFirstTwentyEightBytes) {
  Bytes b;
  // Seven u32 values, 1 to 7, make the 28 bytes that are read; the two trailing bytes are ignored.
  for (uint32_t v = 1; v <= 7; ++v) {
    PutU32(b, v);
  }
  b.push_back(0xAA);
  b.push_back(0xBB);
  auto stat = DecodeUserStatistic(b);
  ASSERT_TRUE(stat.ok());
  EXPECT_EQ(stat->NumUsers, 1u);
  EXPECT_EQ(stat->NumPhrases, 7u);
  // No bytes gives EOF, while 27 bytes, one short, gives unexpected EOF.
  EXPECT_EQ(DecodeUserStatistic({}).status().message(), "Cannot parse user statistic: EOF");
  EXPECT_EQ(DecodeUserStatistic(Bytes(27, 0)).status().message(), "Cannot parse user statistic: unexpected EOF");
}

}  // namespace user_codec_test
}  // namespace proto::command::user
