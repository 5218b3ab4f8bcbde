// The Card service's card and blacklist calls end to end (gRPC client →
// DefaultCardImpl → simulated device over TCP and TLS): the exact packet of
// every call and its time-out class, scan results, smart-card checks and
// checksums, the blacklist's layout, QR card data and the Multi convention.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/match.h"
#include "absl/time/clock.h"
#include "gateway/service/card/card_fixture.h"
#include "proto/command/card/data/card.h"
#include "util/conv/record.h"
#include "util/crc/crc.h"

namespace cardtest {
namespace card_commands_test {

namespace kx = proto::command::card::data;
using servicetest::kUpgradeMs;

// The input class waits this long in these tests, the command class kCmdMs.
constexpr int64_t kInputMs = kUpgradeMs;

// Every test here runs once per link kind, as chosen by the Bool parameter given at the
// instantiation at the bottom.
class CardCommandsTest : public CardServiceTest {
 protected:
  // Calls ShortTimeouts first, then raises only InputCmdTimeout to kInputMs. The command class
  // keeps its short value, so the silent-device test can tell from elapsed time which class a call
  // waited in.
  void DistinctTimeouts() {
    ShortTimeouts();
    proto::config::TimeoutConfig t = proto::config::DeviceTimeoutConfig();
    t.InputCmdTimeout = kInputMs;
    proto::config::SetTimeoutConfig(t);
  }
};

using Call = std::function<grpc::Status(Stub&, uint32_t)>;

// Returns a closure that builds a new request for each run: it sets the device id, applies the
// optional fill, calls the stub through the member pointer and returns only the status. The
// response is discarded. Because nothing is shared between runs, the same PacketCases can be
// replayed against any device.
template <typename Req, typename Resp>
Call Rpc(grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*), std::function<void(Req&)> fill = {}) {
  return [rpc, fill](Stub& stub, uint32_t id) {
    Req req;
    req.set_deviceid(id);
    if (fill) {
      fill(req);
    }
    grpc::ClientContext ctx;
    // The silent-device test expects the service's own INTERNAL time-out errors, so this client
    // deadline has to outlast the service's waits.
    ctx.set_deadline(std::chrono::system_clock::now() + 20s);
    Resp resp;
    return (stub.*rpc)(&ctx, req, &resp);
  };
}

api::BlacklistItem Item(const std::string& id, uint32_t issue = 0) {
  api::BlacklistItem item;
  item.set_cardid(id);
  item.set_issuecount(issue);
  return item;
}

// Builds a 34-byte blacklist item as it goes over the wire. The card ID is right-aligned in 32
// zero-filled bytes, followed by the issue count in little-endian. For example, "abc" with 0x0203
// gives 29 zeros, then 'a' 'b' 'c' at 29 to 31, then 0x03 and 0x02. It assumes id.size() is at
// most 32.
Bytes BlacklistBytes(const std::string& id, uint16_t issue) {
  Bytes b(34, 0);
  std::copy(id.begin(), id.end(), b.begin() + static_cast<long>(32 - id.size()));
  b[32] = static_cast<uint8_t>(issue);
  b[33] = static_cast<uint8_t>(issue >> 8);
  return b;
}

// A card that passes every check: two fingerprint templates of 384 bytes.
api::SmartCardData GoodCard() {
  // Several values are set to be overwritten or cut on the way to the device: both CRCs are
  // recomputed, the issue count 70000 does not fit 16 bits, the duress mask 0x102 keeps its low
  // byte 2, and group 65537 is cut to 1. The ID "12" shows up in error texts as [49 50].
  api::SmartCardData card;
  api::SmartCardHeader& h = *card.mutable_header();
  h.set_headercrc(0xAAAA);
  h.set_cardcrc(0xBBBB);
  h.set_type(api::CARD_TYPE_SECURE);
  h.set_numoftemplate(2);
  h.set_templatesize(384);
  h.set_issuecount(70000);
  h.set_duressmask(0x102);
  h.set_usealphanumericid(true);
  card.set_cardid("12");
  card.mutable_credential()->set_pin(std::string(32, 'p'));
  card.mutable_credential()->add_templates(std::string(384, 'a'));
  card.mutable_credential()->add_templates(std::string(384, 'b'));
  card.mutable_accessondata()->add_accessgroupids(65537);
  card.mutable_accessondata()->add_accessgroupids(9);
  card.mutable_accessondata()->set_starttime(100);
  card.mutable_accessondata()->set_endtime(200);
  return card;
}

// Captures the card by value, so the Call can outlive the argument and be run more than once.
Call Write(api::SmartCardData card) {
  return Rpc<api::WriteRequest, api::WriteResponse>(
      &Stub::Write, [card](api::WriteRequest& r) { *r.mutable_smartcarddata() = card; });
}

// One row per RPC: the header fields and payload size its packet must carry, which time-out class
// it waits in, and how its time-out message starts.
struct PacketCase {
  std::string name;
  Call call;
  Command command;
  uint16_t code = 0;
  uint16_t total_no = 1;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  size_t payload_size = 0;
  bool input = false;  // timeout.input_cmd, else timeout.cmd
  std::string context;  // the start of a time-out's text
};

// Rpc deduces Req from both of its parameters, and a bare lambda cannot match
// std::function<void(Req&)> during deduction. The blacklist helper first turns the lambda into a
// std::function through class template argument deduction.
std::vector<PacketCase> PacketCases() {
  auto blacklist = [](auto rpc, auto fill) { return Rpc(rpc, std::function(fill)); };
  // SetConfig's Param2 shows which config blocks are present. An empty config sends 0x40 with 136
  // bytes; adding a SEOS block sets 0x20000040 with 264 bytes, 128 more. GetConfig always asks
  // with the wider 0x20000040 mask.
  const Call set_config = Rpc<api::SetConfigRequest, api::SetConfigResponse>(
      &Stub::SetConfig, [](api::SetConfigRequest& r) { r.mutable_config(); });
  const Call set_config_seos = Rpc<api::SetConfigRequest, api::SetConfigResponse>(
      &Stub::SetConfig, [](api::SetConfigRequest& r) { r.mutable_config()->mutable_seosconfig(); });
  // The 1X config uses the same get and set commands with mask 0x01000000 and a 144-byte payload.
  // The QR config instead uses the Ex commands with mask 0x10 and 32 bytes.
  const Call set_1x = Rpc<api::Set1XConfigRequest, api::Set1XConfigResponse>(
      &Stub::Set1XConfig, [](api::Set1XConfigRequest& r) { r.mutable_config()->set_primarykey("k"); });
  const Call set_qr = Rpc<api::SetQRConfigRequest, api::SetQRConfigResponse>(
      &Stub::SetQRConfig, [](api::SetQRConfigRequest& r) { r.mutable_config(); });
  const std::string timeout = "Cannot receive the async packet: Timeout for receiving an async packet";
  // Each row lists name, call, command, code, total_no, param1, param2, payload_size, input and
  // context, in that order. Write's Param1 equals its 1656-byte payload. AddBlacklist with two
  // items sends Param1 2 and 2 × 34 = 68 bytes; DeleteBlacklist with one item sends 34. An empty
  // list still sends a packet, with no payload. DeleteAllBlacklist reuses the delete command with
  // Code 1 and TotalNo 0. Only Scan, Write and Erase wait in the input class.
  return {
      {"Scan", Rpc<api::ScanRequest, api::ScanResponse>(&Stub::Scan), Command::KX_CMD_SCAN_CARD, 0, 1, 0, 0, 0, true,
       "Cannot scan card: " + timeout},
      {"Write", Write(GoodCard()), Command::KX_CMD_WRITE_CARD, 0, 1, 1656, 0, 1656, true,
       "Cannot write card: " + timeout},
      {"Erase", Rpc<api::EraseRequest, api::EraseResponse>(&Stub::Erase), Command::KX_CMD_ERASE_CARD, 0, 1, 0, 0, 0,
       true, "Cannot erase card: " + timeout},
      {"GetBlacklist", Rpc<api::GetBlacklistRequest, api::GetBlacklistResponse>(&Stub::GetBlacklist),
       Command::KX_CMD_GET_BLACK_LIST, 1, 1, 0, 0, 0, false,
       "Cannot get blacklist: Cannot receive multiple async packets: Timeout for receiving async packets"},
      {"AddBlacklist",
       blacklist(&Stub::AddBlacklist,
                 [](api::AddBlacklistRequest& r) {
                   *r.add_cardinfos() = Item("abc");
                   *r.add_cardinfos() = Item("d");
                 }),
       Command::KX_CMD_SET_BLACK_LIST, 0, 1, 2, 0, 68, false, timeout},
      {"AddBlacklistEmpty", blacklist(&Stub::AddBlacklist, [](api::AddBlacklistRequest&) {}),
       Command::KX_CMD_SET_BLACK_LIST, 0, 1, 0, 0, 0, false, timeout},
      {"DeleteBlacklist",
       blacklist(&Stub::DeleteBlacklist, [](api::DeleteBlacklistRequest& r) { *r.add_cardinfos() = Item("abc"); }),
       Command::KX_CMD_DEL_BLACK_LIST, 0, 1, 1, 0, 34, false, timeout},
      {"DeleteBlacklistEmpty", blacklist(&Stub::DeleteBlacklist, [](api::DeleteBlacklistRequest&) {}),
       Command::KX_CMD_DEL_BLACK_LIST, 0, 1, 0, 0, 0, false, timeout},
      {"DeleteAllBlacklist", Rpc<api::DeleteAllBlacklistRequest, api::DeleteAllBlacklistResponse>(
                                 &Stub::DeleteAllBlacklist),
       Command::KX_CMD_DEL_BLACK_LIST, 1, 0, 0, 0, 0, false, timeout},
      {"GetConfig", Rpc<api::GetConfigRequest, api::GetConfigResponse>(&Stub::GetConfig),
       Command::KX_CMD_GET_CONFIG, 0, 1, 0, 0x20000040, 0, false, "Cannot get card config: Cannot get config: "},
      {"SetConfig", set_config, Command::KX_CMD_SET_CONFIG, 0, 1, 0, 0x40, 136, false, timeout},
      {"SetConfigWithSEOS", set_config_seos, Command::KX_CMD_SET_CONFIG, 0, 1, 0, 0x20000040, 264, false, timeout},
      {"Get1XConfig", Rpc<api::Get1XConfigRequest, api::Get1XConfigResponse>(&Stub::Get1XConfig),
       Command::KX_CMD_GET_CONFIG, 0, 1, 0, 0x01000000, 0, false, "Cannot get card1x config: Cannot get config: "},
      {"Set1XConfig", set_1x, Command::KX_CMD_SET_CONFIG, 0, 1, 0, 0x01000000, 144, false, timeout},
      {"GetQRConfig", Rpc<api::GetQRConfigRequest, api::GetQRConfigResponse>(&Stub::GetQRConfig),
       Command::KX_CMD_GET_CONFIG_EX, 0, 1, 0, 0x10, 0, false, "Cannot get barcode config: Cannot get config ex: "},
      {"SetQRConfig", set_qr, Command::KX_CMD_SET_CONFIG_EX, 0, 1, 0, 0x10, 32, false, timeout},
  };
}

// Each call's status is ignored; the test checks only the header and payload length that reached
// the simulated device, waiting up to 5 s for each packet.
TEST_P(CardCommandsTest, EachCallSendsItsPacket) {
  simdev::SimDevice& d = Connect(501);
  for (const PacketCase& c : PacketCases()) {
    SCOPED_TRACE(c.name);
    c.call(*graph_->stub, 501);
    simdev::Received got;
    ASSERT_TRUE(d.ExpectCommand(c.command, 5s, &got));
    EXPECT_EQ(got.header.DeviceID, 501u);
    EXPECT_EQ(got.header.Code, c.code);
    EXPECT_EQ(got.header.TotalNo, c.total_no);
    EXPECT_EQ(got.header.Param1, c.param1);
    EXPECT_EQ(got.header.Param2, c.param2);
    EXPECT_EQ(got.header.PayloadSize, c.payload_size);
    EXPECT_EQ(got.payload.size(), c.payload_size);
  }
}

// Several rows share a command code: three use the delete command, three SET_CONFIG, two
// SET_BLACK_LIST and two GET_CONFIG. So one silence is queued per row, and each call in turn takes
// the next one for its code.
TEST_P(CardCommandsTest, SilentDeviceTimesOutInTheCallsClass) {
  simdev::SimDevice& d = Connect(502);
  DistinctTimeouts();
  const std::vector<PacketCase> cases = PacketCases();
  for (const PacketCase& c : cases) {
    d.ScriptOnce(c.command, {.silent = true});
  }
  // Calls on one command code run one after another (each takes the next
  // scripted silence); the rest run at once.
  struct Outcome {
    grpc::Status status;
    int64_t waited_ms;
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    const absl::Time start = absl::Now();
    grpc::Status s = c.call(*graph_->stub, 502);
    const int64_t waited = absl::ToInt64Milliseconds(absl::Now() - start);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_TRUE(absl::StartsWith(s.error_message(), c.context)) << s.error_message();
    // Every call must wait at least its class's time-out. A command-class call must also return
    // before kInputMs, which shows it did not wait in the longer input class.
    EXPECT_GE(waited, c.input ? kInputMs : kCmdMs);
    if (!c.input) {
      EXPECT_LT(waited, kInputMs);
    }
  }
}

// Device 999 never connects, so every RPC fails the lookup with NOT_FOUND, gRPC status 5.
TEST_P(CardCommandsTest, NotConnectedIsStatusFive) {
  for (const PacketCase& c : PacketCases()) {
    SCOPED_TRACE(c.name);
    grpc::Status s = c.call(*graph_->stub, 999);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(s.error_message(), "Cannot get connection");
  }
}

// --- Scan ---------------------------------------------------------------------

TEST_P(CardCommandsTest, ScanOfACSNCardGivesAllThirtyTwoBytes) {
  // The reply is 34 bytes: a type byte (1, reported as CARD_TYPE_CSN), a size byte (4), then a
  // 32-byte data area filled with 1 to 32.
  simdev::SimDevice& d = Connect(510);
  Bytes csn(34, 0);
  csn[0] = 1;
  csn[1] = 4;
  for (int i = 0; i < 32; ++i) {
    csn[2 + i] = static_cast<uint8_t>(i + 1);
  }
  // The acknowledgement does not end the wait.
  d.ScriptOnce(Command::KX_CMD_SCAN_CARD, {.payload = csn, .ack_first = true});
  api::ScanRequest req;
  req.set_deviceid(510);
  api::ScanResponse resp;
  ASSERT_TRUE(Invoke(&Stub::Scan, req, &resp).ok());
  EXPECT_EQ(resp.carddata().type(), api::CARD_TYPE_CSN);
  ASSERT_TRUE(resp.carddata().has_csncarddata());
  EXPECT_FALSE(resp.carddata().has_smartcarddata());
  EXPECT_EQ(resp.carddata().csncarddata().type(), api::CARD_TYPE_CSN);
  EXPECT_EQ(resp.carddata().csncarddata().size(), 4);
  // The data keeps the whole 32-byte area; the size byte 4 is passed along but not used to shorten
  // it.
  EXPECT_EQ(resp.carddata().csncarddata().data(), Str(Bytes(csn.begin() + 2, csn.end())));
}

TEST_P(CardCommandsTest, ScanOfASmartCardMapsEveryField) {
  simdev::SimDevice& d = Connect(511);
  kx::KXSmartCardData card;
  // Every field gets a distinct value, so a mapping that swapped two fields would fail.
  // NumOfTemplate is 0, which leaves the face count to decide how many 552-byte templates are
  // read.
  card.Header = {.HDRCRC = 0x1111, .CardCRC = 0x2222, .Type = kx::CardType::CARD_TYPE_ACCESS,
                 .NumOfTemplate = 0, .TemplateSize = 552, .IssueCount = 3, .DuressMask = 4, .CardAuthMode = 5,
                 .UseAlphanumericID = 2, .CardAuthModeEx = 6, .NumOfFaceTemplate = 2};
  card.CardID[0] = 'x';
  card.Credentials.PIN.fill(7);
  std::fill_n(card.Credentials.TemplateData.begin(), 552, 0xA1);
  std::fill_n(card.Credentials.TemplateData.begin() + 552, 552, 0xA2);
  card.AccessOnData.AccessGroupID = {5, 0, 7, 0};
  card.AccessOnData.StartTime = 10;
  card.AccessOnData.EndTime = 20;
  d.ScriptOnce(Command::KX_CMD_SCAN_CARD, {.payload = util::conv::ToBytes(card)});
  api::ScanRequest req;
  req.set_deviceid(511);
  api::ScanResponse resp;
  ASSERT_TRUE(Invoke(&Stub::Scan, req, &resp).ok());
  EXPECT_EQ(resp.carddata().type(), api::CARD_TYPE_ACCESS);
  ASSERT_TRUE(resp.carddata().has_smartcarddata());
  const api::SmartCardData& s = resp.carddata().smartcarddata();
  EXPECT_EQ(s.header().headercrc(), 0x1111u);
  EXPECT_EQ(s.header().cardcrc(), 0x2222u);
  // With no fingerprint count, the header's templateCount oneof is set to the face count.
  EXPECT_EQ(s.header().templateCount_case(), api::SmartCardHeader::kNumOfFaceTemplate);
  EXPECT_EQ(s.header().numoffacetemplate(), 2u);
  EXPECT_EQ(s.header().numoftemplate(), 0u);
  EXPECT_EQ(s.header().templatesize(), 552u);
  EXPECT_EQ(s.header().issuecount(), 3u);
  EXPECT_EQ(s.header().duressmask(), 4u);
  EXPECT_EQ(s.header().cardauthmode(), 5u);
  EXPECT_FALSE(s.header().usealphanumericid());  // true only from 1
  EXPECT_EQ(s.header().cardauthmodeex(), 6u);
  // The card ID comes back with all 32 bytes of its field, trailing zeros included.
  EXPECT_EQ(s.cardid(), "x" + std::string(31, '\0'));
  EXPECT_EQ(s.credential().pin(), std::string(32, '\7'));
  ASSERT_EQ(s.credential().templates_size(), 2);
  EXPECT_EQ(s.credential().templates(0), std::string(552, '\xA1'));
  EXPECT_EQ(s.credential().templates(1), std::string(552, '\xA2'));
  // Zero group slots are skipped, so {5, 0, 7, 0} becomes [5, 7].
  EXPECT_EQ(std::vector<uint32_t>(s.accessondata().accessgroupids().begin(), s.accessondata().accessgroupids().end()),
            (std::vector<uint32_t>{5, 7}));
  EXPECT_EQ(s.accessondata().starttime(), 10u);
  EXPECT_EQ(s.accessondata().endtime(), 20u);

  // Four face templates claimed: only the two whole ones inside the area.
  card.Header.NumOfFaceTemplate = 4;
  // With every group slot zero, the access data is still present but has no IDs.
  card.AccessOnData.AccessGroupID = {};
  d.ScriptOnce(Command::KX_CMD_SCAN_CARD, {.payload = util::conv::ToBytes(card)});
  ASSERT_TRUE(Invoke(&Stub::Scan, req, &resp).ok());
  EXPECT_EQ(resp.carddata().smartcarddata().header().numoffacetemplate(), 4u);
  EXPECT_EQ(resp.carddata().smartcarddata().credential().templates_size(), 2);
  EXPECT_TRUE(resp.carddata().smartcarddata().has_accessondata());
  EXPECT_EQ(resp.carddata().smartcarddata().accessondata().accessgroupids_size(), 0);

  // Fingerprint count wins over the face count.
  card.Header.NumOfTemplate = 1;
  card.Header.TemplateSize = 384;
  d.ScriptOnce(Command::KX_CMD_SCAN_CARD, {.payload = util::conv::ToBytes(card)});
  ASSERT_TRUE(Invoke(&Stub::Scan, req, &resp).ok());
  EXPECT_EQ(resp.carddata().smartcarddata().header().templateCount_case(), api::SmartCardHeader::kNumOfTemplate);
  ASSERT_EQ(resp.carddata().smartcarddata().credential().templates_size(), 1);
  EXPECT_EQ(resp.carddata().smartcarddata().credential().templates(0), std::string(384, '\xA1'));
}

// Sizes next to the two accepted ones are refused: 35 is one more than the 34-byte CSN reply, and
// 1655 and 1660 miss the 1656-byte smart card.
TEST_P(CardCommandsTest, ScanOfAnotherSizeIsInvalidCardData) {
  simdev::SimDevice& d = Connect(512);
  api::ScanRequest req;
  req.set_deviceid(512);
  for (size_t size : {0u, 35u, 1655u, 1660u}) {
    SCOPED_TRACE(size);
    d.ScriptOnce(Command::KX_CMD_SCAN_CARD, {.payload = Bytes(size, 1)});
    grpc::Status s = Invoke(&Stub::Scan, req);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), "Invalid card data");
  }
}

