#pragma once

// The one implementation of every zone service (ruvo.apb_zone.APBZone,
// ruvo.fire_zone.FireAlarmZone, ...), driven by a kind descriptor:
//
//   struct APBService {
//     using Kind = proto::command::zone::APB;              // device side: codes, texts, zone type
//     struct Messages {                                    // API side: the request and response types
//       GATEWAY_ZONE_MESSAGES(ruvo::apb_zone);
//       GATEWAY_ZONE_CLEAR_MESSAGES(ruvo::apb_zone);       // the calls only some kinds have
//     };
//     using Zone = ruvo::apb_zone::ZoneInfo;
//     static constexpr LimitRow<Zone> kLimits[] = {        // Add's validation, in order
//         {"Too many readers", 64, [](const Zone& z) { return z.members_size(); }}, ...};
//     static Kind::Record ToRecord(const Zone& zone);      // the two conversions
//     static Zone FromRecord(const Kind::Record& record);
//   };
//   using DefaultAPBImpl = ZoneImpl<APBService>;
//
// Add, Get, Delete, DeleteAll, SetAlarm and GetStatus serve every kind; Clear
// and ClearAll exist for a kind whose Messages name them (the anti-passback
// kinds), SetArm likewise (intrusion). Each call looks the device up (status
// 5 with the lookup's text when it is not connected) and runs the kind's
// command (status 13 with the command layer's text); Add first checks its list
// (status 3 with the first breach, before the lookup: nothing is sent). No
// other value is checked; numbers wider than their record field keep their
// low bytes.
//
// Every operation blocks its calling thread for its device exchange; the
// object has no mutable state and serves any number of threads at once.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "gateway/service/common/record_list_call.h"
#include "gateway/service/zone/convert.h"
#include "proto/command/zone/zone.h"
#include "proto/device/device_manager.h"

namespace gateway::service::zone {

// The messages of a zone package `ns` (ns::GetRequest, ns::GetResponse, ...)
// as members of a kind's Messages: the calls every kind has, then those of
// the anti-passback kinds (Clear, ClearAll) and of the armed ones (SetArm).
#define GATEWAY_ZONE_MESSAGES(ns)                                                                    \
  using GetRequest = ns::GetRequest;                                                                  \
  using GetResponse = ns::GetResponse;                                                                \
  using GetStatusRequest = ns::GetStatusRequest;                                                      \
  using GetStatusResponse = ns::GetStatusResponse;                                                    \
  using AddRequest = ns::AddRequest;                                                                  \
  using AddResponse = ns::AddResponse;                                                                \
  using DeleteRequest = ns::DeleteRequest;                                                            \
  using DeleteResponse = ns::DeleteResponse;                                                          \
  using DeleteAllRequest = ns::DeleteAllRequest;                                                      \
  using DeleteAllResponse = ns::DeleteAllResponse;                                                    \
  using SetAlarmRequest = ns::SetAlarmRequest;                                                        \
  using SetAlarmResponse = ns::SetAlarmResponse
#define GATEWAY_ZONE_CLEAR_MESSAGES(ns)                                                              \
  using ClearRequest = ns::ClearRequest;                                                              \
  using ClearResponse = ns::ClearResponse;                                                            \
  using ClearAllRequest = ns::ClearAllRequest;                                                        \
  using ClearAllResponse = ns::ClearAllResponse
#define GATEWAY_ZONE_ARM_MESSAGES(ns)                                                                \
  using SetArmRequest = ns::SetArmRequest;                                                            \
  using SetArmResponse = ns::SetArmResponse

// Stands for the messages of a call that a kind's API does not have.
struct NoCall {};

template <typename M>
concept ClearableMessages = requires { typename M::ClearRequest; };
template <typename M>
concept ArmableMessages = requires { typename M::SetArmRequest; };

template <typename M>
struct ClearCalls {
  using ClearRequest = NoCall;
  using ClearResponse = NoCall;
  using ClearAllRequest = NoCall;
  using ClearAllResponse = NoCall;
};
template <ClearableMessages M>
struct ClearCalls<M> : M {};
template <typename M>
struct ArmCalls {
  using SetArmRequest = NoCall;
  using SetArmResponse = NoCall;
};
template <ArmableMessages M>
struct ArmCalls<M> : M {};

template <typename S>
class ZoneImpl {
  using Kind = typename S::Kind;
  using Record = typename Kind::Record;
  using Msgs = typename S::Messages;
  using Handler = proto::command::zone::ZoneHandler;

