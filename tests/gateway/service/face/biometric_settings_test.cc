// The face and fingerprint settings end to end, through the settings frame:
// a gRPC client, simulated devices with a block store over TCP and TLS.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/biometric/biometric_graph.h"
#include "support/service/service_fixture.h"
#include "util/conv/record.h"

namespace biometrictest {
namespace face_biometric_settings_test {

using namespace std::chrono_literals;
using proto::packet::Command;
using simdev::Bytes;
namespace data = proto::command::config::data;
namespace fa = ruvo::face;
namespace fi = ruvo::finger;

// Adds helpers shared by the tests. It connects devices that keep a block store, so StoreBlock can
// preload config blocks for GetConfig. It also waits for the next config write and gives the
// Finger stub that CallOn needs, since Call is used for Face calls.
class BiometricSettingsTest : public servicetest::ServiceTest<BiometricGraph> {
 protected:
  simdev::SimDevice& ConnectStore(uint32_t id) {
    simdev::Options o;
    o.id = id;
    o.block_store = true;
    return Connect(o);
  }
  // EXPECT rather than ASSERT: when no SET_CONFIG arrives within 5 s, the test is marked failed
  // and an empty Received comes back, so the caller's payload checks fail too.
  static simdev::Received NextWrite(simdev::SimDevice& dev) {
    simdev::Received r;
    EXPECT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &r));
    return r;
  }
  fi::Finger::Stub* finger() { return graph_->finger_stub.get(); }
};

// One SetConfig and the record bytes it must write: `bytes` as {offset, value},
// every other byte zero.
struct WriteCase {
  // Exactly one of face and finger is set; the test picks the Face or Finger call by whether face
  // is non-null.
  std::string name;
  std::function<void(fa::FaceConfig&)> face;    // one of the two
  std::function<void(fi::FingerConfig&)> finger;
  // Only nonzero bytes are listed, by offset inside the config block, which starts after the 16
  // leading payload bytes.
  std::vector<std::pair<size_t, uint8_t>> bytes;
};

// Values too wide for their field keep only their low bytes, little-endian. 300 in one byte is 300
// − 256 = 44. 70000 in two bytes is 70000 − 65536 = 4464 = 0x1170, written as 0x70 then 0x11.
// 65536 and a level of 256 leave zero, so those cases expect an all-zero block. Enum numbers with
// no name, such as 7 and 9, are written as they are.
std::vector<WriteCase> WriteCases() {
  return {
      {"FaceMaxRotation300Is44", [](fa::FaceConfig& c) { c.set_maxrotation(300); }, nullptr, {{11, 44}}},
      {"FaceEnrollTimeout70000Is4464", [](fa::FaceConfig& c) { c.set_enrolltimeout(70000); }, nullptr,
       {{4, 4464 & 0xFF}, {5, 4464 >> 8}}},
      {"FaceWidthMin65536Is0", [](fa::FaceConfig& c) { c.set_facewidthmin(65536); }, nullptr, {}},
      {"FaceSecurityLevel7IsKept",
       [](fa::FaceConfig& c) { c.set_securitylevel(static_cast<fa::FaceSecurityLevel>(7)); }, nullptr, {{0, 7}}},
      {"FaceSecurityLevel256Is0",
       [](fa::FaceConfig& c) { c.set_securitylevel(static_cast<fa::FaceSecurityLevel>(256)); }, nullptr, {}},
      {"FaceBooleansAreOne",
       [](fa::FaceConfig& c) {
         // Each true boolean is written as a 1; the case expects 1 at offsets 7, 9 and 22 and
         // nothing else.
         c.set_quickenrollment(true);
         c.set_checkduplicate(true);
         c.set_widesearch(true);
       },
       nullptr, {{7, 1}, {9, 1}, {22, 1}}},
      {"FaceLimitsAreNotApplied",
       [](fa::FaceConfig& c) {
         // No range limits are applied: 5 and 255 are written unchanged, and 0x1234 goes in as
         // 0x34 at offset 18 and 0x12 at 19.
         c.set_enrolltimeout(5);
         c.set_detectdistancemax(255);
         c.set_searchrangewidth(0x1234);
       },
       nullptr, {{4, 5}, {21, 255}, {18, 0x34}, {19, 0x12}}},
      {"FingerScanTimeout70000Is4464", nullptr, [](fi::FingerConfig& c) { c.set_scantimeout(70000); },
       {{6, 4464 & 0xFF}, {7, 4464 >> 8}}},
      {"FingerSecurityLevel256Is0", nullptr,
       [](fi::FingerConfig& c) { c.set_securitylevel(static_cast<fi::SecurityLevel>(256)); }, {}},
      {"FingerSensitivity9Is9", nullptr,
       [](fi::FingerConfig& c) { c.set_sensitivity(static_cast<fi::Sensitivity>(9)); }, {{2, 9}}},
      {"FingerOnlySecurityLevelLeavesTheRestZero", nullptr,
       [](fi::FingerConfig& c) { c.set_securitylevel(fi::MOST_SECURE); }, {{0, 2}}},
      {"FingerFieldsAtTheirOffsets", nullptr,
       [](fi::FingerConfig& c) {
         // No security level is set here, so offset 0 stays zero, unlike the previous case, where
         // MOST_SECURE alone writes 2 there.
         c.set_fastmode(fi::FASTEST);
         c.set_sensormode(fi::ACTIVATED_BY_PROXIMITY);
         c.set_templateformat(fi::TEMPLATE_FORMAT_ANSI);
         c.set_advancedenrollment(true);
         c.set_showimage(true);
         c.set_lfdlevel(fi::MOST_STRICT);
         c.set_checkduplicate(true);
       },
       {{1, 3}, {3, 1}, {4, 2}, {9, 1}, {10, 1}, {11, 3}, {12, 1}}},
  };
}