// --- Write --------------------------------------------------------------------

TEST_P(CardCommandsTest, WriteSendsTheCardWithComputedChecksums) {
  simdev::SimDevice& d = Connect(520);
  ASSERT_TRUE(Write(GoodCard())(*graph_->stub, 520).ok());
  simdev::Received got;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_WRITE_CARD, 5s, &got));
  const Bytes& p = got.payload;
  ASSERT_EQ(p.size(), 1656u);
  // The checksums, as the card expects them; the client's values ignored.
  const uint16_t card_crc = util::crc::ComputeCRC16CCITT(std::span(p).subspan(4));
  // The card CRC covers everything from offset 4 and is stored little-endian at bytes 2 and 3. The
  // header CRC covers the 14 bytes from offset 2, which include the card CRC, so the card CRC has
  // to be computed first.
  EXPECT_EQ(p[2] | (p[3] << 8), card_crc);
  const uint16_t hdr_crc = util::crc::ComputeCRC16CCITT(std::span(p).subspan(2, 14));
  EXPECT_EQ(p[0] | (p[1] << 8), hdr_crc);
  auto card = util::conv::FromBytes<kx::KXSmartCardData>(p);
  ASSERT_TRUE(card.ok());
  EXPECT_EQ(card->Header.Type, kx::CardType::CARD_TYPE_SECURE);
  EXPECT_EQ(card->Header.NumOfTemplate, 2);
  EXPECT_EQ(card->Header.NumOfFaceTemplate, 0);
  EXPECT_EQ(card->Header.TemplateSize, 384);
  // The issue count is kept in 16 bits: 70000 & 0xFFFF = 4464.
  EXPECT_EQ(card->Header.IssueCount, 70000 & 0xFFFF);
  // Duress mask 0x102 keeps its low byte, 2.
  EXPECT_EQ(card->Header.DuressMask, 2);
  EXPECT_EQ(card->Header.UseAlphanumericID, 1);
  // The ID is written from the start of its field with zeros after it, unlike blacklist IDs, which
  // are right-aligned.
  EXPECT_EQ(std::string(card->CardID.begin(), card->CardID.begin() + 3), std::string("12\0", 3));
  std::array<uint8_t, 32> pin;
  pin.fill('p');
  EXPECT_EQ(card->Credentials.PIN, pin);
  EXPECT_EQ(card->Credentials.TemplateData[0], 'a');
  EXPECT_EQ(card->Credentials.TemplateData[383], 'a');
  EXPECT_EQ(card->Credentials.TemplateData[384], 'b');
  EXPECT_EQ(card->Credentials.TemplateData[767], 'b');
  // The two 384-byte templates fill bytes 0 to 767; the rest of the area stays zero.
  EXPECT_EQ(card->Credentials.TemplateData[768], 0);
  EXPECT_EQ(card->AccessOnData.AccessGroupID[0], 1);  // 65537 cut to 16 bits
  EXPECT_EQ(card->AccessOnData.AccessGroupID[1], 9);
  EXPECT_EQ(card->AccessOnData.AccessGroupID[2], 0);
  EXPECT_EQ(card->AccessOnData.StartTime, 100u);
  EXPECT_EQ(card->AccessOnData.EndTime, 200u);
}