 public:
  using GetRequest = typename Msgs::GetRequest;
  using GetResponse = typename Msgs::GetResponse;
  using GetStatusRequest = typename Msgs::GetStatusRequest;
  using GetStatusResponse = typename Msgs::GetStatusResponse;
  using AddRequest = typename Msgs::AddRequest;
  using AddResponse = typename Msgs::AddResponse;
  using DeleteRequest = typename Msgs::DeleteRequest;
  using DeleteResponse = typename Msgs::DeleteResponse;
  using DeleteAllRequest = typename Msgs::DeleteAllRequest;
  using DeleteAllResponse = typename Msgs::DeleteAllResponse;
  using SetAlarmRequest = typename Msgs::SetAlarmRequest;
  using SetAlarmResponse = typename Msgs::SetAlarmResponse;
  using ClearRequest = typename ClearCalls<Msgs>::ClearRequest;
  using ClearResponse = typename ClearCalls<Msgs>::ClearResponse;
  using ClearAllRequest = typename ClearCalls<Msgs>::ClearAllRequest;
  using ClearAllResponse = typename ClearCalls<Msgs>::ClearAllResponse;
  using SetArmRequest = typename ArmCalls<Msgs>::SetArmRequest;
  using SetArmResponse = typename ArmCalls<Msgs>::SetArmResponse;

  ZoneImpl(proto::device::DeviceManager& dev_mgr, const Handler& cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler) {}

  absl::StatusOr<AddResponse> Add(const AddRequest& req) {
    if (absl::Status s = ValidateZones(req.zones(), std::span(S::kLimits)); !s.ok()) {
      return s;
    }
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
      const std::vector<Record> records = common::ConvertAll<Record>(req.zones(), S::ToRecord);
      return common::Done<AddResponse>(cmd_handler_.template Add<Kind>(conn, req.deviceid(), records));
    });
  }

  absl::StatusOr<ClearResponse> Clear(const ClearRequest& req)
    requires ClearableMessages<Msgs>
  {
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
      const std::vector<std::string> users(req.userids().begin(), req.userids().end());
      return common::Done<ClearResponse>(cmd_handler_.template Clear<Kind>(conn, req.deviceid(), req.zoneid(), users));
    });
  }

  absl::StatusOr<ClearAllResponse> ClearAll(const ClearAllRequest& req)
    requires ClearableMessages<Msgs>
  {
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
      return common::Done<ClearAllResponse>(cmd_handler_.template ClearAll<Kind>(conn, req.deviceid(), req.zoneid()));
    });
  }

  absl::StatusOr<DeleteResponse> Delete(const DeleteRequest& req) {
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
      return common::Done<DeleteResponse>(cmd_handler_.template Delete<Kind>(conn, req.deviceid(), common::IdSpan(req.zoneids())));
    });
  }

  absl::StatusOr<DeleteAllResponse> DeleteAll(const DeleteAllRequest& req) {
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
      return common::Done<DeleteAllResponse>(cmd_handler_.template DeleteAll<Kind>(conn, req.deviceid()));
    });
  }

  absl::StatusOr<GetResponse> Get(const GetRequest& req) {
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) -> absl::StatusOr<GetResponse> {
      absl::StatusOr<std::vector<Record>> records = cmd_handler_.template Get<Kind>(conn, req.deviceid());
      if (!records.ok()) {
        return records.status();
      }
      GetResponse resp;
      for (const Record& r : *records) {
        *resp.add_zones() = S::FromRecord(r);
      }
      return resp;
    });
  }

  absl::StatusOr<GetStatusResponse> GetStatus(const GetStatusRequest& req) {
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) -> absl::StatusOr<GetStatusResponse> {
      auto entries = cmd_handler_.GetStatus(conn, req.deviceid(), Kind::kKind.zone_type, common::IdSpan(req.zoneids()));
      if (!entries.ok()) {
        return entries.status();
      }
      GetStatusResponse resp;
      for (const data::KXZoneStatus& e : *entries) {
        *resp.add_status() = ToZoneStatus(e);
      }
      return resp;
    });
  }

  absl::StatusOr<SetAlarmResponse> SetAlarm(const SetAlarmRequest& req) {
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
      return common::Done<SetAlarmResponse>(
          cmd_handler_.template SetAlarm<Kind>(conn, req.deviceid(), common::IdSpan(req.zoneids()), req.alarmed()));
    });
  }

  absl::StatusOr<SetArmResponse> SetArm(const SetArmRequest& req)
    requires ArmableMessages<Msgs>
  {
    return common::CallDevice(dev_mgr_, req.deviceid(), [&](const auto& conn) {
      return common::Done<SetArmResponse>(
          cmd_handler_.template SetArm<Kind>(conn, req.deviceid(), common::IdSpan(req.zoneids()), req.armed()));
    });
  }

 private:
  proto::device::DeviceManager& dev_mgr_;
  const Handler& cmd_handler_;
};

}  // namespace gateway::service::zone
