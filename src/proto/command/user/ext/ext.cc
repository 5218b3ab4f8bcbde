/*
 * Reads and replaces one kind of credential per user, driven by a table of CredentialKind
 * constants that name each kind's read mask, error context, list members and header count. Get
 * runs the blocking user read with the kind's mask and moves each decoded list into a carrier.
 * SetAsync queues a step on serial_ keyed by device ID. The step reads the named users whole, lets
 * Replace swap in the carrier lists, and re-enrols with overwrite, reporting the result once
 * through an atomic flag shared with the caller's cancel hook. Set blocks on SetAsync through
 * Await, and SetMulti runs it for every target with one shared carrier list.
 */
#include "proto/command/user/ext/ext.h"

#include <atomic>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "proto/command/packet/device_command.h"
#include "proto/socket/connection/connection.h"
#include "proto/socket/io/await.h"
#include "util/cancel/call_token.h"
#include "util/conv/text.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::command::user::ext {
namespace {

using data::KXUserHdr;
using data::KXUserInfo;

// Access groups and job codes leave `count` null, so Replace changes no header count for them.
// Cards, fingers, faces and extended faces each name the one-byte header count their list size
// goes into.
constexpr CredentialKind<KXUserAccessGroup, std::vector<uint32_t>> kAccessGroupKind{
    .get_mask = data::kMaskHdr | data::kMaskAccessGroup,
    .context = "Cannot get user info for access group",
    .record_list = &KXUserInfo::AccessGroupID,
    .carrier_list = &KXUserAccessGroup::AccessGroupIDs};
constexpr CredentialKind<KXUserCard, std::vector<data::KXCSNCard>> kCardKind{
    .get_mask = data::kMaskHdr | data::kMaskCard,
    .context = "Cannot get user info for card",
    .record_list = &KXUserInfo::CardData,
    .carrier_list = &KXUserCard::CardData,
    .count = &KXUserHdr::NumOfCard};
constexpr CredentialKind<KXUserFace, std::vector<data::KXFace>> kFaceKind{
    .get_mask = data::kMaskHdr | data::kMaskFace,
    .context = "Cannot get user info for face",
    .record_list = &KXUserInfo::FaceData,
    .carrier_list = &KXUserFace::FaceData,
    .count = &KXUserHdr::NumOfFace,
    .set_label = "Set Face"};
// Read with every section, as devices of this form expect.
constexpr CredentialKind<KXUserFaceEx, std::vector<data::KXFaceEx>> kFaceExKind{
    .get_mask = data::kMaskAll,
    .context = "Cannot get user info for face Z4",
    .record_list = &KXUserInfo::FaceExData,
    .carrier_list = &KXUserFaceEx::FaceExData,
    .count = &KXUserHdr::NumOfFace,
    .set_label = "Set Face Z4"};
constexpr CredentialKind<KXUserFinger, std::vector<data::KXFingerprint>> kFingerKind{
    .get_mask = data::kMaskHdr | data::kMaskFinger,
    .context = "Cannot get user info for finger",
    .record_list = &KXUserInfo::FingerData,
    .carrier_list = &KXUserFinger::FingerData,
    .count = &KXUserHdr::NumOfFinger};
// The job list is a Boxed rather than a vector. Replace's `requires { list.size(); }` test keeps
// the count step out of this instantiation, and the null `count` would skip it anyway.
constexpr CredentialKind<KXUserJobCode, util::conv::Boxed<data::KXJob>> kJobCodeKind{
    .get_mask = data::kMaskHdr | data::kMaskJob,
    .context = "Cannot get user info for job code",
    .record_list = &KXUserInfo::JobData,
    .carrier_list = &KXUserJobCode::JobData};

// Logs and returns the same wrapped status, so callers can return Fail's result directly. The
// devID field ties the log line to the device.
absl::Status Fail(const ConnPtr& conn, uint32_t device_id, const char* context, const absl::Status& cause) {
  absl::Status s = util::err::Wrap(cause, context);
  conn->Log().WithField("devID", device_id).Errorf("%s", util::fmt::V(s));
  return s;
}

// A user ID as the read command sends it and as a decoded record holds it.
std::string AsRead(const std::string& user_id) {
  // Cutting to kUserIDSize as MakeIDBlock does when sending, then converting the buffer back,
  // gives the same form the decoder puts in Hdr.UserID. Without it, an over-long carrier ID would
  // never match its user.
  return util::conv::TrimBufToString(util::conv::TrimStringToByte(user_id, data::kUserIDSize));
}

// Puts each matching carrier's list into the users read back.
template <typename C, typename L>
void Replace(const CredentialKind<C, L>& kind, std::vector<KXUserInfo>& users, const std::vector<C>& carriers) {
  // Maps each normalised ID to its carrier. The pointers stay valid because `carriers` is held by
  // the caller for the whole call.
  absl::flat_hash_map<std::string, const C*> first;
  first.reserve(carriers.size());
  for (const C& c : carriers) {
    // try_emplace keeps the first carrier for an ID that appears twice, so later duplicates are
    // ignored.
    first.try_emplace(AsRead(c.UserID), &c);
  }
  // A user with no carrier keeps its decoded list. A carrier whose user was not returned is simply
  // unused.
  for (KXUserInfo& user : users) {
    auto it = first.find(user.Hdr.UserID);
    if (it == first.end()) {
      continue;
    }
    L& list = user.*kind.record_list;
    // This is a copy, because the carrier list is const and shared with every other target of a
    // Multi call.
    list = it->second->*kind.carrier_list;
    if constexpr (requires { list.size(); }) {
      if (kind.count != nullptr) {
        // The header field is one byte, so the size is taken modulo 256; for example, 300 entries
        // give 44.
        user.Hdr.*kind.count = static_cast<uint8_t>(list.size());
      }
    }
  }
}

}  // namespace

