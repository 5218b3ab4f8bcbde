// The User service end to end (gRPC client -> DefaultUserImpl -> simulated
// devices over TCP and TLS): the exact packet of every call, enrolment and
// read-back through the simulated device's user store, the conversion of what
// devices answer, validation before any device I/O, the family split of the
// Multi enrolment and PIN hashes.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <openssl/sha.h>

#include "support/biometric/biometric_graph.h"
#include "support/service/certs.h"
#include "support/service/service_fixture.h"
#include "support/user/user_graph.h"
#include "util/conv/bytes.h"
#include "util/crypto/deployment_keys.h"

namespace usertest {
namespace user_service_test {

namespace api = ruvo::user;
using proto::packet::Command;
using servicetest::LinkName;
using simdev::Bytes;
using simdev::Received;
using simdev::Reply;
using Stub = api::User::Stub;
using namespace std::chrono_literals;

// The connected device ID most tests use. kDev + 1 is a second device, while 998 and 999 are never
// connected.
constexpr uint32_t kDev = 7;

// Little-endian 32-bit read. The top byte is cast before shifting so a value of 0x80 or more does
// not shift into the sign bit of int.
uint32_t U32At(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The masks of one user record's sections, after its outer header.
std::vector<uint32_t> SectionMasks(const Bytes& payload) {
  // Walks sections from byte 8, each step skipping its 8-byte header and its declared length.
  // Example: an 84-byte record gives 0x1 at 8 (length 48), 0x2 at 64 (length 12), and stops at 84.
  std::vector<uint32_t> masks;
  for (size_t at = 8; at + 8 <= payload.size(); at += 8 + U32At(payload, at + 4)) {
    masks.push_back(U32At(payload, at));
  }
  return masks;
}

// Only the header ID is set. Enrolled alone, it sends sections 0x1 and 0x2, plus 0x1000 on an
// extended-face device.
api::UserInfo User(const std::string& id) {
  api::UserInfo u;
  u.mutable_hdr()->set_id(id);
  return u;
}

// A user with every kind of credential but faces.
api::UserInfo FullUser(const std::string& id) {
  // Every setting field is set so the record can be compared whole after read-back; the 32-byte
  // PIN comes back exactly as sent.
  api::UserInfo u = User(id);
  u.mutable_hdr()->set_numofcard(2);
  u.mutable_hdr()->set_numoffinger(2);
  u.mutable_hdr()->set_authgroupid(3);
  api::UserSetting* s = u.mutable_setting();
  s->set_starttime(100);
  s->set_endtime(200);
  s->set_biometricauthmode(1);
  s->set_cardauthmode(2);
  s->set_idauthmode(3);
  s->set_securitylevel(api::SECURITY_LEVEL_NORMAL);
  u.set_name("Jane Roe");
  u.set_pin(std::string(32, 'p'));
  u.set_photo("photo-bytes");
  for (int i = 0; i < 2; ++i) {
    auto* c = u.add_cards();
    c->set_type(ruvo::card::CARD_TYPE_CSN);
    c->set_size(4);
    c->set_data(std::string(32, static_cast<char>('a' + i)));
    auto* f = u.add_fingers();
    f->set_index(i);
    f->add_templates(std::string(384, static_cast<char>('x' + i)));
    f->add_templates(std::string(384, 'z'));
  }
  u.add_accessgroupids(4);
  u.add_accessgroupids(5);
  auto* job = u.add_jobcodes();
  job->set_code(12);
  job->set_label("night");
  return u;
}

class UserServiceTest : public servicetest::ServiceTest<UserGraph> {
 protected:
  // With user_store set, the simulated device keeps enrolled users so they can be read back. Plain
  // Connect is used where only the packets matter.
  simdev::SimDevice& ConnectStore(uint32_t id, uint32_t type = 2) {
    simdev::Options o;
    o.id = id;
    o.type = type;
    o.user_store = true;
    return Connect(o);
  }

  // `resp` may be left null when a test ignores the response; a local then receives it.
  template <typename Req, typename Resp>
  grpc::Status Invoke(grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*), const Req& req,
                      Resp* resp = nullptr) {
    Resp local;
    return Call(rpc, req, resp != nullptr ? resp : &local);
  }

  // overwrite defaults to false. EveryCallSendsItsPacket shows that it sets header Code 1 instead
  // of 0.
  grpc::Status Enroll(uint32_t device, std::vector<api::UserInfo> users, bool overwrite = false) {
    api::EnrollRequest req;
    req.set_deviceid(device);
    req.set_overwrite(overwrite);
    for (auto& u : users) {
      *req.add_users() = std::move(u);
    }
    return Invoke(&Stub::Enroll, req);
  }
};

TEST_P(UserServiceTest, EveryCallSendsItsPacket) {
  // kDev is scripted for plain faces and kDev + 1 for extended ones. Neither keeps a store, so
  // only the packets sent are checked here.
  simdev::SimDevice& dev = Connect(kDev);
  biometrictest::ScriptCapability(dev, false);
  simdev::SimDevice& ex = Connect(kDev + 1);
  biometrictest::ScriptCapability(ex, true);
  Received got;

  ASSERT_TRUE(Enroll(kDev, {User("u1")}).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_USER, 5s, &got));
  EXPECT_EQ(got.header.Code, 0);
  EXPECT_EQ(got.header.Param1, 1u);
  EXPECT_EQ(got.header.Param2, 0u);
  EXPECT_EQ(got.header.TotalNo, 1);
  // 84 bytes: an 8-byte outer header (mask 0x3, length 76), then 8 + 48 for the 0x1 section and 8
  // + 12 for 0x2.
  ASSERT_EQ(got.payload.size(), 84u);
  EXPECT_EQ(U32At(got.payload, 0), 0x3u);
  EXPECT_EQ(U32At(got.payload, 4), 76u);

