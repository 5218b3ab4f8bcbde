// The Display service end to end: a real gRPC client, simulated devices over
// TCP and TLS, the display block's exact bytes both ways, the validation
// order, and the resource uploads' exact commands.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/settings/settings_fixture.h"
#include "support/simdev/digest.h"
#include "util/conv/record.h"

namespace settingstest {
namespace settings_display_service_test {

namespace data = proto::command::config::data;
namespace api = ruvo::display;

using DisplayService = SettingsTest;

// Appends v little-endian: 0x12345678 becomes 78 56 34 12.
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
}

// A resource item: the 12-byte header and its content.
void PutItem(Bytes& b, uint32_t index, const char tag[4], const std::string& content) {
  // Item layout: index, 4-byte tag, content size in bytes, then the content. A 10-byte content
  // makes a 22-byte item.
  PutU32(b, index);
  b.insert(b.end(), tag, tag + 4);
  PutU32(b, static_cast<uint32_t>(content.size()));
  b.insert(b.end(), content.begin(), content.end());
}

// Exactly four bytes, with a trailing NUL. The TEXT and WAVE literals also work as tags, since
// PutItem copies only their first four bytes.
constexpr char kPNG[4] = {'P', 'N', 'G', '\0'};

// 500 ms is the lowest message timeout that validates, and every other field left at zero passes.
api::DisplayConfig Valid() {
  api::DisplayConfig c;
  c.set_msgtimeout(500);
  return c;
}

// ---------------------------------------------------------------------------
// Settings.

struct RecordCase {
  const char* name;
  std::function<void(api::DisplayConfig&)> fill;
  std::function<void(Bytes&)> expect;  // edits an all-zero 76-byte record
};

// Each write is built only from the request: fields it leaves unset are zero in the record, not
// kept from the device. Payload 92 is the 76-byte record plus a 16-byte prefix.
TEST_P(DisplayService, SetConfigWritesTheRecordBuiltFromTheRequestAlone) {
  const RecordCase cases[] = {
      {"only the message timeout", [](api::DisplayConfig& c) { c.set_msgtimeout(5000); },
       [](Bytes& r) {
         // 5000 = 0x1388, stored little-endian at bytes 10 and 11.
         r[10] = 0x88;
         r[11] = 0x13;
       }},
      {"every field, narrowed to its width",
       [](api::DisplayConfig& c) {
         // Values wider than their record fields keep only their low bytes. Background 260 leaves
         // 260 - 256 = 4 in one byte; backlight 70000 leaves 70000 - 65536 = 4464 = 0x1170 in two.
         c.set_language(static_cast<api::LanguageType>(2));
         c.set_background(static_cast<api::BackgroundType>(260));
         c.set_theme(api::KX_BG_THEME_04);
         c.set_volume(100);
         c.set_usevoice(true);
         c.set_dateformat(api::KX_DATE_FORMAT_MMDDYYYY);
         c.set_timeformat(api::KX_TIME_FORMAT_24_HOUR);
         c.set_showdatetime(true);
         c.set_menutimeout(255);
         c.set_msgtimeout(500);
         c.set_backlighttimeout(70000);
         c.set_useuserphrase(true);
         c.set_queryuserphrase(true);
         c.set_usescreensaver(true);
       },
       [](Bytes& r) {
         r[0] = 2;      // language, 4 bytes
         r[4] = 4;      // background 260
         r[5] = 100;    // volume before theme
         r[6] = 3;      // theme
         r[7] = 1;      // date format
         r[8] = 255;    // menu
         r[10] = 0xF4;  // message 500
         r[11] = 0x01;
         r[12] = 0x70;  // backlight 70000 -> 4464
         r[13] = 0x11;
         r[14] = 1;  // show date and time
         r[15] = 1;  // voice
         r[16] = 1;  // 24-hour clock
         r[18] = 1;  // user phrase
         r[19] = 1;  // query user phrase
         r[44] = 1;  // screen saver
       }},
  };
  auto& dev = ConnectStore(41);
  // One device takes every case, and NextWrite takes each case's write in turn.
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    api::SetConfigRequest req;
    req.set_deviceid(41);
    c.fill(*req.mutable_config());
    api::SetConfigResponse resp;
    grpc::Status s = CallOn(display(), &api::Display::Stub::SetConfig, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    simdev::Received got = NextWrite(dev);
    EXPECT_EQ(got.header.Param2, 0x400u);
    EXPECT_EQ(got.header.PayloadSize, 92u);
    Bytes want(76, 0);
    c.expect(want);
    EXPECT_EQ(RecordOf(got), want);
  }
}

// Boolean fields are true only for byte 1, so UseVoice 2 reads false. UserPhrase, never set, also
// reads false.
TEST_P(DisplayService, GetConfigReadsEveryFieldAndOnlyTheByteOneAsTrue) {
  auto& dev = ConnectStore(42);
  data::KXDisplayConfig rec;
  rec.Language = 2;
  rec.Background = 3;
  rec.Volume = 77;
  rec.Theme = 2;
  rec.DateFormat = 2;
  rec.MenuTimeout = 30;
  rec.MsgTimeout = 2000;
  rec.BacklightTimeout = 4464;
  rec.DisplayDateTime = 1;
  rec.UseVoice = 2;  // not 1: false
  rec.TimeFormat = 1;
  rec.HomeFormation = 9;
  rec.QueryUserPhrase = 1;
  rec.UseScreenSaver = 1;
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 42, 0x400, util::conv::ToBytes(rec));
  api::GetConfigRequest req;
  req.set_deviceid(42);
  api::GetConfigResponse resp;
  grpc::Status s = CallOn(display(), &api::Display::Stub::GetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  const api::DisplayConfig& c = resp.config();
  EXPECT_EQ(c.language(), 2);
  EXPECT_EQ(c.background(), api::KX_BG_PDF);
  EXPECT_EQ(c.volume(), 77u);
  EXPECT_EQ(c.theme(), api::KX_BG_THEME_03);
  EXPECT_EQ(c.dateformat(), api::KX_DATE_FORMAT_DDMMYYYY);
  EXPECT_EQ(c.menutimeout(), 30u);
  EXPECT_EQ(c.msgtimeout(), 2000u);
  EXPECT_EQ(c.backlighttimeout(), 4464u);
  EXPECT_TRUE(c.showdatetime());
  EXPECT_FALSE(c.usevoice()) << "a boolean byte 2";
  EXPECT_EQ(c.timeformat(), api::KX_TIME_FORMAT_24_HOUR);
  EXPECT_FALSE(c.useuserphrase());
  EXPECT_TRUE(c.queryuserphrase());
  EXPECT_TRUE(c.usescreensaver());
}

TEST_P(DisplayService, ValidationReportsTheFirstFailureBeforeAnyLookup) {
  struct Case {
    std::function<void(api::DisplayConfig&)> edit;
    const char* text;
  };
  // Timeout bounds are inclusive, 500 to 5000; a cleared timeout is 0 and fails the low bound.
  // Volume is checked before the timeout, so the last case, with both wrong, reports only the
  // volume.
  const Case cases[] = {
      {[](api::DisplayConfig& c) { c.set_volume(101); }, "Max volume is 100: 101"},
      {[](api::DisplayConfig& c) { c.set_menutimeout(256); }, "Max menu time is 255 sec: 256"},
      {[](api::DisplayConfig& c) { c.set_msgtimeout(499); },
       "Message timeout should be between 500 ms and 5000ms: 499"},
      {[](api::DisplayConfig& c) { c.set_msgtimeout(5001); },
       "Message timeout should be between 500 ms and 5000ms: 5001"},
      {[](api::DisplayConfig& c) { c.clear_msgtimeout(); },
       "Message timeout should be between 500 ms and 5000ms: 0"},
      {[](api::DisplayConfig& c) {
         c.set_volume(150);
         c.clear_msgtimeout();
       },
       "Max volume is 100: 150"},
  };
  auto& dev = ConnectStore(43);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    api::DisplayConfig config = Valid();
    c.edit(config);
    const std::string text = c.text;
    // 999 is not connected: 3 comes before 5.
    ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                  api::SetConfigMultiResponse>(display(), 999, &config, text);
    ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                  api::SetConfigMultiResponse>(display(), 43, &config, text);
  }
  // A missing config is refused with its own text, here on the connected device.
  ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                api::SetConfigMultiResponse>(display(), 43, static_cast<const api::DisplayConfig*>(nullptr),
                                             "Display config should not be null");
  // No refused call wrote anything to device 43.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);

