// The Handle calls and Unsubscribe of the Server service.

#include <cstdint>
#include <optional>

#include "gateway/service/common/device_call.h"
#include "gateway/service/server/impl/server_impl.h"
#include "gateway/service/user/impl/convert.h"

namespace gateway::service::server::impl {

namespace {

using proto::command::server::ServerHandler;
using proto::command::user::data::KXUserInfo;
using proto::device::Conn;

using RespondWithUser = absl::Status (ServerHandler::*)(const proto::command::server::ConnPtr&, uint32_t, uint16_t,
                                                        int32_t, const KXUserInfo*);

// The device record of the answer's user, once it passes the user check
// (status 3 otherwise); none without a user.
template <typename Req>
absl::StatusOr<std::optional<KXUserInfo>> UserRecord(const Req& req) {
  // An answer with no user is not an error: the response goes out with a null user pointer.
  if (!req.has_user()) {
    return std::nullopt;
  }
  if (absl::Status s = user::impl::ValidateUser(req.user()); !s.ok()) {
    return s;
  }
  // Converted only after validation, so ConvertToKXInfo sees checked input.
  return user::impl::ConvertToKXInfo(req.user());
}

// Verify and identify: the lookup (5), then the user's check (3), then the
// response (13).
template <typename Resp, typename Req>
absl::StatusOr<Resp> Answer(proto::device::DeviceManager& dev_mgr, ServerHandler& handler, const Req& req,
                            RespondWithUser respond) {
  return common::CallDevice(dev_mgr, req.deviceid(), [&](const Conn& conn) -> absl::StatusOr<Resp> {
    // The user check runs inside the device callback, after the lookup, so an unknown device
    // reports 5 even when the user is also invalid.
    absl::StatusOr<std::optional<KXUserInfo>> record = UserRecord(req);
    if (!record.ok()) {
      return record.status();
    }
    // The pointer aims into record, which lives until this lambda returns, so it stays valid
    // through the respond call.
    const KXUserInfo* user = record->has_value() ? &**record : nullptr;
    // seqNO is narrowed to 16 bits, so 70000 is sent as 4464.
    return common::Done<Resp>((handler.*respond)(conn, req.deviceid(), static_cast<uint16_t>(req.seqno()), req.errcode(),
                                         user));
  });
}

}  // namespace

absl::StatusOr<api::HandleGlobalAPBResponse> DefaultServerImpl::HandleGlobalAPB(
    const api::HandleGlobalAPBRequest& req) {
  // An anti-passback answer carries a zone ID and no user, so it has no user check.
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) {
    return common::Done<api::HandleGlobalAPBResponse>(cmd_handler_.RespondAPB(
        conn, req.deviceid(), static_cast<uint16_t>(req.seqno()), req.errcode(), req.zoneid()));
  });
}

absl::StatusOr<api::HandleIdentifyResponse> DefaultServerImpl::HandleIdentify(const api::HandleIdentifyRequest& req) {
  // The member pointer picks which handler method sends the answer. The lookup and check order is
  // shared with HandleVerify.
  return Answer<api::HandleIdentifyResponse>(dev_mgr_, cmd_handler_, req, &ServerHandler::RespondIdentify);
}

absl::StatusOr<api::HandleUserPhraseResponse> DefaultServerImpl::HandleUserPhrase(
    const api::HandleUserPhraseRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& conn) {
    // The user phrase is passed on as given, with no check of its own.
    return common::Done<api::HandleUserPhraseResponse>(cmd_handler_.RespondUserPhrase(
        conn, req.deviceid(), static_cast<uint16_t>(req.seqno()), req.errcode(), req.userphrase()));
  });
}

absl::StatusOr<api::HandleVerifyResponse> DefaultServerImpl::HandleVerify(const api::HandleVerifyRequest& req) {
  return Answer<api::HandleVerifyResponse>(dev_mgr_, cmd_handler_, req, &ServerHandler::RespondVerify);
}

absl::StatusOr<api::UnsubscribeResponse> DefaultServerImpl::Unsubscribe(const api::UnsubscribeRequest&) {
  // Always returns OK, whether or not a subscription existed.
  cmd_handler_.Unsubscribe();
  return api::UnsubscribeResponse();
}

}  // namespace gateway::service::server::impl
