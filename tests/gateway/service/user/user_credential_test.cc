// The per-credential user calls end to end (gRPC client -> DefaultUserImpl ->
// per-credential device layer -> simulated devices over TCP and TLS, their
// users kept by the simulated device's user store): the read of each kind
// with its mask, the read-back and re-enrolment of a replacement (every
// record sent back as read but for the replaced section and its count), the
// face form by capability and by family, the checks before any device I/O,
// the Multi convention, and replacements of one user that must not undo each
// other.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "support/biometric/biometric_graph.h"
#include "support/service/service_fixture.h"
#include "support/user/user_graph.h"

namespace usertest {
namespace user_credential_test {

namespace api = ruvo::user;
using proto::packet::Command;
using servicetest::LinkName;
using simdev::Bytes;
using simdev::Received;
using Stub = api::User::Stub;
using Sections = std::map<uint32_t, Bytes>;
using namespace std::chrono_literals;

// The mask Replaced requires on the read a replacement makes. A Get of one kind instead sends that
// kind's section bit with 0x1 set: 0x20 | 0x1 gives 0x21 for cards.
constexpr uint32_t kMaskAll = 0xFFFF;
// Offsets of the card, finger and face counts inside the stored 0x1 section. ExpectOnlyChanged
// treats offset 0 as "no count to check", so none of these may be 0.
constexpr size_t kNumOfCardAt = 36;  // in the 48-byte header section
constexpr size_t kNumOfFingerAt = 37;
constexpr size_t kNumOfFaceAt = 38;

// The 32-byte fields of an ID block after its 8-byte header.
std::vector<std::string> BlockIDs(const Bytes& block) {
  // Example: a 72-byte payload has fields at 8 and 40, so two IDs. A trailing piece shorter than
  // 32 bytes is ignored. Each field is cut at its first NUL; a full 32-byte ID with no NUL is kept
  // whole, because find returns npos.
  std::vector<std::string> ids;
  for (size_t at = 8; at + 32 <= block.size(); at += 32) {
    std::string id(block.begin() + at, block.begin() + at + 32);
    ids.push_back(id.substr(0, id.find('\0')));
  }
  return ids;
}

// A CSN card whose 32 data bytes all equal `fill`, so cards made with different fills give
// different stored sections and a replacement is visible.
ruvo::card::CSNCardData Card(char fill) {
  ruvo::card::CSNCardData c;
  c.set_type(ruvo::card::CARD_TYPE_CSN);
  c.set_size(4);
  c.set_data(std::string(32, fill));
  return c;
}

// Two templates by default; the refused-lists test shows that a finger with one template is
// refused ("Too few finger templates").
ruvo::finger::FingerData Finger(int index, char fill, int templates = 2) {
  ruvo::finger::FingerData f;
  f.set_index(index);
  for (int i = 0; i < templates; ++i) {
    f.add_templates(std::string(384, fill));
  }
  return f;
}

// A face counts as extended when flag bit 0x100 is set. The tests tell the plain and extended
// copies apart by that bit and by `fill`.
ruvo::face::FaceData Face(bool extended, char fill) {
  ruvo::face::FaceData f;
  f.set_index(1);
  f.set_flag(extended ? 0x100 : 0);
  f.add_templates(std::string(100, fill));
  f.set_imagedata(std::string(50, fill));
  return f;
}

ruvo::tna::JobCode Job(uint32_t code, const std::string& label) {
  ruvo::tna::JobCode j;
  j.set_code(code);
  j.set_label(label);
  return j;
}

// A user with every credential kind but faces, and a name and PIN.
api::UserInfo FullUser(const std::string& id) {
  // The header counts match the lists added below. Replacements later compare the stored count
  // bytes against these values, so the two must agree.
  api::UserInfo u;
  api::UserHdr* h = u.mutable_hdr();
  h->set_id(id);
  h->set_numofcard(2);
  h->set_numoffinger(2);
  h->set_authgroupid(3);
  u.mutable_setting()->set_cardauthmode(2);
  u.set_name("Jane Roe");
  u.set_pin("1234");
  for (int i = 0; i < 2; ++i) {
    *u.add_cards() = Card(static_cast<char>('a' + i));
    *u.add_fingers() = Finger(i, static_cast<char>('x' + i));
  }
  u.add_accessgroupids(4);
  u.add_accessgroupids(5);
  *u.add_jobcodes() = Job(12, "night");
  return u;
}

class UserCredentialTest : public servicetest::ServiceTest<UserGraph> {
 public:
  using ServiceTest::Call;

  // With user_store set, the simulated device keeps what it is sent, so StoredUser and
  // StoredUserIDs can be checked. Type 2 is the default; the face Multi test passes 29 to put a
  // device in its own family.
  simdev::SimDevice& ConnectStore(uint32_t id, uint32_t type = 2) {
    simdev::Options o;
    o.id = id;
    o.type = type;
    o.user_store = true;
    return Connect(o);
  }

