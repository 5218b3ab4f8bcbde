// The per-credential calls of the User service: read one kind of credential
// of users, or replace it, on one device or many (proto/command/user/ext).
// Set requests are checked before the device is looked up (status 3 also for
// a device that is not connected, nothing sent).

#include "gateway/service/user/impl/credential.h"

#include <string>
#include <utility>
#include <vector>

#include "gateway/service/common/device_call.h"
#include "gateway/service/user/impl/user_impl.h"

namespace gateway::service::user::impl {
namespace {

using Conn = proto::device::Conn;
using ConnTable = proto::command::multi::ConnTable;

// A Get call: the device's carriers for the request's IDs through `read`,
// converted into the response's list (`out` gives that list).
template <typename Resp, typename Req, typename Read, typename Convert, typename Out>
absl::StatusOr<Resp> ReadCall(proto::device::DeviceManager& dev_mgr, const Req& req, Read&& read,
                              Convert&& convert, Out&& out) {
  // The request's IDs are copied once, in request order, before the device call, so `read` gets a
  // plain vector.
  const std::vector<std::string> ids(req.userids().begin(), req.userids().end());
  return service::common::CallDevice(dev_mgr, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<Resp> {
    // A failing read returns its status as the call's result, and no partial response is built.
    auto carriers = read(conn, req.deviceid(), ids);
    if (!carriers.ok()) {
      return carriers.status();
    }
    Resp resp;
    // Entries are moved into the list `out` picks, in the order `convert` returns them. A Get
    // response therefore mirrors the device's carrier order.
    for (auto& entry : convert(*carriers)) {
      *out(resp)->Add() = std::move(entry);
    }
    return resp;
  });
}

// A single-device Set call once its list is checked.
template <typename Resp, typename Write>
absl::StatusOr<Resp> WriteCall(proto::device::DeviceManager& dev_mgr, uint32_t device_id, const absl::Status& valid,
                               Write&& write) {
  // `valid` was computed by the caller before WriteCall ran. A bad list therefore gets its own
  // refusal whatever the device's state.
  if (!valid.ok()) {
    return valid;
  }
  // The writer's status passes through Done<Resp> to become the call's result.
  return service::common::CallDevice(dev_mgr, device_id,
                             [&](const Conn& conn) { return service::common::Done<Resp>(write(conn)); });
}

// A Multi Set call once its list is checked; the carriers are built once for
// every target.
template <typename Resp, typename Ids, typename Write>
absl::StatusOr<Resp> WriteMultiCall(proto::device::DeviceManager& dev_mgr, const Ids& device_ids,
                                    const absl::Status& valid, Write&& write) {
  // The list is refused before any device ID is looked at, so no target gets a partial write.
  if (!valid.ok()) {
    return valid;
  }
  // The writer receives a ConnTable of the targets. CallMulti decides how the per-device results
  // come back.
  return service::common::CallMulti<Resp>(dev_mgr, device_ids, std::forward<Write>(write));
}

}  // namespace

// --- Cards ------------------------------------------------------------------------

absl::StatusOr<api::GetCardResponse> DefaultUserImpl::GetCard(const api::GetCardRequest& req) {
  // Cards are read by user ID and each device carrier becomes one UserCard entry.
  return ReadCall<api::GetCardResponse>(
      dev_mgr_, req, [&](const Conn& c, uint32_t id, const auto& ids) { return ext_cmd_handler_.GetCard(c, id, ids); },
      ConvertToUserCards, [](api::GetCardResponse& r) { return r.mutable_usercards(); });
}

absl::StatusOr<api::SetCardResponse> DefaultUserImpl::SetCard(const api::SetCardRequest& req) {
  // ValidateCards runs as an argument, before WriteCall. Conversion happens inside the lambda, so
  // it only runs once the device call starts.
  return WriteCall<api::SetCardResponse>(dev_mgr_, req.deviceid(), ValidateCards(req.usercards()), [&](const Conn& c) {
    return ext_cmd_handler_.SetCard(c, req.deviceid(), ext::Share(ConvertToKXUserCards(req.usercards())));
  });
}

// The same converted list goes to every target device.
absl::StatusOr<api::SetCardMultiResponse> DefaultUserImpl::SetCardMulti(const api::SetCardMultiRequest& req) {
  return WriteMultiCall<api::SetCardMultiResponse>(
      dev_mgr_, req.deviceids(), ValidateCards(req.usercards()), [&](const ConnTable& t) {
        return ext_cmd_handler_.SetCardMulti(t, ext::Share(ConvertToKXUserCards(req.usercards())));
      });
}

// --- Fingerprints -------------------------------------------------------------------

absl::StatusOr<api::GetFingerResponse> DefaultUserImpl::GetFinger(const api::GetFingerRequest& req) {
  // Fingers follow the card pattern: read by user ID, then one UserFinger entry per carrier.
  return ReadCall<api::GetFingerResponse>(
      dev_mgr_, req, [&](const Conn& c, uint32_t id, const auto& ids) { return ext_cmd_handler_.GetFinger(c, id, ids); },
      ConvertToUserFingers, [](api::GetFingerResponse& r) { return r.mutable_userfingers(); });
}

absl::StatusOr<api::SetFingerResponse> DefaultUserImpl::SetFinger(const api::SetFingerRequest& req) {
  // ValidateFingers refuses a finger with fewer than two templates before any device is involved.
  return WriteCall<api::SetFingerResponse>(
      dev_mgr_, req.deviceid(), ValidateFingers(req.userfingers()), [&](const Conn& c) {
        return ext_cmd_handler_.SetFinger(c, req.deviceid(), ext::Share(ConvertToKXUserFingers(req.userfingers())));
      });
}

absl::StatusOr<api::SetFingerMultiResponse> DefaultUserImpl::SetFingerMulti(const api::SetFingerMultiRequest& req) {
  return WriteMultiCall<api::SetFingerMultiResponse>(
      dev_mgr_, req.deviceids(), ValidateFingers(req.userfingers()), [&](const ConnTable& t) {
        return ext_cmd_handler_.SetFingerMulti(t, ext::Share(ConvertToKXUserFingers(req.userfingers())));
      });
}

// --- Faces ----------------------------------------------------------------------------

absl::StatusOr<api::GetFaceResponse> DefaultUserImpl::GetFace(const api::GetFaceRequest& req) {
  // Here `read` already returns API entries, so the convert step only moves them into the
  // response.
  auto out = [](api::GetFaceResponse& r) { return r.mutable_userfaces(); };
  // The form by the device's capability record (unreadable: plain faces).
  return ReadCall<api::GetFaceResponse>(
      dev_mgr_, req,
      [&](const Conn& c, uint32_t id, const auto& ids) -> absl::StatusOr<std::vector<api::UserFace>> {
        // An extended-capable device is read only in the extended form. Its faces fill the second
        // argument of ConvertToUserFaces, so the response holds no plain entries.
        if (dev_mgr_.IsFaceExSupported(id)) {
          auto faces = ext_cmd_handler_.GetFaceEx(c, id, ids);
          if (!faces.ok()) {
            return faces.status();
          }
          return ConvertToUserFaces({}, *faces);
        }
        // Other devices are read in the plain form only, with an empty extended list.
        auto faces = ext_cmd_handler_.GetFace(c, id, ids);
        if (!faces.ok()) {
          return faces.status();
        }
        return ConvertToUserFaces(*faces, {});
      },
      [](std::vector<api::UserFace>& faces) { return std::move(faces); }, out);
}

absl::StatusOr<api::SetFaceResponse> DefaultUserImpl::SetFace(const api::SetFaceRequest& req) {
  // Validation covers faces of both forms, even though only one form is sent.
  return WriteCall<api::SetFaceResponse>(
      dev_mgr_, req.deviceid(), ValidateFaces(req.userfaces()), [&](const Conn& c) -> absl::Status {
        // Only the device's form goes out; without faces of that form nothing does.
        KXUserFaces faces = ConvertToKXUserFaces(req.userfaces());
        // Example: a request whose only faces are plain, sent to an extended-capable device,
        // leaves faces_ex empty. The call returns OK and nothing is written.
        if (dev_mgr_.IsFaceExSupported(req.deviceid())) {
          return faces.faces_ex.empty()
                     ? absl::OkStatus()
                     : ext_cmd_handler_.SetFaceEx(c, req.deviceid(), ext::Share(std::move(faces.faces_ex)));
        }
        // The same holds the other way: extended faces sent to a plain device are dropped and the
        // call returns OK.
        return faces.faces.empty() ? absl::OkStatus()
                                   : ext_cmd_handler_.SetFace(c, req.deviceid(), ext::Share(std::move(faces.faces)));
      });
}

absl::StatusOr<api::SetFaceMultiResponse> DefaultUserImpl::SetFaceMulti(const api::SetFaceMultiRequest& req) {
  // Validation is done here rather than through WriteMultiCall because the devices are split into
  // two groups, each with its own form.
  if (absl::Status s = ValidateFaces(req.userfaces()); !s.ok()) {
    return s;
  }
  // The split and the sharing happen once, and both carrier lists serve every device in their
  // group.
  KXUserFaces split = ConvertToKXUserFaces(req.userfaces());
  const ext::Carriers<ext::KXUserFaceEx> faces_ex = ext::Share(std::move(split.faces_ex));
  const ext::Carriers<ext::KXUserFace> faces = ext::Share(std::move(split.faces));
  const std::vector<uint32_t> ids(req.deviceids().begin(), req.deviceids().end());
  // GetZ4 returns two ID lists. The first, `family`, is sent extended faces as group 0; the
  // second, `others`, is sent plain faces as group 1.
  auto [family, others] = dev_mgr_.GetZ4(ids);
  // A group whose form the request does not carry sends and reports nothing:
  // its devices count as successes.
  if (faces_ex->empty()) {
    // Example: a request carrying only plain faces clears `family`. Those devices are sent nothing
    // and count as successes.
    family.clear();
  }
  if (faces->empty()) {
    others.clear();
  }
  // The count of all requested IDs is passed along, so devices in a cleared group still count
  // toward the request.
  return service::common::CallMultiGroups<api::SetFaceMultiResponse>(
      dev_mgr_, {std::move(family), std::move(others)},
      [&](size_t group, const ConnTable& t) {
        // The group index picks the form: 0 for extended carriers, anything else for plain ones.
        return group == 0 ? ext_cmd_handler_.SetFaceExMulti(t, faces_ex) : ext_cmd_handler_.SetFaceMulti(t, faces);
      },
      api::SetFaceMultiResponse(), {.ungrouped = {}, .requested = ids.size()});
}

// --- Access groups ----------------------------------------------------------------------

absl::StatusOr<api::GetAccessGroupResponse> DefaultUserImpl::GetAccessGroup(const api::GetAccessGroupRequest& req) {
  // Access groups are read by user ID, one UserAccessGroup entry per carrier.
  return ReadCall<api::GetAccessGroupResponse>(
      dev_mgr_, req,
      [&](const Conn& c, uint32_t id, const auto& ids) { return ext_cmd_handler_.GetAccessGroup(c, id, ids); },
      ConvertToUserAccessGroups, [](api::GetAccessGroupResponse& r) { return r.mutable_useraccessgroups(); });
}

absl::StatusOr<api::SetAccessGroupResponse> DefaultUserImpl::SetAccessGroup(const api::SetAccessGroupRequest& req) {
  // Up to 16 access group IDs per user pass the check. The IDs themselves are not checked here.
  return WriteCall<api::SetAccessGroupResponse>(
      dev_mgr_, req.deviceid(), ValidateAccessGroups(req.useraccessgroups()), [&](const Conn& c) {
        return ext_cmd_handler_.SetAccessGroup(c, req.deviceid(),
                                             ext::Share(ConvertToKXUserAccessGroups(req.useraccessgroups())));
      });
}

absl::StatusOr<api::SetAccessGroupMultiResponse> DefaultUserImpl::SetAccessGroupMulti(
    const api::SetAccessGroupMultiRequest& req) {
  // Every target gets the same converted access group list.
  return WriteMultiCall<api::SetAccessGroupMultiResponse>(
      dev_mgr_, req.deviceids(), ValidateAccessGroups(req.useraccessgroups()), [&](const ConnTable& t) {
        return ext_cmd_handler_.SetAccessGroupMulti(t, ext::Share(ConvertToKXUserAccessGroups(req.useraccessgroups())));
      });
}

// --- Job codes ------------------------------------------------------------------------------

absl::StatusOr<api::GetJobCodeResponse> DefaultUserImpl::GetJobCode(const api::GetJobCodeRequest& req) {
  // Job codes are read by user ID, and labels from the device become valid UTF-8 in the
  // conversion.
  return ReadCall<api::GetJobCodeResponse>(
      dev_mgr_, req, [&](const Conn& c, uint32_t id, const auto& ids) { return ext_cmd_handler_.GetJobCode(c, id, ids); },
      ConvertToUserJobCodes, [](api::GetJobCodeResponse& r) { return r.mutable_userjobcodes(); });
}

absl::StatusOr<api::SetJobCodeResponse> DefaultUserImpl::SetJobCode(const api::SetJobCodeRequest& req) {
  // Up to 16 job codes per user pass the check.
  return WriteCall<api::SetJobCodeResponse>(
      dev_mgr_, req.deviceid(), ValidateJobCodes(req.userjobcodes()), [&](const Conn& c) {
        return ext_cmd_handler_.SetJobCode(c, req.deviceid(), ext::Share(ConvertToKXUserJobCodes(req.userjobcodes())));
      });
}

absl::StatusOr<api::SetJobCodeMultiResponse> DefaultUserImpl::SetJobCodeMulti(const api::SetJobCodeMultiRequest& req) {
  // Every target gets the same converted job code list.
  return WriteMultiCall<api::SetJobCodeMultiResponse>(
      dev_mgr_, req.deviceids(), ValidateJobCodes(req.userjobcodes()), [&](const ConnTable& t) {
        return ext_cmd_handler_.SetJobCodeMulti(t, ext::Share(ConvertToKXUserJobCodes(req.userjobcodes())));
      });
}

}  // namespace gateway::service::user::impl