// Each case changes one thing in GoodCard and gives the expected start of the error message; an
// empty error means the write passes validation.
struct WriteRuleCase {
  std::string name;
  std::function<void(api::WriteRequest&)> change;
  std::string error;  // empty: accepted
};

// Errors quote the card ID as its byte values in decimal, so "12" reads [49 50]. A missing header
// is shown as <nil>.
std::vector<WriteRuleCase> WriteRuleCases() {
  auto card = [](api::WriteRequest& r) { return r.mutable_smartcarddata(); };
  auto header = [](api::WriteRequest& r) { return r.mutable_smartcarddata()->mutable_header(); };
  auto cred = [](api::WriteRequest& r) { return r.mutable_smartcarddata()->mutable_credential(); };
  // Switches the card to face templates. Setting numoffacetemplate replaces the fingerprint count
  // in the oneof, and the template list is rebuilt as n copies of the given size.
  auto faces = [=](api::WriteRequest& r, uint32_t n, uint32_t size) {
    header(r)->set_numoffacetemplate(n);
    header(r)->set_templatesize(size);
    cred(r)->clear_templates();
    for (uint32_t i = 0; i < n; ++i) {
      cred(r)->add_templates(std::string(size, 'f'));
    }
  };
  // Taken together: at most 4 templates; fingerprints at most 384 bytes; faces exactly 552. The
  // area holds only two 552-byte faces, so 3 or 4 are refused even though they are within 4. The
  // PIN is 32 bytes or absent. The template list must match the count. At most 16 groups.
  return {
      {"NoCard", [](api::WriteRequest& r) { r.clear_smartcarddata(); },
       "Header and ID should not be null for []: <nil>"},
      {"NoHeader", [=](api::WriteRequest& r) { card(r)->clear_header(); },
       "Header and ID should not be null for [49 50]: <nil>"},
      {"NoID", [=](api::WriteRequest& r) { card(r)->clear_cardid(); },
       "Header and ID should not be null for []: "},
      {"CSNType", [=](api::WriteRequest& r) { header(r)->set_type(api::CARD_TYPE_CSN); },
       "SmartCard type should be ACCESS or SECURE: CARD_TYPE_CSN"},
      {"UnnamedType", [=](api::WriteRequest& r) { header(r)->set_type(static_cast<api::Type>(9)); },
       "SmartCard type should be ACCESS or SECURE: 9"},
      {"FiveFingerprints", [=](api::WriteRequest& r) { header(r)->set_numoftemplate(5); },
       "Too many templates for [49 50]: 5 > 4"},
      {"FiveFaces", [=](api::WriteRequest& r) { faces(r, 5, 552); }, "Too many templates for [49 50]: 5 > 4"},
      {"LargeFingerprint", [=](api::WriteRequest& r) { header(r)->set_templatesize(385); },
       "Too large template size for [49 50]: 385 > 384"},
      {"FaceOf384", [=](api::WriteRequest& r) { faces(r, 1, 384); },
       "Invalid template size for [49 50]: 384 > 552"},
      {"ThreeFacesOverflowTheArea", [=](api::WriteRequest& r) { faces(r, 3, 552); },
       "Too many templates for [49 50]: 3 > 2"},
      {"FourFacesOverflowTheArea", [=](api::WriteRequest& r) { faces(r, 4, 552); },
       "Too many templates for [49 50]: 4 > 2"},
      {"TwoFacesFit", [=](api::WriteRequest& r) { faces(r, 2, 552); }, ""},
      {"LongID", [=](api::WriteRequest& r) { card(r)->set_cardid(std::string(33, '1')); },
       "Too long card ID for [" + [] {
         // Renders 33 bytes of '1' the way the error message quotes an ID: each byte in decimal,
         // separated by spaces.
         std::string s;
         for (int i = 0; i < 33; ++i) {
           s += i == 0 ? "49" : " 49";
         }
         return s;
       }() + "]: 33 > 32"},
      {"ShortPIN", [=](api::WriteRequest& r) { cred(r)->set_pin(std::string(31, 'p')); },
       "Invalid PIN size for [49 50]: 31 != 32"},
      {"NoPIN", [=](api::WriteRequest& r) { cred(r)->clear_pin(); }, ""},
      {"TooFewTemplates", [=](api::WriteRequest& r) { cred(r)->mutable_templates()->RemoveLast(); },
       "Incorrect number of template for [49 50]: 2"},
      {"NoCredential", [=](api::WriteRequest& r) { card(r)->clear_credential(); },
       "Incorrect number of template for [49 50]: 2"},
      {"TemplateOfWrongSize", [=](api::WriteRequest& r) { cred(r)->set_templates(1, std::string(10, 'x')); },
       "Incorrect template size for [49 50]: 10 != 384"},
      {"NoCountButTemplate",
       [=](api::WriteRequest& r) {
         // With the count cleared, a lone template is still checked against the header's
         // TemplateSize of 384.
         header(r)->clear_templateCount();
         cred(r)->clear_templates();
         cred(r)->add_templates(std::string(10, 'x'));
       },
       "Incorrect template size for [49 50]: 10 != 384"},
      {"NoCountNoCredential",
       [=](api::WriteRequest& r) {
         header(r)->clear_templateCount();
         card(r)->clear_credential();
       },
       ""},
      {"SeventeenGroups",
       [=](api::WriteRequest& r) {
         // GoodCard already has two groups, so 15 more make 17.
         for (int i = 0; i < 15; ++i) {
           card(r)->mutable_accessondata()->add_accessgroupids(1);
         }
       },
       "Too many access group IDs for [49 50]: 17 > 16"},
  };
}