  // Enrols `users` on `device` through the User service and waits for the
  // device to take them.
  void Enroll(simdev::SimDevice& device, std::vector<api::UserInfo> users) {
    api::EnrollRequest req;
    req.set_deviceid(device.id());
    for (auto& u : users) {
      *req.add_users() = std::move(u);
    }
    api::EnrollResponse resp;
    // After the call returns, waiting for SET_USER ensures the enrolment has reached the store
    // before a test snapshots it with Stored.
    grpc::Status s = Call(&Stub::Enroll, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    ASSERT_TRUE(device.ExpectCommand(Command::KX_CMD_SET_USER, 5s));
  }

  // A missing user records a non-fatal failure and yields an empty map, so a caller's later
  // comparisons still run and report what differs.
  Sections Stored(simdev::SimDevice& device, const std::string& id) {
    auto sections = device.StoredUser(id);
    EXPECT_TRUE(sections.has_value()) << id;
    return sections.value_or(Sections{});
  }

  // Checks the read and the enrolment of one replacement on `device`: the
  // read asks every section of `ids`, the enrolment overwrites `users`
  // records.
  testing::AssertionResult Replaced(simdev::SimDevice& device, const std::vector<std::string>& ids, uint32_t users,
                                    Received* write = nullptr) {
    Received read;
    // The read must come first. If it never arrives, the result carries ExpectCommand's own
    // failure text.
    if (auto r = device.ExpectCommand(Command::KX_CMD_GET_USER, 5s, &read); !r) {
      return r;
    }
    // A replacement reads the named users whole: Code 0xFF, Param1 one per requested entry
    // (duplicates and unknown IDs included), and mask kMaskAll. BlockIDs must list the IDs in
    // request order.
    if (read.header.Code != 0xFF || read.header.Param1 != ids.size() || read.header.Param2 != kMaskAll ||
        BlockIDs(read.payload) != ids) {
      return testing::AssertionFailure() << "read Code " << read.header.Code << " Param1 " << read.header.Param1
                                         << " Param2 " << read.header.Param2;
    }
    // Callers that need to inspect the write, such as its PayloadSize, pass `write`; otherwise a
    // local holds it.
    Received local;
    Received* w = write != nullptr ? write : &local;
    if (auto r = device.ExpectCommand(Command::KX_CMD_SET_USER, 5s, w); !r) {
      return r;
    }
    // Code 1 is the form Enroll sends when overwrite is set, as the service test shows. Param1
    // counts the records re-sent, which is below ids.size() when unknown users drop out and above
    // the distinct users when a duplicate is answered twice.
    if (w->header.Code != 1 || w->header.Param1 != users) {
      return testing::AssertionFailure() << "write Code " << w->header.Code << " Param1 " << w->header.Param1;
    }
    return testing::AssertionSuccess();
  }
};

// `after` equals `before` but for the section `mask` and the header byte at
// `count_at` (none: 0), which must hold `count`.
void ExpectOnlyChanged(const Sections& before, const Sections& after, uint32_t mask, size_t count_at = 0,
                       int count = 0) {
  // Every section but `mask` must survive byte for byte. Section 0x400 is exempt in this
  // direction, so it may change or vanish without failing.
  for (const auto& [m, data] : before) {
    if (m == mask || m == 0x400) {
      continue;
    }
    ASSERT_TRUE(after.count(m)) << "section " << m << " lost";
    // Only the count byte of the 0x1 header may differ. Example: replacing u1's cards by three
    // gives want[36] = 3 with every other header byte as before.
    if (m == 0x1 && count_at != 0) {
      Bytes want = data;
      want[count_at] = static_cast<uint8_t>(count);
      EXPECT_EQ(after.at(m), want) << "header";
    } else {
      EXPECT_EQ(after.at(m), data) << "section " << m;
    }
  }
  // No section may appear that was not there before, except `mask` itself. The empty-card case
  // instead expects `mask` to vanish.
  for (const auto& [m, data] : after) {
    if (m != mask) {
      EXPECT_TRUE(before.count(m)) << "section " << m << " added";
    }
  }
}

// --- Reads ---------------------------------------------------------------------------

using Got = std::vector<std::pair<std::string, int>>;  // entry ID, credentials
using GetCall = std::function<grpc::Status(UserCredentialTest&, uint32_t device, const std::vector<std::string>& ids,
                                           Got* got)>;

// Binds one kind's Get RPC into the common GetCall shape. `entries` picks the repeated per-user
// list out of the response and `count` sizes each entry's credential list, so one loop drives all
// five kinds.
template <typename Req, typename Resp, typename Rpc, typename Entries, typename Count>
GetCall MakeGet(Rpc rpc, Entries entries, Count count) {
  return [=](UserCredentialTest& t, uint32_t device, const std::vector<std::string>& ids, Got* got) {
    Req req;
    req.set_deviceid(device);
    for (const std::string& id : ids) {
      req.add_userids(id);
    }
    Resp resp;
    grpc::Status s = t.Call(rpc, req, &resp);
    // Cleared before filling, so a failing call leaves `got` holding only what that call returned,
    // never the previous case's entries.
    got->clear();
    for (const auto& e : entries(resp)) {
      got->emplace_back(e.userid(), count(e));
    }
    return s;
  };
}

// One row per kind: the read mask expected in Param2, the credential count FullUser yields for
// that kind, and the prefix the service puts on a failed read of that kind.
struct GetCase {
  std::string name;
  uint32_t mask;
  GetCall call;
  int want_count;  // of FullUser
  std::string context;
};

std::vector<GetCase> GetCases() {
  return {
      {"Card", 0x21,
       MakeGet<api::GetCardRequest, api::GetCardResponse>(
           &Stub::GetCard, [](const api::GetCardResponse& r) { return r.usercards(); },
           [](const api::UserCard& e) { return e.cards_size(); }),
       2, "Cannot get user info for card"},
      {"Finger", 0x41,
       MakeGet<api::GetFingerRequest, api::GetFingerResponse>(
           &Stub::GetFinger, [](const api::GetFingerResponse& r) { return r.userfingers(); },
           [](const api::UserFinger& e) { return e.fingers_size(); }),
       2, "Cannot get user info for finger"},
      // A device whose capability record cannot be read has plain faces.
      {"Face", 0x81,
       MakeGet<api::GetFaceRequest, api::GetFaceResponse>(
           &Stub::GetFace, [](const api::GetFaceResponse& r) { return r.userfaces(); },
           [](const api::UserFace& e) { return e.faces_size(); }),
       0, "Cannot get user info for face"},
      {"AccessGroup", 0x101,
       MakeGet<api::GetAccessGroupRequest, api::GetAccessGroupResponse>(
           &Stub::GetAccessGroup, [](const api::GetAccessGroupResponse& r) { return r.useraccessgroups(); },
           [](const api::UserAccessGroup& e) { return e.accessgroupids_size(); }),
       2, "Cannot get user info for access group"},
      {"JobCode", 0x201,
       MakeGet<api::GetJobCodeRequest, api::GetJobCodeResponse>(
           &Stub::GetJobCode, [](const api::GetJobCodeResponse& r) { return r.userjobcodes(); },
           [](const api::UserJobCode& e) { return e.jobcodes_size(); }),
       1, "Cannot get user info for job code"},
  };
}

// Only u2 is enrolled, and each kind asks for u1 and u2. The read must still name both IDs, while
// the answer, which lacks u1, yields a single entry.
TEST_P(UserCredentialTest, GetReadsWithTheKindsMaskAndSkipsUsersNotReturned) {
  simdev::SimDevice& d = ConnectStore(7);
  Enroll(d, {FullUser("u2")});
  for (const GetCase& c : GetCases()) {
    SCOPED_TRACE(c.name);
    Got got;
    // All cases share one device and user. Each call must send exactly one GET_USER, which the
    // ExpectCommand below consumes before the next case runs.
    grpc::Status s = c.call(*this, 7, {"u1", "u2"}, &got);
    ASSERT_TRUE(s.ok()) << s.error_message();
    Received read;
    ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_GET_USER, 5s, &read));
    EXPECT_EQ(read.header.Code, 0xFF);
    EXPECT_EQ(read.header.Param1, 2u);
    EXPECT_EQ(read.header.Param2, c.mask);
    EXPECT_EQ(BlockIDs(read.payload), (std::vector<std::string>{"u1", "u2"}));
    // u1 is not on the device: no entry.
    EXPECT_EQ(got, (Got{{"u2", c.want_count}}));
  }
}

// Both devices hold one plain and one extended face. The capability scripted on each decides both
// the mask the read uses and which of the two faces comes back.
TEST_P(UserCredentialTest, GetFaceChoosesTheFormByCapability) {
  simdev::SimDevice& plain = ConnectStore(7);
  biometrictest::ScriptCapability(plain, false);
  simdev::SimDevice& ex = ConnectStore(8);
  biometrictest::ScriptCapability(ex, true);
  for (simdev::SimDevice* d : {&plain, &ex}) {
    api::UserInfo u = FullUser("u1");
    u.mutable_hdr()->set_numofface(2);
    *u.add_faces() = Face(false, 'p');
    *u.add_faces() = Face(true, 'e');
    Enroll(*d, {u});
  }
  // Plain device: mask 0x81 and the face with bit 0x100 clear. Extended device: the whole mask
  // 0xFFFF and the face with 0x100 set.
  for (auto [d, mask, flag] : {std::tuple{&plain, 0x81u, 0u}, std::tuple{&ex, 0xFFFFu, 0x100u}}) {
    api::GetFaceRequest req;
    req.set_deviceid(d->id());
    req.add_userids("u1");
    api::GetFaceResponse resp;
    grpc::Status s = Call(&Stub::GetFace, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    Received read;
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_GET_USER, 5s, &read));
    EXPECT_EQ(read.header.Param2, mask);
    ASSERT_EQ(resp.userfaces_size(), 1);
    ASSERT_EQ(resp.userfaces(0).faces_size(), 1);
    EXPECT_EQ(resp.userfaces(0).faces(0).flag() & 0x100, flag);
  }
}

