/*
 * Implements the Event RPCs: stored log reads, image-log filters kept in the device's event
 * config, log clearing, and monitoring switches, most with single-device and Multi forms. Each
 * single form runs one command inside common::CallDevice. Each Multi form gives the connection
 * table from common::CallMulti to the handler's Multi command. Image filters are validated and
 * converted to a KXEventConfig once, before any device is contacted, so a rejected request reaches
 * no device.
 */
#include "gateway/service/event/impl/event_impl.h"

#include <vector>

#include "absl/strings/str_cat.h"
#include "gateway/service/common/device_call.h"
#include "gateway/service/event/impl/convert.h"
#include "util/err/error.h"
#include "util/log/log.h"

namespace gateway::service::event::impl {
namespace {

using Conn = proto::device::Conn;
using ConnTable = proto::command::multi::ConnTable;
using proto::command::config::data::KXEventConfig;
using proto::command::config::data::kMaxImageEventFilters;

// Rejects more than kMaxImageEventFilters entries and logs the error. An empty list passes and is
// sent as a count of 0.
template <typename Filters>
absl::Status ValidateImageFilter(const Filters& filters) {
  if (static_cast<size_t>(filters.size()) > kMaxImageEventFilters) {
    absl::Status err = absl::InvalidArgumentError(
        absl::StrCat("Too many event filters: ", filters.size(), " > ", kMaxImageEventFilters));
    util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    return err;
  }
  return absl::OkStatus();
}

// Callers must validate first, because the loop indexes the fixed ImageEventFilter array by
// request position. Only bits 8 to 15 of each API event code are kept as the main code; for
// example, 0x1701 stores 0x17 and the sub code 0x01 is dropped.
template <typename Filters>
KXEventConfig ToEventConfig(const Filters& filters) {
  KXEventConfig config;
  config.NumImageEventFilter = static_cast<uint32_t>(filters.size());
  for (int i = 0; i < filters.size(); ++i) {
    config.ImageEventFilter[i].MainEventCode = static_cast<uint8_t>(filters[i].eventcode() >> 8);
    config.ImageEventFilter[i].ScheduleID = filters[i].scheduleid();
  }
  return config;
}

}  // namespace

// --- Stored logs -----------------------------------------------------------

absl::StatusOr<api::GetLogResponse> DefaultEventImpl::GetLog(const api::GetLogRequest& req) {
  // The lambda runs only with a found connection. A failed read returns its status unchanged, and
  // no partial list is sent back.
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetLogResponse> {
    auto events = cmd_handler_.GetLog(c, req.deviceid(), req.starteventid(), req.maxnumoflog());
    if (!events.ok()) {
      return events.status();
    }
    api::GetLogResponse resp;
    // Reserving the event count up front avoids growing the repeated field again as events are
    // filled in place.
    resp.mutable_events()->Reserve(static_cast<int>(events->size()));
    for (const auto& e : *events) {
      // Stored log entries carry no temperature here, so 0 is passed.
      FillEventLog(e, 0, resp.add_events());
    }
    return resp;
  });
}

absl::StatusOr<api::GetLogWithFilterResponse> DefaultEventImpl::GetLogWithFilter(
    const api::GetLogWithFilterRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetLogWithFilterResponse> {
    // All filters are converted before the device command runs, and the handler receives them as
    // one list.
    std::vector<proto::command::event::data::KXEventFilter> filters;
    filters.reserve(req.filters_size());
    for (const auto& f : req.filters()) {
      filters.push_back(ConvertToKXEventFilter(f));
    }
    auto events = cmd_handler_.GetLogWithFilter(c, req.deviceid(), req.starteventid(), req.maxnumoflog(), filters);
    if (!events.ok()) {
      return events.status();
    }
    api::GetLogWithFilterResponse resp;
    resp.mutable_events()->Reserve(static_cast<int>(events->size()));
    for (const auto& e : *events) {
      FillEventLog(e, 0, resp.add_events());
    }
    return resp;
  });
}

// Unlike the plain log reads, the image events are not reserved in advance; each one is filled in
// place as it is appended.
absl::StatusOr<api::GetImageLogResponse> DefaultEventImpl::GetImageLog(const api::GetImageLogRequest& req) {
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetImageLogResponse> {
    auto events = cmd_handler_.GetImageLog(c, req.deviceid(), req.starteventid(), req.maxnumoflog());
    if (!events.ok()) {
      return events.status();
    }
    api::GetImageLogResponse resp;
    for (const auto& e : *events) {
      FillImageLog(e, resp.add_imageevents());
    }
    return resp;
  });
}

// --- Image filters -----------------------------------------------------------