  // The bounds themselves pass.
  api::SetConfigRequest req;
  req.set_deviceid(43);
  *req.mutable_config() = Valid();
  req.mutable_config()->set_volume(100);
  req.mutable_config()->set_menutimeout(255);
  req.mutable_config()->set_msgtimeout(5000);
  api::SetConfigResponse resp;
  EXPECT_TRUE(CallOn(display(), &api::Display::Stub::SetConfig, req, &resp).ok());
}

// Slave 4401's block is stored on parent 44. The read goes out on 44's connection, with header
// DeviceID 4401 and the same Param2 0x400 the writes use.
TEST_P(DisplayService, ASlaveIsReadOverItsParentsConnection) {
  auto& parent = ConnectStore(44);
  graph_->manager.AddSlave({{44, {4401}, {}}});
  parent.StoreBlock(Command::KX_CMD_GET_CONFIG, 4401, 0x400, Bytes(76, 0));
  api::GetConfigRequest req;
  req.set_deviceid(4401);
  api::GetConfigResponse resp;
  grpc::Status s = CallOn(display(), &api::Display::Stub::GetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received got;
  ASSERT_TRUE(parent.ExpectCommand(Command::KX_CMD_GET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.DeviceID, 4401u);
  EXPECT_EQ(got.header.Param2, 0x400u);
}

// A Multi request with an empty ID list is NOT_FOUND.
TEST_P(DisplayService, SetConfigMultiOfNoConnectedDeviceIsNoDeviceFound) {
  api::SetConfigMultiRequest req;
  *req.mutable_config() = Valid();
  api::SetConfigMultiResponse resp;
  grpc::Status s = CallOn(display(), &api::Display::Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

// ---------------------------------------------------------------------------
// Uploads.

// The uploads, single or Multi, through one helper.
class DisplayUploads : public DisplayService {
 public:
  // multi chooses between two requests. The single request takes ids.front() as its ID, so ids
  // must not be empty; the Multi request takes every ID. fill sets the rest on either type, which
  // is why the callers pass generic lambdas. Only the status is returned.
  template <typename Req, typename Resp, typename MReq, typename MResp, typename Fill>
  grpc::Status Send(grpc::Status (api::Display::Stub::*one)(grpc::ClientContext*, const Req&, Resp*),
                    grpc::Status (api::Display::Stub::*many)(grpc::ClientContext*, const MReq&, MResp*),
                    std::vector<uint32_t> ids, bool multi, Fill fill) {
    if (!multi) {
      Req req;
      req.set_deviceid(ids.front());
      fill(req);
      Resp resp;
      return CallOn(display(), one, req, &resp);
    }
    MReq req;
    for (uint32_t id : ids) {
      req.add_deviceids(id);
    }
    fill(req);
    MResp resp;
    return CallOn(display(), many, req, &resp);
  }

  // The pack goes in the data field, sent by UpdateLanguagePack or its Multi form.
  grpc::Status LanguagePack(std::vector<uint32_t> ids, bool multi, const std::string& data) {
    return Send(&api::Display::Stub::UpdateLanguagePack, &api::Display::Stub::UpdateLanguagePackMulti, ids, multi,
                [&](auto& r) { r.set_data(data); });
  }
};

// Cycles through 23 characters starting at first, so Filled(5, 'z') is z{|}~. A fragment placed at
// a wrong offset changes the bytes unless the shift is a multiple of 23.
std::string Filled(size_t n, char first) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    s[i] = static_cast<char>(first + i % 23);
  }
  return s;
}

// Each case gives the expected header Code, Param2 and payload; Param1 must equal the payload
// size.
TEST_P(DisplayUploads, EachUploadSendsItsResourceCommand) {
  const std::string pack = Filled(5000, 'a');
  const std::string notice = "Grüße, 日本";  // 17 bytes, 9 characters
  const std::string png = "not really a png";
  const std::string wave = Filled(1000, 'A');
  const std::vector<std::string> slides = {Filled(10, 'k'), "", Filled(5, 'z')};
  struct Case {
    const char* name;
    std::function<grpc::Status(DisplayUploads&, bool multi)> call;
    uint16_t code;
    uint32_t param2;
    Bytes payload;
  };
  std::vector<Case> cases;
  // The language pack alone has no item header: the payload is the raw data, with Code 0 and
  // Param2 1.
  cases.push_back({"unheaded language pack",
                   [&](DisplayUploads& t, bool m) { return t.LanguagePack({45}, m, pack); }, 0, 1,
                   Bytes(pack.begin(), pack.end())});
  {
    Bytes p;
    // Even an empty notice is sent as one 12-byte item with size 0.
    PutItem(p, 0, "TEXT", "");
    cases.push_back({"empty notice",
                     [&](DisplayUploads& t, bool m) {
                       return t.Send(&api::Display::Stub::UpdateNotice, &api::Display::Stub::UpdateNoticeMulti, {45},
                                     m, [](auto& r) { r.set_notice(""); });
                     },
                     1, 1, p});
  }
  {
    Bytes p;
    PutItem(p, 0, "TEXT", notice);
    cases.push_back({"non-ASCII notice, sized in bytes",
                     [&](DisplayUploads& t, bool m) {
                       return t.Send(&api::Display::Stub::UpdateNotice, &api::Display::Stub::UpdateNoticeMulti, {45},
                                     m, [&](auto& r) { r.set_notice(notice); });
                     },
                     1, 1, p});
  }
  {
    Bytes p;
    PutItem(p, 0, kPNG, png);
    cases.push_back({"background image, content unchecked",
                     [&](DisplayUploads& t, bool m) {
                       return t.Send(&api::Display::Stub::UpdateBackgroundImage,
                                     &api::Display::Stub::UpdateBackgroundImageMulti, {45}, m,
                                     [&](auto& r) { r.set_pngimage(png); });
                     },
                     2, 1, p});
  }
  {
    // The empty slide is left out but keeps its place. The items carry indexes 0 and 2, Param2
    // counts all 3 images, and the size is 12 + 10 + 12 + 5 = 39 bytes.
    Bytes p;
    PutItem(p, 0, kPNG, slides[0]);
    PutItem(p, 2, kPNG, slides[2]);
    EXPECT_EQ(p.size(), 39u);
    cases.push_back({"slides of 10, 0 and 5 bytes",
                     [&](DisplayUploads& t, bool m) {
                       return t.Send(&api::Display::Stub::UpdateSlideImages,
                                     &api::Display::Stub::UpdateSlideImagesMulti, {45}, m, [&](auto& r) {
                                       for (const auto& s : slides) {
                                         r.add_pngimages(s);
                                       }
                                     });
                     },
                     3, 3, p});
  }
  // With no images, one command is still sent, with an empty payload and Param2 0.
  cases.push_back({"no slides",
                   [&](DisplayUploads& t, bool m) {
                     return t.Send(&api::Display::Stub::UpdateSlideImages,
                                   &api::Display::Stub::UpdateSlideImagesMulti, {45}, m, [](auto&) {});
                   },
                   3, 0, Bytes{}});
  {
    Bytes p;
    // The failure sound is item index 2, and its size is the 12-byte header plus 1000 bytes of
    // content, 1012.
    PutItem(p, 2, "WAVE", wave);
    EXPECT_EQ(p.size(), 1012u);
    cases.push_back({"sound for the failure slot",
                     [&](DisplayUploads& t, bool m) {
                       return t.Send(&api::Display::Stub::UpdateSound, &api::Display::Stub::UpdateSoundMulti, {45}, m,
                                     [&](auto& r) {
                                       r.set_index(api::SOUND_INDEX_AUTH_FAIL);
                                       r.set_wavedata(wave);
                                     });
                     },
                     4, 1, p});
  }
  {
    Bytes p;
    // Index -1 is written as its unsigned 32-bit pattern, 0xFFFFFFFF.
    PutItem(p, 0xFFFFFFFFu, "WAVE", "ab");
    cases.push_back({"sound index -1 as its 32-bit pattern",
                     [&](DisplayUploads& t, bool m) {
                       return t.Send(&api::Display::Stub::UpdateSound, &api::Display::Stub::UpdateSoundMulti, {45}, m,
                                     [&](auto& r) {
                                       r.set_index(static_cast<api::SoundIndex>(-1));
                                       r.set_wavedata("ab");
                                     });
                     },
                     4, 1, p});
  }
  simdev::Options o;
  o.id = 45;
  o.max_packet_size = 4096;  // the language pack comes in pieces
  auto& dev = Connect(o);
  size_t seen = 0;
  // Every case runs single, then Multi, against the same device. seen counts the commands so far,
  // so each call must add exactly one joined UPDATE_RESOURCE request.
  for (bool multi : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (multi ? " (Multi)" : ""));
      grpc::Status s = c.call(*this, multi);
      ASSERT_TRUE(s.ok()) << s.error_message();
      auto got = dev.JoinedRequests(Command::KX_CMD_UPDATE_RESOURCE);
      ASSERT_EQ(got.size(), seen + 1);
      const simdev::Received& r = got[seen++];
      EXPECT_EQ(r.header.DeviceID, 45u);
      EXPECT_EQ(r.header.Code, c.code);
      EXPECT_EQ(r.header.Param1, c.payload.size());
      EXPECT_EQ(r.header.Param2, c.param2);
      EXPECT_EQ(r.payload, c.payload);
    }
  }
}

