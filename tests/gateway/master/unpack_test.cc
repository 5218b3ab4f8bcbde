// Unpacking a command's request for its dispatch row: the packed bytes are
// taken, and a large bytes field is moved out of them instead of copied,
// with the result of a whole parse without the fields the type does not
// know.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/master/response.h"
#include "gateway/master/row.h"
#include "google/protobuf/util/message_differencer.h"
#include "orvelin/service/card/card.pb.h"
#include "orvelin/service/display/display.pb.h"
#include "orvelin/service/user/user.pb.h"
#include "support/master/fake_master.h"

namespace gateway::master {
namespace master_unpack_test {

using google::protobuf::util::MessageDifferencer;

std::string Varint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

// One length-delimited field as it goes on the wire.
std::string Field(int number, const std::string& bytes) {
  return Varint(static_cast<uint64_t>(number) << 3 | 2) + Varint(bytes.size()) + bytes;
}

std::string Pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    s[i] = static_cast<char>(seed + i * 7 % 251);
  }
  return s;
}

ruvo::master::CommandRequest Command(const google::protobuf::Message& m) {
  ruvo::master::CommandRequest command;
  command.set_requestid(9);
  *command.mutable_request() = mastertest::Pack(m);
  return command;
}

TEST(UnpackTest, ALargeUploadIsTakenFromThePackedBytes) {
  ruvo::display::UpdateLanguagePackMultiRequest sent;
  sent.add_deviceids(3);
  sent.add_deviceids(4);
  sent.set_data(Pattern(kTakeFieldFrom + 5, 'p'));
  ruvo::master::CommandRequest command = Command(sent);
  ruvo::display::UpdateLanguagePackMultiRequest got;
  ruvo::master::CommandResponse out = Unpack(command, &got);
  EXPECT_FALSE(out.has_response()) << out.ShortDebugString();
  EXPECT_EQ(out.requestid(), 9u);
  EXPECT_TRUE(MessageDifferencer::Equals(got, sent));
  EXPECT_TRUE(command.request().value().empty());
}

TEST(UnpackTest, AnswersAsGetCommandResponse) {
  ruvo::master::CommandRequest absent;
  ruvo::master::CommandRequest wrong_type = Command(ruvo::user::GetRequest());
  ruvo::display::UpdateLanguagePackMultiRequest large;
  large.set_data(Pattern(kTakeFieldFrom, 'q'));
  ruvo::master::CommandRequest truncated = Command(large);
  truncated.mutable_request()->mutable_value()->resize(kTakeFieldFrom / 2);
  ruvo::master::CommandRequest small;
  small.mutable_request()->set_type_url("ruvo.display.UpdateLanguagePackMultiRequest");
  small.mutable_request()->set_value("\xff\xff\xff");
  for (const ruvo::master::CommandRequest& c : {absent, wrong_type, truncated, small}) {
    ruvo::display::UpdateLanguagePackMultiRequest want_target, got_target;
    const ruvo::master::CommandResponse want = GetCommandResponse(c, &want_target);
    ruvo::master::CommandRequest taken = c;
    const ruvo::master::CommandResponse got = Unpack(taken, &got_target);
    EXPECT_TRUE(want.has_response());
    EXPECT_TRUE(MessageDifferencer::Equals(got, want)) << got.ShortDebugString() << " / " << want.ShortDebugString();
  }
}

TEST(ParsePackedTest, EndsAsAWholeParse) {
  const std::string big = Pattern(4096, 'a');
  const std::string other = Pattern(1000, 'b');
  const std::string number = Varint(3 << 3) + Varint(17);  // MifareConfig.startBlockIndex
  struct Case {
    const char* name;
    const google::protobuf::Message& type;
    std::string wire;
  };
  const ruvo::card::MifareConfig mifare;
  const ruvo::display::UpdateLanguagePackMultiRequest pack;
  const ruvo::user::GetListRequest list;
  const Case cases[] = {
      {"the larger of two", mifare, Field(1, other) + Field(2, big) + number},
      {"out of order", mifare, number + Field(2, big) + Field(1, other)},
      {"twice: the last wins", mifare, Field(1, big) + Field(2, other) + Field(1, other)},
      {"twice, the other taken", mifare, Field(1, other) + Field(2, big) + Field(1, Pattern(3, 'c'))},
      {"devices after the data", pack, Field(2, big) + Field(1, Varint(5) + Varint(6))},
      {"an unknown field before", pack, Field(9, other) + Field(2, big)},
      {"unknown fields larger than the data", pack, Field(9, big + big) + Field(2, big) + Field(12, big + other)},
      {"unknown fields only", list, Field(1000, big) + Varint(7 << 3) + Varint(99)},
      {"a known number of another wire type", mifare, Field(3, big) + Field(2, big) + number},
      {"an unknown field's length in 5 bytes", pack,
       Varint(9 << 3 | 2) + std::string("\x83\x80\x80\x80\x00", 5) + "abc" + Field(2, big)},
      {"an empty field", pack, Field(2, "")},
      {"no bytes field", list, Varint(1 << 3) + Varint(1234)},
      {"nothing", pack, ""},
  };
  // Fields the type does not know are dropped, whether the packed bytes are
  // scanned (from take_from bytes) or parsed whole.
  for (const size_t take_from : {size_t{1}, SIZE_MAX}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", from " << take_from);
      std::unique_ptr<google::protobuf::Message> want(c.type.New()), got(c.type.New());
      ASSERT_TRUE(want->ParseFromString(c.wire));
      want->DiscardUnknownFields();
      std::string packed = c.wire;
      ASSERT_TRUE(ParsePacked(packed, got.get(), take_from));
      EXPECT_TRUE(MessageDifferencer::Equals(*got, *want));
      EXPECT_EQ(got->SerializeAsString(), want->SerializeAsString());
    }
  }
}

TEST(ParsePackedTest, MalformedBytesAreRefusedAndKept) {
  const std::string big = Pattern(4096, 'a');
  const std::string wires[] = {
      Field(2, big).substr(0, 100),                  // cut inside the field
      Field(2, big) + "\x0a",                        // a tag without its length
      Field(2, big) + Field(1, "\xff"),              // devices that are no varint
      Varint(0) + Field(2, big),                     // tag 0
      // What the parser refuses in a field that would be left out unread
      // (one the type does not know, or the data taken out):
      Field(9, big) + "\x98\x80\x80\x80\x80\x01" + Varint(5),  // a tag of 6 bytes
      std::string("\x02") + Varint(3) + "abc" + Field(2, big),     // field number 0
      Varint(2 << 3 | 2) + std::string("\x80\x80\x80\x80\x80\x00", 6) + Field(9, big),  // a length of 6 bytes
      Varint(9 << 3 | 2) + "\xff\xff\xff\xff\x0f" + Field(2, big),  // a length of 4 GiB
  };
  for (const std::string& wire : wires) {
    ruvo::display::UpdateLanguagePackMultiRequest want, got;
    EXPECT_FALSE(want.ParseFromString(wire));
    std::string packed = wire;
    EXPECT_FALSE(ParsePacked(packed, &got, 1));
    EXPECT_EQ(packed, wire);
  }
}

}  // namespace master_unpack_test
}  // namespace gateway::master
