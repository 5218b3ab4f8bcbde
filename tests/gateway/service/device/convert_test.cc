/*
 * Checks the Device service's converters from device structures to API messages. Factory config
 * becomes FactoryInfo, with its MAC address, version strings and device texts. A capability record
 * becomes DeviceCapability, and the same record with a model number and a flag becomes the
 * capability info. Each test fills one structure by hand, converts it once and compares fields.
 * Texts from the device must come out as valid UTF-8, so that the message still serializes.
 */
#include "gateway/service/device/impl/convert.h"

#include <gtest/gtest.h>

#include <string>

#include "util/conv/utf8.h"

namespace gateway::service::device::impl {
namespace device_convert_test {

using proto::command::config::data::KXFactoryConfig;
using proto::command::device::data::ExtendedAuth;
using proto::command::device::data::KXDeviceCapabilities;
using proto::command::device::data::LegacyAuth;

// MAC bytes print as upper-case hex pairs joined by colons. Each version is its three numbers
// joined by dots, then a space, then the revision text. So the kernel line keeps a trailing blank
// when its revision is empty, and KXCoreVer, left unset, reads 0.0.0.
TEST(ConvertToInfoTest, MacVersionsAndTexts) {
  KXFactoryConfig c;
  c.MACAddr = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  // 32 characters, so a full-length model name must pass through uncut.
  c.ModelName = std::string(32, 'M');
  c.BoardVer = {1, 20, 3};
  c.FirmwareVer = {1, 5, 2};
  c.FirmwareRev = "rev 7";
  c.KernelVer = {4, 0, 0};
  c.KXCoreRev = "core";
  ruvo::device::FactoryInfo info = ConvertToInfo(c);
  EXPECT_EQ(info.macaddr(), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(info.modelname(), std::string(32, 'M'));
  EXPECT_EQ(info.boardversion(), "1.20.3");
  EXPECT_EQ(info.firmwareversion(), "1.5.2 rev 7");
  EXPECT_EQ(info.kernelversion(), "4.0.0 ");  // empty revision keeps the blank
  EXPECT_EQ(info.kxcoreversion(), "0.0.0 core");
}

// Per the expected value, a lone stray byte is replaced and an incomplete character at the end is
// dropped. The valid two-byte character before them is kept as it is.
TEST(ConvertToInfoTest, DeviceTextBecomesValidUTF8) {
  KXFactoryConfig c;
  c.ModelName = "Caf\xC3\xA9 \xFF X\xE2\x82";  // a stray byte and a cut character
  c.FirmwareRev = "\xC0\xAF";
  ruvo::device::FactoryInfo info = ConvertToInfo(c);
  EXPECT_TRUE(util::conv::IsValidUTF8(info.modelname()));
  EXPECT_EQ(info.modelname(), "Caf\xC3\xA9 \xEF\xBF\xBD X");
  EXPECT_TRUE(util::conv::IsValidUTF8(info.firmwareversion()));
  std::string bytes;
  // Serializing is the last check, since the message must be writable once its strings hold only
  // valid UTF-8.
  EXPECT_TRUE(info.SerializeToString(&bytes));
}

// Counts pass through unchanged, and flag bits become booleans. With ExtendedMode 1, the union's
// bytes are encoded as ExtendedAuth, and the extended flags are read from them. The legacy-only
// flags stay false even though the same bytes are present.
TEST(ConvertToCapabilityTest, CountsAndOneModeGroup) {
  KXDeviceCapabilities c;
  c.MaxUsers = 100000;
  c.MaxRS485Channels = 255;
  c.FeatureFlag = 0xFF;
  c.CardSupported = 0x80000080;
  c.FeatureFlag2 = 0x3F;
  c.AuthSupported.ExtendedMode = 1;
  // The four ExtendedAuth values fill the union in declaration order; the second is zero, so only
  // the bits of the others can turn flags on.
  util::conv::EncodeInto(c.AuthSupported.LegacyOrExtended, ExtendedAuth{0x1F, 0, 0x4000, 0x2000});
  ruvo::device::DeviceCapability got = ConvertToCapability(c);
  EXPECT_EQ(got.maxusers(), 100000u);
  EXPECT_EQ(got.maxrs485channels(), 255u);
  EXPECT_TRUE(got.faceexsupported());
  EXPECT_TRUE(got.seoscardsupported());
  EXPECT_TRUE(got.usecardoperation());
  EXPECT_FALSE(got.emcardsupported());
  EXPECT_TRUE(got.qrascsnsupported());
  EXPECT_TRUE(got.extendedauthsupported());
  EXPECT_TRUE(got.extendedfacefingerprintpinsupported());
  EXPECT_TRUE(got.extendedcardfingerprintfaceorpinsupported());
  EXPECT_TRUE(got.extendedidfingerprintfaceorpinsupported());
  EXPECT_FALSE(got.biometriconlysupported());  // the union's legacy bytes are set, the mode is extended
  EXPECT_FALSE(got.cardonlysupported());
  EXPECT_TRUE(got.faceinputsupported());
  EXPECT_TRUE(got.pininputsupported());
  EXPECT_FALSE(got.fingerprintinputsupported());
}

// The same record is converted as two model numbers. Model 14 reports rs485ext and not VoIP or QR,
// and model 31 the reverse. The counts, card, SEOS and image-log flags are checked on model 14
// only.
TEST(ConvertToCapabilityInfoTest, DerivedFlagsByModel) {
  KXDeviceCapabilities c;
  c.MaxUsers = 42;
  c.MaxImageLogs = 1;
  c.CardSupported = 0x80;
  // LegacyMode is left unset here, so the union is read as LegacyAuth from these three values.
  util::conv::EncodeInto(c.AuthSupported.LegacyOrExtended, LegacyAuth{0, 1, 0});
  auto m14 = ConvertToCapabilityInfo(c, 14, true);
  EXPECT_EQ(m14.type(), ruvo::device::MODEL_14);
  EXPECT_EQ(m14.maxnumofuser(), 42u);
  EXPECT_TRUE(m14.rs485extsupported());
  EXPECT_FALSE(m14.voipsupported());
  EXPECT_FALSE(m14.qrsupported());
  EXPECT_TRUE(m14.cardsupported());
  EXPECT_TRUE(m14.seossupported());
  EXPECT_TRUE(m14.imagelogsupported());
  EXPECT_FALSE(m14.usernamesupported());
  EXPECT_TRUE(m14.alphanumericidsupported());
  auto m31 = ConvertToCapabilityInfo(c, 31, false);
  EXPECT_TRUE(m31.voipsupported());
  EXPECT_TRUE(m31.qrsupported());
  EXPECT_FALSE(m31.rs485extsupported());
}

}  // namespace device_convert_test
}  // namespace gateway::service::device::impl