// Device 999 is not connected. A request that passes validation goes on to the lookup and fails
// NOT_FOUND, while a refused one must get INVALID_ARGUMENT first, which shows validation runs
// before the lookup.
TEST_P(CardCommandsTest, WriteRulesRefuseBeforeTheLookup) {
  for (const WriteRuleCase& c : WriteRuleCases()) {
    SCOPED_TRACE(c.name);
    api::WriteRequest req;
    req.set_deviceid(999);  // not connected
    *req.mutable_smartcarddata() = GoodCard();
    c.change(req);
    grpc::Status s = Invoke(&Stub::Write, req);
    if (c.error.empty()) {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND) << s.error_message();
    } else {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_TRUE(absl::StartsWith(s.error_message(), c.error)) << s.error_message();
    }
  }
}

TEST_P(CardCommandsTest, RefusedWriteSendsNothing) {
  simdev::SimDevice& d = Connect(521);
  api::WriteRequest req;
  req.set_deviceid(521);
  *req.mutable_smartcarddata() = GoodCard();
  req.mutable_smartcarddata()->mutable_header()->set_numoftemplate(5);
  EXPECT_EQ(Invoke(&Stub::Write, req).error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  // Two face templates are written at 0 and 552; the rest of the area is zero.
  api::SmartCardData faces = GoodCard();
  faces.mutable_header()->set_numoffacetemplate(2);
  faces.mutable_header()->set_templatesize(552);
  faces.mutable_credential()->set_templates(0, std::string(552, 'x'));
  faces.mutable_credential()->set_templates(1, std::string(552, 'y'));
  ASSERT_TRUE(Write(faces)(*graph_->stub, 521).ok());
  simdev::Received got;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_WRITE_CARD, 5s, &got));
  // Only one write packet arrived, so the refused request before it sent nothing to the connected
  // device.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_WRITE_CARD), 1u);
  auto card = util::conv::FromBytes<kx::KXSmartCardData>(got.payload);
  ASSERT_TRUE(card.ok());
  EXPECT_EQ(card->Header.NumOfFaceTemplate, 2);
  EXPECT_EQ(card->Header.NumOfTemplate, 0);
  EXPECT_EQ(card->Credentials.TemplateData[551], 'x');
  EXPECT_EQ(card->Credentials.TemplateData[552], 'y');
  EXPECT_EQ(card->Credentials.TemplateData[1103], 'y');
  // Two faces fill bytes 0 to 1103, so byte 1104 is the first zero.
  EXPECT_EQ(card->Credentials.TemplateData[1104], 0);
}

