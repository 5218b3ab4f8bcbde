// Commands parsed from the stream's bytes: what no well-formed master sends
// is refused with its fault named, before the protobuf parser sees it.

#include "gateway/master/command_bytes.h"

#include <gtest/gtest.h>

#include <grpcpp/support/byte_buffer.h>

#include "orvelin/service/connect/connect.pb.h"
#include "support/master/fake_master.h"

namespace gateway::master {
namespace command_bytes_test {

grpc::ByteBuffer Buffer(const std::string& bytes) {
  // Two slices, so that a field crosses from one to the next.
  const size_t half = bytes.size() / 2;
  grpc::Slice slices[2] = {grpc::Slice(bytes.substr(0, half)), grpc::Slice(bytes.substr(half))};
  return grpc::ByteBuffer(slices, 2);
}

TEST(CommandBytesTest, AWellFormedCommandParses) {
  ruvo::master::CommandRequest command;
  command.set_requestid(9);
  command.add_deviceids(1);
  command.add_deviceids(70000);
  ruvo::connect::GetDeviceListRequest req;
  *command.mutable_request() = mastertest::Pack(req);
  // Fields the schema does not know are kept, as the protobuf parser keeps them.
  const std::string bytes = command.SerializeAsString() + mastertest::WireField(15, "later");
  grpc::ByteBuffer buffer = Buffer(bytes);
  absl::StatusOr<ruvo::master::CommandRequest> parsed = ParseCommand(buffer);
  ASSERT_TRUE(parsed.ok()) << parsed.status();
  EXPECT_EQ(parsed->requestid(), 9u);
  EXPECT_EQ(parsed->deviceids_size(), 2);
  EXPECT_EQ(parsed->request().type_url(), "type.googleapis.com/ruvo.connect.GetDeviceListRequest");
  EXPECT_EQ(EncodingFault(*ruvo::master::CommandRequest::descriptor(), bytes), "");
}

TEST(CommandBytesTest, JunkIsRefusedWithItsFault) {
  using mastertest::WireField;
  using mastertest::WireTag;
  std::vector<mastertest::JunkCommand> cases = mastertest::JunkCommands(7);
  const std::string url = WireField(1, "type.googleapis.com/x");
  cases.insert(cases.end(), {
      {"WireType6InsideTheRequest", WireField(4, url + WireTag(2, 6)),
       "field google.protobuf.Any.value has wire type 6, which does not exist"},
      {"CutShortVarint", WireTag(2, 0) + "\xff\xff", "field ruvo.master.CommandRequest.requestID is cut short"},
      {"LengthBeyondTheEnd", WireTag(4, 2) + "\x20" + url, "field ruvo.master.CommandRequest.request is cut short"},
      {"NestedLengthBeyondItsField", WireField(4, WireTag(1, 2) + "\x30" + "abc"),
       "field google.protobuf.Any.type_url is cut short"},
      {"FieldNumberZero", std::string("\x00\x01", 2), "a field of number 0"},
  });
  for (const mastertest::JunkCommand& c : cases) {
    grpc::ByteBuffer buffer = Buffer(c.bytes);
    absl::StatusOr<ruvo::master::CommandRequest> parsed = ParseCommand(buffer);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.status().code(), absl::StatusCode::kInvalidArgument) << c.name;
    EXPECT_EQ(parsed.status().message(),
              "cannot parse a command of " + std::to_string(c.bytes.size()) + " bytes: " + c.fault)
        << c.name;
    // What the check passes, the protobuf parser takes; what it refuses, the
    // parser refuses too.
    ruvo::master::CommandRequest direct;
    EXPECT_FALSE(direct.ParseFromString(c.bytes)) << c.name;
  }
}

}  // namespace command_bytes_test
}  // namespace gateway::master