  ASSERT_TRUE(Enroll(kDev + 1, {User("u1")}, true).ok());
  ASSERT_TRUE(ex.ExpectCommand(Command::KX_CMD_SET_USER, 5s, &got));
  EXPECT_EQ(got.header.Code, 1);
  // The extended device adds a 0x1000 section of 8 + 32 bytes, for 124 in all.
  ASSERT_EQ(got.payload.size(), 124u);
  EXPECT_EQ(U32At(got.payload, 0), 0x1003u);
  // The 0x1000 data starts at byte 92: 8 outer, 56 for 0x1, 20 for 0x2, and 8 for its own header.
  EXPECT_EQ(SectionMasks(got.payload), (std::vector<uint32_t>{0x1, 0x2, 0x1000}));
  // Every mode of the extended setting unset.
  EXPECT_EQ(Bytes(got.payload.begin() + 92, got.payload.begin() + 96), Bytes(4, 0xFF));

  api::UpdateRequest update;
  update.set_deviceid(kDev);
  *update.add_users() = User("u2");
  *update.add_users() = User("u3");
  ASSERT_TRUE(Invoke(&Stub::Update, update).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_UPDATE_USER, 5s, &got));
  EXPECT_EQ(got.header.Code, 0);
  EXPECT_EQ(got.header.Param1, 2u);
  // Two bare users, 84 bytes each.
  EXPECT_EQ(got.payload.size(), 168u);