// Reply code 0x0100 fails the read. The message must start with the kind's own context, followed
// by the read's shared text.
TEST_P(UserCredentialTest, FailedReadIsInternalWithTheKindsContext) {
  simdev::SimDevice& d = ConnectStore(7);
  for (const GetCase& c : GetCases()) {
    SCOPED_TRACE(c.name);
    // ScriptOnce covers one reply, as the failure test further down shows when its next read
    // succeeds, so each case fails only its own read.
    d.ScriptOnce(Command::KX_CMD_GET_USER, {.code = 0x0100});
    Got got;
    grpc::Status s = c.call(*this, 7, {"u1"}, &got);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_TRUE(absl::StartsWith(s.error_message(), c.context + ": Cannot get user info: ")) << s.error_message();
  }
  Got got;
  // Device 99 was never connected. The lookup fails with NOT_FOUND before any read, and the text
  // carries no kind context.
  grpc::Status s = GetCases()[0].call(*this, 99, {"u1"}, &got);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

// --- Replacements ---------------------------------------------------------------------

grpc::Status SetCards(UserCredentialTest& t, uint32_t device, const std::vector<std::pair<std::string, int>>& users,
                      char fill = 'c') {
  // Each entry gets `n` cards filled fill, fill+1 and so on. An entry with n = 0 still goes out,
  // with an empty list, which removes the user's card section.
  api::SetCardRequest req;
  req.set_deviceid(device);
  for (const auto& [id, n] : users) {
    api::UserCard* e = req.add_usercards();
    e->set_userid(id);
    for (int i = 0; i < n; ++i) {
      *e->add_cards() = Card(static_cast<char>(fill + i));
    }
  }
  api::SetCardResponse resp;
  return t.Call(&Stub::SetCard, req, &resp);
}

// Finger indexes start at 3 so the new fingers differ from FullUser's 0 and 1, and the replaced
// section is sure to change.
grpc::Status SetFingers(UserCredentialTest& t, uint32_t device, const std::string& id, int n) {
  api::SetFingerRequest req;
  req.set_deviceid(device);
  api::UserFinger* e = req.add_userfingers();
  e->set_userid(id);
  for (int i = 0; i < n; ++i) {
    *e->add_fingers() = Finger(i + 3, 'f');
  }
  api::SetFingerResponse resp;
  return t.Call(&Stub::SetFinger, req, &resp);
}

// Each kind's replacement changes its section (and count) alone.
TEST_P(UserCredentialTest, SetReEnrolsEveryRecordAsReadButTheReplacedSection) {
  // Two users are enrolled so each case can also check that u2, never named, keeps its record
  // unchanged.
  simdev::SimDevice& d = ConnectStore(7);
  Enroll(d, {FullUser("u1"), FullUser("u2")});
  struct SetCase {
    std::string name;
    std::function<grpc::Status()> call;
    uint32_t mask;
    size_t count_at;
    int count;
  };
  // The cases run in order on the same device, so each snapshot already holds the earlier cases'
  // changes. count_at 0 marks kinds whose count is not checked in the header.
  const std::vector<SetCase> cases = {
      {"Card", [&] { return SetCards(*this, 7, {{"u1", 3}}); }, 0x20, kNumOfCardAt, 3},
      {"Finger", [&] { return SetFingers(*this, 7, "u1", 1); }, 0x40, kNumOfFingerAt, 1},
      {"AccessGroup",
       [&] {
         api::SetAccessGroupRequest req;
         req.set_deviceid(7);
         api::UserAccessGroup* e = req.add_useraccessgroups();
         e->set_userid("u1");
         e->add_accessgroupids(9);
         api::SetAccessGroupResponse resp;
         return Call(&Stub::SetAccessGroup, req, &resp);
       },
       0x100, 0, 0},
      {"JobCode",
       [&] {
         api::SetJobCodeRequest req;
         req.set_deviceid(7);
         api::UserJobCode* e = req.add_userjobcodes();
         e->set_userid("u1");
         *e->add_jobcodes() = Job(77, "day");
         api::SetJobCodeResponse resp;
         return Call(&Stub::SetJobCode, req, &resp);
       },
       0x200, 0, 0},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Snapshots are taken before the call. Replaced returns only after the write has arrived, so
    // Stored after it sees the new record.
    const Sections u1 = Stored(d, "u1");
    const Sections u2 = Stored(d, "u2");
    grpc::Status s = c.call();
    ASSERT_TRUE(s.ok()) << s.error_message();
    ASSERT_TRUE(Replaced(d, {"u1"}, 1));
    const Sections after = Stored(d, "u1");
    ExpectOnlyChanged(u1, after, c.mask, c.count_at, c.count);
    // The replaced section must exist and differ from before; ExpectOnlyChanged does not compare
    // it.
    EXPECT_TRUE(after.count(c.mask));
    EXPECT_NE(after.at(c.mask), u1.at(c.mask));
    EXPECT_EQ(Stored(d, "u2"), u2);
  }
}

// An empty card list drops the 0x20 section altogether and sets the header card count to 0.
TEST_P(UserCredentialTest, EmptyListRemovesTheSectionAndJobCodesKeepAnEmptyRecord) {
  simdev::SimDevice& d = ConnectStore(7);
  Enroll(d, {FullUser("u1")});
  Sections before = Stored(d, "u1");
  ASSERT_TRUE(SetCards(*this, 7, {{"u1", 0}}).ok());
  ASSERT_TRUE(Replaced(d, {"u1"}, 1));
  Sections after = Stored(d, "u1");
  EXPECT_FALSE(after.count(0x20));
  ExpectOnlyChanged(before, after, 0x20, kNumOfCardAt, 0);

  // A job-code entry carrying only a user ID still leaves a 0x200 section, whose first byte, the
  // job count, is 0.
  api::SetJobCodeRequest req;
  req.set_deviceid(7);
  req.add_userjobcodes()->set_userid("u1");
  api::SetJobCodeResponse resp;
  ASSERT_TRUE(Call(&Stub::SetJobCode, req, &resp).ok());
  ASSERT_TRUE(Replaced(d, {"u1"}, 1));
  after = Stored(d, "u1");
  ASSERT_TRUE(after.count(0x200));
  EXPECT_EQ(after.at(0x200)[0], 0);  // NumOfJobs
}

// The read answers nothing for an unknown user, yet an enrolment of zero records with no payload
// still goes out, and the store stays empty.
TEST_P(UserCredentialTest, UnknownUsersAreSkippedAndTheFirstEntryOfAUserWins) {
  simdev::SimDevice& d = ConnectStore(7);
  // None returned: the enrolment still goes out, empty.
  ASSERT_TRUE(SetCards(*this, 7, {{"nobody", 1}}).ok());
  Received write;
  ASSERT_TRUE(Replaced(d, {"nobody"}, 0, &write));
  EXPECT_EQ(write.header.PayloadSize, 0u);
  EXPECT_TRUE(d.StoredUserIDs().empty());

  Enroll(d, {FullUser("u1")});
  // The three entries ask for three reads, including the duplicate. The unknown ID in the middle
  // drops out of the write.
  ASSERT_TRUE(SetCards(*this, 7, {{"u1", 1}, {"nobody", 2}, {"u1", 3}}).ok());
  // This device answers a user named twice twice: both records take the
  // first entry's list.
  ASSERT_TRUE(Replaced(d, {"u1", "nobody", "u1"}, 2));
  // The header holds one card, from the first u1 entry; the later three-card entry does not apply.
  EXPECT_EQ(Stored(d, "u1").at(0x1)[kNumOfCardAt], 1);
}

// The read trims and cuts the IDs it sends; the match does the same.
TEST_P(UserCredentialTest, IdsWithBlanksOrBeyondThirtyTwoBytesAreReplaced) {
  simdev::SimDevice& d = ConnectStore(7);
  const std::string long_id(40, 'L');
  Enroll(d, {FullUser("u1"), FullUser(long_id)});  // stored as its first 32 bytes
  for (const std::string& id : {std::string(" u1 "), long_id}) {
    SCOPED_TRACE(id);
    // The expected stored ID is " u1 " trimmed to "u1", or the 40-byte ID cut to its first 32
    // bytes. Replaced checks that the read asked for exactly that.
    const std::string stored = id == long_id ? long_id.substr(0, 32) : "u1";
    ASSERT_TRUE(SetCards(*this, 7, {{id, 1}}, 'q').ok());
    ASSERT_TRUE(Replaced(d, {stored}, 1));
    const Sections after = Stored(d, stored);
    EXPECT_EQ(after.at(0x1)[kNumOfCardAt], 1);
    // One card gives a 34-byte card section, the same per-card size the concurrent test expects
    // for three cards.
    EXPECT_EQ(after.at(0x20).size(), 34u);
  }
}

TEST_P(UserCredentialTest, FailuresOfTheReadAndOfTheEnrolment) {
  simdev::SimDevice& d = ConnectStore(7);
  Enroll(d, {FullUser("u1")});
  // The read fails once; the service must report it with the card context and stop before any
  // write.
  d.ScriptOnce(Command::KX_CMD_GET_USER, {.code = 0x0100});
  grpc::Status s = SetCards(*this, 7, {{"u1", 1}});
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "Cannot get user info for card: Cannot get user info: "))
      << s.error_message();
  // The failed read is consumed here, so the next Replaced sees the second call's read rather than
  // this one.
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_GET_USER, 5s));

  // This time the read succeeds and the enrolment fails. The scripted 0x0100 surfaces as 256 in
  // the text.
  d.ScriptOnce(Command::KX_CMD_SET_USER, {.code = 0x0100});
  s = SetCards(*this, 7, {{"u1", 1}});
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // The transport's text, not wrapped.
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "Packet error: 256: ")) << s.error_message();
  ASSERT_TRUE(Replaced(d, {"u1"}, 1));
  // One read per call: neither failure made the service read the user again.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_GET_USER), 2u);
}

