/*
 * Checks per-credential lists and converts them between API entries and device carriers. CheckList
 * does the shared check: refuse an empty list, then refuse the first entry whose count is over its
 * limit. Faces and fingers add a pass over every item after that check. ToCarriers and
 * FromCarriers each make one output per input and copy the user ID. A per-kind fill lambda copies
 * the credential itself. FromCarriers appends to its output, so ConvertToUserFaces can put plain
 * carriers and then extended carriers into one list.
 */
#include <optional>

#include "absl/strings/str_cat.h"
#include "gateway/service/face/impl/convert.h"
#include "gateway/service/tna/impl/convert.h"
#include "gateway/service/user/impl/convert.h"
#include "gateway/service/user/impl/credential.h"
#include "util/conv/utf8.h"
#include "util/fmt/value.h"
#include "util/log/log.h"

namespace gateway::service::user::impl {
namespace {

// The empty-list text and the first entry over `limit`.
template <typename Entry, typename Size>
absl::Status CheckList(const List<Entry>& list, const char* empty, int limit, const char* too_many, Size size) {
  // The empty-list refusal comes before any entry is looked at, so an empty list never reaches the
  // count loop.
  if (list.empty()) {
    return RefuseUser(empty);
  }
  for (const Entry& entry : list) {
    // Only the first entry over the limit is reported; later entries go unchecked. Example: a card
    // entry with 9 cards gives "Too many cards for <ID>: 9 > 8", with the ID cut by CutForText.
    if (const int n = size(entry); n > limit) {
      return RefuseUser(absl::StrCat(too_many, " for ", util::conv::CutForText(entry.userid()), ": ", n, " > ", limit));
    }
  }
  return absl::OkStatus();
}

// Per API entry, one device carrier with the entry's ID unchanged.
template <typename C, typename Entry, typename Fill>
std::vector<C> ToCarriers(const List<Entry>& list, Fill fill) {
  // Exactly one carrier per entry, so the list size is the final size.
  std::vector<C> out;
  out.reserve(list.size());
  for (const Entry& entry : list) {
    C& c = out.emplace_back();
    // The ID goes out unchanged, with no UTF-8 repair or cut.
    c.UserID = entry.userid();
    fill(entry, c);
  }
  return out;
}

// Per device carrier, one API entry with the ID made valid UTF-8.
template <typename Entry, typename C, typename Fill>
void FromCarriers(const std::vector<C>& carriers, std::vector<Entry>& out, Fill fill) {
  // The reserve adds to the current size because `out` may already hold entries;
  // ConvertToUserFaces fills it twice.
  out.reserve(out.size() + carriers.size());
  for (const C& c : carriers) {
    Entry& entry = out.emplace_back();
    // Only the ID is repaired here; the fill lambda handles the credential's own fields.
    entry.set_userid(util::conv::ToValidUTF8(c.UserID));
    fill(c, entry);
  }
}

}  // namespace

absl::Status ValidateAccessGroups(const List<api::UserAccessGroup>& list) {
  return CheckList(list, "User access groups should not be null", kMaxAccessGroups, "Too many access group",
                   [](const api::UserAccessGroup& e) { return e.accessgroupids_size(); });
}

absl::Status ValidateCards(const List<api::UserCard>& list) {
  return CheckList(list, "User cards should not be null", kMaxCards, "Too many cards",
                   [](const api::UserCard& e) { return e.cards_size(); });
}

// The count check runs first, so CheckFaceData only sees lists of 5 faces or fewer per entry.
absl::Status ValidateFaces(const List<api::UserFace>& list) {
  if (absl::Status s = CheckList(list, "User faces should not be null", kMaxFaces, "Too many faces",
                                 [](const api::UserFace& e) { return e.faces_size(); });
      !s.ok()) {
    return s;
  }
  for (const api::UserFace& entry : list) {
    for (const ruvo::face::FaceData& face : entry.faces()) {
      // Every face of every entry is checked, in order, and the first failure ends the check. Its
      // status is logged and returned unchanged.
      if (absl::Status s = face::impl::CheckFaceData(face); !s.ok()) {
        util::log::ErrorLogger.Printf("%s", util::fmt::V(s));
        return s;
      }
    }
  }
  return absl::OkStatus();
}

absl::Status ValidateFingers(const List<api::UserFinger>& list) {
  if (absl::Status s = CheckList(list, "User fingers should not be null", kMaxFingers, "Too many fingers",
                                 [](const api::UserFinger& e) { return e.fingers_size(); });
      !s.ok()) {
    return s;
  }
  for (const api::UserFinger& entry : list) {
    for (const ruvo::finger::FingerData& finger : entry.fingers()) {
      // A finger needs both templates. Example: a finger with 1 template is refused with "Too few
      // finger templates <ID>: 1 < 2". This pass only runs after the count check passes.
      if (finger.templates_size() < kFingerTemplates) {
        return RefuseUser(absl::StrCat("Too few finger templates ", util::conv::CutForText(entry.userid()), ": ", finger.templates_size(),
                                       " < ", kFingerTemplates));
      }
    }
  }
  return absl::OkStatus();
}

absl::Status ValidateJobCodes(const List<api::UserJobCode>& list) {
  return CheckList(list, "User job codes should not be null", kMaxJobCodes, "Too many job codes",
                   [](const api::UserJobCode& e) { return e.jobcodes_size(); });
}

std::vector<api::UserCard> ConvertToUserCards(const std::vector<ext::KXUserCard>& cards) {
  std::vector<api::UserCard> out;
  FromCarriers(cards, out, [](const ext::KXUserCard& c, api::UserCard& e) {
    for (const data::KXCSNCard& card : c.CardData) {
      *e.add_cards() = ConvertFromKXCard(card);
    }
  });
  return out;
}

std::vector<ext::KXUserCard> ConvertToKXUserCards(const List<api::UserCard>& cards) {
  return ToCarriers<ext::KXUserCard>(cards, [](const api::UserCard& e, ext::KXUserCard& c) {
    // One device fingerprint record per API card, kept in request order.
    c.CardData.reserve(e.cards_size());
    for (const ruvo::card::CSNCardData& card : e.cards()) {
      c.CardData.push_back(ConvertToKXCard(card));
    }
  });
}

std::vector<api::UserFinger> ConvertToUserFingers(const std::vector<ext::KXUserFinger>& fingers) {
  std::vector<api::UserFinger> out;
  FromCarriers(fingers, out, [](const ext::KXUserFinger& c, api::UserFinger& e) {
    for (const data::KXFingerprint& finger : c.FingerData) {
      *e.add_fingers() = ConvertFromKXFinger(finger);
    }
  });
  return out;
}

std::vector<ext::KXUserFinger> ConvertToKXUserFingers(const List<api::UserFinger>& fingers) {
  return ToCarriers<ext::KXUserFinger>(fingers, [](const api::UserFinger& e, ext::KXUserFinger& c) {
    c.FingerData.reserve(e.fingers_size());
    for (const ruvo::finger::FingerData& finger : e.fingers()) {
      c.FingerData.push_back(ConvertToKXFinger(finger));
    }
  });
}

// The result holds the plain entries first, then the extended ones. A user with faces in both
// lists gets two entries with the same ID.
std::vector<api::UserFace> ConvertToUserFaces(const std::vector<ext::KXUserFace>& faces,
                                              const std::vector<ext::KXUserFaceEx>& faces_ex) {
  std::vector<api::UserFace> out;
  FromCarriers(faces, out, [](const ext::KXUserFace& c, api::UserFace& e) {
    for (const data::KXFace& face : c.FaceData) {
      *e.add_faces() = face::impl::FromKXFace(face);
    }
  });
  FromCarriers(faces_ex, out, [](const ext::KXUserFaceEx& c, api::UserFace& e) {
    for (const data::KXFaceEx& face : c.FaceExData) {
      *e.add_faces() = face::impl::FromKXFaceEx(face);
    }
  });
  return out;
}

KXUserFaces ConvertToKXUserFaces(const List<api::UserFace>& faces) {
  KXUserFaces out;
  // AppendKXFace sorts each face of an entry into the plain or extended list of `split`. Example:
  // an entry with 2 plain faces and 1 extended face gives one plain carrier holding 2 faces and
  // one extended carrier holding 1. An entry with no faces gives neither carrier.
  for (const api::UserFace& entry : faces) {
    face::impl::KXFaceData split;
    for (const ruvo::face::FaceData& face : entry.faces()) {
      face::impl::AppendKXFace(face, split);
    }
    if (!split.faces.empty()) {
      out.faces.push_back({.UserID = entry.userid(), .FaceData = std::move(split.faces)});
    }
    if (!split.faces_ex.empty()) {
      out.faces_ex.push_back({.UserID = entry.userid(), .FaceExData = std::move(split.faces_ex)});
    }
  }
  return out;
}

std::vector<api::UserAccessGroup> ConvertToUserAccessGroups(const std::vector<ext::KXUserAccessGroup>& groups) {
  std::vector<api::UserAccessGroup> out;
  FromCarriers(groups, out, [](const ext::KXUserAccessGroup& c, api::UserAccessGroup& e) {
    // Access group IDs are copied as they are, in device order, with no range check.
    e.mutable_accessgroupids()->Add(c.AccessGroupIDs.begin(), c.AccessGroupIDs.end());
  });
  return out;
}

std::vector<ext::KXUserAccessGroup> ConvertToKXUserAccessGroups(const List<api::UserAccessGroup>& groups) {
  return ToCarriers<ext::KXUserAccessGroup>(groups, [](const api::UserAccessGroup& e, ext::KXUserAccessGroup& c) {
    c.AccessGroupIDs.assign(e.accessgroupids().begin(), e.accessgroupids().end());
  });
}

std::vector<api::UserJobCode> ConvertToUserJobCodes(const std::vector<ext::KXUserJobCode>& codes) {
  std::vector<api::UserJobCode> out;
  FromCarriers(codes, out, [](const ext::KXUserJobCode& c, api::UserJobCode& e) {
    // JobData may be absent. It is copied into an optional so that ConvertToJobCodes sees either
    // the record or nullopt.
    const std::optional<data::KXJob> job = c.JobData ? std::optional<data::KXJob>(*c.JobData) : std::nullopt;
    for (auto& code : tna::impl::ConvertToJobCodes(job)) {
      *e.add_jobcodes() = std::move(code);
    }
  });
  return out;
}

std::vector<ext::KXUserJobCode> ConvertToKXUserJobCodes(const List<api::UserJobCode>& codes) {
  return ToCarriers<ext::KXUserJobCode>(codes, [](const api::UserJobCode& e, ext::KXUserJobCode& c) {
    // Always a record, with count 0 for an empty list.
    c.JobData = tna::impl::ConvertToKXJobData(e.jobcodes());
  });
}

}  // namespace gateway::service::user::impl
