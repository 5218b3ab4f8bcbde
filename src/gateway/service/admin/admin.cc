#include "gateway/service/admin/admin.h"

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

void RegisterAdminService(grpc::ServerBuilder& builder) {
  static adminServer* const server = new adminServer();
  builder.RegisterService(server);
}

}  // namespace gateway::service::admin