// --- Checks -------------------------------------------------------------------------------

TEST_P(UserCredentialTest, RefusedListsSendNothingEvenToAnUnconnectedDevice) {
  // Device 7 is connected and 99 is not. The same refusal text from both shows the lists are
  // checked before the device is looked up.
  simdev::SimDevice& d = ConnectStore(7);
  struct Case {
    std::string name;
    std::function<grpc::Status(uint32_t device)> call;
    std::string text;
  };
  // n = -1 sends no entry at all, which the "should not be null" cases need. n >= 0 sends one
  // entry for u1 with n cards.
  auto cards = [&](int n) {
    return [this, n](uint32_t device) {
      api::SetCardMultiRequest req;
      req.add_deviceids(device);
      if (n >= 0) {
        api::UserCard* e = req.add_usercards();
        e->set_userid("u1");
        for (int i = 0; i < n; ++i) {
          *e->add_cards() = Card('c');
        }
      }
      api::SetCardMultiResponse resp;
      return Call(&Stub::SetCardMulti, req, &resp);
    };
  };
  // `templates` per finger lets one case fall below the minimum of two templates.
  auto fingers = [&](int n, int templates) {
    return [this, n, templates](uint32_t device) {
      api::SetFingerRequest req;
      req.set_deviceid(device);
      api::UserFinger* e = req.add_userfingers();
      e->set_userid("u1");
      for (int i = 0; i < n; ++i) {
        *e->add_fingers() = Finger(i, 'f', templates);
      }
      api::SetFingerResponse resp;
      return Call(&Stub::SetFinger, req, &resp);
    };
  };
  // Faces alternate extended and plain. With multi false and n = 0 no entry is added, giving the
  // null case.
  auto faces = [&](int n, bool multi) {
    return [this, n, multi](uint32_t device) {
      api::UserFace e;
      e.set_userid("u1");
      for (int i = 0; i < n; ++i) {
        *e.add_faces() = Face(i % 2 == 0, 'a');
      }
      if (multi) {
        api::SetFaceMultiRequest req;
        req.add_deviceids(device);
        *req.add_userfaces() = e;
        api::SetFaceMultiResponse resp;
        return Call(&Stub::SetFaceMulti, req, &resp);
      }
      api::SetFaceRequest req;
      req.set_deviceid(device);
      if (n > 0) {
        *req.add_userfaces() = e;
      }
      api::SetFaceResponse resp;
      return Call(&Stub::SetFace, req, &resp);
    };
  };
  auto groups = [&](int n) {
    return [this, n](uint32_t device) {
      api::SetAccessGroupRequest req;
      req.set_deviceid(device);
      if (n >= 0) {
        api::UserAccessGroup* e = req.add_useraccessgroups();
        e->set_userid("u1");
        for (int i = 0; i < n; ++i) {
          e->add_accessgroupids(i + 1);
        }
      }
      api::SetAccessGroupResponse resp;
      return Call(&Stub::SetAccessGroup, req, &resp);
    };
  };
  auto jobs = [&](int n) {
    return [this, n](uint32_t device) {
      api::SetJobCodeMultiRequest req;
      req.add_deviceids(device);
      if (n >= 0) {
        api::UserJobCode* e = req.add_userjobcodes();
        e->set_userid("u1");
        for (int i = 0; i < n; ++i) {
          *e->add_jobcodes() = Job(i, "j");
        }
      }
      api::SetJobCodeMultiResponse resp;
      return Call(&Stub::SetJobCodeMulti, req, &resp);
    };
  };
  // Each limit is exceeded by one: 9 cards over 8, 11 fingers over 10, 6 faces over 5, and 17
  // groups or job codes over 16.
  const std::vector<Case> cases = {
      {"NoCards", cards(-1), "User cards should not be null"},
      {"NineCards", cards(9), "Too many cards for u1: 9 > 8"},
      {"NoFingers", [&](uint32_t device) {
         api::SetFingerMultiRequest req;
         req.add_deviceids(device);
         api::SetFingerMultiResponse resp;
         return Call(&Stub::SetFingerMulti, req, &resp);
       },
       "User fingers should not be null"},
      {"ElevenFingers", fingers(11, 2), "Too many fingers for u1: 11 > 10"},
      {"OneTemplate", fingers(1, 1), "Too few finger templates u1: 1 < 2"},
      {"NoFaces", faces(0, false), "User faces should not be null"},
      {"SixFaces", faces(6, true), "Too many faces for u1: 6 > 5"},
      {"NoAccessGroups", groups(-1), "User access groups should not be null"},
      {"SeventeenAccessGroups", groups(17), "Too many access group for u1: 17 > 16"},
      {"NoJobCodes", jobs(-1), "User job codes should not be null"},
      {"SeventeenJobCodes", jobs(17), "Too many job codes for u1: 17 > 16"},
  };
  for (const Case& c : cases) {
    for (uint32_t device : {7u, 99u}) {
      SCOPED_TRACE(c.name + " on " + std::to_string(device));
      grpc::Status s = c.call(device);
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_EQ(s.error_message(), c.text);
    }
  }
  // Limits themselves pass.
  ASSERT_TRUE(cards(8)(7).ok());
  ASSERT_TRUE(Replaced(d, {"u1"}, 0));
  // Only that one read ever reached the device, so none of the refused calls sent anything.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_GET_USER), 1u);
}