// --- Blacklist ------------------------------------------------------------------

TEST_P(CardCommandsTest, BlacklistIDsGoOutRightAlignedAndComeBackWhole) {
  // Issue count 0x10203 is cut to 16 bits, 0x0203. A 32-byte ID fills the field and gets no
  // padding.
  simdev::SimDevice& d = Connect(530);
  api::AddBlacklistRequest add;
  add.set_deviceid(530);
  *add.add_cardinfos() = Item("abc", 0x10203);
  *add.add_cardinfos() = Item(std::string(32, 'z'), 2);
  ASSERT_TRUE(Invoke(&Stub::AddBlacklist, add).ok());
  simdev::Received got;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SET_BLACK_LIST, 5s, &got));
  Bytes want = BlacklistBytes("abc", 0x0203);
  Bytes second = BlacklistBytes(std::string(32, 'z'), 2);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(got.payload, want);

  // Read back in two fragments: two items, IDs with their leading zeros.
  d.ScriptOnce(Command::KX_CMD_GET_BLACK_LIST, {.payload = got.payload, .fragments = 2});
  api::GetBlacklistRequest get;
  get.set_deviceid(530);
  api::GetBlacklistResponse resp;
  ASSERT_TRUE(Invoke(&Stub::GetBlacklist, get, &resp).ok());
  ASSERT_EQ(resp.blacklist_size(), 2);
  // Leading zero padding is not stripped on read, so "abc" comes back as 29 NULs followed by
  // "abc".
  EXPECT_EQ(resp.blacklist(0).cardid(), std::string(29, '\0') + "abc");
  EXPECT_EQ(resp.blacklist(0).issuecount(), 0x0203u);
  EXPECT_EQ(resp.blacklist(1).cardid(), std::string(32, 'z'));

  d.ScriptOnce(Command::KX_CMD_GET_BLACK_LIST, {});
  ASSERT_TRUE(Invoke(&Stub::GetBlacklist, get, &resp).ok());
  EXPECT_EQ(resp.blacklist_size(), 0);

  // 35 bytes make one whole item with 1 byte left over, and the leftover fails the whole read.
  d.ScriptOnce(Command::KX_CMD_GET_BLACK_LIST, {.payload = Bytes(35, 1)});
  grpc::Status s = Invoke(&Stub::GetBlacklist, get, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Invalid blacklist item: unexpected EOF");
}

