#pragma once

// The Event service (ruvo.event.Event): a device's stored events (from an ID,
// searched, with images), its image filters, clearing its log, switching its
// monitoring on and off on one device or many, and the realtime stream of
// the events that monitoring devices report.
//
// Implementations return absl::StatusOr<Response> and know nothing of gRPC;
// the gRPC wrapper and the master link call the same object. Status codes:
// 3 for a refused argument (before any lookup), 5 when a device is not
// connected (the lookup's text), 13 when its command fails (the device
// layer's text unchanged); Multi calls follow gateway/err/multi.h.
//
// Unary operations block their calling thread for their device exchanges
// (never call them on a device I/O thread). SubscribeRealtimeLog returns at
// once: its stream holds no thread while it waits. The object has no mutable
// state of its own and serves any number of threads at once.

#include <cstdint>

#include "absl/status/statusor.h"
#include "gateway/service/common/stream.h"
#include "orvelin/service/event/event.pb.h"
#include "proto/command/config/config_handler.h"
#include "proto/command/event/event.h"
#include "proto/device/device_manager.h"

namespace gateway::service::event::impl {

namespace api = ::ruvo::event;

class EventImpl {
 public:
  virtual ~EventImpl() = default;

  virtual absl::StatusOr<api::ClearLogResponse> ClearLog(const api::ClearLogRequest& req) = 0;
  virtual absl::StatusOr<api::ClearLogMultiResponse> ClearLogMulti(const api::ClearLogMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DisableMonitoringResponse> DisableMonitoring(
      const api::DisableMonitoringRequest& req) = 0;
  virtual absl::StatusOr<api::DisableMonitoringMultiResponse> DisableMonitoringMulti(
      const api::DisableMonitoringMultiRequest& req) = 0;
  virtual absl::StatusOr<api::EnableMonitoringResponse> EnableMonitoring(const api::EnableMonitoringRequest& req) = 0;
  virtual absl::StatusOr<api::EnableMonitoringMultiResponse> EnableMonitoringMulti(
      const api::EnableMonitoringMultiRequest& req) = 0;
  // The first NumImageEventFilter filters, at most 32, codes shifted back to
  // 16 bits (sub code 0).
  virtual absl::StatusOr<api::GetImageFilterResponse> GetImageFilter(const api::GetImageFilterRequest& req) = 0;
  virtual absl::StatusOr<api::GetImageLogResponse> GetImageLog(const api::GetImageLogRequest& req) = 0;
  virtual absl::StatusOr<api::GetLogResponse> GetLog(const api::GetLogRequest& req) = 0;
  virtual absl::StatusOr<api::GetLogWithFilterResponse> GetLogWithFilter(const api::GetLogWithFilterRequest& req) = 0;
  // More than 32 filters: status 3 "Too many event filters: <n> > 32". The
  // whole block is written: the request replaces every filter.
  virtual absl::StatusOr<api::SetImageFilterResponse> SetImageFilter(const api::SetImageFilterRequest& req) = 0;
  virtual absl::StatusOr<api::SetImageFilterMultiResponse> SetImageFilterMulti(
      const api::SetImageFilterMultiRequest& req) = 0;
  // A channel of the realtime registry drained into the stream. A negative
  // queueSize: status 13 "Cannot make log channel: Invalid queue size: <n>".
  // The stream ends with status 10 when a write fails and 14 when its channel
  // is deleted elsewhere; a client that cancels or goes away ends it at once,
  // its channel stopped and deleted.
  virtual common::StreamResult<api::EventLog> SubscribeRealtimeLog(const api::SubscribeRealtimeLogRequest& req) = 0;
};

class DefaultEventImpl final : public EventImpl {
 public:
  DefaultEventImpl(proto::device::DeviceManager& dev_mgr, proto::command::event::EventHandler& cmd_handler,
                   proto::command::config::ConfigHandler& config_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler), config_handler_(config_handler) {}

  absl::StatusOr<api::ClearLogResponse> ClearLog(const api::ClearLogRequest& req) override;
  absl::StatusOr<api::ClearLogMultiResponse> ClearLogMulti(const api::ClearLogMultiRequest& req) override;
  absl::StatusOr<api::DisableMonitoringResponse> DisableMonitoring(const api::DisableMonitoringRequest& req) override;
  absl::StatusOr<api::DisableMonitoringMultiResponse> DisableMonitoringMulti(
      const api::DisableMonitoringMultiRequest& req) override;
  absl::StatusOr<api::EnableMonitoringResponse> EnableMonitoring(const api::EnableMonitoringRequest& req) override;
  absl::StatusOr<api::EnableMonitoringMultiResponse> EnableMonitoringMulti(
      const api::EnableMonitoringMultiRequest& req) override;
  absl::StatusOr<api::GetImageFilterResponse> GetImageFilter(const api::GetImageFilterRequest& req) override;
  absl::StatusOr<api::GetImageLogResponse> GetImageLog(const api::GetImageLogRequest& req) override;
  absl::StatusOr<api::GetLogResponse> GetLog(const api::GetLogRequest& req) override;
  absl::StatusOr<api::GetLogWithFilterResponse> GetLogWithFilter(const api::GetLogWithFilterRequest& req) override;
  absl::StatusOr<api::SetImageFilterResponse> SetImageFilter(const api::SetImageFilterRequest& req) override;
  absl::StatusOr<api::SetImageFilterMultiResponse> SetImageFilterMulti(
      const api::SetImageFilterMultiRequest& req) override;
  common::StreamResult<api::EventLog> SubscribeRealtimeLog(const api::SubscribeRealtimeLogRequest& req) override;

 private:
  proto::device::DeviceManager& dev_mgr_;
  proto::command::event::EventHandler& cmd_handler_;
  proto::command::config::ConfigHandler& config_handler_;
};

}  // namespace gateway::service::event::impl
