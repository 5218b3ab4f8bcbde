// The process-wide Event service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/event/event.h"

namespace gateway::service::event {

impl::DefaultEventImpl& GetEventImpl() {
  static auto* event_impl =
      new impl::DefaultEventImpl(proto::device::GetManager(), proto::command::event::GetEventHandler(),
                                 proto::command::config::GetConfigHandler());
  return *event_impl;
}

void RegisterEventService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewEventService(GetEventImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::event