// The first item of the add request is valid, yet the second refuses the whole request.
// DeleteBlacklistMulti has no device IDs but still gets INVALID_ARGUMENT rather than "No device
// found", so the card IDs are checked before the device list.
TEST_P(CardCommandsTest, BlacklistIDOverThirtyTwoBytesIsRefusedBeforeTheLookup) {
  const std::string id(33, '\x01');
  // Byte 0x01 is rendered as "1", once for each of the 33 bytes.
  const std::string want = "Too long card ID for [1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1]: 33 > 32";
  api::AddBlacklistRequest add;
  add.set_deviceid(999);
  *add.add_cardinfos() = Item("ok");
  *add.add_cardinfos() = Item(id);
  api::AddBlacklistMultiRequest add_multi;
  add_multi.add_deviceids(999);
  *add_multi.add_cardinfos() = Item(id);
  api::DeleteBlacklistRequest del;
  del.set_deviceid(999);
  *del.add_cardinfos() = Item(id);
  api::DeleteBlacklistMultiRequest del_multi;
  *del_multi.add_cardinfos() = Item(id);
  for (grpc::Status s : {Invoke(&Stub::AddBlacklist, add), Invoke(&Stub::AddBlacklistMulti, add_multi),
                         Invoke(&Stub::DeleteBlacklist, del), Invoke(&Stub::DeleteBlacklistMulti, del_multi)}) {
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), want);
  }
}

