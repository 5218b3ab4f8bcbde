/*
 * Converts card, 1x card and barcode (QR) reader settings between the API messages and
 * fixed-layout device records. Fixed-width byte fields are filled by Prefix (cut or zero-padded)
 * and read back whole by Str, and numbers are narrowed by plain casts. Booleans go through small
 * constexpr tables of getter, setter and record-member pointers, walked by FlagsToRecord and
 * FlagsFromRecord, so adding a flag means adding one table row. Validate1xConfig checks a 1x
 * message on its own; none of the converters call it.
 */
#include "gateway/service/card/impl/config_convert.h"

#include <algorithm>
#include <array>
#include <string>

#include "absl/strings/str_format.h"
#include "util/err/error.h"

namespace gateway::service::card::impl {
namespace {

namespace api = ::ruvo::card;

template <size_t N>
std::array<uint8_t, N> Prefix(const std::string& from) {
  // The array is value-initialised, so bytes past the string stay zero. Example: "abc" with N=6
  // gives 61 62 63 00 00 00, and a 10-byte string keeps only its first 6 bytes.
  std::array<uint8_t, N> out{};
  std::copy_n(from.begin(), std::min(from.size(), N), out.begin());
  return out;
}

template <size_t N>
std::string Str(const std::array<uint8_t, N>& bytes) {
  // Always N bytes, padding included: a 6-byte key field written from 3 bytes reads back as 6
  // bytes ending in three zeros.
  return std::string(reinterpret_cast<const char*>(bytes.data()), N);
}

uint8_t Flag(bool v) { return v ? 1 : 0; }
// Only exactly 1 reads as true, so a device value of 2 reads as false.
bool IsSet(uint32_t v) { return v == 1; }
// Keeps the low 8 bits: 300 becomes 44 and -1 becomes 255.
uint8_t Low8(int64_t v) { return static_cast<uint8_t>(v); }
uint16_t Low16(int64_t v) { return static_cast<uint16_t>(v); }

// Boolean fields as a table: the API's getter and setter, the device byte.
struct CardFlag {
  bool (api::CardConfig::*get)() const;
  void (api::CardConfig::*set)(bool);
  // A pointer to the byte-wide record member that this flag occupies.
  uint8_t cfg::KXCardConfig::*field;
};
constexpr CardFlag kCardFlags[] = {
    {&api::CardConfig::usewiegandformat, &api::CardConfig::set_usewiegandformat,
     &cfg::KXCardConfig::UseWiegandFormat},
    {&api::CardConfig::usesecondarykey, &api::CardConfig::set_usesecondarykey, &cfg::KXCardConfig::UseSecondaryKey},
    {&api::CardConfig::cipher, &api::CardConfig::set_cipher, &cfg::KXCardConfig::Cipher},
};

struct Card1xFlag {
  bool (api::Card1XConfig::*get)() const;
  void (api::Card1XConfig::*set)(bool);
  // The 1x record stores its flags as 32-bit words, and IsSet compares the whole word with 1.
  uint32_t cfg::KX1CardConfig::*field;
};
constexpr Card1xFlag kCard1xFlags[] = {
    {&api::Card1XConfig::disabled, &api::Card1XConfig::set_disabled, &cfg::KX1CardConfig::Disabled},
    {&api::Card1XConfig::usecsnonly, &api::Card1XConfig::set_usecsnonly, &cfg::KX1CardConfig::UseCSNOnly},
    {&api::Card1XConfig::legacycompatible, &api::Card1XConfig::set_legacycompatible,
     &cfg::KX1CardConfig::LegacyCompatible},
    {&api::Card1XConfig::usesecondarykey, &api::Card1XConfig::set_usesecondarykey,
     &cfg::KX1CardConfig::UseSecondaryKey},
};

struct QRFlag {
  bool (api::QRConfig::*get)() const;
  void (api::QRConfig::*set)(bool);
  uint8_t cfg::KXBarcodeConfig::*field;
};
constexpr QRFlag kQRFlags[] = {
    {&api::QRConfig::useqrcode, &api::QRConfig::set_useqrcode, &cfg::KXBarcodeConfig::UseBarcode},
    {&api::QRConfig::bypassdata, &api::QRConfig::set_bypassdata, &cfg::KXBarcodeConfig::BypassData},
    {&api::QRConfig::treatascsn, &api::QRConfig::set_treatascsn, &cfg::KXBarcodeConfig::TreatAsCSN},
};

// Each table row is independent, so the order of the rows does not matter. The same template
// serves all three tables because their rows share the get, set and field shape.
template <typename Table, typename Msg, typename Record>
void FlagsToRecord(const Table& table, const Msg& msg, Record& record) {
  for (const auto& f : table) {
    record.*f.field = Flag((msg.*f.get)());
  }
}
template <typename Table, typename Msg, typename Record>
void FlagsFromRecord(const Table& table, const Record& record, Msg& msg) {
  for (const auto& f : table) {
    (msg.*f.set)(IsSet(record.*f.field));
  }
}

}  // namespace

// The Mifare, iClass and DESFire sub-blocks are assigned only when the message has them; otherwise
// they keep the default-constructed record's values.
proto::command::config::card::CardConfigs ConvertToKXCardConfig(const api::CardConfig& config) {
  proto::command::config::card::CardConfigs out;
  cfg::KXCardConfig& d = out.config;
  d.ByteOrder = Low8(config.byteorder());
  d.DataType = Low8(config.datatype());
  // FormatID is copied without narrowing, unlike the byte-wide fields around it.
  d.FormatID = config.formatid();
  d.SmartCardByteOrder = Low8(config.smartcardbyteorder());
  FlagsToRecord(kCardFlags, config, d);
  if (config.has_mifareconfig()) {
    const api::MifareConfig& m = config.mifareconfig();
    d.Mifare = {Prefix<6>(m.primarykey()), Prefix<6>(m.secondarykey()), Low16(m.startblockindex())};
  }
  if (config.has_iclassconfig()) {
    const api::IClassConfig& c = config.iclassconfig();
    d.IClass = {Prefix<8>(c.primarykey()), Prefix<8>(c.secondarykey()), Low16(c.startblockindex())};
  }
  if (config.has_desfireconfig()) {
    const api::DESFireConfig& f = config.desfireconfig();
    d.DESFire = {Prefix<16>(f.primarykey()), Prefix<16>(f.secondarykey()), Prefix<3>(f.appid()),
                 Low8(f.fileid()), Low8(f.encryptiontype()), Low8(f.operationmode())};
  }
  if (config.has_seosconfig()) {
    const api::SEOSConfig& s = config.seosconfig();
    // emplace creates the optional SEOS record, which is what later makes SEOSOf pass a block to
    // the handler.
    cfg::KXSeosCard& e = out.seos.emplace().SEOS;
    e.OIDADF = Prefix<13>(s.oidadf());
    e.SizeADF = Low8(s.sizeadf());
    // The loop stops at the shorter of the fixed slot count and the list. Extra entries are
    // dropped, and unfilled slots keep their defaults.
    for (size_t i = 0; i < cfg::kSeosDataObjects && i < static_cast<size_t>(s.oiddataobjectid_size()); ++i) {
      e.OIDDataObjectID[i] = Low8(s.oiddataobjectid(static_cast<int>(i)));
    }
    for (size_t i = 0; i < cfg::kSeosDataObjects && i < static_cast<size_t>(s.sizedataobject_size()); ++i) {
      e.SizeDataObject[i] = Low16(s.sizedataobject(static_cast<int>(i)));
    }
    e.PrimaryKeyAuth = Prefix<16>(s.primarykeyauth());
    e.SecondaryKeyAuth = Prefix<16>(s.secondarykeyauth());
  }
  return out;
}

// The Mifare, iClass and DESFire parts are always created in the reply, even when the device holds
// only defaults. The SEOS part is created only when the record has one.
api::CardConfig ConvertToCardConfig(const proto::command::config::card::CardConfigs& configs) {
  const cfg::KXCardConfig& d = configs.config;
  api::CardConfig out;
  // Raw bytes are cast to the API enums without any range check.
  out.set_byteorder(static_cast<api::CardByteOrder>(d.ByteOrder));
  out.set_datatype(static_cast<api::CardDataType>(d.DataType));
  out.set_formatid(d.FormatID);
  out.set_smartcardbyteorder(static_cast<api::CardByteOrder>(d.SmartCardByteOrder));
  FlagsFromRecord(kCardFlags, d, out);
  api::MifareConfig& m = *out.mutable_mifareconfig();
  m.set_primarykey(Str(d.Mifare.PrimaryKey));
  m.set_secondarykey(Str(d.Mifare.SecondaryKey));
  m.set_startblockindex(d.Mifare.StartBlockIndex);
  api::IClassConfig& c = *out.mutable_iclassconfig();
  c.set_primarykey(Str(d.IClass.PrimaryKey));
  c.set_secondarykey(Str(d.IClass.SecondaryKey));
  c.set_startblockindex(d.IClass.StartBlockIndex);
  api::DESFireConfig& f = *out.mutable_desfireconfig();
  f.set_primarykey(Str(d.DESFire.PrimaryKey));
  f.set_secondarykey(Str(d.DESFire.SecondaryKey));
  f.set_appid(Str(d.DESFire.AppID));
  f.set_fileid(d.DESFire.FileID);
  f.set_encryptiontype(static_cast<api::DESFireEncryptionType>(d.DESFire.EncryptionType));
  f.set_operationmode(static_cast<api::DESFireOperationMode>(d.DESFire.OperationMode));
  if (configs.seos.has_value()) {
    const cfg::KXSeosCard& e = configs.seos->SEOS;
    api::SEOSConfig& s = *out.mutable_seosconfig();
    s.set_oidadf(Str(e.OIDADF));
    s.set_sizeadf(e.SizeADF);
    // Both lists always get kSeosDataObjects entries, zero slots included, so writing two IDs
    // reads back as the full fixed count.
    for (size_t i = 0; i < cfg::kSeosDataObjects; ++i) {
      s.add_oiddataobjectid(e.OIDDataObjectID[i]);
      s.add_sizedataobject(e.SizeDataObject[i]);
    }
    s.set_primarykeyauth(Str(e.PrimaryKeyAuth));
    s.set_secondarykeyauth(Str(e.SecondaryKeyAuth));
  }
  return out;
}

cfg::KX1CardConfig ConvertToKX1CardConfig(const api::Card1XConfig& config) {
  cfg::KX1CardConfig d;
  // The magic number comes from the constant and ignores the message.
  d.MagicNO = cfg::kCard1xMagic;
  FlagsToRecord(kCard1xFlags, config, d);
  d.PrimaryKey = Prefix<6>(config.primarykey());
  d.SecondaryKey = Prefix<6>(config.secondarykey());
  d.CISIndex = config.cisindex();
  // NumOfTemplate is stored unclamped, so the record can claim more templates than there are start
  // blocks written below.
  d.NumOfTemplate = config.numoftemplate();
  d.TemplateSize = config.templatesize();
  // n is the smallest of the stated count, the slot count and the list length. Example: a count of
  // 2 with 3 listed blocks writes 2 blocks; a count of 3 with 1 listed block writes 1.
  const size_t n = std::min<size_t>({config.numoftemplate(), cfg::kCard1xStartBlocks,
                                     static_cast<size_t>(config.templatestartblocks_size())});
  for (size_t i = 0; i < n; ++i) {
    d.TemplateStartBlock[i] = config.templatestartblocks(static_cast<int>(i));
  }
  return d;
}

api::Card1XConfig ConvertToCard1xConfig(const cfg::KX1CardConfig& d) {
  api::Card1XConfig out;
  FlagsFromRecord(kCard1xFlags, d, out);
  out.set_primarykey(Str(d.PrimaryKey));
  out.set_secondarykey(Str(d.SecondaryKey));
  out.set_cisindex(d.CISIndex);
  out.set_numoftemplate(d.NumOfTemplate);
  out.set_templatesize(d.TemplateSize);
  // Reading back is bounded only by the stated count and the slot count, not by how many slots
  // were written at the time of the write.
  const size_t n = std::min<size_t>(d.NumOfTemplate, cfg::kCard1xStartBlocks);
  for (size_t i = 0; i < n; ++i) {
    out.add_templatestartblocks(d.TemplateStartBlock[i]);
  }
  return out;
}

cfg::KXBarcodeConfig ConvertToKXBarcodeConfig(const api::QRConfig& config) {
  cfg::KXBarcodeConfig d;
  FlagsToRecord(kQRFlags, config, d);
  // ScanTimeout is cut to a byte, so values above 255 wrap.
  d.ScanTimeout = Low8(config.scantimeout());
  return d;
}

api::QRConfig ConvertToQRConfig(const cfg::KXBarcodeConfig& d) {
  api::QRConfig out;
  FlagsFromRecord(kQRFlags, d, out);
  out.set_scantimeout(d.ScanTimeout);
  return out;
}

// The checks run in order and the first failure is returned. An empty primary key is refused,
// while a secondary key is required only when usesecondarykey is set.
absl::Status Validate1xConfig(const api::Card1XConfig& config) {
  if (config.primarykey().empty()) {
    return util::err::Error("Primary key should not be null");
  }
  if (config.usesecondarykey() && config.secondarykey().empty()) {
    return util::err::Error("Secondary key should not be null when UseSecondaryKey is true");
  }
  const uint32_t n = config.numoftemplate();
  // More templates than start-block slots are refused before the list itself is looked at.
  if (n > cfg::kCard1xStartBlocks) {
    return util::err::Error(absl::StrFormat("Too many template: %d > %d", n, cfg::kCard1xStartBlocks));
  }
  // An empty list gets its own message. When the count is 0, any list is accepted, and the writer
  // then copies none of it.
  if (n > 0 && config.templatestartblocks().empty()) {
    return util::err::Error("TemplateStartBlocks should not be null when NumOfTemplate > 0");
  }
  if (n > 0 && static_cast<uint32_t>(config.templatestartblocks_size()) != n) {
    return util::err::Error(
        absl::StrFormat("Invalid number of starting blocks: %d != %d", n, config.templatestartblocks_size()));
  }
  return absl::OkStatus();
}

}  // namespace gateway::service::card::impl
