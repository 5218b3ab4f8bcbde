// The process-wide Card service, apart from the wrapper so that code using
// only the wrapper does not pull in the process-wide singletons.

#include "gateway/service/card/card.h"

namespace gateway::service::card {

impl::DefaultCardImpl& GetCardImpl() {
  static auto* card_impl = new impl::DefaultCardImpl(
      proto::device::GetManager(), proto::command::card::GetCardHandler(), proto::command::config::GetConfigHandler());
  return *card_impl;
}

void RegisterCardService(grpc::ServerBuilder& builder) {
  static grpc::Service* const service = NewCardService(GetCardImpl()).release();
  builder.RegisterService(service);
}

}  // namespace gateway::service::card