// Each case gets its own newly connected device, ids 11 and up, so a write from one case cannot be
// taken for another's. The block written is built from the message alone, so every field a case
// leaves unset must come out zero.
TEST_P(BiometricSettingsTest, SetConfigWritesTheWholeBlockFromTheMessage) {
  uint32_t id = 10;
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.name);
    simdev::SimDevice& d = ConnectStore(++id);
    grpc::Status s;
    size_t size = 0;
    if (c.face) {
      fa::SetConfigRequest req;
      req.set_deviceid(id);
      c.face(*req.mutable_config());
      fa::SetConfigResponse resp;
      s = Call(&fa::Face::Stub::SetConfig, req, &resp);
      // 38 bytes for the face block; the finger block below is 44.
      size = 38;
    } else {
      fi::SetConfigRequest req;
      req.set_deviceid(id);
      c.finger(*req.mutable_config());
      fi::SetConfigResponse resp;
      s = CallOn(finger(), &fi::Finger::Stub::SetConfig, req, &resp);
      size = 44;
    }
    ASSERT_TRUE(s.ok()) << s.error_message();
    simdev::Received w = NextWrite(d);
    // Param2 tells the blocks apart: 0x100 for face and 0x80 for finger, the same values the
    // GetConfig test's StoreBlock calls use.
    EXPECT_EQ(w.header.Param2, c.face ? 0x100u : 0x80u);
    ASSERT_EQ(w.payload.size(), 16 + size);  // 54 and 60 bytes
    Bytes want(size, 0);
    for (auto [offset, value] : c.bytes) {
      want[offset] = value;
    }
    EXPECT_EQ(Bytes(w.payload.begin() + 16, w.payload.end()), want);
  }
}

