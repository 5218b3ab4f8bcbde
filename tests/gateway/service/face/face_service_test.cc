// The Face service end to end: a gRPC client, the gateway's Face service and
// simulated devices over TCP and TLS.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "support/biometric/biometric_graph.h"
#include "support/service/service_fixture.h"
#include "util/conv/record.h"

namespace biometrictest {
namespace face_service_test {

using namespace std::chrono_literals;
using proto::command::face::data::KXAuthGroup;
using proto::command::face::data::KXFace;
using proto::command::face::data::KXFaceEx;
using proto::packet::Command;
using simdev::Bytes;
using Stub = ruvo::face::Face::Stub;
namespace api = ruvo::face;

// The start of the message for a device that answers with code 0x0100, shown here as 256. Tests
// compare only this prefix, since more text follows the brace.
constexpr char kDeviceErrorText[] = "Packet error: 256: Async packet error: Packet error: KX_ERR_NOT_SUPPORTED {";

// Every test in this fixture runs twice, through the instantiation at the end.
class FaceServiceTest : public servicetest::ServiceTest<BiometricGraph> {};

// --- The packet of every call ----------------------------------------------------

struct PacketCase {
  // call sends one RPC for the given device id; the other fields are the header and payload that
  // device must receive.
  std::string name;
  std::function<grpc::Status(Stub&, uint32_t)> call;
  Command command;
  uint16_t code = 0;
  uint32_t param1 = 0;
  Bytes payload;
  // TotalNo is 1 by default; only the delete-all case expects 0.
  uint16_t total_no = 1;
};

api::AuthGroup Group(uint32_t id, std::string name) {
  api::AuthGroup g;
  g.set_id(id);
  g.set_name(std::move(name));
  return g;
}

// One call with a fresh context; the response is dropped.
template <typename Resp, typename Req, typename Rpc>
grpc::Status Send(Stub& stub, Rpc rpc, const Req& req) {
  // Resp comes first in the template list, so callers name only it and let Req and Rpc be deduced.
  // A new ClientContext is made for each call, because gRPC does not allow one to be reused.
  Resp resp;
  grpc::ClientContext ctx;
  return (stub.*rpc)(&ctx, req, &resp);
}

std::vector<PacketCase> PacketCases() {
  // This is the expected AddAuthGroup payload: the three groups' records back to back. It has
  // "Lobby" where the request sends "  Lobby  ", so the case checks that the service trims names.
  Bytes three_groups;
  for (auto [id, name] : std::vector<std::pair<uint32_t, std::string>>{{1, "Lobby"}, {2, "B"}, {3, "C"}}) {
    Bytes g = util::conv::ToBytes(KXAuthGroup{.ID = id, .Name = name});
    three_groups.insert(three_groups.end(), g.begin(), g.end());
  }
  return {
      {"ScanSendsTheThresholdsLowByte",
       [](Stub& s, uint32_t id) {
         api::ScanRequest req;
         req.set_deviceid(id);
         // 260 is 0x104; the expected Param1 of 4 shows that only the low byte is sent.
         req.set_enrollthreshold(static_cast<api::FaceEnrollThreshold>(260));
         return Send<api::ScanResponse>(s, &Stub::Scan, req);
       },
       Command::KX_CMD_SCAN_FACE, 0, 4},
      {"WarpedExtractSendsCodeOneAndTheImage",
       [](Stub& s, uint32_t id) {
         api::ExtractRequest req;
         req.set_deviceid(id);
         // The length is given so that the zero byte inside the data is kept; without it, the
         // string would end at that byte.
         req.set_imagedata("JPEG\x00\x01", 6);
         // A warped image is sent with Code 1, as the case expects;
         // ExtractAndNormalizeReturnTheWholeReply checks Code 0 without the flag.
         req.set_iswarped(true);
         return Send<api::ExtractResponse>(s, &Stub::Extract, req);
       },
       Command::KX_CMD_EXTRACT_FACE_TEMPLATE, 1, 0, Bytes{'J', 'P', 'E', 'G', 0, 1}},
      {"NormalizeSendsTheUnwrappedImage",
       [](Stub& s, uint32_t id) {
         api::NormalizeRequest req;
         req.set_deviceid(id);
         // The unwrapped image becomes the whole payload, with Code and Param1 zero.
         req.set_unwrappedimagedata("img");
         return Send<api::NormalizeResponse>(s, &Stub::Normalize, req);
       },
       Command::KX_CMD_NORMALIZE_FACE_IMAGE, 0, 0, Bytes{'i', 'm', 'g'}},
      {"GetAuthGroupReadsWithCodeOne",
       [](Stub& s, uint32_t id) {
         api::GetAuthGroupRequest req;
         req.set_deviceid(id);
         // A read carries no payload; Code 1 and TotalNo 1 are expected.
         return Send<api::GetAuthGroupResponse>(s, &Stub::GetAuthGroup, req);
       },
       Command::KX_CMD_GET_AUTH_GROUP, 1},
      {"AddAuthGroupSendsTrimmedPaddedRecords",
       [](Stub& s, uint32_t id) {
         api::AddAuthGroupRequest req;
         req.set_deviceid(id);
         *req.add_authgroups() = Group(1, "  Lobby  ");
         *req.add_authgroups() = Group(2, "B");
         *req.add_authgroups() = Group(3, "C");
         // Param1 is the group count, 3, with one record per group in the payload.
         return Send<api::AddAuthGroupResponse>(s, &Stub::AddAuthGroup, req);
       },
       Command::KX_CMD_SET_AUTH_GROUP, 0, 3, three_groups},
      {"DeleteAuthGroupSendsTheIDs",
       [](Stub& s, uint32_t id) {
         api::DeleteAuthGroupRequest req;
         req.set_deviceid(id);
         req.add_groupids(5);
         req.add_groupids(7);
         // Each id is sent as four little-endian bytes, so 5 and 7 make eight bytes, and Param1 is
         // 2.
         return Send<api::DeleteAuthGroupResponse>(s, &Stub::DeleteAuthGroup, req);
       },
       Command::KX_CMD_DEL_AUTH_GROUP, 0, 2, Bytes{5, 0, 0, 0, 7, 0, 0, 0}},
      {"DeleteAuthGroupWithoutIDsDeletesNothing",
       [](Stub& s, uint32_t id) {
         api::DeleteAuthGroupRequest req;
         req.set_deviceid(id);
         // With no ids, the packet is still sent, with Param1 0 and no payload.
         return Send<api::DeleteAuthGroupResponse>(s, &Stub::DeleteAuthGroup, req);
       },
       Command::KX_CMD_DEL_AUTH_GROUP, 0, 0},
      {"DeleteAllAuthGroupSendsTheDeleteAllForm",
       [](Stub& s, uint32_t id) {
         api::DeleteAllAuthGroupRequest req;
         req.set_deviceid(id);
         // The delete-all form shares the delete command but has Code 1 and TotalNo 0.
         return Send<api::DeleteAllAuthGroupResponse>(s, &Stub::DeleteAllAuthGroup, req);
       },
       Command::KX_CMD_DEL_AUTH_GROUP, 1, 0, {}, 0},
  };
}

TEST_P(FaceServiceTest, EveryCallSendsItsPacket) {
  // Each case gets its own device, ids 101 and up, with the extended-face capability scripted so
  // that calls depending on it reach the device. Param2 is expected to be 0 in every case.
  uint32_t id = 100;
  for (const PacketCase& c : PacketCases()) {
    SCOPED_TRACE(c.name);
    simdev::SimDevice& d = Connect(++id);
    ScriptCapability(d, true);
    c.call(*graph_->stub, id);  // the reply decides the status; the packet is what counts here
    simdev::Received got;
    ASSERT_TRUE(d.ExpectCommand(c.command, 5s, &got));
    EXPECT_EQ(got.header.DeviceID, id);
    EXPECT_EQ(got.header.Code, c.code);
    EXPECT_EQ(got.header.Param1, c.param1);
    EXPECT_EQ(got.header.Param2, 0u);
    EXPECT_EQ(got.header.TotalNo, c.total_no);
    EXPECT_EQ(got.header.PayloadSize, c.payload.size());
    EXPECT_EQ(got.payload, c.payload);
  }
}

// This is a plain TEST, run once. The scan rows take the face-input timeout class, while extract
// and normalize take the ordinary command class.
TEST(FaceCommandRowsTest, TimeoutClasses) {
  using proto::command::packet::TimeoutClass;
  namespace rows = proto::command::face::rows;
  EXPECT_EQ(rows::kScanFace.timeout, TimeoutClass::kFaceInputCmd);
  EXPECT_EQ(rows::kScanFaceEx.timeout, TimeoutClass::kFaceInputCmd);
  EXPECT_EQ(rows::kExtractTemplate.timeout, TimeoutClass::kCmd);
  EXPECT_EQ(rows::kNormalizeImage.timeout, TimeoutClass::kCmd);
  // The auth-group list uses the record-list layer's timeout.cmd for every form.
  EXPECT_EQ(proto::command::face::kAuthGroupKind.list.count_level, util::log::kTrace);
}

// --- Scan ------------------------------------------------------------------------

std::unique_ptr<KXFaceEx> SampleFaceEx() {
  // Template 0 has IsIR 1 and template 1 has IsIR 2. The scan test expects only the first among
  // the IR templates, so only IsIR equal to 1 counts as IR. The image lengths, 10 and 5, cut the
  // filled image arrays down to what the reply carries.
  auto r = std::make_unique<KXFaceEx>();
  r->FaceIndex = 3;
  r->Flag = 1;
  r->NumOfTemplate = 3;
  r->TemplateData[0].IsIR = 1;
  r->TemplateData[0].Data.fill(0xA1);
  r->TemplateData[1].IsIR = 2;
  r->TemplateData[1].Data.fill(0xB2);
  r->TemplateData[2].Data.fill(0xC3);
  r->ImageLen = 10;
  r->ImageData.fill(0x11);
  r->IRImageLen = 5;
  r->IRImageData.fill(0x22);
  return r;
}

std::unique_ptr<KXFace> SampleFace() {
  // Only the first byte of template 0 is set, so it comes back as 0x5A followed by 3007 zeros.
  // Each template is 3008 bytes, and ImageLen 7 limits the image.
  auto r = std::make_unique<KXFace>();
  r->FaceIndex = 2;
  r->NumOfTemplate = 2;
  r->TemplateData[0][0] = 0x5A;
  r->TemplateData[1].fill(0x6B);
  r->ImageLen = 7;
  r->ImageData.fill(0x33);
  return r;
}


// The reply is split over seven fragments and reassembled before decoding; each extended template
// comes back as 552 bytes.
TEST_P(FaceServiceTest, ScanOfADeviceWithExtendedFacesReadsTheExtendedRecord) {
  simdev::SimDevice& d = Connect(201);
  ScriptCapability(d, true);
  d.Script(Command::KX_CMD_SCAN_FACE, {.payload = util::conv::ToBytes(*SampleFaceEx()), .fragments = 7});
  api::ScanRequest req;
  req.set_deviceid(201);
  api::ScanResponse resp;
  grpc::Status s = Call(&Stub::Scan, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  const api::FaceData& f = resp.facedata();
  EXPECT_EQ(f.index(), 3);
  EXPECT_EQ(f.flag(), 257u);
  ASSERT_EQ(f.irtemplates_size(), 1);
  EXPECT_EQ(f.irtemplates(0), std::string(552, '\xA1'));
  ASSERT_EQ(f.templates_size(), 2);
  EXPECT_EQ(f.templates(0), std::string(552, '\xB2'));
  EXPECT_EQ(f.templates(1), std::string(552, '\xC3'));
  EXPECT_EQ(f.imagedata(), std::string(10, '\x11'));
  EXPECT_EQ(f.irimagedata(), std::string(5, '\x22'));
}

// Both devices get the plain record. One has a capability without the extended bit; the other's
// capability request is refused with code 0x0100, which is treated as not extended rather than
// failing the scan.
TEST_P(FaceServiceTest, ScanOfOtherDevicesReadsThePlainRecord) {
  // Bit 6 clear, and a capability record the device refuses to give.
  for (bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "bit 6 clear" : "no capability record");
    const uint32_t id = readable ? 211 : 212;
    simdev::SimDevice& d = Connect(id);
    if (readable) {
      ScriptCapability(d, false);
    } else {
      d.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.code = 0x0100});
    }
    Bytes reply = util::conv::ToBytes(*SampleFace());
    reply.push_back(0xEE);  // a byte beyond the record is ignored
    d.Script(Command::KX_CMD_SCAN_FACE, {.payload = reply, .fragments = 9});
    api::ScanRequest req;
    req.set_deviceid(id);
    api::ScanResponse resp;
    grpc::Status s = Call(&Stub::Scan, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    const api::FaceData& f = resp.facedata();
    EXPECT_EQ(f.index(), 2);
    EXPECT_EQ(f.flag(), 0u);
    ASSERT_EQ(f.templates_size(), 2);
    EXPECT_EQ(f.templates(0), std::string(1, '\x5A') + std::string(3007, '\0'));
    EXPECT_EQ(f.templates(1), std::string(3008, '\x6B'));
    EXPECT_EQ(f.imagedata(), std::string(7, '\x33'));
    EXPECT_EQ(f.irtemplates_size(), 0);
  }
}

// 106631 and 82815 are each one byte short of the plain and extended records, giving unexpected
// EOF. An empty reply gives plain EOF, so the two kinds of short reply are told apart. The
// extended form names Z4 in its error.
TEST_P(FaceServiceTest, ScanReplyOneByteShortIsInvalidFaceData) {
  struct Case {
    bool face_ex;
    size_t size;
    std::string error;
  };
  uint32_t id = 220;
  for (const Case& c : {Case{false, 106631, "Invalid face data: unexpected EOF"},
                        Case{true, 82815, "Invalid face Z4 data: unexpected EOF"},
                        Case{false, 0, "Invalid face data: EOF"}}) {
    simdev::SimDevice& d = Connect(++id);
    ScriptCapability(d, c.face_ex);
    d.Script(Command::KX_CMD_SCAN_FACE, {.payload = Bytes(c.size, 1), .fragments = 3});
    api::ScanRequest req;
    req.set_deviceid(id);
    api::ScanResponse resp;
    grpc::Status s = Call(&Stub::Scan, req, &resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), c.error);
  }
}

