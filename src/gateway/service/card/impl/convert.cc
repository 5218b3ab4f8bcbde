/*
 * Checks and converts card data between API messages and the device's fixed-layout card records:
 * smart card writes, scanned smart and CSN cards, and blacklist items. CheckSmartCardData and
 * CheckBlacklistItems log and refuse bad input with InvalidArgument before anything is converted.
 * The ConvertTo functions then copy into fixed arrays using narrowing casts and length-bounded
 * copies. Smart card IDs are left-aligned in their field, while blacklist IDs are right-aligned.
 */
#include "gateway/service/card/impl/convert.h"

#include <algorithm>
#include <string>

#include "absl/strings/str_format.h"
#include "util/conv/quote.h"
#include "util/err/error.h"
#include "util/fmt/enum_text.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::card::impl {
namespace {

constexpr uint32_t kMaxTemplates = api::MAX_TEMPLATES;
constexpr uint32_t kFingerTemplateSize = api::DEFAULT_TEMPLATE_SIZE;
constexpr uint32_t kFaceTemplateSize = api::FACE_TEMPLATE_SIZE;
// A PIN must be exactly this many bytes when given; an empty PIN means none.
constexpr size_t kPINSize = 32;

// "[49 50]": the decimal byte values, cut as a quoted value is.
std::string IDText(const std::string& id) { return util::conv::QuoteBytes(id); }

std::string TypeText(int type) { return util::fmt::EnumText(api::Type_descriptor(), type); }

// Every refusal is both logged at error level and returned with the same text.
absl::Status Invalid(std::string text) {
  util::log::ErrorLogger.Printf("%s", text);
  return absl::InvalidArgumentError(text);
}

// templateCount is a oneof, so at most one of FingerCount and FaceCount is non-zero for a header.
uint32_t FingerCount(const api::SmartCardHeader& h) {
  return h.templateCount_case() == api::SmartCardHeader::kNumOfTemplate ? h.numoftemplate() : 0;
}
uint32_t FaceCount(const api::SmartCardHeader& h) {
  return h.templateCount_case() == api::SmartCardHeader::kNumOfFaceTemplate ? h.numoffacetemplate() : 0;
}

template <size_t N>
void CopyPrefix(const std::string& from, std::array<uint8_t, N>& to) {
  std::copy_n(from.begin(), std::min(from.size(), N), to.begin());
}

}  // namespace

absl::Status CheckSmartCardData(const api::WriteRequest& req) {
  const api::SmartCardData& card = req.smartcarddata();
  // The ID text is built before the presence checks. On a missing card the accessor yields the
  // empty default, so the message still formats.
  const std::string id = IDText(card.cardid());
  if (!req.has_smartcarddata() || !card.has_header() || card.cardid().empty()) {
    return Invalid(absl::StrFormat("Header and ID should not be null for %s: %s", id,
                                   card.has_header() ? card.header().ShortDebugString() : "<nil>"));
  }
  const api::SmartCardHeader& h = card.header();
  if (h.type() != api::CARD_TYPE_SECURE && h.type() != api::CARD_TYPE_ACCESS) {
    return Invalid(absl::StrFormat("SmartCard type should be ACCESS or SECURE: %s", TypeText(h.type())));
  }
  const uint32_t fingers = FingerCount(h);
  const uint32_t faces = FaceCount(h);
  // Both counts are held to the same maximum. The count that is not set is 0 and always passes.
  for (uint32_t count : {fingers, faces}) {
    if (count > kMaxTemplates) {
      return Invalid(absl::StrFormat("Too many templates for %s: %d > %d", id, count, kMaxTemplates));
    }
  }
  // Finger templates may be smaller than the default size, but face templates must match the face
  // size exactly.
  if (fingers > 0 && h.templatesize() > kFingerTemplateSize) {
    return Invalid(
        absl::StrFormat("Too large template size for %s: %d > %d", id, h.templatesize(), kFingerTemplateSize));
  }
  if (faces > 0 && h.templatesize() != kFaceTemplateSize) {
    return Invalid(absl::StrFormat("Invalid template size for %s: %d > %d", id, h.templatesize(), kFaceTemplateSize));
  }
  // Four face templates pass the rules above, but only two fit the area.
  const uint32_t count = fingers + faces;
  // Widening to 64 bits keeps count times size from wrapping. The division below is reached only
  // when the product exceeds the area, which needs a non-zero template size.
  if (uint64_t{count} * h.templatesize() > kx::kTemplateAreaSize) {
    return Invalid(absl::StrFormat("Too many templates for %s: %d > %d", id, count,
                                   kx::kTemplateAreaSize / h.templatesize()));
  }
  if (card.cardid().size() > kx::kCardDataSize) {
    return Invalid(absl::StrFormat("Too long card ID for %s: %d > %d", id, card.cardid().size(), kx::kCardDataSize));
  }
  const bool has_cred = card.has_credential();
  const api::SmartCardCredential& cred = card.credential();
  // Only a non-empty PIN is measured.
  if (has_cred && !cred.pin().empty() && cred.pin().size() != kPINSize) {
    return Invalid(absl::StrFormat("Invalid PIN size for %s: %d != %d", id, cred.pin().size(), kPINSize));
  }
  // A card with templates needs a credential holding exactly that many. With a count of 0, any
  // template list passes this check but still meets the size check below.
  if (count > 0 && (!has_cred || cred.templates().empty() || cred.templates_size() != static_cast<int>(count))) {
    return Invalid(absl::StrFormat("Incorrect number of template for %s: %d", id, count));
  }
  if (has_cred) {
    for (const std::string& t : cred.templates()) {
      // Every listed template must be exactly templatesize bytes, whatever the count.
      if (t.size() != h.templatesize()) {
        return Invalid(absl::StrFormat("Incorrect template size for %s: %d != %d", id, t.size(), h.templatesize()));
      }
    }
  }
  // Too many access groups are refused here, although the converter would also cut the list.
  if (card.has_accessondata() && card.accessondata().accessgroupids_size() > static_cast<int>(kx::kMaxAccessGroups)) {
    return Invalid(absl::StrFormat("Too many access group IDs for %s: %d > %d", id,
                                   card.accessondata().accessgroupids_size(), kx::kMaxAccessGroups));
  }
  return absl::OkStatus();
}