  api::GetRequest get;
  get.set_deviceid(kDev);
  get.add_userids(" u1 ");
  ASSERT_TRUE(Invoke(&Stub::Get, get).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_USER, 5s, &got));
  EXPECT_EQ(got.header.Code, 0xFF);
  EXPECT_EQ(got.header.Param1, 1u);
  EXPECT_EQ(got.header.Param2, 0xFFFFu);
  // The expected block is an 8-byte header (0, then 32) followed by " u1 " trimmed to "u1" and
  // zero-padded to 32 bytes.
  Bytes block = {0, 0, 0, 0, 32, 0, 0, 0, 'u', '1'};
  block.resize(40, 0);
  EXPECT_EQ(got.payload, block);

  api::GetPartialRequest partial;
  partial.set_deviceid(kDev);
  partial.add_userids("u1");
  partial.add_userids("u2");
  partial.set_infomask(0x105);
  ASSERT_TRUE(Invoke(&Stub::GetPartial, partial).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_USER, 5s, &got));
  EXPECT_EQ(got.header.Param1, 2u);
  EXPECT_EQ(got.header.Param2, 0x105u);
  // 72 bytes: the 8-byte header and two 32-byte IDs. The caller's infomask passes through as
  // Param2 unchanged.
  EXPECT_EQ(got.payload.size(), 72u);

  api::GetListRequest list;
  list.set_deviceid(kDev);
  ASSERT_TRUE(Invoke(&Stub::GetList, list).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_USER, 5s, &got));
  // A list read carries no IDs: Code 0xFF, Param1 0 and an empty payload.
  EXPECT_EQ(got.header.Code, 0xFF);
  EXPECT_EQ(got.header.Param1, 0u);
  EXPECT_EQ(got.header.Param2, 1u);
  EXPECT_TRUE(got.payload.empty());

  api::DeleteRequest del;
  del.set_deviceid(kDev);
  ASSERT_TRUE(Invoke(&Stub::Delete, del).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_DEL_USER, 5s, &got));
  EXPECT_EQ(got.header.Code, 0xFF);
  EXPECT_EQ(got.header.Param1, 0u);
  // A Delete without IDs still sends the 8-byte header, all zeros.
  EXPECT_EQ(got.payload, Bytes(8, 0));

  api::DeleteAllRequest all;
  all.set_deviceid(kDev);
  ASSERT_TRUE(Invoke(&Stub::DeleteAll, all).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_DEL_USER, 5s, &got));
  // DeleteAll shares DEL_USER with Delete; it is told apart by Code 1 and an empty payload.
  EXPECT_EQ(got.header.Code, 1);
  EXPECT_EQ(got.header.TotalNo, 1);
  EXPECT_TRUE(got.payload.empty());

  api::GetStatisticRequest stat;
  stat.set_deviceid(kDev);
  // The device is scripted to answer with a 28-byte statistic the call can parse. The request
  // itself carries no payload.
  dev.Script(Command::KX_CMD_GET_USER_STATISTIC, Reply{.payload = Bytes(28, 0)});
  ASSERT_TRUE(Invoke(&Stub::GetStatistic, stat).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_USER_STATISTIC, 5s, &got));
  EXPECT_EQ(got.header.Code, 0);
  EXPECT_TRUE(got.payload.empty());
}