// --- Faces --------------------------------------------------------------------------------

grpc::Status SetFaces(UserCredentialTest& t, uint32_t device, std::vector<bool> extended) {
  // One entry for u1. Each flag in `extended` becomes an extended ('e') or plain ('p') face.
  api::SetFaceRequest req;
  req.set_deviceid(device);
  api::UserFace* e = req.add_userfaces();
  e->set_userid("u1");
  for (bool ex : extended) {
    *e->add_faces() = Face(ex, ex ? 'e' : 'p');
  }
  api::SetFaceResponse resp;
  return t.Call(&Stub::SetFace, req, &resp);
}

TEST_P(UserCredentialTest, SetFaceSendsOnlyTheDevicesForm) {
  simdev::SimDevice& ex = ConnectStore(8);
  biometrictest::ScriptCapability(ex, true);
  Enroll(ex, {FullUser("u1")});
  const Sections before = Stored(ex, "u1");

  // Plain faces only: nothing for this device.
  ASSERT_TRUE(SetFaces(*this, 8, {false, false}).ok());
  // The mixed list goes out; only its two extended faces are kept for this device, and the plain
  // one is dropped.
  ASSERT_TRUE(SetFaces(*this, 8, {true, false, true}).ok());
  ASSERT_TRUE(Replaced(ex, {"u1"}, 1));
  // A single read across both calls: the plain-only call never touched the device.
  EXPECT_EQ(ex.CountReceived(Command::KX_CMD_GET_USER), 1u);
  const Sections after = Stored(ex, "u1");
  ASSERT_TRUE(after.count(0x800));
  // Two faces' worth of the extended section, twice the per-face size, with no plain 0x80 section
  // and a header face count of 2.
  EXPECT_EQ(after.at(0x800).size(), 2 * 82816u);
  EXPECT_FALSE(after.count(0x80));
  ExpectOnlyChanged(before, after, 0x800, kNumOfFaceAt, 2);

  // And the other way round on a device without extended faces.
  simdev::SimDevice& plain = ConnectStore(9);
  biometrictest::ScriptCapability(plain, false);
  Enroll(plain, {FullUser("u1")});
  // Extended faces alone send nothing to this device, so Replaced sees only the next call's read.
  ASSERT_TRUE(SetFaces(*this, 9, {true}).ok());
  ASSERT_TRUE(SetFaces(*this, 9, {false, true}).ok());
  ASSERT_TRUE(Replaced(plain, {"u1"}, 1));
  // Only the plain face of {false, true} is stored: the count is 1 and no 0x800 section appears.
  EXPECT_EQ(Stored(plain, "u1").at(0x1)[kNumOfFaceAt], 1);
  EXPECT_FALSE(Stored(plain, "u1").count(0x800));
}

