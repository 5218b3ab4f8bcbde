#pragma once

// The Card service on the shared service graph, its card command handler and
// a client stub.

#include <memory>

#include "gateway/service/card/impl/card_impl.h"
#include "orvelin/service/card/card.grpc.pb.h"
#include "proto/command/card/card.h"
#include "support/service/config_graph.h"

namespace cardtest {

class CardGraph : public servicetest::ConfigGraph {
 public:
  CardGraph();

  proto::command::card::DefaultCardHandler card_handler{link.async};
  gateway::service::card::impl::DefaultCardImpl impl{manager, card_handler, config};
  std::unique_ptr<ruvo::card::Card::Stub> stub;
};

}  // namespace cardtest
