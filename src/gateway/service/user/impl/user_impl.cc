/*
 * Serves the User calls on one device or several by turning request messages into device command
 * calls, and command results back into response messages. Single-device calls run inside
 * service::common::CallDevice with the request's device ID, and the lambda receives the connection
 * on which to issue one cmd_handler_ command. Multi calls go through CallMulti or CallMultiGroups
 * with connection tables. Writes validate and convert every user through ToRecords before any
 * device is contacted, and the face form of the records follows the device's extended-face
 * capability. The PIN hash calls use only the crypto helper.
 */
#include "gateway/service/user/impl/user_impl.h"

#include <string>

#include "gateway/service/common/device_call.h"
#include "gateway/service/user/impl/convert.h"
#include "util/crypto/deployment_keys.h"
#include "util/err/error.h"

namespace gateway::service::user::impl {
namespace {

using Conn = proto::device::Conn;
using ConnTable = proto::command::multi::ConnTable;
using proto::command::user::ConvertUserToBuf;

// Copies a repeated protobuf string field into a vector in request order, for the handler calls
// that take plain IDs; duplicates and empty lists pass through unchanged.
std::vector<std::string> IDs(const google::protobuf::RepeatedPtrField<std::string>& ids) {
  return {ids.begin(), ids.end()};
}

// Builds a Get-style response from the handler's records: an error status is returned as is,
// otherwise each record is converted in order, so three records give three users.
template <typename Resp>
absl::StatusOr<Resp> UsersResponse(absl::StatusOr<std::vector<data::KXUserInfo>> users) {
  if (!users.ok()) {
    return users.status();
  }
  Resp resp;
  resp.mutable_users()->Reserve(static_cast<int>(users->size()));
  for (const data::KXUserInfo& user : *users) {
    *resp.add_users() = ConvertFromKXInfo(user);
  }
  return resp;
}

// Wraps a digest into the hash response; a failed digest keeps its message but is re-coded as
// internal through WithCode.
absl::StatusOr<api::GetPINHashResponse> HashResponse(absl::StatusOr<util::crypto::Digest> digest) {
  if (!digest.ok()) {
    return util::err::WithCode(digest.status(), absl::StatusCode::kInternal);
  }
  api::GetPINHashResponse resp;
  resp.set_hashval(std::string(digest->begin(), digest->end()));
  return resp;
}

// Views the string's bytes as unsigned bytes without copying; the span points into s, so s must
// stay alive while the span is used, as it does here where each span is consumed within the call
// on the request it points into.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Validates and converts users in request order and stops at the first refusal, returning its
// status and no records, so a refused third user discards the two already converted.
absl::StatusOr<std::vector<data::KXUserInfo>> DefaultUserImpl::ToRecords(
    const google::protobuf::RepeatedPtrField<api::UserInfo>& users, bool face_ex) const {
  std::vector<data::KXUserInfo> records;
  records.reserve(users.size());
  for (const api::UserInfo& user : users) {
    if (absl::Status s = ValidateUser(user); !s.ok()) {
      return s;
    }
    // emplace_back returns the new record, so FitFaceForm adjusts it in place to the extended or
    // plain face form chosen by face_ex.
    FitFaceForm(records.emplace_back(ConvertToKXInfo(user)), face_ex);
  }
  return records;
}

// --- Reads ------------------------------------------------------------------

absl::StatusOr<api::GetListResponse> DefaultUserImpl::GetList(const api::GetListRequest& req) {
  // The lambda names its return type because its return statements yield two different types, a
  // status and a response.
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetListResponse> {
    auto hdrs = cmd_handler_.GetUserList(c, req.deviceid());
    if (!hdrs.ok()) {
      return hdrs.status();
    }
    api::GetListResponse resp;
    resp.mutable_hdrs()->Reserve(static_cast<int>(hdrs->size()));
    for (const data::KXUserHdr& hdr : *hdrs) {
      *resp.add_hdrs() = ConvertFromKXHdr(hdr);
    }
    return resp;
  });
}

absl::StatusOr<api::GetResponse> DefaultUserImpl::Get(const api::GetRequest& req) {
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return UsersResponse<api::GetResponse>(cmd_handler_.GetUserInfoAll(c, req.deviceid(), IDs(req.userids())));
  });
}

absl::StatusOr<api::GetPartialResponse> DefaultUserImpl::GetPartial(const api::GetPartialRequest& req) {
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return UsersResponse<api::GetPartialResponse>(
        cmd_handler_.GetUserInfo(c, req.deviceid(), IDs(req.userids()), req.infomask()));
  });
}

absl::StatusOr<api::GetStatisticResponse> DefaultUserImpl::GetStatistic(const api::GetStatisticRequest& req) {
  return service::common::CallDevice(dev_mgr_, req.deviceid(),
                             [&](const Conn& c) -> absl::StatusOr<api::GetStatisticResponse> {
                               auto stat = cmd_handler_.GetUserStatistic(c, req.deviceid());
                               if (!stat.ok()) {
                                 return stat.status();
                               }
                               api::GetStatisticResponse resp;
                               api::UserStatistic* s = resp.mutable_userstatistic();
                               // Each counter from the device record is copied to its own response
                               // field; nothing is summed or checked.
                               s->set_numofusers(stat->NumUsers);
                               s->set_numofcards(stat->NumCards);
                               s->set_numoffingerprints(stat->NumFingerprints);
                               s->set_numoffaces(stat->NumFaces);
                               s->set_numofnames(stat->NumNames);
                               s->set_numofimages(stat->NumImages);
                               s->set_numofphrases(stat->NumPhrases);
                               return resp;
                             });
}

// --- Enrolment and update -----------------------------------------------------

