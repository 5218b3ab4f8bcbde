#pragma once

// The gateway's gRPC services on the one server: one table of rows, each a
// service's full name and its room's process-wide wrapper. Registering a
// service is adding its row here, in its place of the order; the room makes
// the wrapper with common::ProcessService (common/registration.h). Light on
// purpose: the table knows the rooms by these declarations alone.

#include "absl/types/span.h"
#include "gateway/config/config.h"

namespace grpc {
class ServerBuilder;
class Service;
}  // namespace grpc

namespace gateway::service {

// Each room's process-wide wrapper over its process-wide implementation,
// made on the first call (defined in the room's wrapper file).
namespace access { grpc::Service& ProcessService(); }
namespace action { grpc::Service& ProcessService(); }
namespace admin { grpc::Service& ProcessService(); }
namespace auth { grpc::Service& ProcessService(); }
namespace card { grpc::Service& ProcessService(); }
namespace cert { grpc::Service& ProcessService(); }
namespace connect { grpc::Service& ProcessService(); }
namespace device { grpc::Service& ProcessService(); }
namespace display { grpc::Service& ProcessService(); }
namespace door { grpc::Service& ProcessService(); }
namespace event { grpc::Service& ProcessService(); }
namespace face { grpc::Service& ProcessService(); }
namespace finger { grpc::Service& ProcessService(); }
namespace lift { grpc::Service& ProcessService(); }
namespace network { grpc::Service& ProcessService(); }
namespace operators { grpc::Service& ProcessService(); }
namespace rs485 { grpc::Service& ProcessService(); }
namespace rtsp { grpc::Service& ProcessService(); }
namespace schedule { grpc::Service& ProcessService(); }
namespace server { grpc::Service& ProcessService(); }
namespace status { grpc::Service& ProcessService(); }
namespace system { grpc::Service& ProcessService(); }
namespace thermal { grpc::Service& ProcessService(); }
namespace time { grpc::Service& ProcessService(); }
namespace tna { grpc::Service& ProcessService(); }
namespace udp { grpc::Service& ProcessService(); }
namespace user { grpc::Service& ProcessService(); }
namespace voip { grpc::Service& ProcessService(); }
namespace wiegand { grpc::Service& ProcessService(); }
namespace zone::apb { grpc::Service& ProcessService(); }
namespace zone::fire { grpc::Service& ProcessService(); }
namespace zone::interlock { grpc::Service& ProcessService(); }
namespace zone::intrusion { grpc::Service& ProcessService(); }
namespace zone::lift { grpc::Service& ProcessService(); }
namespace zone::lock { grpc::Service& ProcessService(); }
namespace zone::timed { grpc::Service& ProcessService(); }

// One row of the registration table.
struct ServiceRow {
  const char* name;                     // the full gRPC service name
  grpc::Service& (*process_service)();  // the room's ProcessService
};

// Every served service, in registration order.
absl::Span<const ServiceRow> Services();

// Points the Cert implementation's store at `config.Cert` (where installed
// certificates are written), then registers the wrapper of every row of
// Services() in order. Runs on the main thread before serving starts; cannot
// fail.
void Init(grpc::ServerBuilder& builder, config::GatewayConfig& config);

}  // namespace gateway::service