// --- Multi ---------------------------------------------------------------------------------

TEST_P(UserCredentialTest, SetCardMultiReportsTheUnconnectedAndTheFailingDevice) {
  simdev::SimDevice& ok = ConnectStore(21);
  // Device 22 is never connected, and 23 is scripted to fail its enrolment, so one call yields one
  // success and two failures of different kinds.
  simdev::SimDevice& failing = ConnectStore(23);
  Enroll(ok, {FullUser("u1")});
  Enroll(failing, {FullUser("u1")});
  failing.Script(Command::KX_CMD_SET_USER, {.code = 0x0100});
  api::SetCardMultiRequest req;
  for (uint32_t id : {21u, 22u, 23u}) {
    req.add_deviceids(id);
  }
  api::UserCard* e = req.add_usercards();
  e->set_userid("u1");
  *e->add_cards() = Card('m');
  api::SetCardMultiResponse resp;
  grpc::Status s = Call(&Stub::SetCardMulti, req, &resp);
  // Any failure makes the whole status INTERNAL, with the counts in the message and one entry per
  // failing device in request order: 22 with NOT_FOUND (5) and "Not found", then 23 with INTERNAL
  // (13).
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
  const auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 22u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 23u);
  EXPECT_EQ(entries[1].code(), 13);
  // The healthy device still gets its replacement, with one card stored.
  ASSERT_TRUE(Replaced(ok, {"u1"}, 1));
  EXPECT_EQ(Stored(ok, "u1").at(0x1)[kNumOfCardAt], 1);

  // With no devices at all, the call fails as NOT_FOUND instead of reporting counts.
  req.clear_deviceids();
  s = Call(&Stub::SetCardMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

TEST_P(UserCredentialTest, SetFaceMultiSplitsByFamilyAndSkipsAGroupWithoutItsForm) {
  // Type 29 puts z4 in its own family; device 32 is never connected.
  simdev::SimDevice& z4 = ConnectStore(31, 29);
  Enroll(z4, {FullUser("u1")});
  auto call = [&](bool extended) {
    api::SetFaceMultiRequest req;
    req.add_deviceids(31);
    req.add_deviceids(32);
    api::UserFace* e = req.add_userfaces();
    e->set_userid("u1");
    *e->add_faces() = Face(extended, 'z');
    api::SetFaceMultiResponse resp;
    return Call(&Stub::SetFaceMulti, req, &resp);
  };
  // An extended face: z4 is replaced, and the status is OK although device 32 is not connected,
  // because nothing is attempted for 32 when only extended faces are given.
  grpc::Status s = call(true);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_TRUE(Replaced(z4, {"u1"}, 1));
  EXPECT_TRUE(Stored(z4, "u1").count(0x800));

  // A plain face: nothing is attempted for z4, whose read count stays 1, while 32 is now attempted
  // and fails with "Not found". The message still counts one success.
  s = call(false);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  const auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 32u);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(z4.CountReceived(Command::KX_CMD_GET_USER), 1u);
}

