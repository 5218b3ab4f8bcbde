// User replies: the users a read answers (outer header, then the sections of
// one user record, decoded by the user codec), the 64-byte items of a user
// list and the statistic, and the API messages made from them. A decoded user
// encodes to a record that decodes to the same sections again.

#include <algorithm>

#include "fuzz/fuzz_target.h"
#include "gateway/service/user/impl/convert.h"
#include "proto/command/user/user.h"

namespace user_cmd = proto::command::user;
namespace user_impl = gateway::service::user::impl;

FUZZ_RECORD(proto::command::user::data::KXUserHdr);
FUZZ_RECORD(proto::command::user::data::KXUserSetting);
FUZZ_RECORD(proto::command::user::data::KXUserSettingEx);
FUZZ_RECORD(proto::command::user::data::KXUserStatistic);
FUZZ_RECORD(proto::command::user::data::UserListPayload);

FUZZ_TARGET(user_info) {
  auto users = user_cmd::DecodeUserInfos(data);
  if (!users.ok()) {
    return;
  }
  for (user_cmd::data::KXUserInfo& user : *users) {
    fuzz::CheckParses(user_impl::ConvertFromKXInfo(user));
    (void)util::fmt::PlusV(user);
    // The counts decide which lists are written; make them agree so that the
    // round trip covers every section.
    user.Hdr.NumOfCard = user.CardData.empty() ? 0 : 1;
    user.Hdr.NumOfFinger = user.FingerData.empty() ? 0 : 1;
    user.Hdr.NumOfFace = user.FaceData.empty() && user.FaceExData.empty() ? 0 : 1;
    std::erase(user.AccessGroupID, 0u);
    if (!user.PIN.empty()) {
      user.PIN.resize(user_cmd::data::kPINSize);
    }
    // The first encoding may normalise what the device sent (trimmed texts,
    // a blank name left out); from then on the round trip is exact.
    auto again = user_cmd::DecodeUserInfos(user_cmd::ConvertUserToBuf(std::span(&user, 1)).bytes.span());
    FUZZ_CHECK(again.ok() && again->size() == 1);
    const user_cmd::UserPayload second = user_cmd::ConvertUserToBuf(*again);
    auto third = user_cmd::DecodeUserInfos(second.bytes.span());
    FUZZ_CHECK(third.ok() && third->size() == 1 && (*third)[0] == (*again)[0]);
    const user_cmd::UserPayload fourth = user_cmd::ConvertUserToBuf(*third);
    FUZZ_CHECK(std::ranges::equal(fourth.bytes.span(), second.bytes.span()));
  }
}

FUZZ_SEEDS(user_info) {
  std::vector<user_cmd::data::KXUserInfo> users(2);
  users[0].Hdr.UserID = "seed";
  users[0].Name = "name";
  users[0].PIN.assign(32, 1);
  users[0].Hdr.NumOfCard = 1;
  users[0].CardData.resize(1);
  users[0].AccessGroupID = {1, 0, 2};
  users[1].JobData.emplace().NumOfJobs = 17;
  users[1].SettingEx.emplace();
  users[1].Photo.emplace().Size = 70000;
  auto bytes = user_cmd::ConvertUserToBuf(users).bytes.span();
  return {fuzz::Bytes(bytes.begin(), bytes.end())};
}

FUZZ_TARGET(user_list) {
  auto hdrs = user_cmd::DecodeUserList(data);
  if (!hdrs.ok()) {
    return;
  }
  FUZZ_CHECK(hdrs->size() * 64 == data.size());
  for (const auto& hdr : *hdrs) {
    fuzz::CheckParses(user_impl::ConvertFromKXHdr(hdr));
  }
}

FUZZ_SEEDS(user_list) { return {fuzz::Bytes(64, 0), fuzz::Bytes(128, 0x41)}; }

FUZZ_TARGET(user_statistic) { (void)user_cmd::DecodeUserStatistic(data); }

FUZZ_SEEDS(user_statistic) { return {fuzz::Bytes(28, 1), fuzz::Bytes(30, 2)}; }
