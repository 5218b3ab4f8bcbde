#include "gateway/service/cert/cert.h"

#include "gateway/service/common/registration.h"
#include "gateway/service/common/wrapper.h"
#include "gateway/service/service.h"
#include "orvelin/service/cert/cert.grpc.pb.h"
#include "gateway/service/cert/impl/cert_impl.h"

namespace gateway::service::cert {

namespace {

class certServer final : public common::Wrapper<ruvo::cert::Cert::Service, impl::CertImpl> {
 public:
  GATEWAY_FORWARD_UNARY(CreateServerCertificate)
  GATEWAY_FORWARD_UNARY(SetServerCertificate)
  GATEWAY_FORWARD_UNARY(SetGatewayCertificate)
};

}  // namespace

std::unique_ptr<grpc::Service> NewCertService(impl::CertImpl& impl) {
  auto server = std::make_unique<certServer>();
  server->Init(&impl);
  return server;
}

// The process-wide wrapper over the process-wide implementation, whose store
// Init (service.h) points at the configuration.
grpc::Service& ProcessService() { return common::ProcessService<NewCertService, impl::GetCertImpl>(); }

}  // namespace gateway::service::cert