TEST_P(UserServiceTest, EnrolledUsersReadBackWhole) {
  simdev::SimDevice& dev = ConnectStore(kDev);
  biometrictest::ScriptCapability(dev, false);
  ASSERT_TRUE(Enroll(kDev, {FullUser("u1"), User("u2")}).ok());
  EXPECT_EQ(dev.StoredUserIDs(), (std::vector<std::string>{"u1", "u2"}));

  api::GetRequest get;
  get.set_deviceid(kDev);
  get.add_userids("u1");
  // "missing" is not stored and yields no entry, so only two users come back.
  get.add_userids("missing");
  get.add_userids("u2");
  api::GetResponse resp;
  ASSERT_TRUE(Invoke(&Stub::Get, get, &resp).ok());
  ASSERT_EQ(resp.users_size(), 2);
  api::UserInfo want = FullUser("u1");
  // What the device holds: counts as sent, the modes no extended setting
  // carries read 255, cards all 32 bytes.
  want.mutable_setting()->set_faceauthextmode(255);
  want.mutable_setting()->set_fingerauthextmode(255);
  want.mutable_setting()->set_cardauthextmode(255);
  want.mutable_setting()->set_idauthextmode(255);
  // Compared through serialization, so any field lost or altered on the round trip fails the
  // check.
  EXPECT_EQ(resp.users(0).SerializeAsString(), want.SerializeAsString()) << resp.users(0).DebugString();
  // u2 was sent with no setting; the device reports its modes as 255 and the lowest security
  // level.
  const api::UserSetting& none = resp.users(1).setting();
  EXPECT_EQ(none.biometricauthmode(), 255u);
  EXPECT_EQ(none.cardauthmode(), 255u);
  EXPECT_EQ(none.idauthmode(), 255u);
  EXPECT_EQ(none.securitylevel(), api::SECURITY_LEVEL_LOWEST);

  api::GetPartialRequest partial;
  partial.set_deviceid(kDev);
  partial.add_userids("u1");
  partial.set_infomask(api::USER_MASK_HDR | api::USER_MASK_NAME);
  api::GetPartialResponse part;
  ASSERT_TRUE(Invoke(&Stub::GetPartial, partial, &part).ok());
  ASSERT_EQ(part.users_size(), 1);
  EXPECT_EQ(part.users(0).name(), "Jane Roe");
  EXPECT_EQ(part.users(0).hdr().numofcard(), 2);
  // Only the header and name were asked for. The header still counts two cards, but no card list
  // or PIN is filled in.
  EXPECT_EQ(part.users(0).cards_size(), 0);
  EXPECT_TRUE(part.users(0).pin().empty());

  api::GetListRequest list;
  list.set_deviceid(kDev);
  api::GetListResponse hdrs;
  ASSERT_TRUE(Invoke(&Stub::GetList, list, &hdrs).ok());
  ASSERT_EQ(hdrs.hdrs_size(), 2);
  EXPECT_EQ(hdrs.hdrs(0).id(), "u1");
  EXPECT_EQ(hdrs.hdrs(0).numoffinger(), 2);
  EXPECT_EQ(hdrs.hdrs(1).id(), "u2");

  api::GetStatisticRequest stat;
  stat.set_deviceid(kDev);
  api::GetStatisticResponse counts;
  ASSERT_TRUE(Invoke(&Stub::GetStatistic, stat, &counts).ok());
  // Totals across both users: u2 adds a user but no cards, fingers, name or photo.
  EXPECT_EQ(counts.userstatistic().numofusers(), 2u);
  EXPECT_EQ(counts.userstatistic().numofcards(), 2u);
  EXPECT_EQ(counts.userstatistic().numoffingerprints(), 2u);
  EXPECT_EQ(counts.userstatistic().numofnames(), 1u);
  EXPECT_EQ(counts.userstatistic().numofimages(), 1u);

  api::UpdateRequest update;
  update.set_deviceid(kDev);
  api::UserInfo renamed = User("u1");
  renamed.set_name("Jane Doe");
  *update.add_users() = renamed;
  // An update carrying only a name leaves u1's cards in place, as the read below shows.
  ASSERT_TRUE(Invoke(&Stub::Update, update).ok());
  ASSERT_TRUE(Invoke(&Stub::Get, get, &resp).ok());
  ASSERT_EQ(resp.users_size(), 2);
  EXPECT_EQ(resp.users(0).name(), "Jane Doe");
  EXPECT_EQ(resp.users(0).cards_size(), 2);

  api::DeleteRequest del;
  del.set_deviceid(kDev);
  del.add_userids("u2");
  ASSERT_TRUE(Invoke(&Stub::Delete, del).ok());
  // Delete removes only the named user, and DeleteAll then empties the store.
  EXPECT_EQ(dev.StoredUserIDs(), (std::vector<std::string>{"u1"}));
  api::DeleteAllRequest all;
  all.set_deviceid(kDev);
  ASSERT_TRUE(Invoke(&Stub::DeleteAll, all).ok());
  EXPECT_TRUE(dev.StoredUserIDs().empty());
}

TEST_P(UserServiceTest, FacesTakeTheDeviceForm) {
  simdev::SimDevice& ex = ConnectStore(kDev);
  biometrictest::ScriptCapability(ex, true);
  simdev::SimDevice& plain = ConnectStore(kDev + 1);
  biometrictest::ScriptCapability(plain, false);
  api::UserInfo u = User("f1");
  u.mutable_hdr()->set_numofface(2);
  // One extended face (flag 0x100, index 2) listed before one plain face (index 1), so the read
  // order below is the device's own.
  auto* face_ex = u.add_faces();
  face_ex->set_flag(0x100);
  face_ex->set_index(2);
  face_ex->add_templates("ex-template");
  auto* face = u.add_faces();
  face->set_index(1);
  face->add_templates("template");
  face->set_imagedata("image");

  for (uint32_t id : {kDev, kDev + 1}) {
    // The same user goes to both devices, and each store keeps what its face form allows.
    ASSERT_TRUE(Enroll(id, {u}).ok());
  }
  api::GetRequest get;
  get.add_userids("f1");
  api::GetResponse resp;
  get.set_deviceid(kDev);
  ASSERT_TRUE(Invoke(&Stub::Get, get, &resp).ok());
  ASSERT_EQ(resp.users_size(), 1);
  ASSERT_EQ(resp.users(0).faces_size(), 2);
  EXPECT_EQ(resp.users(0).faces(0).index(), 1);  // plain faces first
  EXPECT_EQ(resp.users(0).faces(0).imagedata(), "image");
  EXPECT_EQ(resp.users(0).faces(1).index(), 2);
  // The header count reads 1 on the extended device although both faces come back.
  EXPECT_EQ(resp.users(0).hdr().numofface(), 1);

  get.set_deviceid(kDev + 1);
  ASSERT_TRUE(Invoke(&Stub::Get, get, &resp).ok());
  ASSERT_EQ(resp.users(0).faces_size(), 1);
  // The plain device returns only the plain face and, having no extended setting, 255 for the
  // extended face mode.
  EXPECT_EQ(resp.users(0).faces(0).index(), 1);
  EXPECT_EQ(resp.users(0).setting().faceauthextmode(), 255u);
}

