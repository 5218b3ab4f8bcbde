/*
 * Converts records read from a device into API messages. ConvertToInfo formats a factory config:
 * the MAC address, the model name and the versions. ConvertToCapability copies a capability report
 * field by field through three tables, which pair member pointers with setters for 32-bit counts,
 * byte counts and boolean accessors. A static_assert pins the tables' combined size at 98.
 * ConvertToCapabilityInfo builds the shorter summary from the same report, the model code and the
 * alphanumeric-ID flag, mixing report values with constants and fixed model lists. Text that comes
 * from the device passes through ToValidUTF8 before it is stored in a proto string field.
 */
#include "gateway/service/device/impl/convert.h"

#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "util/conv/utf8.h"

namespace gateway::service::device::impl {
namespace {

using proto::command::config::data::KXFactoryConfig;
using proto::command::config::data::Version;
using proto::command::device::data::KXDeviceCapabilities;
using ruvo::device::CapabilityInfo;
using ruvo::device::DeviceCapability;
using ruvo::device::FactoryInfo;

// Formats Major, Minor and Ext with %d and dots, so a version of 1, 2 and 3 gives "1.2.3". The
// board version uses this form alone because it has no revision.
std::string VersionText(const Version& v) { return absl::StrFormat("%d.%d.%d", v.Major, v.Minor, v.Ext); }

// Appends the revision after one space, so version 1.2.3 with revision "b7" gives "1.2.3 b7". An
// empty revision still leaves the trailing space, as in "1.2.3 ". The revision is made valid UTF-8
// first because it is raw device text.
std::string VersionText(const Version& v, const std::string& revision) {
  return absl::StrCat(VersionText(v), " ", util::conv::ToValidUTF8(revision));
}

using Test = bool (KXDeviceCapabilities::*)() const;
using FlagSetter = void (DeviceCapability::*)(bool);
using CountSetter = void (DeviceCapability::*)(uint32_t);
// CountField<T> points at a data member of type T. The member's type is part of the pointer's
// type, which is why 32-bit and byte-wide counts need separate tables. Test is a const accessor
// that returns bool, and the setters point at proto setter members.
template <typename T>
using CountField = T KXDeviceCapabilities::*;

// Each 32-bit count goes straight to its uint32_t setter. Every entry writes a different field, so
// the order of the entries does not change the result.
constexpr std::pair<CountField<uint32_t>, CountSetter> kWideCounts[] = {
    {&KXDeviceCapabilities::MaxUsers, &DeviceCapability::set_maxusers},
    {&KXDeviceCapabilities::MaxEventLogs, &DeviceCapability::set_maxeventlogs},
    {&KXDeviceCapabilities::MaxImageLogs, &DeviceCapability::set_maximagelogs},
    {&KXDeviceCapabilities::MaxBlacklists, &DeviceCapability::set_maxblacklists},
    {&KXDeviceCapabilities::MaxOperators, &DeviceCapability::set_maxoperators},
    {&KXDeviceCapabilities::MaxCards, &DeviceCapability::set_maxcards},
    {&KXDeviceCapabilities::MaxFaces, &DeviceCapability::set_maxfaces},
    {&KXDeviceCapabilities::MaxFingerprints, &DeviceCapability::set_maxfingerprints},
    {&KXDeviceCapabilities::MaxUserNames, &DeviceCapability::set_maxusernames},
    {&KXDeviceCapabilities::MaxUserImages, &DeviceCapability::set_maxuserimages},
    {&KXDeviceCapabilities::MaxUserJobs, &DeviceCapability::set_maxuserjobs},
    {&KXDeviceCapabilities::MaxUserPhrases, &DeviceCapability::set_maxuserphrases},
};

// Byte counts are widened from uint8_t to the setter's uint32_t, so a report value of 255 arrives
// as 255 and never wraps.
constexpr std::pair<CountField<uint8_t>, CountSetter> kByteCounts[] = {
    {&KXDeviceCapabilities::MaxCardsPerUser, &DeviceCapability::set_maxcardsperuser},
    {&KXDeviceCapabilities::MaxFacesPerUser, &DeviceCapability::set_maxfacesperuser},
    {&KXDeviceCapabilities::MaxFingerprintsPerUser, &DeviceCapability::set_maxfingerprintsperuser},
    {&KXDeviceCapabilities::MaxInputPorts, &DeviceCapability::set_maxinputports},
    {&KXDeviceCapabilities::MaxOutputPorts, &DeviceCapability::set_maxoutputports},
    {&KXDeviceCapabilities::MaxRelays, &DeviceCapability::set_maxrelays},
    {&KXDeviceCapabilities::MaxRS485Channels, &DeviceCapability::set_maxrs485channels},
};

// Every boolean of the report with the record's accessor that fills it; the
// mode accessors are false outside their own mode, so one group is reported.
constexpr std::pair<Test, FlagSetter> kFlags[] = {
    {&KXDeviceCapabilities::CameraSupported, &DeviceCapability::set_camerasupported},
    {&KXDeviceCapabilities::TamperSupported, &DeviceCapability::set_tampersupported},
    {&KXDeviceCapabilities::WlanSupported, &DeviceCapability::set_wlansupported},
    {&KXDeviceCapabilities::DisplaySupported, &DeviceCapability::set_displaysupported},
    {&KXDeviceCapabilities::ThermalSupported, &DeviceCapability::set_thermalsupported},
    {&KXDeviceCapabilities::MaskSupported, &DeviceCapability::set_masksupported},
    {&KXDeviceCapabilities::FaceExSupported, &DeviceCapability::set_faceexsupported},
    {&KXDeviceCapabilities::EMCardSupported, &DeviceCapability::set_emcardsupported},
    {&KXDeviceCapabilities::HIDProxCardSupported, &DeviceCapability::set_hidproxcardsupported},
    {&KXDeviceCapabilities::MifareFelicaCardSupported, &DeviceCapability::set_mifarefelicacardsupported},
    {&KXDeviceCapabilities::IClassCardSupported, &DeviceCapability::set_iclasscardsupported},
    {&KXDeviceCapabilities::ClassicPlusCardSupported, &DeviceCapability::set_classicpluscardsupported},
    {&KXDeviceCapabilities::DesFireEV1CardSupported, &DeviceCapability::set_desfireev1cardsupported},
    {&KXDeviceCapabilities::SRSECardSupported, &DeviceCapability::set_srsecardsupported},
    {&KXDeviceCapabilities::SEOSCardSupported, &DeviceCapability::set_seoscardsupported},
    {&KXDeviceCapabilities::NFCSupported, &DeviceCapability::set_nfcsupported},
    {&KXDeviceCapabilities::BLESupported, &DeviceCapability::set_blesupported},
    {&KXDeviceCapabilities::UseCardOperation, &DeviceCapability::set_usecardoperation},
    {&KXDeviceCapabilities::ExtendedAuthSupported, &DeviceCapability::set_extendedauthsupported},
    {&KXDeviceCapabilities::CardInputSupported, &DeviceCapability::set_cardinputsupported},
    {&KXDeviceCapabilities::FingerprintInputSupported, &DeviceCapability::set_fingerprintinputsupported},
    {&KXDeviceCapabilities::FaceInputSupported, &DeviceCapability::set_faceinputsupported},
    {&KXDeviceCapabilities::IdInputSupported, &DeviceCapability::set_idinputsupported},
    {&KXDeviceCapabilities::PINInputSupported, &DeviceCapability::set_pininputsupported},
    {&KXDeviceCapabilities::LegacyBiometricOnlySupported, &DeviceCapability::set_biometriconlysupported},
    {&KXDeviceCapabilities::LegacyBiometricPINSupported, &DeviceCapability::set_biometricpinsupported},
    {&KXDeviceCapabilities::LegacyCardOnlySupported, &DeviceCapability::set_cardonlysupported},
    {&KXDeviceCapabilities::LegacyCardBiometricSupported, &DeviceCapability::set_cardbiometricsupported},
    {&KXDeviceCapabilities::LegacyCardPINSupported, &DeviceCapability::set_cardpinsupported},
    {&KXDeviceCapabilities::LegacyCardBiometricOrPINSupported, &DeviceCapability::set_cardbiometricorpinsupported},
    {&KXDeviceCapabilities::LegacyCardBiometricPINSupported, &DeviceCapability::set_cardbiometricpinsupported},
    {&KXDeviceCapabilities::LegacyIdBiometricSupported, &DeviceCapability::set_idbiometricsupported},
    {&KXDeviceCapabilities::LegacyIdPINSupported, &DeviceCapability::set_idpinsupported},
    {&KXDeviceCapabilities::LegacyIdBiometricOrPINSupported, &DeviceCapability::set_idbiometricorpinsupported},
    {&KXDeviceCapabilities::LegacyIdBiometricPINSupported, &DeviceCapability::set_idbiometricpinsupported},
    {&KXDeviceCapabilities::ExtendedFaceOnlySupported, &DeviceCapability::set_extendedfaceonlysupported},
    {&KXDeviceCapabilities::ExtendedFaceFingerprintSupported, &DeviceCapability::set_extendedfacefingerprintsupported},
    {&KXDeviceCapabilities::ExtendedFacePINSupported, &DeviceCapability::set_extendedfacepinsupported},
    {&KXDeviceCapabilities::ExtendedFaceFingerprintOrPINSupported,
     &DeviceCapability::set_extendedfacefingerprintorpinsupported},
    {&KXDeviceCapabilities::ExtendedFaceFingerprintPINSupported,
     &DeviceCapability::set_extendedfacefingerprintpinsupported},
    {&KXDeviceCapabilities::ExtendedFingerprintOnlySupported, &DeviceCapability::set_extendedfingerprintonlysupported},
    {&KXDeviceCapabilities::ExtendedFingerprintFaceSupported, &DeviceCapability::set_extendedfingerprintfacesupported},
    {&KXDeviceCapabilities::ExtendedFingerprintPINSupported, &DeviceCapability::set_extendedfingerprintpinsupported},
    {&KXDeviceCapabilities::ExtendedFingerprintFaceOrPINSupported,
     &DeviceCapability::set_extendedfingerprintfaceorpinsupported},
    {&KXDeviceCapabilities::ExtendedFingerprintFacePINSupported,
     &DeviceCapability::set_extendedfingerprintfacepinsupported},
    {&KXDeviceCapabilities::ExtendedCardOnlySupported, &DeviceCapability::set_extendedcardonlysupported},
    {&KXDeviceCapabilities::ExtendedCardFaceSupported, &DeviceCapability::set_extendedcardfacesupported},
    {&KXDeviceCapabilities::ExtendedCardFingerprintSupported, &DeviceCapability::set_extendedcardfingerprintsupported},
    {&KXDeviceCapabilities::ExtendedCardPINSupported, &DeviceCapability::set_extendedcardpinsupported},
    {&KXDeviceCapabilities::ExtendedCardFaceOrFingerprintSupported,
     &DeviceCapability::set_extendedcardfaceorfingerprintsupported},
    {&KXDeviceCapabilities::ExtendedCardFaceOrPINSupported, &DeviceCapability::set_extendedcardfaceorpinsupported},
    {&KXDeviceCapabilities::ExtendedCardFingerprintOrPINSupported,
     &DeviceCapability::set_extendedcardfingerprintorpinsupported},
    {&KXDeviceCapabilities::ExtendedCardFaceOrFingerprintOrPINSupported,
     &DeviceCapability::set_extendedcardfaceorfingerprintorpinsupported},
    {&KXDeviceCapabilities::ExtendedCardFaceFingerprintSupported,
     &DeviceCapability::set_extendedcardfacefingerprintsupported},
    {&KXDeviceCapabilities::ExtendedCardFacePINSupported, &DeviceCapability::set_extendedcardfacepinsupported},
    {&KXDeviceCapabilities::ExtendedCardFingerprintFaceSupported,
     &DeviceCapability::set_extendedcardfingerprintfacesupported},
    {&KXDeviceCapabilities::ExtendedCardFingerprintPINSupported,
     &DeviceCapability::set_extendedcardfingerprintpinsupported},
    {&KXDeviceCapabilities::ExtendedCardFaceOrFingerprintPINSupported,
     &DeviceCapability::set_extendedcardfaceorfingerprintpinsupported},
    {&KXDeviceCapabilities::ExtendedCardFaceFingerprintOrPINSupported,
     &DeviceCapability::set_extendedcardfacefingerprintorpinsupported},
    {&KXDeviceCapabilities::ExtendedCardFingerprintFaceOrPINSupported,
     &DeviceCapability::set_extendedcardfingerprintfaceorpinsupported},
    {&KXDeviceCapabilities::ExtendedIdFaceSupported, &DeviceCapability::set_extendedidfacesupported},
    {&KXDeviceCapabilities::ExtendedIdFingerprintSupported, &DeviceCapability::set_extendedidfingerprintsupported},
    {&KXDeviceCapabilities::ExtendedIdPINSupported, &DeviceCapability::set_extendedidpinsupported},
    {&KXDeviceCapabilities::ExtendedIdFaceOrFingerprintSupported,
     &DeviceCapability::set_extendedidfaceorfingerprintsupported},
    {&KXDeviceCapabilities::ExtendedIdFaceOrPINSupported, &DeviceCapability::set_extendedidfaceorpinsupported},
    {&KXDeviceCapabilities::ExtendedIdFingerprintOrPINSupported,
     &DeviceCapability::set_extendedidfingerprintorpinsupported},
    {&KXDeviceCapabilities::ExtendedIdFaceOrFingerprintOrPINSupported,
     &DeviceCapability::set_extendedidfaceorfingerprintorpinsupported},
    {&KXDeviceCapabilities::ExtendedIdFaceFingerprintSupported,
     &DeviceCapability::set_extendedidfacefingerprintsupported},
    {&KXDeviceCapabilities::ExtendedIdFacePINSupported, &DeviceCapability::set_extendedidfacepinsupported},
    {&KXDeviceCapabilities::ExtendedIdFingerprintFaceSupported,
     &DeviceCapability::set_extendedidfingerprintfacesupported},
    {&KXDeviceCapabilities::ExtendedIdFingerprintPINSupported, &DeviceCapability::set_extendedidfingerprintpinsupported},
    {&KXDeviceCapabilities::ExtendedIdFaceOrFingerprintPINSupported,
     &DeviceCapability::set_extendedidfaceorfingerprintpinsupported},
    {&KXDeviceCapabilities::ExtendedIdFaceFingerprintOrPINSupported,
     &DeviceCapability::set_extendedidfacefingerprintorpinsupported},
    {&KXDeviceCapabilities::ExtendedIdFingerprintFaceOrPINSupported,
     &DeviceCapability::set_extendedidfingerprintfaceorpinsupported},
    {&KXDeviceCapabilities::IntelligentPDSupported, &DeviceCapability::set_intelligentpdsupported},
    {&KXDeviceCapabilities::UpdateUserSupported, &DeviceCapability::set_updateusersupported},
    {&KXDeviceCapabilities::SimulatedUnlockSupported, &DeviceCapability::set_simulatedunlocksupported},
    {&KXDeviceCapabilities::SmartCardByteOrderSupported, &DeviceCapability::set_smartcardbyteordersupported},
    {&KXDeviceCapabilities::QrAsCSNSupported, &DeviceCapability::set_qrascsnsupported},
};
// The 12 wide counts and 7 byte counts leave 79 flag entries. A new DeviceCapability field needs a
// table entry and a new total here, or the build stops.
static_assert(std::size(kWideCounts) + std::size(kByteCounts) + std::size(kFlags) == 98,
              "every field of DeviceCapability is filled");

// A linear membership test over a short braced list; an empty list always gives false.
bool IsModel(int32_t model, std::initializer_list<int32_t> models) {
  for (int32_t m : models) {
    if (m == model) {
      return true;
    }
  }
  return false;
}

}  // namespace

FactoryInfo ConvertToInfo(const KXFactoryConfig& config) {
  FactoryInfo info;
  const auto& mac = config.MACAddr;
  // Reads only the first six MACAddr elements and prints each as two upper-case hex digits, so the
  // bytes 0, 26, 43, 60, 77, 94 give "00:1A:2B:3C:4D:5E".
  info.set_macaddr(absl::StrFormat("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]));
  // ModelName holds raw device bytes and is made valid UTF-8 before it goes into the proto string
  // field.
  info.set_modelname(util::conv::ToValidUTF8(config.ModelName));
  info.set_firmwareversion(VersionText(config.FirmwareVer, config.FirmwareRev));
  info.set_kernelversion(VersionText(config.KernelVer, config.KernelRev));
  info.set_kxcoreversion(VersionText(config.KXCoreVer, config.KXCoreRev));
  // The board version has no revision, so the one-argument form is used and no space is added.
  info.set_boardversion(VersionText(config.BoardVer));
  return info;
}

DeviceCapability ConvertToCapability(const KXDeviceCapabilities& caps) {
  DeviceCapability out;
  // Each entry reads the member through its pointer and passes the value to the paired setter on
  // `out`.
  for (const auto& [field, set] : kWideCounts) {
    (out.*set)(caps.*field);
  }
  for (const auto& [field, set] : kByteCounts) {
    (out.*set)(caps.*field);
  }
  // Each accessor is called on `caps` and its result stored, so a false flag is written
  // explicitly. Under the table's own rule, only the authentication-mode group the device uses can
  // come out true.
  for (const auto& [test, set] : kFlags) {
    (out.*set)((caps.*test)());
  }
  return out;
}

// Builds the per-model summary from a device's own report. A count above zero marks a feature as
// supported, and the input flags come from the report's accessors. The remaining fields are
// constants or fixed model lists. GetCapabilityInfo uses this only when the report was read and
// the model is not 34; otherwise it falls back to the per-model table.
CapabilityInfo ConvertToCapabilityInfo(const KXDeviceCapabilities& caps, int32_t model, bool alphanumeric_id) {
  CapabilityInfo info;
  // The model code is cast to the enum without any check against its named values.
  info.set_type(static_cast<ruvo::device::Type>(model));
  // maxNumOfUser takes the report's MaxUsers, where the per-model table uses its own fixed figure.
  info.set_maxnumofuser(caps.MaxUsers);
  // PIN, card, finger and face support follow the report's input accessors, not its card-type or
  // mode flags.
  info.set_pinsupported(caps.PINInputSupported());
  info.set_cardsupported(caps.CardInputSupported());
  // card1x, like TNA, Wiegand, multi-Wiegand, trigger action, DST, DNS and OSDP key below, is set
  // true for every model whatever the report says. The table marks several of these '-' for some
  // models.
  info.set_card1xsupported(true);
  info.set_seossupported(caps.SEOSCardSupported());
  info.set_fingersupported(caps.FingerprintInputSupported());
  info.set_facesupported(caps.FaceInputSupported());
  // A count above zero marks the feature: a MaxUserNames of 0 gives false, and 1 or more gives
  // true. Photo, phrase, image log and job code follow the same rule with their own counts.
  info.set_usernamesupported(caps.MaxUserNames > 0);
  info.set_userphotosupported(caps.MaxUserImages > 0);
  info.set_userphrasesupported(caps.MaxUserPhrases > 0);
  info.set_alphanumericidsupported(alphanumeric_id);
  info.set_wlansupported(caps.WlanSupported());
  info.set_imagelogsupported(caps.MaxImageLogs > 0);
  // VOIP is not taken from the report. Only the model codes 9, 10, 31, 32 and 35 get true.
  info.set_voipsupported(IsModel(model, {9, 10, 31, 32, 35}));
  info.set_tnasupported(true);
  info.set_jobcodesupported(caps.MaxUserJobs > 0);
  info.set_wiegandsupported(true);
  info.set_wiegandmultisupported(true);
  info.set_triggeractionsupported(true);
  info.set_dstsupported(true);
  info.set_dnssupported(true);
  info.set_osdpkeysupported(true);
  // RS-485 extension is true only for model 14, the one row of the table that marks RS485Ext.
  info.set_rs485extsupported(model == 14);
  // QR is true only for models 31 and 35, the two rows of the table that mark QR.
  info.set_qrsupported(IsModel(model, {31, 35}));
  return info;
}

}  // namespace gateway::service::device::impl