absl::StatusOr<api::EnrollResponse> DefaultUserImpl::Enroll(const api::EnrollRequest& req) {
  // The capability question comes first, for a device that is not connected too.
  const bool face_ex = dev_mgr_.IsFaceExSupported(req.deviceid());
  // Users are validated and converted before CallDevice, so a refused user returns its status
  // without the device lookup or any command being sent.
  auto records = ToRecords(req.users(), face_ex);
  if (!records.ok()) {
    return records.status();
  }
  // records was checked above, so the lambda dereferences it directly; ConvertUserToBuf encodes
  // all users into one payload sent in a single EnrollUser call.
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return service::common::Done<api::EnrollResponse>(
        cmd_handler_.EnrollUser(c, req.deviceid(), ConvertUserToBuf(*records), req.overwrite()));
  });
}

absl::StatusOr<api::UpdateResponse> DefaultUserImpl::Update(const api::UpdateRequest& req) {
  const bool face_ex = dev_mgr_.IsFaceExSupported(req.deviceid());
  auto records = ToRecords(req.users(), face_ex);
  if (!records.ok()) {
    return records.status();
  }
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return service::common::Done<api::UpdateResponse>(cmd_handler_.UpdateUser(c, req.deviceid(), ConvertUserToBuf(*records)));
  });
}

template <typename Resp, typename Req, typename Write>
absl::StatusOr<Resp> DefaultUserImpl::WriteMulti(const Req& req, Write&& write) {
  const std::vector<uint32_t> ids(req.deviceids().begin(), req.deviceids().end());
  // No device IDs means nothing to do: an empty response is returned without validating users or
  // calling any device.
  if (ids.empty()) {
    return Resp();
  }
  // Every user is checked before any group is written.
  for (const api::UserInfo& user : req.users()) {
    if (absl::Status s = ValidateUser(user); !s.ok()) {
      return s;
    }
  }
  // GetZ4 splits the IDs into two lists; group 0 in the callback is the first list, which takes
  // extended faces, and group 1 the second.
  auto [family, others] = dev_mgr_.GetZ4(ids);
  return service::common::CallMultiGroups<Resp>(
      dev_mgr_, {std::move(family), std::move(others)},
      [&](size_t group, const ConnTable& conns) -> std::vector<proto::err::DeviceError> {
        // Records are rebuilt per group because the face form differs; the result is dereferenced
        // unchecked since every user already passed ValidateUser above, the only failure ToRecords
        // returns.
        auto records = ToRecords(req.users(), group == 0);
        // write receives the group's connection table and encoded payload and returns the
        // per-device errors for that group.
        return write(conns, ConvertUserToBuf(*records));
      });
}

absl::StatusOr<api::EnrollMultiResponse> DefaultUserImpl::EnrollMulti(const api::EnrollMultiRequest& req) {
  // Only the command differs between EnrollMulti and UpdateMulti; the overwrite flag is read from
  // req inside the lambda.
  return WriteMulti<api::EnrollMultiResponse>(
      req, [&](const ConnTable& conns, const proto::command::user::UserPayload& payload) {
        return cmd_handler_.EnrollUserMulti(conns, payload, req.overwrite());
      });
}

absl::StatusOr<api::UpdateMultiResponse> DefaultUserImpl::UpdateMulti(const api::UpdateMultiRequest& req) {
  return WriteMulti<api::UpdateMultiResponse>(
      req, [&](const ConnTable& conns, const proto::command::user::UserPayload& payload) {
        return cmd_handler_.UpdateUserMulti(conns, payload);
      });
}

// --- Deletion -------------------------------------------------------------------

absl::StatusOr<api::DeleteResponse> DefaultUserImpl::Delete(const api::DeleteRequest& req) {
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return service::common::Done<api::DeleteResponse>(cmd_handler_.DeleteUser(c, req.deviceid(), IDs(req.userids())));
  });
}

absl::StatusOr<api::DeleteAllResponse> DefaultUserImpl::DeleteAll(const api::DeleteAllRequest& req) {
  return service::common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return service::common::Done<api::DeleteAllResponse>(cmd_handler_.DeleteAllUser(c, req.deviceid()));
  });
}

absl::StatusOr<api::DeleteMultiResponse> DefaultUserImpl::DeleteMulti(const api::DeleteMultiRequest& req) {
  // The user IDs are copied once outside the lambda, so the lambda does not rebuild them each time
  // it runs.
  const std::vector<std::string> ids = IDs(req.userids());
  return service::common::CallMulti<api::DeleteMultiResponse>(
      dev_mgr_, req.deviceids(), [&](const ConnTable& conns) { return cmd_handler_.DeleteUserMulti(conns, ids); });
}

absl::StatusOr<api::DeleteAllMultiResponse> DefaultUserImpl::DeleteAllMulti(const api::DeleteAllMultiRequest& req) {
  return service::common::CallMulti<api::DeleteAllMultiResponse>(
      dev_mgr_, req.deviceids(), [&](const ConnTable& conns) { return cmd_handler_.DeleteAllUserMulti(conns); });
}

// --- PIN hashes -------------------------------------------------------------------

absl::StatusOr<api::GetPINHashResponse> DefaultUserImpl::GetPINHash(const api::GetPINHashRequest& req) {
  // Hashes the PIN bytes with the process crypto helper; no device or connection is involved.
  return HashResponse(util::crypto::GetOrvelinCrypto()->GetHash(Bytes(req.pin())));
}

absl::StatusOr<api::GetPINHashResponse> DefaultUserImpl::GetPINHashWithKey(
    const api::GetPINHashWithKeyRequest& req) {
  return HashResponse(util::crypto::GetOrvelinCrypto()->GetHashWithKey(Bytes(req.pin()), Bytes(req.hashkey())));
}

}  // namespace gateway::service::user::impl