TEST_P(UserServiceTest, LargeUsersTravelInFragmentsBothWays) {
  simdev::Options o;
  o.id = kDev;
  o.user_store = true;
  // A 4096-byte packet limit forces each large user across many packets in both directions.
  o.max_packet_size = 4096;
  simdev::SimDevice& dev = Connect(o);
  biometrictest::ScriptCapability(dev, false);
  std::vector<api::UserInfo> users;
  api::GetRequest get;
  get.set_deviceid(kDev);
  for (int i = 0; i < 3; ++i) {
    api::UserInfo u = FullUser("big" + std::to_string(i));
    u.mutable_hdr()->set_numofface(1);
    auto* face = u.add_faces();
    face->set_index(i);
    // A 3008-byte template and a 16384-byte image per face, distinct per user, so a mix-up between
    // users or fragments would show on read-back.
    face->add_templates(std::string(3008, static_cast<char>('0' + i)));
    face->set_imagedata(std::string(16384, static_cast<char>('A' + i)));
    users.push_back(u);
    get.add_userids(u.hdr().id());
  }
  ASSERT_TRUE(Enroll(kDev, users).ok());
  // The enrolment must span more than 50 SET_USER packets, and the read below must rebuild every
  // user intact.
  EXPECT_GT(dev.CountReceived(Command::KX_CMD_SET_USER), 50u);
  api::GetResponse resp;
  ASSERT_TRUE(Invoke(&Stub::Get, get, &resp).ok());
  ASSERT_EQ(resp.users_size(), 3);
  for (int i = 0; i < 3; ++i) {
    const api::UserInfo& u = resp.users(i);
    EXPECT_EQ(u.hdr().id(), "big" + std::to_string(i));
    ASSERT_EQ(u.faces_size(), 1);
    EXPECT_EQ(u.faces(0).imagedata(), std::string(16384, static_cast<char>('A' + i)));
    EXPECT_EQ(u.faces(0).templates(0), std::string(3008, static_cast<char>('0' + i)));
    EXPECT_EQ(u.fingers_size(), 2);
  }
}

// A reply payload scripted for one command, and the exact status code and text the call must end
// with.
struct ReplyCase {
  const char* name;
  Command command;
  Bytes payload;
  grpc::StatusCode code;
  const char* text;
};