TEST_P(FaceServiceTest, FailedScanNamesItsForm) {
  // With the capability set, the error names the Z4 form. Only a prefix is compared, since the
  // device error text continues after the brace.
  simdev::SimDevice& d = Connect(231);
  ScriptCapability(d, true);
  d.Script(Command::KX_CMD_SCAN_FACE, {.code = 0x0100});
  api::ScanRequest req;
  req.set_deviceid(231);
  api::ScanResponse resp;
  grpc::Status s = Call(&Stub::Scan, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(),
                               "Cannot scan face Z4: Cannot receive multiple async packets: Async packet error: 0 "
                               "packets: Packet error: KX_ERR_NOT_SUPPORTED {"))
      << s.error_message();
}

// --- Extract and Normalize --------------------------------------------------------

TEST_P(FaceServiceTest, ExtractAndNormalizeReturnTheWholeReply) {
  // The 5000-byte template sent over four fragments comes back whole, and without iswarped the
  // Extract packet has Code 0. Normalize's three-byte reply becomes wrappedimagedata as is.
  simdev::SimDevice& d = Connect(301);
  ScriptCapability(d, true);
  d.Script(Command::KX_CMD_EXTRACT_FACE_TEMPLATE, {.payload = Bytes(5000, 7), .fragments = 4});
  d.Script(Command::KX_CMD_NORMALIZE_FACE_IMAGE, {.payload = Bytes{1, 2, 3}});
  api::ExtractRequest ereq;
  ereq.set_deviceid(301);
  ereq.set_imagedata("x");
  api::ExtractResponse eresp;
  grpc::Status s = Call(&Stub::Extract, ereq, &eresp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(eresp.templatedata(), std::string(5000, '\x07'));
  simdev::Received got;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_EXTRACT_FACE_TEMPLATE, 5s, &got));
  EXPECT_EQ(got.header.Code, 0);

  api::NormalizeRequest nreq;
  nreq.set_deviceid(301);
  api::NormalizeResponse nresp;
  s = Call(&Stub::Normalize, nreq, &nresp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(nresp.wrappedimagedata(), "\x01\x02\x03");
}