kx::KXSmartCardData ConvertToKXSmartCard(const api::SmartCardData& card) {
  const api::SmartCardHeader& h = card.header();
  kx::KXSmartCardData out;
  kx::KXSmartCardHeader& d = out.Header;
  d.HDRCRC = static_cast<uint16_t>(h.headercrc());
  d.CardCRC = static_cast<uint16_t>(h.cardcrc());
  // The API type is narrowed to a byte before becoming the device card type.
  d.Type = static_cast<kx::CardType>(static_cast<uint8_t>(h.type()));
  d.TemplateSize = static_cast<uint16_t>(h.templatesize());
  d.IssueCount = static_cast<uint16_t>(h.issuecount());
  d.DuressMask = static_cast<uint8_t>(h.duressmask());
  d.CardAuthMode = static_cast<uint8_t>(h.cardauthmode());
  d.CardAuthModeEx = static_cast<uint8_t>(h.cardauthmodeex());
  d.UseAlphanumericID = h.usealphanumericid() ? 1 : 0;
  // Face or finger is decided only by the template size. A size equal to the face size stores
  // FaceCount and zeroes the finger count; any other size stores FingerCount.
  const bool face = h.templatesize() == kFaceTemplateSize;
  d.NumOfFaceTemplate = face ? static_cast<uint8_t>(FaceCount(h)) : 0;
  d.NumOfTemplate = face ? 0 : static_cast<uint8_t>(FingerCount(h));
  CopyPrefix(card.cardid(), out.CardID);
  if (card.has_credential()) {
    const api::SmartCardCredential& cred = card.credential();
    CopyPrefix(cred.pin(), out.Credentials.PIN);
    // Only whole templates inside the area; the check refuses cards whose
    // templates do not fit, so this bounds nothing a checked card carries.
    const size_t size = d.TemplateSize;
    // The count is limited to the templates actually listed. The loop also stops on a zero size
    // and when the next template would pass the area end.
    const size_t count = std::min<size_t>(size_t{d.NumOfTemplate} + d.NumOfFaceTemplate, cred.templates_size());
    for (size_t i = 0; size > 0 && i < count && (i + 1) * size <= kx::kTemplateAreaSize; ++i) {
      const std::string& t = cred.templates(static_cast<int>(i));
      // Template i is copied to offset i*size, with at most size bytes. Example: with size 100,
      // the third template fills bytes 200 to 299.
      std::copy_n(t.begin(), std::min(t.size(), size), out.Credentials.TemplateData.begin() + i * size);
    }
  }
  if (card.has_accessondata()) {
    const api::AccessOnCardData& a = card.accessondata();
    out.AccessOnData.StartTime = a.starttime();
    out.AccessOnData.EndTime = a.endtime();
    // Groups beyond kMaxAccessGroups are dropped, and each ID is narrowed to 16 bits.
    const size_t n = std::min<size_t>(a.accessgroupids_size(), kx::kMaxAccessGroups);
    for (size_t i = 0; i < n; ++i) {
      out.AccessOnData.AccessGroupID[i] = static_cast<uint16_t>(a.accessgroupids(static_cast<int>(i)));
    }
  }
  util::log::DebugLogger.Printf("%s => %s", h.ShortDebugString(), util::fmt::PlusV(d));
  return out;
}