TEST_P(UserServiceTest, DeviceRepliesAreCheckedWhole) {
  simdev::SimDevice& dev = Connect(kDev);
  // One bare user as a device would send it: outer 0x3 of 76 bytes, a 48-byte 0x1 section and a
  // 12-byte 0x2 section, all zero-filled.
  Bytes one_user = {0x3, 0, 0, 0, 76, 0, 0, 0, 0x1, 0, 0, 0, 48, 0, 0, 0};
  one_user.resize(8 + 56, 0);
  one_user.insert(one_user.end(), {0x2, 0, 0, 0, 12, 0, 0, 0});
  one_user.resize(8 + 76, 0);
  // One byte short of the declared 76, so the user body cannot be read.
  Bytes cut_user(one_user.begin(), one_user.end() - 1);
  Bytes cut_main = one_user;
  // Three extra bytes after a whole user, too few for the next 8-byte outer header.
  cut_main.insert(cut_main.end(), {1, 2, 3});
  Bytes statistic;
  util::conv::Writer w(statistic);
  for (uint32_t v = 1; v <= 8; ++v) {
    w.U32(v);
  }
  // Eight words 1 to 8 cut to 30 bytes. The first seven survive whole, so the call succeeds with
  // numofusers 1 and numofphrases 7.
  statistic.resize(30);
  const ReplyCase cases[] = {
      {"empty users", Command::KX_CMD_GET_USER, {}, grpc::StatusCode::OK, ""},
      {"cut user", Command::KX_CMD_GET_USER, cut_user, grpc::StatusCode::INTERNAL,
       "Invalid user info: Cannot unmarshall user info: unexpected EOF"},
      {"cut main header", Command::KX_CMD_GET_USER, cut_main, grpc::StatusCode::INTERNAL,
       "Invalid main header: unexpected EOF"},
      {"statistic of 30 bytes", Command::KX_CMD_GET_USER_STATISTIC, statistic, grpc::StatusCode::OK, ""},
      {"empty statistic", Command::KX_CMD_GET_USER_STATISTIC, {}, grpc::StatusCode::INTERNAL,
       "Cannot parse user statistic: EOF"},
  };
  for (const ReplyCase& c : cases) {
    // ScriptOnce ties each case's payload to its own call only.
    dev.ScriptOnce(c.command, Reply{.payload = c.payload});
    grpc::Status s;
    if (c.command == Command::KX_CMD_GET_USER) {
      api::GetRequest req;
      req.set_deviceid(kDev);
      req.add_userids("u");
      api::GetResponse resp;
      s = Invoke(&Stub::Get, req, &resp);
      // No users in any case: the empty reply holds none, and the failing replies leave the
      // response empty.
      EXPECT_EQ(resp.users_size(), 0) << c.name;
    } else {
      api::GetStatisticRequest req;
      req.set_deviceid(kDev);
      api::GetStatisticResponse resp;
      s = Invoke(&Stub::GetStatistic, req, &resp);
      if (s.ok()) {
        EXPECT_EQ(resp.userstatistic().numofusers(), 1u);
        EXPECT_EQ(resp.userstatistic().numofphrases(), 7u);
      }
    }
    EXPECT_EQ(s.error_code(), c.code) << c.name;
    EXPECT_EQ(s.error_message(), c.text) << c.name;
  }

  api::GetListRequest list;
  list.set_deviceid(kDev);
  api::GetListResponse hdrs;
  // An empty list reply is accepted and gives no headers.
  dev.ScriptOnce(Command::KX_CMD_GET_USER, Reply{});
  ASSERT_TRUE(Invoke(&Stub::GetList, list, &hdrs).ok());
  EXPECT_EQ(hdrs.hdrs_size(), 0);
  // 64 + 63 zero bytes end in a piece too short to read, which fails the list.
  dev.ScriptOnce(Command::KX_CMD_GET_USER, Reply{.payload = Bytes(64 + 63, 0)});
  grpc::Status s = Invoke(&Stub::GetList, list, &hdrs);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Invalid user list data: unexpected EOF");

  // A nonzero reply code fails the enrolment with the transport's Packet error text.
  dev.ScriptOnce(Command::KX_CMD_SET_USER, Reply{.code = 3});
  s = Enroll(kDev, {User("u")});
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_NE(s.error_message().find("Packet error"), std::string::npos) << s.error_message();
}