absl::StatusOr<api::GetImageFilterResponse> DefaultEventImpl::GetImageFilter(const api::GetImageFilterRequest& req) {
  // Filters are read back from the device's event config through the config handler, not the event
  // handler.
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) -> absl::StatusOr<api::GetImageFilterResponse> {
    auto config = config_handler_.GetEventConfig(c, req.deviceid());
    if (!config.ok()) {
      return config.status();
    }
    // A count above the block's 32 entries gives the 32 it holds.
    const uint32_t n = std::min(config->NumImageEventFilter, kMaxImageEventFilters);
    api::GetImageFilterResponse resp;
    for (uint32_t i = 0; i < n; ++i) {
      auto* f = resp.add_filters();
      // Reading back shifts the main code into bits 8 to 15, so a stored 0x17 returns as 0x1700.
      // Any sub code given to SetImageFilter does not come back.
      f->set_eventcode(static_cast<uint32_t>(config->ImageEventFilter[i].MainEventCode) << 8);
      f->set_scheduleid(config->ImageEventFilter[i].ScheduleID);
    }
    return resp;
  });
}

absl::StatusOr<api::SetImageFilterResponse> DefaultEventImpl::SetImageFilter(const api::SetImageFilterRequest& req) {
  // Validation runs before the device lookup, so an over-long list fails with InvalidArgument even
  // for a device that is not connected.
  if (absl::Status s = ValidateImageFilter(req.filters()); !s.ok()) {
    return s;
  }
  // The config is built once, outside the lambda, and the lambda captures it by reference.
  const KXEventConfig config = ToEventConfig(req.filters());
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return common::Done<api::SetImageFilterResponse>(config_handler_.SetEventConfig(c, req.deviceid(), config));
  });
}

absl::StatusOr<api::SetImageFilterMultiResponse> DefaultEventImpl::SetImageFilterMulti(
    const api::SetImageFilterMultiRequest& req) {
  if (absl::Status s = ValidateImageFilter(req.filters()); !s.ok()) {
    return s;
  }
  const KXEventConfig config = ToEventConfig(req.filters());
  // The same config is sent to every listed device. CallMulti builds the response from the
  // per-device errors that the handler returns.
  return common::CallMulti<api::SetImageFilterMultiResponse>(
      dev_mgr_, req.deviceids(), [&](const ConnTable& t) { return config_handler_.SetEventConfigMulti(t, config); });
}

// --- Log clearing and monitoring ---------------------------------------------

absl::StatusOr<api::ClearLogResponse> DefaultEventImpl::ClearLog(const api::ClearLogRequest& req) {
  // Clears the stored log on one device; the command's status becomes the result.
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return common::Done<api::ClearLogResponse>(cmd_handler_.ClearLog(c, req.deviceid()));
  });
}

absl::StatusOr<api::ClearLogMultiResponse> DefaultEventImpl::ClearLogMulti(const api::ClearLogMultiRequest& req) {
  // Each Multi form below hands the whole connection table to one handler call rather than looping
  // over the devices here.
  return common::CallMulti<api::ClearLogMultiResponse>(dev_mgr_, req.deviceids(),
                                               [&](const ConnTable& t) { return cmd_handler_.ClearLogMulti(t); });
}

absl::StatusOr<api::EnableMonitoringResponse> DefaultEventImpl::EnableMonitoring(
    const api::EnableMonitoringRequest& req) {
  // Switches event monitoring on for one device. The result carries only the command's status.
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return common::Done<api::EnableMonitoringResponse>(cmd_handler_.EnableMonitoring(c, req.deviceid()));
  });
}

absl::StatusOr<api::EnableMonitoringMultiResponse> DefaultEventImpl::EnableMonitoringMulti(
    const api::EnableMonitoringMultiRequest& req) {
  return common::CallMulti<api::EnableMonitoringMultiResponse>(
      dev_mgr_, req.deviceids(), [&](const ConnTable& t) { return cmd_handler_.EnableMonitoringMulti(t); });
}

absl::StatusOr<api::DisableMonitoringResponse> DefaultEventImpl::DisableMonitoring(
    const api::DisableMonitoringRequest& req) {
  // This mirrors EnableMonitoring and runs the handler's DisableMonitoring on the found
  // connection.
  return common::CallDevice(dev_mgr_, req.deviceid(), [&](const Conn& c) {
    return common::Done<api::DisableMonitoringResponse>(cmd_handler_.DisableMonitoring(c, req.deviceid()));
  });
}

absl::StatusOr<api::DisableMonitoringMultiResponse> DefaultEventImpl::DisableMonitoringMulti(
    const api::DisableMonitoringMultiRequest& req) {
  // The device IDs come straight from the request, and no device is skipped or deduplicated here.
  return common::CallMulti<api::DisableMonitoringMultiResponse>(
      dev_mgr_, req.deviceids(), [&](const ConnTable& t) { return cmd_handler_.DisableMonitoringMulti(t); });
}

}  // namespace gateway::service::event::impl