api::SmartCardData ConvertToSmartCard(const kx::KXSmartCardData& card) {
  const kx::KXSmartCardHeader& d = card.Header;
  api::SmartCardData out;
  api::SmartCardHeader& h = *out.mutable_header();
  h.set_headercrc(d.HDRCRC);
  h.set_cardcrc(d.CardCRC);
  h.set_type(static_cast<api::Type>(d.Type));
  h.set_templatesize(d.TemplateSize);
  h.set_issuecount(d.IssueCount);
  h.set_duressmask(d.DuressMask);
  h.set_cardauthmode(d.CardAuthMode);
  h.set_cardauthmodeex(d.CardAuthModeEx);
  h.set_usealphanumericid(d.UseAlphanumericID == 1);
  size_t count = 0;
  // If both counts are non-zero, only the finger count is reported and used to slice the
  // templates.
  if (d.NumOfTemplate != 0) {
    h.set_numoftemplate(d.NumOfTemplate);
    count = d.NumOfTemplate;
  } else if (d.NumOfFaceTemplate != 0) {
    h.set_numoffacetemplate(d.NumOfFaceTemplate);
    count = d.NumOfFaceTemplate;
  }
  // The whole fixed array is returned, padding included.
  out.set_cardid(card.CardID.data(), card.CardID.size());
  api::SmartCardCredential& cred = *out.mutable_credential();
  cred.set_pin(card.Credentials.PIN.data(), card.Credentials.PIN.size());
  const size_t size = d.TemplateSize;
  const auto& area = card.Credentials.TemplateData;
  // Templates are sliced from the area by TemplateSize, and slicing stops at the area's end.
  for (size_t i = 0; i < count && (i + 1) * size <= area.size(); ++i) {
    cred.add_templates(reinterpret_cast<const char*>(area.data() + i * size), size);
  }
  api::AccessOnCardData& a = *out.mutable_accessondata();
  // Zero IDs are treated as empty slots and skipped, so a group ID of 0 cannot be read back.
  for (uint16_t group : card.AccessOnData.AccessGroupID) {
    if (group != 0) {
      a.add_accessgroupids(group);
    }
  }
  a.set_starttime(card.AccessOnData.StartTime);
  a.set_endtime(card.AccessOnData.EndTime);
  util::log::DebugLogger.Printf("%s => %s", util::fmt::PlusV(d), h.ShortDebugString());
  return out;
}

api::CardData ConvertToCardData(const kx::KXCard& card) {
  api::CardData out;
  // A smart card is tried first, then a CSN card. If neither is present, the reply carries no card
  // data and the default type.
  if (auto smart = card.GetSmartCard(); smart.has_value()) {
    out.set_type(static_cast<api::Type>(smart->Header.Type));
    *out.mutable_smartcarddata() = ConvertToSmartCard(*smart);
  } else if (auto csn = card.GetCSNCard(); csn.has_value()) {
    out.set_type(static_cast<api::Type>(csn->Type));
    api::CSNCardData& c = *out.mutable_csncarddata();
    c.set_type(static_cast<api::Type>(csn->Type));
    c.set_size(csn->Size);
    c.set_data(csn->Data.data(), csn->Data.size());
  }
  return out;
}

// Only the length is checked, so empty IDs are accepted.
absl::Status CheckBlacklistItems(const google::protobuf::RepeatedPtrField<api::BlacklistItem>& items) {
  for (const api::BlacklistItem& item : items) {
    const std::string& id = item.cardid();
    if (id.size() > kx::kCardDataSize) {
      return Invalid(absl::StrFormat("Too long card ID for %s: %d > %d", IDText(id), id.size(), kx::kCardDataSize));
    }
  }
  return absl::OkStatus();
}

kx::KXBlacklist ConvertToKXBlacklist(const api::BlacklistItem& item) {
  kx::KXBlacklist out;
  const std::string& id = item.cardid();
  const size_t n = std::min(id.size(), kx::kCardDataSize);
  // The ID is right-aligned: its last n bytes go to the end of the array. Example: a 3-byte ID
  // fills the last 3 bytes, and the leading bytes keep their defaults.
  std::copy_n(id.end() - static_cast<std::ptrdiff_t>(n), n, out.CardID.end() - static_cast<std::ptrdiff_t>(n));
  out.IssueCount = static_cast<uint16_t>(item.issuecount());
  return out;
}

api::BlacklistItem ConvertToBlacklistItem(const kx::KXBlacklist& item) {
  api::BlacklistItem out;
  // The whole array is returned, leading padding included, so a short ID reads back at the full
  // field width.
  out.set_cardid(item.CardID.data(), item.CardID.size());
  out.set_issuecount(item.IssueCount);
  return out;
}

}  // namespace gateway::service::card::impl