// Booleans read true only from a byte equal to 1. QuickEnrollment and AdvancedEnrollment hold 2
// and read false, while CheckDuplicate, WideSearch and ShowImage hold 1 and read true. Security
// levels 7 and 9 are returned as the numbers stored.
TEST_P(BiometricSettingsTest, GetConfigReadsBooleansTrueOnlyFromOneAndKeepsUnnamedNumbers) {
  simdev::SimDevice& d = ConnectStore(21);
  data::KXFaceConfig face{.SecurityLevel = 7, .EnrollTimeout = 60, .QuickEnrollment = 2, .CheckDuplicate = 1,
                          .FaceWidthMax = 640, .WideSearch = 1};
  // The block is keyed by command, device id and Param2, so device 21's face and finger blocks are
  // stored side by side.
  d.StoreBlock(Command::KX_CMD_GET_CONFIG, 21, 0x100, util::conv::ToBytes(face));
  data::KXFingerprintConfig fp{.SecurityLevel = 9, .Sensitivity = 7, .ScanTimeout = 10, .SuccessiveScan = 1,
                                   .AdvancedEnrollment = 2, .ShowImage = 1};
  d.StoreBlock(Command::KX_CMD_GET_CONFIG, 21, 0x80, util::conv::ToBytes(fp));

  fa::GetConfigRequest freq;
  freq.set_deviceid(21);
  fa::GetConfigResponse fresp;
  grpc::Status s = Call(&fa::Face::Stub::GetConfig, freq, &fresp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(fresp.config().securitylevel(), 7);
  EXPECT_EQ(fresp.config().enrolltimeout(), 60u);
  EXPECT_FALSE(fresp.config().quickenrollment());
  EXPECT_TRUE(fresp.config().checkduplicate());
  EXPECT_EQ(fresp.config().facewidthmax(), 640u);
  EXPECT_TRUE(fresp.config().widesearch());

  fi::GetConfigRequest greq;
  greq.set_deviceid(21);
  fi::GetConfigResponse gresp;
  s = CallOn(finger(), &fi::Finger::Stub::GetConfig, greq, &gresp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(gresp.config().securitylevel(), 9);
  EXPECT_EQ(gresp.config().sensitivity(), fi::LEVEL7_SENSITIVE);
  EXPECT_EQ(gresp.config().scantimeout(), 10);
  EXPECT_FALSE(gresp.config().advancedenrollment());
  EXPECT_TRUE(gresp.config().showimage());
}

TEST_P(BiometricSettingsTest, ShortBlocksAndMissingConfigs) {
  simdev::SimDevice& d = ConnectStore(31);
  // 43 bytes is one short of the 44-byte finger block, so parsing fails with unexpected EOF.
  d.StoreBlock(Command::KX_CMD_GET_CONFIG, 31, 0x80, Bytes(43, 0));
  fi::GetConfigRequest greq;
  greq.set_deviceid(31);
  fi::GetConfigResponse gresp;
  grpc::Status s = CallOn(finger(), &fi::Finger::Stub::GetConfig, greq, &gresp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot parse fingerprint config: unexpected EOF");

  // Refused before the lookup: device 39 is not connected.
  for (uint32_t id : {31u, 39u}) {
    // No config is set on any of these four requests, so each is refused as null for both the
    // connected device 31 and the unconnected 39.
    fa::SetConfigRequest fset;
    fset.set_deviceid(id);
    fa::SetConfigResponse fset_resp;
    s = Call(&fa::Face::Stub::SetConfig, fset, &fset_resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), "Face config should not be null");
    fa::SetConfigMultiRequest fmulti;
    fmulti.add_deviceids(id);
    fa::SetConfigMultiResponse fmulti_resp;
    s = Call(&fa::Face::Stub::SetConfigMulti, fmulti, &fmulti_resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), "Face config should not be null");
    fi::SetConfigRequest gset;
    gset.set_deviceid(id);
    fi::SetConfigResponse gset_resp;
    s = CallOn(finger(), &fi::Finger::Stub::SetConfig, gset, &gset_resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), "Fingerprint config should not be null");
    fi::SetConfigMultiRequest gmulti;
    gmulti.add_deviceids(id);
    fi::SetConfigMultiResponse gmulti_resp;
    s = CallOn(finger(), &fi::Finger::Stub::SetConfigMulti, gmulti, &gmulti_resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), "Fingerprint config should not be null");
  }
  // None of the eight refused calls reached device 31 as a write.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);
}

TEST_P(BiometricSettingsTest, SetConfigMultiWritesEachDeviceOnce) {
  // Device 41 is listed twice but written once. DARK lands at block offset 1, right after the 16
  // leading payload bytes, as the value 3.
  simdev::SimDevice& d = ConnectStore(41);
  fa::SetConfigMultiRequest req;
  req.add_deviceids(41);
  req.add_deviceids(41);
  req.mutable_config()->set_lightcondition(fa::KX_FACE_LIGHT_CONDITION_DARK);
  fa::SetConfigMultiResponse resp;
  grpc::Status s = Call(&fa::Face::Stub::SetConfigMulti, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received w = NextWrite(d);
  EXPECT_EQ(w.payload[16 + 1], 3);

  // 1 connected and 2 not: one success, one "Not found"; nothing connected: 5.
  fi::SetConfigMultiRequest greq;
  greq.add_deviceids(41);
  greq.add_deviceids(42);
  // mutable_config creates an empty config, which is enough to pass the null check that
  // ShortBlocksAndMissingConfigs shows failing without it.
  greq.mutable_config();
  fi::SetConfigMultiResponse gresp;
  s = CallOn(finger(), &fi::Finger::Stub::SetConfigMulti, greq, &gresp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  // Only the failing device gets an entry, here the unconnected 42 with code 5.
  ASSERT_EQ(Entries(s).size(), 1u);
  EXPECT_EQ(Entries(s)[0].deviceid(), 42u);
  EXPECT_EQ(Entries(s)[0].code(), 5);
  EXPECT_EQ(Entries(s)[0].msg(), "Not found");
  // An empty device list fails as a whole with NOT_FOUND.
  fi::SetConfigMultiRequest none;
  none.mutable_config();
  s = CallOn(finger(), &fi::Finger::Stub::SetConfigMulti, none, &gresp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
  // Two writes in total: one from the face call despite the duplicate id, and one from the finger
  // call to 41.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_SET_CONFIG), 2u);
}

// Each test runs once for false and once for true.
INSTANTIATE_TEST_SUITE_P(Links, BiometricSettingsTest, testing::Bool(), servicetest::LinkName);

}  // namespace face_biometric_settings_test
}  // namespace biometrictest