// IDs go to the device unchanged. The result has one carrier per returned user, in reply order.
template <typename C, typename L>
absl::StatusOr<std::vector<C>> DefaultUserExtHandler::Get(const CredentialKind<C, L>& kind, const ConnPtr& conn,
                                                          uint32_t device_id, std::span<const std::string> user_ids) {
  absl::StatusOr<std::vector<KXUserInfo>> users = handler_.GetUserInfo(conn, device_id, user_ids, kind.get_mask);
  if (!users.ok()) {
    // The read's failure is wrapped with the kind's context and logged before returning.
    return Fail(conn, device_id, kind.context, users.status());
  }
  std::vector<C> carriers;
  carriers.reserve(users->size());
  for (KXUserInfo& user : *users) {
    C& c = carriers.emplace_back();
    // Moving is fine here because `users` is local and is dropped on return.
    c.UserID = std::move(user.Hdr.UserID);
    c.*kind.carrier_list = std::move(user.*kind.record_list);
  }
  return carriers;
}

// Every caller passes a namespace-scope kind constant, which is why capturing `kind` by reference
// in the queued steps is sound.
template <typename C, typename L>
void DefaultUserExtHandler::SetAsync(const CredentialKind<C, L>& kind, const ConnPtr& conn, uint32_t device_id,
                                     Carriers<C> carriers, multi::DoneCallback done) {
  // The result goes out once: when the step ends, or earlier when the
  // caller has gone (the step may still wait behind other replacements of
  // the device; once it starts it sends nothing and lets the next one run).
  auto reported = std::make_shared<std::atomic<bool>>(false);
  // exchange(true) lets only the first of the cancel hook and the step's end call `done`, even if
  // they race on different threads.
  auto report = [reported, done = std::move(done)](absl::Status s) {
    if (!reported->exchange(true)) {
      done(std::move(s));
    }
  };
  util::cancel::TokenPtr call = util::cancel::Current();
  // With no current token, `wake` stays 0 and `end` skips Remove.
  const uint64_t wake = call != nullptr ? call->OnCancel([report] { report(util::cancel::CallerGoneError()); }) : 0;
  // The lambda runs only when earlier replacements for this device ID have called their
  // `finished`. `this` must outlive it, which the never-deleted process-wide handler does.
  serial_.Run(device_id, [this, &kind, conn, device_id, carriers = std::move(carriers), report, call,
                          wake](util::queue::KeyedSerial<uint32_t>::Finished finished) {
    util::cancel::ScopedToken scope(call);
    // The result goes out before the next replacement of the device starts.
    auto end = [report, call, wake, finished = std::move(finished)](absl::Status s) {
      if (call != nullptr) {
        call->Remove(wake);
      }
      report(std::move(s));
      finished();
    };
    // IDs are taken from the carriers as given, duplicates included. The mask is kMaskAll so the
    // enrolment resends every section, not just the replaced one.
    std::vector<std::string> ids;
    ids.reserve(carriers->size());
    for (const C& c : *carriers) {
      ids.push_back(c.UserID);
    }
    // The read goes through async_handler_ rather than handler_.GetUserInfo, so no thread is held
    // while the step waits on the device.
    packet::ExecuteAsync(
        async_handler_, conn, device_id, rows::kGetUserInfo, UserInfoArgs(ids, data::kMaskAll),
        [this, &kind, conn, device_id, carriers, end](packet::CommandResult reply) {
          absl::StatusOr<std::vector<KXUserInfo>> users = UserInfoReply(conn, std::move(reply));
          // Logged whether or not the read succeeded. The number is the carrier count, not the
          // number of users returned.
          if (kind.set_label != nullptr) {
            conn->Log().Debugf("%s: %d", kind.set_label, carriers->size());
          }
          if (!users.ok()) {
            end(Fail(conn, device_id, kind.context, users.status()));
            return;
          }
          // Runs even when no user came back. The enrolment then carries count 0 and an empty
          // payload.
          Replace(kind, *users, *carriers);
          packet::ExecuteAsync(async_handler_, conn, device_id, rows::kEnrollUser,
                               EnrollArgs(ConvertUserToBuf(*users), /*overwrite=*/true),
                               [end](packet::CommandResult r) { end(r.status()); });
        });
  });
}

