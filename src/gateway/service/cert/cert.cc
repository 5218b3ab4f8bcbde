#include "gateway/service/cert/cert.h"

#include "gateway/service/wrapper.h"
#include "orvelin/service/cert/cert.grpc.pb.h"
#include "gateway/service/cert/impl/cert_impl.h"

namespace gateway::service::cert {

namespace {

class certServer final : public Wrapper<ruvo::cert::Cert::Service, gateway::service::cert::impl::CertImpl> {
 public:
  GATEWAY_FORWARD_UNARY(CreateServerCertificate)
  GATEWAY_FORWARD_UNARY(SetServerCertificate)
  GATEWAY_FORWARD_UNARY(SetGatewayCertificate)
};

}  // namespace

void RegisterCertService(grpc::ServerBuilder& builder) {
  static certServer* const server = new certServer();
  server->Init(&gateway::service::cert::impl::GetCertImpl());
  builder.RegisterService(server);
}

}  // namespace gateway::service::cert