TEST_P(UserServiceTest, InvalidUsersAreRefusedBeforeAnyDeviceIO) {
  simdev::SimDevice& dev = Connect(kDev);
  biometrictest::ScriptCapability(dev, false);
  api::UserInfo bad = User("bad");
  // Nine cards exceed the limit of 8. The good user listed first shows the whole request is
  // refused, not just the bad entry.
  bad.mutable_hdr()->set_numofcard(9);
  for (int i = 0; i < 9; ++i) {
    bad.add_cards();
  }
  // 999 is not connected, so getting INVALID_ARGUMENT there too shows validation runs before the
  // lookup.
  for (uint32_t id : {kDev, 999u}) {
    grpc::Status s = Enroll(id, {User("good"), bad});
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), "Too many cards bad: 9 > 8");
    // A user with no header is refused by Update as well.
    api::UpdateRequest update;
    update.set_deviceid(id);
    *update.add_users() = api::UserInfo();
    s = Invoke(&Stub::Update, update);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), "User header should not be null");
  }
  api::EnrollMultiRequest multi;
  multi.add_deviceids(kDev);
  multi.add_deviceids(998);
  *multi.add_users() = bad;
  // The bad user is refused for the Multi form too. Device kDev received no SET_USER or
  // UPDATE_USER anywhere in this test.
  grpc::Status s = Invoke(&Stub::EnrollMulti, multi);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_SET_USER), 0u);
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_UPDATE_USER), 0u);

  // Without devices nothing is checked or sent.
  multi.clear_deviceids();
  EXPECT_TRUE(Invoke(&Stub::EnrollMulti, multi).ok());

  // A device that is not connected is a lookup failure once the users pass.
  s = Enroll(999, {User("good")});
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST_P(UserServiceTest, MultiEnrolmentWritesTheFamilyFirstWithItsFaceForm) {
  simdev::SimDevice& family = Connect(kDev, 29);
  simdev::SimDevice& other = Connect(kDev + 1, 2);
  std::atomic<int> order{0};
  std::atomic<int> family_at{-1};
  std::atomic<int> other_at{-1};
  // Each responder stamps the order its SET_USER arrived in. The family device's reply is held 100
  // ms.
  family.Respond(Command::KX_CMD_SET_USER, [&](const auto&, const auto&) {
    family_at = order++;
    return Reply{.delay = 100ms};
  });
  other.Respond(Command::KX_CMD_SET_USER, [&](const auto&, const auto&) {
    other_at = order++;
    return Reply{};
  });
  api::EnrollMultiRequest req;
  // The family device is listed second yet must be written first.
  req.add_deviceids(kDev + 1);
  req.add_deviceids(kDev);
  api::UserInfo u = User("m1");
  u.mutable_hdr()->set_numofface(1);
  u.add_faces()->add_templates("t");
  *req.add_users() = u;
  ASSERT_TRUE(Invoke(&Stub::EnrollMulti, req).ok());
  // Order 0 for the family device and 1 for the other, despite the list order and the family's
  // slow reply.
  EXPECT_EQ(family_at.load(), 0);
  EXPECT_EQ(other_at.load(), 1);
  Received got;
  ASSERT_TRUE(family.ExpectCommand(Command::KX_CMD_SET_USER, 5s, &got));
  // From the same one-face user, the family device gets the extended section 0x1000 and the other
  // the plain 0x80.
  EXPECT_EQ(SectionMasks(got.payload), (std::vector<uint32_t>{0x1, 0x2, 0x1000}));
  ASSERT_TRUE(other.ExpectCommand(Command::KX_CMD_SET_USER, 5s, &got));
  EXPECT_EQ(SectionMasks(got.payload), (std::vector<uint32_t>{0x1, 0x2, 0x80}));
}

TEST_P(UserServiceTest, MultiCallsReportDevicesWithoutConnection) {
  simdev::SimDevice& a = Connect(kDev);
  simdev::SimDevice& b = Connect(kDev + 1);
  api::EnrollMultiRequest enroll;
  enroll.add_deviceids(998);
  enroll.add_deviceids(999);
  *enroll.add_users() = FullUser("x");
  // Every device unconnected: INTERNAL with counts and one entry per device, code 5 (NOT_FOUND)
  // and "Not found".
  grpc::Status s = Invoke(&Stub::EnrollMulti, enroll);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "0 successes, 2 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 998u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");

  api::UpdateMultiRequest update;
  update.add_deviceids(kDev);
  update.add_deviceids(999);
  *update.add_users() = User("x");
  // One connected and one unconnected device: one success and one failure.
  s = Invoke(&Stub::UpdateMulti, update);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");

  api::DeleteMultiRequest del;
  del.add_deviceids(998);
  del.add_deviceids(999);
  // Deletes to unconnected devices only fail as NOT_FOUND "No device found", unlike EnrollMulti
  // above, which lists per-device failures.
  s = Invoke(&Stub::DeleteMulti, del);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
  api::DeleteAllMultiRequest del_all;
  del_all.add_deviceids(998);
  s = Invoke(&Stub::DeleteAllMulti, del_all);
  EXPECT_EQ(s.error_message(), "No device found");

  // Connected targets all get the same bytes, encoded once.
  enroll.clear_deviceids();
  enroll.add_deviceids(kDev);
  enroll.add_deviceids(kDev + 1);
  ASSERT_TRUE(Invoke(&Stub::EnrollMulti, enroll).ok());
  Received got_a;
  Received got_b;
  ASSERT_TRUE(a.ExpectCommand(Command::KX_CMD_SET_USER, 5s, &got_a));
  ASSERT_TRUE(b.ExpectCommand(Command::KX_CMD_SET_USER, 5s, &got_b));
  // Both devices receive identical payloads for the one user.
  EXPECT_EQ(got_a.payload, got_b.payload);
  EXPECT_EQ(got_a.header.Param1, 1u);

  del.clear_deviceids();
  del.add_deviceids(kDev);
  del.add_deviceids(999);
  del.add_userids("x");
  // 999 still fails, while kDev receives a DEL_USER naming one user.
  s = Invoke(&Stub::DeleteMulti, del);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  ASSERT_TRUE(a.ExpectCommand(Command::KX_CMD_DEL_USER, 5s, &got_a));
  EXPECT_EQ(got_a.header.Param1, 1u);
  // del_all now holds 998 and kDev + 1: one failure, and kDev + 1 gets the delete-all form with
  // Code 1.
  del_all.add_deviceids(kDev + 1);
  s = Invoke(&Stub::DeleteAllMulti, del_all);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  ASSERT_TRUE(b.ExpectCommand(Command::KX_CMD_DEL_USER, 5s, &got_b));
  EXPECT_EQ(got_b.header.Code, 1);
}