template <typename C, typename L>
absl::Status DefaultUserExtHandler::Set(const CredentialKind<C, L>& kind, const ConnPtr& conn, uint32_t device_id,
                                        Carriers<C> carriers) {
  // Returns whichever status reaches `done` first: the step's own result or the caller-gone error
  // raised by cancellation.
  return socket::io::Await<absl::Status>([&](multi::DoneCallback done) {
    SetAsync(kind, conn, device_id, std::move(carriers), std::move(done));
  });
}

template <typename C, typename L>
std::vector<DeviceError> DefaultUserExtHandler::SetMulti(const CredentialKind<C, L>& kind, const ConnTable& targets,
                                                         Carriers<C> carriers) {
  // An empty target table returns no errors without building a multi handler.
  if (targets.empty()) {
    return {};
  }
  return multi::DefaultMultiCommandHandler(
             [this, &kind, carriers](const ConnPtr& conn, uint32_t device_id, multi::DoneCallback done) {
               SetAsync(kind, conn, device_id, carriers, std::move(done));
             })
      .Handle(targets);
}

// --- The eighteen operations ----------------------------------------------------

absl::StatusOr<std::vector<KXUserAccessGroup>> DefaultUserExtHandler::GetAccessGroup(
    const ConnPtr& conn, uint32_t device_id, std::span<const std::string> user_ids) {
  // Each public operation only selects its kind constant; every difference in behaviour lives in
  // the table at the top.
  return Get(kAccessGroupKind, conn, device_id, user_ids);
}
absl::StatusOr<std::vector<KXUserCard>> DefaultUserExtHandler::GetCard(const ConnPtr& conn, uint32_t device_id,
                                                                       std::span<const std::string> user_ids) {
  return Get(kCardKind, conn, device_id, user_ids);
}
absl::StatusOr<std::vector<KXUserFace>> DefaultUserExtHandler::GetFace(const ConnPtr& conn, uint32_t device_id,
                                                                       std::span<const std::string> user_ids) {
  return Get(kFaceKind, conn, device_id, user_ids);
}
absl::StatusOr<std::vector<KXUserFaceEx>> DefaultUserExtHandler::GetFaceEx(const ConnPtr& conn, uint32_t device_id,
                                                                           std::span<const std::string> user_ids) {
  return Get(kFaceExKind, conn, device_id, user_ids);
}
absl::StatusOr<std::vector<KXUserFinger>> DefaultUserExtHandler::GetFinger(const ConnPtr& conn, uint32_t device_id,
                                                                           std::span<const std::string> user_ids) {
  return Get(kFingerKind, conn, device_id, user_ids);
}
absl::StatusOr<std::vector<KXUserJobCode>> DefaultUserExtHandler::GetJobCode(
    const ConnPtr& conn, uint32_t device_id, std::span<const std::string> user_ids) {
  return Get(kJobCodeKind, conn, device_id, user_ids);
}

