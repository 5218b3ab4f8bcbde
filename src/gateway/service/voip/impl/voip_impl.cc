/*
 * Converts between the VOIPConfig message and the two device records, the legacy KXVoipConfig and
 * the extended KXVoipConfigExt, and supplies the row functions that kVoipRow hands to the settings
 * frame. A write converts the request into both records at once. The device's capability, asked at
 * the moment of reading or writing, decides which record is actually read or sent. Multi writes
 * split the IDs into an extended and a legacy group and send each group its matching record.
 */
#include "gateway/service/voip/impl/voip_impl.h"

#include <algorithm>

#include "absl/strings/str_cat.h"
#include "util/conv/utf8.h"

namespace gateway::service::voip::impl {
namespace {

// Upper bound on the phones in a request, enforced only by ValidateVoipConfig.
constexpr int kMaxPhones = 32;

// The first `count` phones of a phone book, at most its slots.
template <size_t N>
void ReportPhones(const std::array<data::KXUserPhoneItem, N>& book, uint32_t count, api::VOIPConfig& out) {
  // The device's count is clamped to the array size, so a count of 40 against a 32-slot book
  // reports 32 phones, and a count of 0 reports none.
  const size_t n = std::min<size_t>(count, N);
  for (size_t i = 0; i < n; ++i) {
    api::UserPhone* phone = out.add_phones();
    // Device texts may not be valid UTF-8, while protobuf string fields must be, so each text is
    // repaired before it is set.
    phone->set_phonenumber(util::conv::ToValidUTF8(book[i].PhoneNumber));
    phone->set_description(util::conv::ToValidUTF8(book[i].Description));
  }
}

// The request's phones into the first slots (at most 32: validated).
template <size_t N>
size_t StorePhones(const api::VOIPConfig& config, std::array<data::KXUserPhoneItem, N>& book) {
  // The same clamp guards the write side: phones past the array size are dropped, and slots past n
  // keep the fresh record's defaults.
  const size_t n = std::min<size_t>(config.phones_size(), N);
  for (size_t i = 0; i < n; ++i) {
    book[i].PhoneNumber = config.phones(static_cast<int>(i)).phonenumber();
    book[i].Description = config.phones(static_cast<int>(i)).description();
  }
  return n;
}

// The fields both records share; the record's text fields are trimmed and
// cut to their widths when encoded.
template <typename Record>
void StoreCommon(const api::VOIPConfig& config, Record& record) {
  record.ServerURL = config.serverurl();
  // Wider protobuf integers are narrowed to the record's field widths by static_cast, which keeps
  // the low bits: a port of 70000 is stored as 4464.
  record.ServerPort = static_cast<uint16_t>(config.serverport());
  record.UserID = config.userid();
  record.UserPW = config.userpw();
  record.ExitButton = static_cast<uint8_t>(config.exitbutton());
  record.DTMFMode = static_cast<uint8_t>(config.dtmfmode());
}

template <typename Record>
void ReportCommon(const Record& record, api::VOIPConfig& out) {
  out.set_serverurl(util::conv::ToValidUTF8(record.ServerURL));
  out.set_serverport(record.ServerPort);
  out.set_userid(util::conv::ToValidUTF8(record.UserID));
  out.set_userpw(util::conv::ToValidUTF8(record.UserPW));
  out.set_exitbutton(record.ExitButton);
  out.set_dtmfmode(record.DTMFMode);
}

}  // namespace

data::KXVoipConfig ConvertToKXVoipConfig(const api::VOIPConfig& config) {
  data::KXVoipConfig record;
  StoreCommon(config, record);
  record.Use = config.enabled() ? 1 : 0;
  // The stored count is the number of phones actually copied, not the request's phones_size.
  record.NumPhoneBook = static_cast<uint32_t>(StorePhones(config, record.Phonebook));
  return record;
}

data::KXVoipConfigExt ConvertToKXVoipConfigExt(const api::VOIPConfig& config) {
  data::KXVoipConfigExt record;
  StoreCommon(config, record);
  record.Enabled = config.enabled() ? 1 : 0;
  record.UseOutboundProxy = config.useoutboundproxy() ? 1 : 0;
  record.RegistrationDuration = static_cast<uint16_t>(config.registrationduration());
  record.SpeakerVolume = static_cast<uint8_t>(config.speakervolume());
  record.MicVolume = static_cast<uint8_t>(config.micvolume());
  record.AuthorizationCode = config.authorizationcode();
  record.OutboundProxy.URL = config.proxyurl();
  record.OutboundProxy.Port = static_cast<uint16_t>(config.proxyport());
  record.ShowExtensionNumber = config.showextensionnumber() ? 1 : 0;
  record.NumPhoneBook = static_cast<uint8_t>(StorePhones(config, record.Phonebook));
  return record;
}

api::VOIPConfig ConvertFromKXVoipConfig(const data::KXVoipConfig& record) {
  api::VOIPConfig config;
  ReportCommon(record, config);
  // Only exactly 1 reads as enabled; any other byte, such as 2, reads as disabled.
  config.set_enabled(record.Use == 1);
  ReportPhones(record.Phonebook, record.NumPhoneBook, config);
  return config;
}

api::VOIPConfig ConvertFromKXVoipConfigExt(const data::KXVoipConfigExt& record) {
  api::VOIPConfig config;
  ReportCommon(record, config);
  config.set_enabled(record.Enabled == 1);
  ReportPhones(record.Phonebook, record.NumPhoneBook, config);
  config.set_registrationduration(record.RegistrationDuration);
  config.set_speakervolume(record.SpeakerVolume);
  config.set_micvolume(record.MicVolume);
  config.set_authorizationcode(util::conv::ToValidUTF8(record.AuthorizationCode));
  config.set_showextensionnumber(record.ShowExtensionNumber == 1);
  config.set_useoutboundproxy(record.UseOutboundProxy == 1);
  config.set_proxyurl(util::conv::ToValidUTF8(record.OutboundProxy.URL));
  config.set_proxyport(record.OutboundProxy.Port);
  return config;
}

absl::Status ValidateVoipConfig(const api::VOIPConfig& config) {
  if (config.phones_size() > kMaxPhones) {
    return absl::InvalidArgumentError(absl::StrCat("Too many phones: ", config.phones_size(), " > ", kMaxPhones));
  }
  return absl::OkStatus();
}

VoipRecords ConvertToVoipRecords(const api::VOIPConfig& config) {
  // extended stays false because no device has been asked yet; both records are filled so that the
  // write can send whichever one the device takes.
  return VoipRecords{false, ConvertToKXVoipConfig(config), ConvertToKXVoipConfigExt(config)};
}

api::VOIPConfig ConvertFromVoipRecords(const VoipRecords& records) {
  // The flag set by GetVoipRecords picks the record that the read filled; the other record holds
  // only defaults.
  return records.extended ? ConvertFromKXVoipConfigExt(records.ex) : ConvertFromKXVoipConfig(records.legacy);
}

absl::StatusOr<VoipRecords> GetVoipRecords(common::settings::Deps& deps, const ConnPtr& conn, uint32_t device_id) {
  VoipRecords out;
  // The capability decides which config command is issued; a failed read returns its status
  // unchanged, with nothing converted.
  out.extended = deps.dev_mgr.IsVoipExSupported(device_id);
  if (out.extended) {
    auto ex = deps.config.GetVoipConfigEx(conn, device_id);
    if (!ex.ok()) {
      return ex.status();
    }
    out.ex = std::move(*ex);
  } else {
    auto legacy = deps.config.GetVoipConfig(conn, device_id);
    if (!legacy.ok()) {
      return legacy.status();
    }
    out.legacy = std::move(*legacy);
  }
  return out;
}

absl::Status SetVoipRecords(common::settings::Deps& deps, const ConnPtr& conn, uint32_t device_id,
                            const VoipRecords& records) {
  // The capability is asked again here instead of trusting records.extended, which
  // ConvertToVoipRecords always leaves false.
  if (deps.dev_mgr.IsVoipExSupported(device_id)) {
    return deps.config.SetVoipConfigEx(conn, device_id, records.ex);
  }
  return deps.config.SetVoipConfig(conn, device_id, records.legacy);
}

std::vector<std::vector<uint32_t>> SplitByCapability(common::settings::Deps& deps, const std::vector<uint32_t>& device_ids) {
  // The order, extended first and legacy second, matters because SetVoipRecordsGroup treats group
  // 0 as extended.
  auto [extended, legacy] = deps.dev_mgr.GetVoipExDevices(device_ids);
  return {std::move(extended), std::move(legacy)};
}

std::vector<DeviceError> SetVoipRecordsGroup(common::settings::Deps& deps, size_t group, const ConnTable& conns,
                                             const VoipRecords& records) {
  return group == 0 ? deps.config.SetVoipConfigExMulti(conns, records.ex)
                    : deps.config.SetVoipConfigMulti(conns, records.legacy);
}

}  // namespace gateway::service::voip::impl
