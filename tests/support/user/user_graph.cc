/*
 * Registers the User service over `impl`, starts the graph's server, then makes the client stub on
 * a new channel.
 */
#include "support/user/user_graph.h"

#include "gateway/service/user/user.h"

namespace usertest {

UserGraph::UserGraph() {
  AddService(gateway::service::user::NewUserService(impl));
  Start();
  stub = ruvo::user::User::NewStub(NewChannel());
}

}  // namespace usertest
