#pragma once

#include <memory>

namespace grpc {
class Service;
}  // namespace grpc

namespace util::cert {
class CertImpl;
}  // namespace util::cert

namespace gateway::service::cert {

// A Cert wrapper (ruvo.cert.Cert) over `impl`, which must outlive it.
std::unique_ptr<grpc::Service> NewCertService(util::cert::CertImpl& impl);

}  // namespace gateway::service::cert
