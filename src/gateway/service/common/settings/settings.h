#pragma once

// The settings frame: every settings-style service (a device's configuration
// block read, converted to an API message, and written back from one) is a
// row here, not code.
//
// Adding a service (the Status service as it stands):
//
//   1. Schema: src/orvelin/service/<area>/<area>.proto with the config
//      message, Get/Set/SetMulti requests and responses.
//   2. Record and block row: the record once in proto/command/config/data
//      (util/conv/record.h), its ConfigBlock row and DefaultBlockHandler in
//      proto/command/config/<block>, and Get/Set/Set…Multi on the facade
//      (config_handler.h) forwarding to it.
//   3. Conversions and validator, plain functions in gateway/service/<area>/impl:
//        api::StatusConfig FromRecord(const data::KXStatusConfig&);
//        data::KXStatusConfig ToRecord(const api::StatusConfig&);
//        absl::Status Validate(const api::StatusConfig&);  // message only
//   4. The row, the implementation and the wrapper (settings:: is
//      gateway::service::common::settings):
//        inline constexpr settings::SettingsRow<api::StatusConfig, data::KXStatusConfig> kStatusRow{
//            .null_text = "Status config should not be null",
//            .validate = Validate,                      // optional
//            .from_record = FromRecord,
//            .to_record = ToRecord,
//            .get = settings::Facade<&ConfigHandler::GetStatusConfig>,
//            .set = settings::Facade<&ConfigHandler::SetStatusConfig>,
//            .set_multi = settings::Facade<&ConfigHandler::SetStatusConfigMulti>,
//        };
//        using StatusImpl = settings::ConfigImpl<GATEWAY_SETTINGS_MESSAGES(ruvo::status)>;
//        using DefaultStatusImpl = settings::DefaultConfigImpl<StatusImpl, kStatusRow>;
//        … NewConfigService<ruvo::status::Status::Service>(impl) for the wrapper
//        (common/settings/service.h), the room's process-wide implementation
//        and wrapper (common/registration.h), and its row in the registration
//        table (gateway/service/service.h), in its place.
//
// What every row then does:
//   GetConfig:      lookup (status 5, the lookup's text), read (13, the device
//                   layer's text unchanged), FromRecord; always a `config`.
//   SetConfig:      validate (3: the null text when `config` is absent, else
//                   the validator's message; logged at error level), before
//                   any lookup; lookup (5); ToRecord; write (13).
//   SetConfigMulti: validate (3, no per-device entries); CallMulti: with no
//                   device connected 5 "No device found", else ToRecord once,
//                   the fan-out write, and 13 "<n> successes, <m> failures"
//                   with one entry per missing (5) and failed (13) device.
//
// Variants plug in through the row's operations, which are plain functions of
// (Deps&, …) (Facade<&ConfigHandler::X> makes one from a facade method):
//   - per-device adjustment (trigger-action): nothing here; the block row's
//     `adjust` (common/common.h) changes a copy per target, SetMulti then
//     encodes one copy per target inside the fan-out.
//   - per-device chain (Time: read the system block, change two fields,
//     write it back): `.to_record` fills only the fields to change, and
//     `.set`/`.set_multi` run the facade's Update…Config/Update…ConfigMulti
//     with a change that copies them (block.h: UpdateBlockAsync; the Multi
//     form chains the read and the conditional write per target inside the
//     fan-out, no thread per device). See gateway/service/time/impl.
//   - family split (Auth: EX block or plain block by device): `.get` and
//     `.set` ask `deps.dev_mgr` and pick the facade operation per device; the
//     row's Record holds both records. SetConfigMulti takes `.split` (the
//     requested IDs into groups) and `.set_group` (one group's fan-out)
//     instead of `.set_multi`: the groups run one after another through
//     CallMultiGroups (device_call.h), without the "No device found" rule; a
//     requested ID the split puts in no group (VoIP: no capability record)
//     gets "Not found" after the groups.
//   - two records (IP block and IP ext block): the row's Record is a struct
//     holding both (ip::IPConfigs) and the operations adapt it to the facade
//     (see gateway/service/network/impl).
// A service whose methods are not named GetConfig/SetConfig/SetConfigMulti
// (Network: GetIPConfig, SetWLANConfigMulti…) calls the free templates
// GetConfig/SetConfig/SetConfigMulti below from its own methods, one row each.
//
// Every operation blocks its calling gRPC thread for the device exchanges and
// keeps no state: any number of threads may call at once.

