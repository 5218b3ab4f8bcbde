#pragma once

#include <memory>

namespace grpc {
class Service;
}  // namespace grpc

namespace gateway::service::cert::impl {
class CertImpl;
}  // namespace gateway::service::cert::impl

namespace gateway::service::cert {

// A Cert wrapper (ruvo.cert.Cert) over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewCertService(impl::CertImpl& impl);

}  // namespace gateway::service::cert
