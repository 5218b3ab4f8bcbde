#include "gateway/service/service.h"
#include "gateway/version.h"
#include "orvelin/service/admin/admin.grpc.pb.h"

namespace gateway::service::admin {

namespace {

class adminServer final : public ruvo::admin::Admin::Service {
 public:
  // The version texts of the -v banner; never fails, touches no device.
  grpc::Status GetInfo(grpc::ServerContext*, const ruvo::admin::GetInfoRequest*,
                       ruvo::admin::GetInfoResponse* response) override {
    response->set_version(GetVersion());
    response->set_builddate(kBuildDate);
    return grpc::Status::OK;
  }
};

}  // namespace

// The process-wide wrapper. The Admin service has no implementation object:
// it answers in its wrapper.
grpc::Service& ProcessService() {
  static adminServer* const server = new adminServer();
  return *server;
}

}  // namespace gateway::service::admin