// A card ID of any size comes back in a status text a default client
// receives (8 KiB of metadata): the ID is quoted cut, as any outside value.
TEST_P(CardCommandsTest, HugeCardIDIsQuotedCutInTheStatus) {
  // 4 << 20 = 4194304 bytes of '7', each rendered as 55. The quote keeps the first 256 characters
  // of "[55 55 …", then adds U+2026, with no closing bracket.
  const std::string id(4 << 20, '7');
  std::string rendered = "[55";
  while (rendered.size() < 300) {
    rendered += " 55";
  }
  const std::string quoted = rendered.substr(0, 256) + "\u2026";
  const std::string too_long = "Too long card ID for " + quoted + ": 4194304 > 32";
  api::AddBlacklistRequest add;
  add.set_deviceid(999);
  *add.add_cardinfos() = Item(id);
  api::AddBlacklistMultiRequest add_multi;
  add_multi.add_deviceids(999);
  *add_multi.add_cardinfos() = Item(id);
  api::DeleteBlacklistRequest del;
  del.set_deviceid(999);
  *del.add_cardinfos() = Item(id);
  api::DeleteBlacklistMultiRequest del_multi;
  *del_multi.add_cardinfos() = Item(id);
  api::WriteRequest write;
  write.set_deviceid(999);
  // A write with an ID but no header fails the header check, and that message quotes the ID in the
  // same cut form.
  write.mutable_smartcarddata()->set_cardid(id);
  const std::pair<grpc::Status, std::string> calls[] = {
      {Invoke(&Stub::AddBlacklist, add), too_long},
      {Invoke(&Stub::AddBlacklistMulti, add_multi), too_long},
      {Invoke(&Stub::DeleteBlacklist, del), too_long},
      {Invoke(&Stub::DeleteBlacklistMulti, del_multi), too_long},
      {Invoke(&Stub::Write, write), "Header and ID should not be null for " + quoted + ": <nil>"},
  };
  for (const auto& [s, want] : calls) {
    // The message is cut to 200 characters on failure, so a wrong message does not flood the test
    // output.
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << s.error_message().substr(0, 200);
    EXPECT_EQ(s.error_message(), want);
  }
}