TEST_P(DisplayUploads, AFailedOrSilentDeviceFailsTheUploadWithItsText) {
  // The first upload gets no reply and fails with the timeout text; ShortTimeouts keeps that wait
  // short.
  auto& dev = Connect(46);
  ShortTimeouts();
  dev.ScriptOnce(Command::KX_CMD_UPDATE_RESOURCE, Reply{.silent = true});
  grpc::Status s = LanguagePack({46}, false, "xyz");
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot receive the async packet: Timeout for receiving an async packet");

  // Unconnected 47 is NOT_FOUND.
  s = LanguagePack({47}, false, "xyz");
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");

  dev.ScriptOnce(Command::KX_CMD_UPDATE_RESOURCE, Reply{.silent = true});
  // In Multi, the not-found 47 is listed before 46, whose silence gives code 13, so the entries
  // don't follow request order.
  s = LanguagePack({46, 47}, true, "xyz");
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "0 successes, 2 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 47u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 46u);
  EXPECT_EQ(entries[1].code(), 13);

  // An empty list is NOT_FOUND with no entries.
  s = LanguagePack({}, true, "xyz");
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
  EXPECT_TRUE(Entries(s).empty());
}

// 48 is listed twice yet receives one command. With packet limits of 1024 and 7000, the
// 100000-byte pack arrives in different pieces on each device. Even so, the joined payload,
// Param1, tallied bytes and digest must all match the whole pack.
TEST_P(DisplayUploads, MultiSendsOneCommandPerDeviceAndTheSameBytesWhateverThePacketSize) {
  simdev::Options a;
  a.id = 48;
  a.max_packet_size = 1024;
  simdev::Options b;
  b.id = 49;
  b.max_packet_size = 7000;
  auto& da = Connect(a);
  auto& db = Connect(b);
  const std::string pack = Filled(100000, '0');
  grpc::Status s = LanguagePack({48, 49, 48}, true, pack);
  ASSERT_TRUE(s.ok()) << s.error_message();
  for (simdev::SimDevice* d : {&da, &db}) {
    auto got = d->JoinedRequests(Command::KX_CMD_UPDATE_RESOURCE);
    ASSERT_EQ(got.size(), 1u) << "one command per device, a repeated ID included";
    EXPECT_EQ(got[0].payload, Bytes(pack.begin(), pack.end()));
    EXPECT_EQ(got[0].header.Param1, pack.size());
    EXPECT_EQ(d->Tally(Command::KX_CMD_UPDATE_RESOURCE).bytes, pack.size());
  }
  // The devices' digests, of payloads cut into fragments of other sizes,
  // are the digest of the pack in one piece and of no other bytes.
  simdev::StreamDigest whole, other;
  whole.Add(std::span(reinterpret_cast<const uint8_t*>(pack.data()), pack.size()));
  // other differs from the pack only in its last byte: the pack ends with '0' + 99999 % 23 = '0' +
  // 18, not '1'. EXPECT_NE confirms the digest notices a one-byte change.
  other.Add(std::span(reinterpret_cast<const uint8_t*>(pack.data()), pack.size() - 1));
  other.Add(std::array<uint8_t, 1>{'1'});
  EXPECT_EQ(da.Tally(Command::KX_CMD_UPDATE_RESOURCE).digest, whole.Finish());
  EXPECT_EQ(db.Tally(Command::KX_CMD_UPDATE_RESOURCE).digest, whole.Finish());
  EXPECT_NE(whole.Finish(), other.Finish());
}

TEST_P(DisplayUploads, AnUploadToASlaveGoesOverItsParent) {
  auto& parent = Connect(50);
  // Here 5001 sits in the entry's third member, where 4401 above sat in the second. The upload
  // still goes over parent 50, with header DeviceID 5001.
  graph_->manager.AddSlave({{50, {}, {5001}}});
  ASSERT_TRUE(LanguagePack({5001}, false, "pack").ok());
  auto got = parent.JoinedRequests(Command::KX_CMD_UPDATE_RESOURCE);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header.DeviceID, 5001u);
}

// Both suites run over each link kind.
INSTANTIATE_TEST_SUITE_P(Links, DisplayService, testing::Bool(), LinkName);
INSTANTIATE_TEST_SUITE_P(Links, DisplayUploads, testing::Bool(), LinkName);

}  // namespace settings_display_service_test
}  // namespace settingstest