absl::Status DefaultUserExtHandler::SetAccessGroup(const ConnPtr& conn, uint32_t device_id,
                                                   Carriers<KXUserAccessGroup> carriers) {
  return Set(kAccessGroupKind, conn, device_id, std::move(carriers));
}
std::vector<DeviceError> DefaultUserExtHandler::SetAccessGroupMulti(const ConnTable& targets,
                                                                    Carriers<KXUserAccessGroup> carriers) {
  return SetMulti(kAccessGroupKind, targets, std::move(carriers));
}
absl::Status DefaultUserExtHandler::SetCard(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserCard> carriers) {
  return Set(kCardKind, conn, device_id, std::move(carriers));
}
std::vector<DeviceError> DefaultUserExtHandler::SetCardMulti(const ConnTable& targets,
                                                             Carriers<KXUserCard> carriers) {
  return SetMulti(kCardKind, targets, std::move(carriers));
}
absl::Status DefaultUserExtHandler::SetFace(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserFace> carriers) {
  return Set(kFaceKind, conn, device_id, std::move(carriers));
}
absl::Status DefaultUserExtHandler::SetFaceEx(const ConnPtr& conn, uint32_t device_id,
                                              Carriers<KXUserFaceEx> carriers) {
  return Set(kFaceExKind, conn, device_id, std::move(carriers));
}
std::vector<DeviceError> DefaultUserExtHandler::SetFaceExMulti(const ConnTable& targets,
                                                               Carriers<KXUserFaceEx> carriers) {
  return SetMulti(kFaceExKind, targets, std::move(carriers));
}
std::vector<DeviceError> DefaultUserExtHandler::SetFaceMulti(const ConnTable& targets,
                                                             Carriers<KXUserFace> carriers) {
  return SetMulti(kFaceKind, targets, std::move(carriers));
}
absl::Status DefaultUserExtHandler::SetFinger(const ConnPtr& conn, uint32_t device_id,
                                              Carriers<KXUserFinger> carriers) {
  return Set(kFingerKind, conn, device_id, std::move(carriers));
}
std::vector<DeviceError> DefaultUserExtHandler::SetFingerMulti(const ConnTable& targets,
                                                               Carriers<KXUserFinger> carriers) {
  return SetMulti(kFingerKind, targets, std::move(carriers));
}
absl::Status DefaultUserExtHandler::SetJobCode(const ConnPtr& conn, uint32_t device_id,
                                               Carriers<KXUserJobCode> carriers) {
  return Set(kJobCodeKind, conn, device_id, std::move(carriers));
}
std::vector<DeviceError> DefaultUserExtHandler::SetJobCodeMulti(const ConnTable& targets,
                                                                Carriers<KXUserJobCode> carriers) {
  return SetMulti(kJobCodeKind, targets, std::move(carriers));
}

// Built once on first call and never deleted, so queued steps that captured `this` stay valid
// until process exit.
DefaultUserExtHandler& GetUserExtHandler() {
  static auto* handler = new DefaultUserExtHandler(GetUserHandler(), packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::user::ext