// --- QR -----------------------------------------------------------------------

TEST_P(CardCommandsTest, WriteQRCodeTouchesNoDevice) {
  // WriteQRCode has no device ID; it only builds card data, so these requests reach no device.
  struct QRCase {
    std::string text;
    std::string error;
  };
  // An empty text, a text over 32 bytes, and a tab are refused. A bad character is reported by its
  // byte value: 9 for the tab, and 195 for the first UTF-8 byte of é.
  for (const QRCase& c : {QRCase{"", "Empty QR text: 0"}, QRCase{std::string(33, 'Q'), "Too large QR text: 33 > 32"},
                          QRCase{"a\tb", "Invalid QR character: 9"}, QRCase{"caf\xc3\xa9", "Invalid QR character: 195"}}) {
    SCOPED_TRACE(c.text);
    api::WriteQRCodeRequest req;
    req.set_qrtext(c.text);
    grpc::Status s = Invoke(&Stub::WriteQRCode, req);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), c.error);
  }
  api::WriteQRCodeRequest req;
  req.set_qrtext("HELLO");
  api::WriteQRCodeResponse resp;
  ASSERT_TRUE(Invoke(&Stub::WriteQRCode, req, &resp).ok());
  EXPECT_EQ(resp.carddata().type(), api::CARD_TYPE_QR);
  EXPECT_EQ(resp.carddata().size(), 32);
  // The text is right-aligned in 32 bytes: 32 - 5 = 27 leading zeros before "HELLO".
  EXPECT_EQ(resp.carddata().data(), std::string(27, '\0') + "HELLO");
}

// --- Multi --------------------------------------------------------------------

TEST_P(CardCommandsTest, BlacklistMultiFormsShareOnePayload) {
  // Every device gets the same three packets, in order: the add payload, an empty delete (Code 0,
  // TotalNo 1, no payload) from DeleteBlacklistMulti without card infos, and a delete-all (Code 1,
  // TotalNo 0).
  simdev::SimDevice& a = Connect(540);
  simdev::SimDevice& b = Connect(541);
  api::AddBlacklistMultiRequest add;
  add.add_deviceids(540);
  add.add_deviceids(541);
  *add.add_cardinfos() = Item("abc", 1);
  ASSERT_TRUE(Invoke(&Stub::AddBlacklistMulti, add).ok());
  api::DeleteBlacklistMultiRequest del;
  del.add_deviceids(540);
  del.add_deviceids(541);
  ASSERT_TRUE(Invoke(&Stub::DeleteBlacklistMulti, del).ok());
  api::DeleteAllBlacklistMultiRequest all;
  all.add_deviceids(540);
  all.add_deviceids(541);
  ASSERT_TRUE(Invoke(&Stub::DeleteAllBlacklistMulti, all).ok());
  for (simdev::SimDevice* d : {&a, &b}) {
    simdev::Received got;
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_SET_BLACK_LIST, 5s, &got));
    // Each packet carries its own device's ID in the header even though the payload is the same.
    EXPECT_EQ(got.header.DeviceID, d->id());
    EXPECT_EQ(got.header.Param1, 1u);
    EXPECT_EQ(got.payload, BlacklistBytes("abc", 1));
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_DEL_BLACK_LIST, 5s, &got));
    EXPECT_EQ(got.header.Code, 0);
    EXPECT_EQ(got.header.TotalNo, 1);
    EXPECT_EQ(got.header.PayloadSize, 0u);
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_DEL_BLACK_LIST, 5s, &got));
    EXPECT_EQ(got.header.Code, 1);
    EXPECT_EQ(got.header.TotalNo, 0);
  }
}

TEST_P(CardCommandsTest, MultiConvention) {
  simdev::SimDevice& d = Connect(550);
  api::DeleteAllBlacklistMultiRequest req;
  api::DeleteAllBlacklistMultiResponse resp;
  // An empty device list fails with NOT_FOUND before anything is sent.
  grpc::Status s = Invoke(&Stub::DeleteAllBlacklistMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");

  req.add_deviceids(550);
  req.add_deviceids(551);
  s = Invoke(&Stub::DeleteAllBlacklistMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // One device succeeding and one failing gives INTERNAL with counts in the message. Each failed
  // device gets an ErrorResponse entry, here 551 with code 5, "Not found".
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  std::vector<ruvo::err::ErrorResponse> entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 551u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  // The connected device still received its delete even though the call as a whole reported
  // failure.
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_DEL_BLACK_LIST, 5s));

  // A repeated ID is sent once and counted twice.
  d.Script(Command::KX_CMD_DEL_BLACK_LIST, {.code = 0x0100});
  req.clear_deviceids();
  req.add_deviceids(550);
  req.add_deviceids(550);
  s = Invoke(&Stub::DeleteAllBlacklistMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 550u);
  EXPECT_EQ(entries[0].code(), 13);
  // Two packets in all: one from the mixed call above and one for both copies of 550.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_DEL_BLACK_LIST), 2u);
}

// Each TEST_P runs for both values of the Bool parameter, and LinkName names the two instances.
INSTANTIATE_TEST_SUITE_P(Links, CardCommandsTest, testing::Bool(), LinkName);

}  // namespace card_commands_test
}  // namespace cardtest
