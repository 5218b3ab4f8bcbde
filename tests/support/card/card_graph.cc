/*
 * Registers the Card service on the graph, starts it and opens a client stub.
 */
#include "support/card/card_graph.h"

#include "gateway/service/card/card.h"

namespace cardtest {

CardGraph::CardGraph() {
  AddService(gateway::service::card::NewCardService(impl));
  Start();
  stub = ruvo::card::Card::NewStub(NewChannel());
}

}  // namespace cardtest
