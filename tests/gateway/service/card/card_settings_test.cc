// The Card service's settings end to end (gRPC client → DefaultCardImpl →
// configuration facade → simulated device over TCP and TLS): what each write
// puts in its block, what a read makes of the device's blocks, the checks of
// the 1x settings and the refusal of absent settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gateway/service/card/card_fixture.h"
#include "proto/command/config/data/card_config.h"
#include "util/conv/record.h"

namespace cardtest {
namespace card_settings_test {

namespace cfg = proto::command::config::data;

// The record bytes of a one- or two-block write: past the main header and
// the block's own header.
constexpr size_t kFirstRecord = 16;

class CardSettingsTest : public CardServiceTest {
 protected:
  // Sends `set` to device `id`, returns what the device received and answers
  // the next read of `get` with those very blocks.
  template <typename Req, typename Resp>
  simdev::Received WriteAndKeep(simdev::SimDevice& d, grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*),
                                const Req& set, Command set_cmd, Command get_cmd) {
    EXPECT_TRUE(Invoke(rpc, set).ok());
    simdev::Received got;
    EXPECT_TRUE(d.ExpectCommand(set_cmd, 5s, &got));
    d.ScriptOnce(get_cmd, {.payload = got.payload});
    return got;
  }
};

TEST_P(CardSettingsTest, QRSettingsCutToTheirBytes) {
  simdev::SimDevice& d = Connect(601);
  api::SetQRConfigRequest set;
  set.set_deviceid(601);
  set.mutable_config()->set_useqrcode(true);
  set.mutable_config()->set_scantimeout(300);
  set.mutable_config()->set_treatascsn(true);
  simdev::Received got =
      WriteAndKeep(d, &Stub::SetQRConfig, set, Command::KX_CMD_SET_CONFIG_EX, Command::KX_CMD_GET_CONFIG_EX);
  Bytes record(16, 0);
  record[0] = 1;
  record[1] = 44;
  record[3] = 1;
  EXPECT_EQ(got.payload, ConfigPayload({{0x10, record}}));

  api::GetQRConfigRequest get;
  get.set_deviceid(601);
  api::GetQRConfigResponse resp;
  ASSERT_TRUE(Invoke(&Stub::GetQRConfig, get, &resp).ok());
  EXPECT_TRUE(resp.config().useqrcode());
  EXPECT_EQ(resp.config().scantimeout(), 44u);
  EXPECT_FALSE(resp.config().bypassdata());
  EXPECT_TRUE(resp.config().treatascsn());

  // A flag byte other than 1 reads as false.
  record[0] = 2;
  d.ScriptOnce(Command::KX_CMD_GET_CONFIG_EX, {.payload = ConfigPayload({{0x10, record}})});
  ASSERT_TRUE(Invoke(&Stub::GetQRConfig, get, &resp).ok());
  EXPECT_FALSE(resp.config().useqrcode());
}

api::CardConfig FullCardConfig() {
  api::CardConfig c;
  c.set_byteorder(api::LSB);
  c.set_usewiegandformat(true);
  c.set_datatype(static_cast<api::CardDataType>(259));  // written as 3
  c.set_formatid(0x01020304);
  c.set_cipher(true);
  c.set_smartcardbyteorder(api::LSB);
  api::MifareConfig& m = *c.mutable_mifareconfig();
  m.set_primarykey("abc");
  m.set_secondarykey("0123456789");
  m.set_startblockindex(-1);
  api::DESFireConfig& f = *c.mutable_desfireconfig();
  f.set_primarykey(std::string(20, 'k'));
  f.set_appid("XYZW");
  f.set_fileid(300);
  f.set_encryptiontype(api::ENC_AES);
  f.set_operationmode(api::OPERATION_APPLEVELKEY);
  api::SEOSConfig& s = *c.mutable_seosconfig();
  s.set_oidadf(std::string(13, 'o'));
  s.set_sizeadf(13);
  for (uint32_t i = 1; i <= 10; ++i) {
    s.add_oiddataobjectid(i);
    s.add_sizedataobject(65536 + i);
  }
  s.set_primarykeyauth(std::string(16, 'P'));
  s.set_secondarykeyauth("S");
  return c;
}

TEST_P(CardSettingsTest, CardSettingsWriteTheirFieldsAndReadBack) {
  simdev::SimDevice& d = Connect(602);
  api::SetConfigRequest set;
  set.set_deviceid(602);
  *set.mutable_config() = FullCardConfig();
  simdev::Received got =
      WriteAndKeep(d, &Stub::SetConfig, set, Command::KX_CMD_SET_CONFIG, Command::KX_CMD_GET_CONFIG);
  ASSERT_EQ(got.payload.size(), 264u);
  const Bytes& p = got.payload;
  const Bytes card(p.begin() + kFirstRecord, p.begin() + kFirstRecord + 120);
  const Bytes seos(p.begin() + kFirstRecord + 128, p.end());
  EXPECT_EQ(Bytes(p.begin(), p.begin() + 16),
            (Bytes{0x40, 0, 0, 0x20, 0, 1, 0, 0, 0x40, 0, 0, 0, 120, 0, 0, 0}));
  EXPECT_EQ(Bytes(p.begin() + 136, p.begin() + 144), (Bytes{0, 0, 0, 0x20, 120, 0, 0, 0}));
  EXPECT_EQ(Bytes(card.begin(), card.begin() + 4), (Bytes{1, 1, 3, 0}));
  EXPECT_EQ(Bytes(card.begin() + 4, card.begin() + 28),
            (Bytes{'a', 'b', 'c', 0, 0, 0, 0, 0, '0', '1', '2', '3', '4', '5', 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(card.begin() + 28, card.begin() + 52), Bytes(24, 0));  // no iClass settings
  EXPECT_EQ(Bytes(card.begin() + 52, card.begin() + 68), Bytes(16, 'k'));
  EXPECT_EQ(Bytes(card.begin() + 84, card.begin() + 92), (Bytes{'X', 'Y', 'Z', 44, 1, 1, 0, 0}));
  EXPECT_EQ(Bytes(card.begin() + 92, card.begin() + 98), (Bytes{4, 3, 2, 1, 1, 1}));
  EXPECT_EQ(Bytes(card.begin() + 98, card.end()), Bytes(22, 0));
  EXPECT_EQ(Bytes(seos.begin() + 13, seos.begin() + 24), (Bytes{13, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(seos[24], 1);  // 65537 cut to 16 bits
  EXPECT_EQ(seos[25], 0);
  EXPECT_EQ(seos[38], 8);
  EXPECT_EQ(Bytes(seos.begin() + 56, seos.begin() + 72), (Bytes{'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(seos.begin() + 72, seos.end()), Bytes(48, 0));

  api::GetConfigRequest get;
  get.set_deviceid(602);
  api::GetConfigResponse resp;
  ASSERT_TRUE(Invoke(&Stub::GetConfig, get, &resp).ok());
  const api::CardConfig& c = resp.config();
  EXPECT_EQ(c.byteorder(), api::LSB);
  EXPECT_TRUE(c.usewiegandformat());
  EXPECT_EQ(c.datatype(), api::DATA_BCD);
  EXPECT_FALSE(c.usesecondarykey());
  EXPECT_EQ(c.mifareconfig().primarykey(), std::string("abc\0\0\0", 6));
  EXPECT_EQ(c.mifareconfig().secondarykey(), "012345");
  EXPECT_EQ(c.mifareconfig().startblockindex(), 65535);
  ASSERT_TRUE(c.has_iclassconfig());
  EXPECT_EQ(c.iclassconfig().primarykey(), std::string(8, '\0'));
  EXPECT_EQ(c.desfireconfig().appid(), "XYZ");
  EXPECT_EQ(c.desfireconfig().fileid(), 44u);
  EXPECT_EQ(c.desfireconfig().encryptiontype(), api::ENC_AES);
  EXPECT_EQ(c.formatid(), 0x01020304u);
  EXPECT_TRUE(c.cipher());
  ASSERT_TRUE(c.has_seosconfig());
  EXPECT_EQ(c.seosconfig().oiddataobjectid_size(), 8);
  EXPECT_EQ(c.seosconfig().oiddataobjectid(7), 8u);
  EXPECT_EQ(c.seosconfig().sizedataobject(0), 1u);
  EXPECT_EQ(c.seosconfig().secondarykeyauth(), std::string("S") + std::string(15, '\0'));
}

TEST_P(CardSettingsTest, CardSettingsWithoutSEOSWriteOneBlock) {
  simdev::SimDevice& d = Connect(603);
  api::SetConfigRequest set;
  set.set_deviceid(603);
  set.mutable_config()->set_formatid(9);
  simdev::Received got =
      WriteAndKeep(d, &Stub::SetConfig, set, Command::KX_CMD_SET_CONFIG, Command::KX_CMD_GET_CONFIG);
  EXPECT_EQ(got.header.Param2, 0x40u);
  Bytes record(120, 0);
  record[92] = 9;
  EXPECT_EQ(got.payload, ConfigPayload({{0x40, record}}));

  api::GetConfigRequest get;
  get.set_deviceid(603);
  api::GetConfigResponse resp;
  ASSERT_TRUE(Invoke(&Stub::GetConfig, get, &resp).ok());
  EXPECT_FALSE(resp.config().has_seosconfig());
  EXPECT_TRUE(resp.config().has_mifareconfig());
  EXPECT_EQ(resp.config().formatid(), 9u);
}

TEST_P(CardSettingsTest, CardSettingsReplies) {
  simdev::SimDevice& d = Connect(604);
  Bytes card(120, 0);
  card[92] = 7;
  Bytes seos(120, 0);
  seos[13] = 5;
  struct ReplyCase {
    std::string name;
    Bytes payload;
    std::string error;  // empty: accepted with card and SEOS
  };
  const std::vector<ReplyCase> cases = {
      {"SEOSFirst", ConfigPayload({{0x20000000, seos}, {0x40, card}}), ""},
      {"SEOSOnly", ConfigPayload({{0x20000000, seos}}), "No card config"},
      {"ForeignBlock", ConfigPayload({{0x40, card}, {0x80, Bytes(44, 0)}}),
       "Cannot parse card config: Invalid card config mask: 128"},
      {"ShortCardBlock", ConfigPayload({{0x40, Bytes(119, 0)}}), "Cannot parse card config: unexpected EOF"},
      {"Empty", {}, "Cannot get card config: Invalid main header: EOF"},
  };
  api::GetConfigRequest get;
  get.set_deviceid(604);
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    d.ScriptOnce(Command::KX_CMD_GET_CONFIG, {.payload = c.payload});
    api::GetConfigResponse resp;
    grpc::Status s = Invoke(&Stub::GetConfig, get, &resp);
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << s.error_message();
      EXPECT_EQ(resp.config().formatid(), 7u);
      EXPECT_EQ(resp.config().seosconfig().sizeadf(), 5u);
    } else {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
      EXPECT_EQ(s.error_message(), c.error);
    }
  }
}

TEST_P(CardSettingsTest, OneXSettingsCarryTheMagicAndTheStartBlocks) {
  simdev::SimDevice& d = Connect(605);
  api::Set1XConfigRequest set;
  set.set_deviceid(605);
  api::Card1XConfig& c = *set.mutable_config();
  c.set_usecsnonly(true);
  c.set_usesecondarykey(true);
  c.set_primarykey("ab");
  c.set_secondarykey("0123456789");
  c.set_cisindex(0x11);
  c.set_numoftemplate(2);
  c.set_templatesize(384);
  c.add_templatestartblocks(4);
  c.add_templatestartblocks(8);
  simdev::Received got =
      WriteAndKeep(d, &Stub::Set1XConfig, set, Command::KX_CMD_SET_CONFIG, Command::KX_CMD_GET_CONFIG);
  EXPECT_EQ(got.header.Param2, 0x01000000u);
  cfg::KX1CardConfig want;
  want.MagicNO = 0x1F1F1F1F;
  want.UseCSNOnly = 1;
  want.UseSecondaryKey = 1;
  want.PrimaryKey = {'a', 'b'};
  want.SecondaryKey = {'0', '1', '2', '3', '4', '5'};
  want.CISIndex = 0x11;
  want.NumOfTemplate = 2;
  want.TemplateSize = 384;
  want.TemplateStartBlock = {4, 8};
  EXPECT_EQ(got.payload, ConfigPayload({{0x01000000, util::conv::ToBytes(want)}}));
  EXPECT_EQ(Bytes(got.payload.begin() + 16, got.payload.begin() + 20), (Bytes{0x1F, 0x1F, 0x1F, 0x1F}));

  api::Get1XConfigRequest get;
  get.set_deviceid(605);
  api::Get1XConfigResponse resp;
  ASSERT_TRUE(Invoke(&Stub::Get1XConfig, get, &resp).ok());
  EXPECT_FALSE(resp.config().disabled());
  EXPECT_TRUE(resp.config().usecsnonly());
  EXPECT_TRUE(resp.config().usesecondarykey());
  EXPECT_EQ(resp.config().primarykey(), std::string("ab\0\0\0\0", 6));
  EXPECT_EQ(resp.config().cisindex(), 0x11u);
  EXPECT_EQ(std::vector<uint32_t>(resp.config().templatestartblocks().begin(),
                                  resp.config().templatestartblocks().end()),
            (std::vector<uint32_t>{4, 8}));

  // Another magic reads all the same; a count over 4 is reported with the
  // four start blocks the record holds.
  want.MagicNO = 7;
  want.NumOfTemplate = 6;
  want.TemplateStartBlock = {1, 2, 3, 4};
  d.ScriptOnce(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{0x01000000, util::conv::ToBytes(want)}})});
  ASSERT_TRUE(Invoke(&Stub::Get1XConfig, get, &resp).ok());
  EXPECT_EQ(resp.config().numoftemplate(), 6u);
  EXPECT_EQ(resp.config().templatestartblocks_size(), 4);
  EXPECT_EQ(resp.config().templatestartblocks(3), 4u);

  // No template: no start block is written.
  c.set_numoftemplate(0);
  ASSERT_TRUE(Invoke(&Stub::Set1XConfig, set).ok());
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  EXPECT_EQ(Bytes(got.payload.begin() + 16 + 52, got.payload.begin() + 16 + 68), Bytes(16, 0));
}

struct OneXCheckCase {
  std::string name;
  std::function<void(api::Card1XConfig&)> change;  // of a valid config
  std::string error;
};

TEST_P(CardSettingsTest, OneXChecksRefuseBeforeTheLookup) {
  const std::vector<OneXCheckCase> cases = {
      {"NoPrimaryKey", [](api::Card1XConfig& c) { c.clear_primarykey(); }, "Primary key should not be null"},
      {"NoSecondaryKey",
       [](api::Card1XConfig& c) {
         c.set_usesecondarykey(true);
         c.clear_secondarykey();
       },
       "Secondary key should not be null when UseSecondaryKey is true"},
      {"FiveTemplates", [](api::Card1XConfig& c) { c.set_numoftemplate(5); }, "Too many template: 5 > 4"},
      {"NoStartBlocks", [](api::Card1XConfig& c) { c.clear_templatestartblocks(); },
       "TemplateStartBlocks should not be null when NumOfTemplate > 0"},
      {"ThreeStartBlocks", [](api::Card1XConfig& c) { c.add_templatestartblocks(3); },
       "Invalid number of starting blocks: 2 != 3"},
  };
  for (const OneXCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    api::Card1XConfig config;
    config.set_primarykey("k");
    config.set_numoftemplate(2);
    config.add_templatestartblocks(1);
    config.add_templatestartblocks(2);
    c.change(config);
    api::Set1XConfigRequest single;
    single.set_deviceid(999);
    *single.mutable_config() = config;
    api::Set1XConfigMultiRequest multi;
    multi.add_deviceids(999);
    *multi.mutable_config() = config;
    for (grpc::Status s : {Invoke(&Stub::Set1XConfig, single), Invoke(&Stub::Set1XConfigMulti, multi)}) {
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_EQ(s.error_message(), c.error);
      EXPECT_TRUE(Entries(s).empty());
    }
  }
}

TEST_P(CardSettingsTest, AbsentSettingsAreRefusedBeforeTheLookup) {
  api::SetConfigRequest card;
  card.set_deviceid(999);
  api::SetConfigMultiRequest card_multi;
  card_multi.add_deviceids(999);
  api::SetQRConfigRequest qr;
  qr.set_deviceid(999);
  api::SetQRConfigMultiRequest qr_multi;
  qr_multi.add_deviceids(999);
  api::Set1XConfigRequest onex;
  onex.set_deviceid(999);
  api::Set1XConfigMultiRequest onex_multi;
  onex_multi.add_deviceids(999);
  const std::vector<std::pair<grpc::Status, std::string>> outcomes = {
      {Invoke(&Stub::SetConfig, card), "Card config should not be null"},
      {Invoke(&Stub::SetConfigMulti, card_multi), "Card config should not be null"},
      {Invoke(&Stub::SetQRConfig, qr), "QR config should not be null"},
      {Invoke(&Stub::SetQRConfigMulti, qr_multi), "QR config should not be null"},
      {Invoke(&Stub::Set1XConfig, onex), "Card1x config should not be null"},
      {Invoke(&Stub::Set1XConfigMulti, onex_multi), "Card1x config should not be null"},
  };
  for (const auto& [s, text] : outcomes) {
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), text);
  }
}

TEST_P(CardSettingsTest, MultiSettingsSendTheSameBlocksToEveryDevice) {
  simdev::SimDevice& a = Connect(611);
  simdev::SimDevice& b = Connect(612);
  api::SetConfigMultiRequest card;
  card.add_deviceids(611);
  card.add_deviceids(612);
  card.add_deviceids(613);
  *card.mutable_config() = FullCardConfig();
  grpc::Status s = Invoke(&Stub::SetConfigMulti, card);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "2 successes, 1 failures");
  ASSERT_EQ(Entries(s).size(), 1u);
  EXPECT_EQ(Entries(s)[0].deviceid(), 613u);
  EXPECT_EQ(Entries(s)[0].msg(), "Not found");

  api::SetQRConfigMultiRequest qr;
  qr.add_deviceids(611);
  qr.add_deviceids(612);
  qr.mutable_config()->set_scantimeout(5);
  ASSERT_TRUE(Invoke(&Stub::SetQRConfigMulti, qr).ok());

  Bytes first;
  for (simdev::SimDevice* d : {&a, &b}) {
    simdev::Received got;
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
    EXPECT_EQ(got.header.Param2, 0x20000040u);
    EXPECT_EQ(got.payload.size(), 264u);
    if (first.empty()) {
      first = got.payload;
    } else {
      EXPECT_EQ(got.payload, first);
    }
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 5s, &got));
    EXPECT_EQ(got.payload[kFirstRecord + 1], 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, CardSettingsTest, testing::Bool(), LinkName);

}  // namespace card_settings_test
}  // namespace cardtest