#include <cstdint>
#include <type_traits>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "gateway/service/common/device_call.h"
#include "proto/command/config/config_handler.h"
#include "proto/device/device_manager.h"
#include "util/log/log.h"

namespace gateway::service::common::settings {

using proto::command::config::ConfigHandler;
using proto::command::config::ConnPtr;
using proto::command::config::ConnTable;
using proto::command::config::DeviceError;

// What a row's operations may use: the device lookup and the facade.
struct Deps {
  proto::device::DeviceManager& dev_mgr;
  ConfigHandler& config;
};

// One settings service: API config message `Config`, device record `Record`.
template <typename Config, typename Record>
struct SettingsRow {
  using ConfigType = Config;
  using RecordType = Record;

  const char* null_text = "";  // "<Area> config should not be null"
  // The validator's message for a refused config (logged and coded 3 here);
  // nullptr: every present config is valid.
  absl::Status (*validate)(const Config&) = nullptr;
  Config (*from_record)(const Record&) = nullptr;
  Record (*to_record)(const Config&) = nullptr;
  absl::StatusOr<Record> (*get)(Deps&, const ConnPtr&, uint32_t) = nullptr;
  absl::Status (*set)(Deps&, const ConnPtr&, uint32_t, const Record&) = nullptr;
  std::vector<DeviceError> (*set_multi)(Deps&, const ConnTable&, const Record&) = nullptr;
  // Family split, instead of `set_multi`: the groups of the requested IDs
  // (request order, repeats kept) and the write of group `group`.
  std::vector<std::vector<uint32_t>> (*split)(Deps&, const std::vector<uint32_t>&) = nullptr;
  std::vector<DeviceError> (*set_group)(Deps&, size_t group, const ConnTable&, const Record&) = nullptr;
};

namespace internal {
template <auto Method>
struct FacadeCall;
template <typename R, typename... Args, R (ConfigHandler::*Method)(Args...)>
struct FacadeCall<Method> {
  static R Call(Deps& deps, Args... args) { return (deps.config.*Method)(args...); }
};
}  // namespace internal

// A facade method as a row operation.
template <auto Method>
inline constexpr auto Facade = &internal::FacadeCall<Method>::Call;

// Status 3 with the null text when `config` is null, else with the
// validator's message; each logged at error level. OK for a valid config.
// Also for callers outside the frame that take a row's config (the UDP
// service validates IP settings with the Network row).
template <const auto& Row>
absl::Status ValidateConfig(const typename std::remove_cvref_t<decltype(Row)>::ConfigType* config) {
  absl::Status s;
  if (config == nullptr) {
    s = absl::InvalidArgumentError(Row.null_text);
  } else if (Row.validate != nullptr) {
    s = Row.validate(*config);
    if (!s.ok()) {
      s = absl::InvalidArgumentError(s.message());
    }
  }
  if (!s.ok()) {
    util::log::ErrorLogger.Printf("%s", s.message());
  }
  return s;
}

// ValidateConfig of the request's `config`, absent or not.
template <const auto& Row, typename Req>
absl::Status Validate(const Req& req) {
  return ValidateConfig<Row>(req.has_config() ? &req.config() : nullptr);
}

template <const auto& Row, typename Resp, typename Req>
absl::StatusOr<Resp> GetConfig(Deps& deps, const Req& req) {
  return CallDevice(deps.dev_mgr, req.deviceid(), [&](const ConnPtr& conn) -> absl::StatusOr<Resp> {
    auto record = Row.get(deps, conn, req.deviceid());
    if (!record.ok()) {
      return record.status();
    }
    Resp resp;
    *resp.mutable_config() = Row.from_record(*record);
    return resp;
  });
}

template <const auto& Row, typename Resp, typename Req>
absl::StatusOr<Resp> SetConfig(Deps& deps, const Req& req) {
  if (absl::Status s = Validate<Row>(req); !s.ok()) {
    return s;
  }
  return CallDevice(deps.dev_mgr, req.deviceid(), [&](const ConnPtr& conn) {
    return Done<Resp>(Row.set(deps, conn, req.deviceid(), Row.to_record(req.config())));
  });
}

// The requested IDs that no group holds, in request order (each repeat of
// such an ID kept).
inline std::vector<uint32_t> Ungrouped(const std::vector<uint32_t>& ids,
                                       const std::vector<std::vector<uint32_t>>& groups) {
  absl::flat_hash_set<uint32_t> grouped;
  for (const auto& group : groups) {
    grouped.insert(group.begin(), group.end());
  }
  std::vector<uint32_t> out;
  for (uint32_t id : ids) {
    if (!grouped.contains(id)) {
      out.push_back(id);
    }
  }
  return out;
}

template <const auto& Row, typename Resp, typename Req>
absl::StatusOr<Resp> SetConfigMulti(Deps& deps, const Req& req) {
  if (absl::Status s = Validate<Row>(req); !s.ok()) {
    return s;
  }
  if (Row.split != nullptr) {
    const std::vector<uint32_t> ids(req.deviceids().begin(), req.deviceids().end());
    const auto record = Row.to_record(req.config());
    const std::vector<std::vector<uint32_t>> groups = Row.split(deps, ids);
    return CallMultiGroups<Resp>(
        deps.dev_mgr, groups,
        [&](size_t group, const ConnTable& conns) { return Row.set_group(deps, group, conns, record); }, Resp(),
        {.ungrouped = Ungrouped(ids, groups), .requested = std::nullopt});
  }
  return CallMulti<Resp>(deps.dev_mgr, req.deviceids(), [&](const ConnTable& conns) {
    const auto record = Row.to_record(req.config());
    return Row.set_multi(deps, conns, record);
  });
}

// The interface of a service with the three calls GetConfig, SetConfig and
// SetConfigMulti (GATEWAY_SETTINGS_MESSAGES names the six messages of a
// package).
template <typename GetReq, typename GetResp, typename SetReq, typename SetResp, typename MultiReq,
          typename MultiResp>
class ConfigImpl {
 public:
  using GetRequest = GetReq;
  using GetResponse = GetResp;
  using SetRequest = SetReq;
  using SetResponse = SetResp;
  using MultiRequest = MultiReq;
  using MultiResponse = MultiResp;

