#pragma once

// The per-credential lists of the User service: API carriers (UserCard,
// UserFinger, UserFace, UserAccessGroup, UserJobCode) to device carriers and
// back, and the checks of a request's list. Pure functions; any thread.
//
// The checks refuse with status 3, logged at error level (message alone):
// an empty list ("User cards should not be null" and kin), the first entry
// over its kind's limit ("Too many cards for <ID>: <n> > 8"; access groups
// and job codes 16, faces 5, fingers 10), and what no device record holds: a
// finger with fewer than two templates ("Too few finger templates <ID>: <n>
// < 2") and a face beyond its record (the face check's text).
//
// User IDs go to the device as given (the read trims and cuts them); IDs and
// job labels from a device become valid UTF-8.

#include <vector>

#include "absl/status/status.h"
#include "google/protobuf/repeated_ptr_field.h"
#include "orvelin/service/user/user.pb.h"
#include "proto/command/user/ext/ext.h"

namespace gateway::service::user::impl {

namespace api = ::ruvo::user;
namespace ext = ::proto::command::user::ext;

template <typename T>
using List = google::protobuf::RepeatedPtrField<T>;

absl::Status ValidateAccessGroups(const List<api::UserAccessGroup>& list);
absl::Status ValidateCards(const List<api::UserCard>& list);
absl::Status ValidateFaces(const List<api::UserFace>& list);
absl::Status ValidateFingers(const List<api::UserFinger>& list);
absl::Status ValidateJobCodes(const List<api::UserJobCode>& list);

std::vector<api::UserCard> ConvertToUserCards(const std::vector<ext::KXUserCard>& cards);
std::vector<ext::KXUserCard> ConvertToKXUserCards(const List<api::UserCard>& cards);
std::vector<api::UserFinger> ConvertToUserFingers(const std::vector<ext::KXUserFinger>& fingers);
std::vector<ext::KXUserFinger> ConvertToKXUserFingers(const List<api::UserFinger>& fingers);
// One entry per plain carrier, then one per extended carrier.
std::vector<api::UserFace> ConvertToUserFaces(const std::vector<ext::KXUserFace>& faces,
                                              const std::vector<ext::KXUserFaceEx>& faces_ex);
// The faces of each entry split by form: a carrier of a form only for an
// entry with at least one face of that form.
struct KXUserFaces {
  std::vector<ext::KXUserFace> faces;
  std::vector<ext::KXUserFaceEx> faces_ex;
};
KXUserFaces ConvertToKXUserFaces(const List<api::UserFace>& faces);
std::vector<api::UserAccessGroup> ConvertToUserAccessGroups(const std::vector<ext::KXUserAccessGroup>& groups);
std::vector<ext::KXUserAccessGroup> ConvertToKXUserAccessGroups(const List<api::UserAccessGroup>& groups);
std::vector<api::UserJobCode> ConvertToUserJobCodes(const std::vector<ext::KXUserJobCode>& codes);
std::vector<ext::KXUserJobCode> ConvertToKXUserJobCodes(const List<api::UserJobCode>& codes);

}  // namespace gateway::service::user::impl
