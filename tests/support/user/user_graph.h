#pragma once

// The User service on the shared service graph, its user command handlers
// (whole users and per credential) and a client stub.

#include <memory>

#include "gateway/service/user/impl/user_impl.h"
#include "orvelin/service/user/user.grpc.pb.h"
#include "proto/command/user/ext/ext.h"
#include "proto/command/user/user.h"
#include "support/service/service_graph.h"

namespace usertest {

class UserGraph : public servicetest::ServiceGraph {
 public:
  UserGraph();

  proto::command::user::DefaultUserHandler user_handler{link.async};
  proto::command::user::ext::DefaultUserExtHandler ext_handler{user_handler, link.async};
  gateway::service::user::impl::DefaultUserImpl impl{manager, user_handler, ext_handler};
  std::unique_ptr<ruvo::user::User::Stub> stub;
};

}  // namespace usertest