  virtual ~ConfigImpl() = default;
  virtual absl::StatusOr<GetResp> GetConfig(const GetReq& req) = 0;
  virtual absl::StatusOr<SetResp> SetConfig(const SetReq& req) = 0;
  // No response when validation fails; the per-device entries ride on the
  // failed status (gateway/err/multi.h).
  virtual absl::StatusOr<MultiResp> SetConfigMulti(const MultiReq& req) = 0;
};

#define GATEWAY_SETTINGS_MESSAGES(ns)                                                                  \
  ns::GetConfigRequest, ns::GetConfigResponse, ns::SetConfigRequest, ns::SetConfigResponse, \
      ns::SetConfigMultiRequest, ns::SetConfigMultiResponse

// The implementation of `Interface` (a ConfigImpl) over one row.
template <typename Interface, const auto& Row>
class DefaultConfigImpl final : public Interface {
 public:
  DefaultConfigImpl(proto::device::DeviceManager& dev_mgr, ConfigHandler& config_cmd_handler)
      : deps_{dev_mgr, config_cmd_handler} {}

  absl::StatusOr<typename Interface::GetResponse> GetConfig(const typename Interface::GetRequest& req) override {
    return settings::GetConfig<Row, typename Interface::GetResponse>(deps_, req);
  }
  absl::StatusOr<typename Interface::SetResponse> SetConfig(const typename Interface::SetRequest& req) override {
    return settings::SetConfig<Row, typename Interface::SetResponse>(deps_, req);
  }
  absl::StatusOr<typename Interface::MultiResponse> SetConfigMulti(
      const typename Interface::MultiRequest& req) override {
    return settings::SetConfigMulti<Row, typename Interface::MultiResponse>(deps_, req);
  }

 private:
  Deps deps_;
};

}  // namespace gateway::service::common::settings