// One-shot OpenSSL SHA-256, returning the 32 raw digest bytes as a string.
std::string Sha256(const std::string& data) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  return std::string(reinterpret_cast<char*>(out), sizeof(out));
}

TEST_P(UserServiceTest, PINHashesUseTheDeploymentKeyOrTheGivenOne) {
  // A key of nonzero, varied bytes i*7+1, installed as the deployment PIN-hash key.
  util::crypto::Key key{};
  for (size_t i = 0; i < key.size(); ++i) {
    key[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  util::crypto::SetPINHashKey(key);
  const std::string key_text(key.begin(), key.end());

  api::GetPINHashRequest req;
  req.set_pin("1234");
  api::GetPINHashResponse resp;
  ASSERT_TRUE(Invoke(&Stub::GetPINHash, req, &resp).ok());
  // The hash is SHA-256 of the key followed by the PIN; an empty PIN hashes the key alone.
  EXPECT_EQ(resp.hashval(), Sha256(key_text + "1234"));
  req.set_pin("");
  ASSERT_TRUE(Invoke(&Stub::GetPINHash, req, &resp).ok());
  EXPECT_EQ(resp.hashval(), Sha256(key_text));

  const std::string long_key(40, 'k');
  const std::string short_key = "0123456789";
  api::GetPINHashWithKeyRequest with;
  with.set_pin("1234");
  with.set_hashkey(long_key);
  ASSERT_TRUE(Invoke(&Stub::GetPINHashWithKey, with, &resp).ok());
  // A given key longer than 32 bytes is cut to 32. A shorter one is padded with zero bytes to 32
  // (10 + 22) before the PIN.
  EXPECT_EQ(resp.hashval(), Sha256(std::string(32, 'k') + "1234"));
  with.set_hashkey(short_key);
  ASSERT_TRUE(Invoke(&Stub::GetPINHashWithKey, with, &resp).ok());
  EXPECT_EQ(resp.hashval(), Sha256(short_key + std::string(22, '\0') + "1234"));
}

TEST_P(UserServiceTest, PythonClientEnrolsAndReadsAUser) {
  simdev::SimDevice& dev = ConnectStore(kDev);
  biometrictest::ScriptCapability(dev, false);
  std::string output;
  // Runs the Python client against the fixture's gRPC port with its CA file. It must exit 0 and
  // print exactly the lines below.
  const std::string cmd = std::string("/usr/bin/python3 ") + TEST_SOURCE_DIR +
                          "/gateway/service/user/user_client.py " + PY_PROTO_DIR + " " +
                          std::to_string(graph_->port()) + " " + graph_->CAFile() + " " + std::to_string(kDev);
  ASSERT_EQ(test_support::service::RunCommand(cmd, &output), 0) << output;
  EXPECT_EQ(output,
            "enrolled\n"
            "user py1 Py Thon 1 32 01020304 [3, 4] [(7, 'day')] 32 255\n"
            "card [('py1', 1, '01020304')]\n");
}

// testing::Bool runs each test twice, once per link of the fixture, with LinkName naming each run.
INSTANTIATE_TEST_SUITE_P(Links, UserServiceTest, testing::Bool(), LinkName);

}  // namespace user_service_test
}  // namespace usertest
