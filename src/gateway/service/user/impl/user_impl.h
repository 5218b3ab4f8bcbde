#pragma once

// The User service (ruvo.user.User): enrol and update users on one device or
// many, read them by ID (whole or some sections), list their headers, count
// them, delete some or all of them, and hash PINs.
//
// Implementations return absl::StatusOr<Response> and know nothing of gRPC;
// the gRPC wrapper, the master link and server matching call the same object.
// Status codes: 3 for a refused user (checked before the device is looked up,
// so also for a device that is not connected; nothing is sent), 5 when a
// device is not connected (the lookup's text), 13 when its command fails (the
// device layer's text unchanged). EnrollMulti and UpdateMulti split their
// devices by family (types 29 and 30 take extended faces) and run the family
// first; they never answer "No device found": a device that is not connected
// is a "Not found" entry and an empty device list succeeds with nothing sent.
// DeleteMulti and DeleteAllMulti answer 5 "No device found" when none of
// their devices is connected. A failed Multi call is 13 "<n> successes, <m>
// failures" carrying the per-device entries.
//
// The per-credential calls (GetCard ... SetJobCodeMulti) read or replace one
// kind of credential through the per-credential handler
// (proto/command/user/ext); see credential.h for their checks.
//
// Every operation blocks its calling thread for its device exchanges (never
// call it on a device I/O thread); the object has no mutable state and serves
// any number of threads at once.

#include <cstdint>
#include <span>
#include <vector>

#include "absl/status/statusor.h"
#include "orvelin/service/user/user.pb.h"
#include "proto/command/user/ext/ext.h"
#include "proto/command/user/user.h"
#include "proto/device/device_manager.h"
#include "gateway/err/multi.h"

namespace gateway::service::user::impl {

namespace api = ::ruvo::user;
namespace data = ::proto::command::user::data;

class UserImpl {
 public:
  virtual ~UserImpl() = default;

  // An empty ID list deletes nothing (DeleteAll removes every user).
  virtual absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllMultiResponse> DeleteAllMulti(const api::DeleteAllMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteMultiResponse> DeleteMulti(const api::DeleteMultiRequest& req) = 0;
  // Asks the device's capability record for extended faces first (even for a
  // device that is not connected), then validates every user.
  virtual absl::StatusOr<api::EnrollResponse> Enroll(const api::EnrollRequest& req) = 0;
  virtual absl::StatusOr<api::EnrollMultiResponse> EnrollMulti(const api::EnrollMultiRequest& req) = 0;
  virtual absl::StatusOr<api::GetResponse> Get(const api::GetRequest& req) = 0;
  virtual absl::StatusOr<api::GetAccessGroupResponse> GetAccessGroup(const api::GetAccessGroupRequest& req) = 0;
  virtual absl::StatusOr<api::GetCardResponse> GetCard(const api::GetCardRequest& req) = 0;
  virtual absl::StatusOr<api::GetFaceResponse> GetFace(const api::GetFaceRequest& req) = 0;
  virtual absl::StatusOr<api::GetFingerResponse> GetFinger(const api::GetFingerRequest& req) = 0;
  virtual absl::StatusOr<api::GetJobCodeResponse> GetJobCode(const api::GetJobCodeRequest& req) = 0;
  virtual absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) = 0;
  // Touch no device; never fail.
  virtual absl::StatusOr<api::GetPINHashResponse> GetPINHash(const api::GetPINHashRequest& req) = 0;
  virtual absl::StatusOr<api::GetPINHashResponse> GetPINHashWithKey(const api::GetPINHashWithKeyRequest& req) = 0;
  // The request's infoMask goes to the device unchanged.
  virtual absl::StatusOr<api::GetPartialResponse> GetPartial(const api::GetPartialRequest& req) = 0;
  virtual absl::StatusOr<api::GetStatisticResponse> GetStatistic(const api::GetStatisticRequest& req) = 0;
  virtual absl::StatusOr<api::SetAccessGroupResponse> SetAccessGroup(const api::SetAccessGroupRequest& req) = 0;
  virtual absl::StatusOr<api::SetAccessGroupMultiResponse> SetAccessGroupMulti(
      const api::SetAccessGroupMultiRequest& req) = 0;
  virtual absl::StatusOr<api::SetCardResponse> SetCard(const api::SetCardRequest& req) = 0;
  virtual absl::StatusOr<api::SetCardMultiResponse> SetCardMulti(const api::SetCardMultiRequest& req) = 0;
  virtual absl::StatusOr<api::SetFaceResponse> SetFace(const api::SetFaceRequest& req) = 0;
  virtual absl::StatusOr<api::SetFaceMultiResponse> SetFaceMulti(const api::SetFaceMultiRequest& req) = 0;
  virtual absl::StatusOr<api::SetFingerResponse> SetFinger(const api::SetFingerRequest& req) = 0;
  virtual absl::StatusOr<api::SetFingerMultiResponse> SetFingerMulti(const api::SetFingerMultiRequest& req) = 0;
  virtual absl::StatusOr<api::SetJobCodeResponse> SetJobCode(const api::SetJobCodeRequest& req) = 0;
  virtual absl::StatusOr<api::SetJobCodeMultiResponse> SetJobCodeMulti(const api::SetJobCodeMultiRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateResponse> Update(const api::UpdateRequest& req) = 0;
  virtual absl::StatusOr<api::UpdateMultiResponse> UpdateMulti(const api::UpdateMultiRequest& req) = 0;
};

class DefaultUserImpl final : public UserImpl {
 public:
  DefaultUserImpl(proto::device::DeviceManager& dev_mgr, proto::command::user::UserHandler& cmd_handler,
                  proto::command::user::ext::UserExtHandler& ext_cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler), ext_cmd_handler_(ext_cmd_handler) {}

  absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) override;
  absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) override;
  absl::StatusOr<api::DeleteAllMultiResponse> DeleteAllMulti(const api::DeleteAllMultiRequest& req) override;
  absl::StatusOr<api::DeleteMultiResponse> DeleteMulti(const api::DeleteMultiRequest& req) override;
  absl::StatusOr<api::EnrollResponse> Enroll(const api::EnrollRequest& req) override;
  absl::StatusOr<api::EnrollMultiResponse> EnrollMulti(const api::EnrollMultiRequest& req) override;
  absl::StatusOr<api::GetResponse> Get(const api::GetRequest& req) override;
  absl::StatusOr<api::GetAccessGroupResponse> GetAccessGroup(const api::GetAccessGroupRequest& req) override;
  absl::StatusOr<api::GetCardResponse> GetCard(const api::GetCardRequest& req) override;
  absl::StatusOr<api::GetFaceResponse> GetFace(const api::GetFaceRequest& req) override;
  absl::StatusOr<api::GetFingerResponse> GetFinger(const api::GetFingerRequest& req) override;
  absl::StatusOr<api::GetJobCodeResponse> GetJobCode(const api::GetJobCodeRequest& req) override;
  absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) override;
  absl::StatusOr<api::GetPINHashResponse> GetPINHash(const api::GetPINHashRequest& req) override;
  absl::StatusOr<api::GetPINHashResponse> GetPINHashWithKey(const api::GetPINHashWithKeyRequest& req) override;
  absl::StatusOr<api::GetPartialResponse> GetPartial(const api::GetPartialRequest& req) override;
  absl::StatusOr<api::GetStatisticResponse> GetStatistic(const api::GetStatisticRequest& req) override;
  absl::StatusOr<api::SetAccessGroupResponse> SetAccessGroup(const api::SetAccessGroupRequest& req) override;
  absl::StatusOr<api::SetAccessGroupMultiResponse> SetAccessGroupMulti(
      const api::SetAccessGroupMultiRequest& req) override;
  absl::StatusOr<api::SetCardResponse> SetCard(const api::SetCardRequest& req) override;
  absl::StatusOr<api::SetCardMultiResponse> SetCardMulti(const api::SetCardMultiRequest& req) override;
  absl::StatusOr<api::SetFaceResponse> SetFace(const api::SetFaceRequest& req) override;
  absl::StatusOr<api::SetFaceMultiResponse> SetFaceMulti(const api::SetFaceMultiRequest& req) override;
  absl::StatusOr<api::SetFingerResponse> SetFinger(const api::SetFingerRequest& req) override;
  absl::StatusOr<api::SetFingerMultiResponse> SetFingerMulti(const api::SetFingerMultiRequest& req) override;
  absl::StatusOr<api::SetJobCodeResponse> SetJobCode(const api::SetJobCodeRequest& req) override;
  absl::StatusOr<api::SetJobCodeMultiResponse> SetJobCodeMulti(const api::SetJobCodeMultiRequest& req) override;
  absl::StatusOr<api::UpdateResponse> Update(const api::UpdateRequest& req) override;
  absl::StatusOr<api::UpdateMultiResponse> UpdateMulti(const api::UpdateMultiRequest& req) override;

 private:
  // The users validated (status 3 with the first refusal) and converted,
  // fitted to one face form.
  absl::StatusOr<std::vector<data::KXUserInfo>> ToRecords(
      const google::protobuf::RepeatedPtrField<api::UserInfo>& users, bool face_ex) const;
  // EnrollMulti and UpdateMulti: the family group (extended faces) first,
  // then the others, each group's users encoded once; `write` sends one
  // group's payload to its connected devices.
  template <typename Resp, typename Req, typename Write>
  absl::StatusOr<Resp> WriteMulti(const Req& req, Write&& write);

  proto::device::DeviceManager& dev_mgr_;
  proto::command::user::UserHandler& cmd_handler_;
  proto::command::user::ext::UserExtHandler& ext_cmd_handler_;
};

}  // namespace gateway::service::user::impl