// --- Concurrent replacements ------------------------------------------------------------------

// The reply the store gives to a whole read of `id`: the outer header and the
// stored sections.
Bytes WholeReadReply(const Sections& sections) {
  // Each section goes out as its mask and length in little-endian 32-bit words, then its bytes,
  // all behind an outer header of OR-ed masks and body length. Example: a 48-byte 0x1 and a
  // 12-byte 0x2 give 0x3, 76, and 84 bytes in all.
  Bytes body;
  // std::map visits masks in ascending order, so the body lists sections sorted by mask.
  for (const auto& [mask, data] : sections) {
    for (uint32_t v : {mask, static_cast<uint32_t>(data.size())}) {
      for (int i = 0; i < 4; ++i) {
        body.push_back(static_cast<uint8_t>(v >> (8 * i)));
      }
    }
    body.insert(body.end(), data.begin(), data.end());
  }
  // `all` is the OR of every section mask, the outer mask a whole read of this user carries.
  uint32_t all = 0;
  for (const auto& [mask, data] : sections) {
    all |= mask;
  }
  Bytes out;
  for (uint32_t v : {all, static_cast<uint32_t>(body.size())}) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A slow read of the card replacement: the finger replacement, started
// meanwhile, must not read the user before the cards are written, or one of
// the two writes undoes the other.
TEST_P(UserCredentialTest, ConcurrentReplacementsOfOneUserKeepBothChanges) {
  simdev::SimDevice& d = ConnectStore(7);
  Enroll(d, {FullUser("u1")});
  // The first read is answered with the user as enrolled, but only after 300 ms, so the card
  // replacement is still inside its read when the finger call starts.
  d.ScriptOnce(Command::KX_CMD_GET_USER, {.payload = WholeReadReply(Stored(d, "u1")), .delay = 300ms});
  auto cards = std::async(std::launch::async, [&] { return SetCards(*this, 7, {{"u1", 3}}); });
  // The finger call starts only after the card read has reached the device, which makes the
  // overlap certain rather than left to timing.
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_GET_USER, 5s));
  auto fingers = std::async(std::launch::async, [&] { return SetFingers(*this, 7, "u1", 1); });
  ASSERT_TRUE(cards.get().ok());
  ASSERT_TRUE(fingers.get().ok());
  const Sections after = Stored(d, "u1");
  // Both changes must hold: 3 cards and 1 finger. Had the finger replacement read before the card
  // write, its write would have put back two cards.
  EXPECT_EQ(after.at(0x1)[kNumOfCardAt], 3);
  EXPECT_EQ(after.at(0x1)[kNumOfFingerAt], 1);
  // Three 34-byte cards, and the 772-byte finger section of SetFingers's single finger.
  EXPECT_EQ(after.at(0x20).size(), 3 * 34u);
  EXPECT_EQ(after.at(0x40).size(), 772u);
  // One after the other: read, write, read, write.
  std::vector<Command> order;
  // The initial Enroll's SET_USER leads the list, followed by the two replacements one after the
  // other.
  for (const Received& r : d.ReceivedPackets()) {
    if (r.header.Command == Command::KX_CMD_GET_USER || r.header.Command == Command::KX_CMD_SET_USER) {
      order.push_back(r.header.Command);
    }
  }
  EXPECT_EQ(order, (std::vector<Command>{Command::KX_CMD_SET_USER, Command::KX_CMD_GET_USER, Command::KX_CMD_SET_USER,
                                         Command::KX_CMD_GET_USER, Command::KX_CMD_SET_USER}));
}

// testing::Bool runs each test twice, once per link of the fixture, with LinkName naming each run.
INSTANTIATE_TEST_SUITE_P(Links, UserCredentialTest, testing::Bool(), LinkName);

}  // namespace user_credential_test
}  // namespace usertest