TEST_P(FaceServiceTest, ExtractAndNormalizeNeedExtendedFaces) {
  // A device without the extended bit and one whose capability request is refused both get
  // UNIMPLEMENTED before anything is sent, as the zero counts below confirm.
  simdev::SimDevice& plain = Connect(311);
  ScriptCapability(plain, false);
  simdev::SimDevice& unreadable = Connect(312);
  unreadable.Script(Command::KX_CMD_GET_DEVICE_CAPABILITY, {.code = 0x0100});
  for (uint32_t id : {311u, 312u}) {
    api::ExtractRequest ereq;
    ereq.set_deviceid(id);
    api::ExtractResponse eresp;
    grpc::Status s = Call(&Stub::Extract, ereq, &eresp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(s.error_message(), "Only Z4 support extraction");
    api::NormalizeRequest nreq;
    nreq.set_deviceid(id);
    api::NormalizeResponse nresp;
    s = Call(&Stub::Normalize, nreq, &nresp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::UNIMPLEMENTED);
    EXPECT_EQ(s.error_message(), "Only Z4 support normalization");
  }
  for (simdev::SimDevice* d : {&plain, &unreadable}) {
    EXPECT_EQ(d->CountReceived(Command::KX_CMD_EXTRACT_FACE_TEMPLATE), 0u);
    EXPECT_EQ(d->CountReceived(Command::KX_CMD_NORMALIZE_FACE_IMAGE), 0u);
  }
  // An unconnected device is status 5 before any capability question.
  api::ExtractRequest ereq;
  ereq.set_deviceid(399);
  api::ExtractResponse eresp;
  grpc::Status s = Call(&Stub::Extract, ereq, &eresp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

// --- Auth groups --------------------------------------------------------------------

TEST_P(FaceServiceTest, GetAuthGroupDecodesWholeRecordsOnly) {
  // Each ScriptOnce answers the next call only, so the three calls below meet three replies: two
  // whole records over two fragments, 200 zero bytes that end inside a record, and an empty reply
  // that yields no groups.
  simdev::SimDevice& d = Connect(401);
  Bytes two = util::conv::ToBytes(KXAuthGroup{.ID = 5, .Name = "Lobby"});
  // A 144-character name is kept in full.
  KXAuthGroup long_name{.ID = 6, .Name = std::string(144, 'n')};
  Bytes second = util::conv::ToBytes(long_name);
  two.insert(two.end(), second.begin(), second.end());
  d.ScriptOnce(Command::KX_CMD_GET_AUTH_GROUP, {.payload = two, .fragments = 2});
  api::GetAuthGroupRequest req;
  req.set_deviceid(401);
  api::GetAuthGroupResponse resp;
  grpc::Status s = Call(&Stub::GetAuthGroup, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_EQ(resp.authgroups_size(), 2);
  EXPECT_EQ(resp.authgroups(0).id(), 5u);
  EXPECT_EQ(resp.authgroups(0).name(), "Lobby");
  EXPECT_EQ(resp.authgroups(1).id(), 6u);
  EXPECT_EQ(resp.authgroups(1).name(), std::string(144, 'n'));

  d.ScriptOnce(Command::KX_CMD_GET_AUTH_GROUP, {.payload = Bytes(200, 0)});
  s = Call(&Stub::GetAuthGroup, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Invalid auth group: unexpected EOF");

  d.ScriptOnce(Command::KX_CMD_GET_AUTH_GROUP, {});
  // Clear makes sure the two groups of the first call cannot pass for the third reply's result.
  resp.Clear();
  s = Call(&Stub::GetAuthGroup, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.authgroups_size(), 0);
}

TEST_P(FaceServiceTest, AuthGroupNamesBecomeValidUTF8) {
  simdev::SimDevice& d = Connect(411);
  // The literal is split after \xFF because A is a hex digit and would otherwise be read into the
  // escape. The invalid \xFF should become U+FFFD (EF BF BD), and the incomplete \xE4\xB8 at the
  // end disappears.
  Bytes record = util::conv::ToBytes(KXAuthGroup{.ID = 1, .Name = "Hall\xFF" "A\xE4\xB8"});
  d.Script(Command::KX_CMD_GET_AUTH_GROUP, {.payload = record});
  api::GetAuthGroupRequest req;
  req.set_deviceid(411);
  api::GetAuthGroupResponse resp;
  grpc::Status s = Call(&Stub::GetAuthGroup, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_EQ(resp.authgroups_size(), 1);
  // Split again so that A is not read as a hex digit of the \xBD escape.
  EXPECT_EQ(resp.authgroups(0).name(), "Hall\xEF\xBF\xBD" "A");
}

TEST_P(FaceServiceTest, AddAuthGroupMultiReportsUnconnectedAndFailingDevices) {
  // 502 is not connected, and 503 answers SET_AUTH_GROUP with 0x0100. The status reports one
  // success and two failures: 502's entry comes first with code 5 "Not found", and 503 follows
  // with code 13 and the device's error text.
  simdev::SimDevice& ok = Connect(501);
  simdev::SimDevice& failing = Connect(503);
  failing.Script(Command::KX_CMD_SET_AUTH_GROUP, {.code = 0x0100});
  api::AddAuthGroupMultiRequest req;
  for (uint32_t id : {501u, 502u, 503u}) {
    req.add_deviceids(id);
  }
  *req.add_authgroups() = Group(9, "Staff");
  api::AddAuthGroupMultiResponse resp;
  grpc::Status s = Call(&Stub::AddAuthGroupMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
  std::vector<ruvo::err::ErrorResponse> entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 502u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 503u);
  EXPECT_EQ(entries[1].code(), 13);
  EXPECT_TRUE(absl::StartsWith(entries[1].msg(), kDeviceErrorText)) << entries[1].msg();
  simdev::Received got;
  ASSERT_TRUE(ok.ExpectCommand(Command::KX_CMD_SET_AUTH_GROUP, 5s, &got));
  // The connected device gets the one group as a single record.
  EXPECT_EQ(got.payload, util::conv::ToBytes(KXAuthGroup{.ID = 9, .Name = "Staff"}));
}

TEST_P(FaceServiceTest, MultiCallsWithoutAConnectedDevice) {
  // An empty device list and a list naming only the unconnected device 7 both fail whole with
  // NOT_FOUND, and the first carries no per-device entries.
  api::AddAuthGroupMultiRequest add;
  api::AddAuthGroupMultiResponse add_resp;
  grpc::Status s = Call(&Stub::AddAuthGroupMulti, add, &add_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
  EXPECT_TRUE(Entries(s).empty());

  api::DeleteAllAuthGroupMultiRequest del;
  del.add_deviceids(7);
  api::DeleteAllAuthGroupMultiResponse del_resp;
  s = Call(&Stub::DeleteAllAuthGroupMulti, del, &del_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

TEST_P(FaceServiceTest, DeleteMultiFormsReachEveryDevice) {
  // Each device gets the delete form first and the delete-all form second, in call order, which is
  // why the two ExpectCommand calls below check Code 0 and then Code 1.
  simdev::SimDevice& a = Connect(601);
  simdev::SimDevice& b = Connect(602);
  api::DeleteAuthGroupMultiRequest req;
  req.add_deviceids(601);
  req.add_deviceids(602);
  api::DeleteAuthGroupMultiResponse resp;
  ASSERT_TRUE(Call(&Stub::DeleteAuthGroupMulti, req, &resp).ok());
  api::DeleteAllAuthGroupMultiRequest all;
  all.add_deviceids(601);
  all.add_deviceids(602);
  api::DeleteAllAuthGroupMultiResponse all_resp;
  ASSERT_TRUE(Call(&Stub::DeleteAllAuthGroupMulti, all, &all_resp).ok());
  for (simdev::SimDevice* d : {&a, &b}) {
    simdev::Received got;
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_DEL_AUTH_GROUP, 5s, &got));
    EXPECT_EQ(got.header.Code, 0);  // an empty list: the delete form, deleting nothing
    EXPECT_EQ(got.header.Param1, 0u);
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_DEL_AUTH_GROUP, 5s, &got));
    EXPECT_EQ(got.header.Code, 1);
    EXPECT_EQ(got.header.TotalNo, 0);
  }
}

// Each FaceServiceTest runs once for false and once for true.
INSTANTIATE_TEST_SUITE_P(Links, FaceServiceTest, testing::Bool(), servicetest::LinkName);

}  // namespace face_service_test
}  // namespace biometrictest
