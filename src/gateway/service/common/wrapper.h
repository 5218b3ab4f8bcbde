#pragma once

// The one shape of every service's thin gRPC wrapper.
//
// Service implementations return absl::StatusOr<Response> and know nothing of
// gRPC; a wrapper derives from Wrapper<GeneratedService, Impl> and writes one
// line per unary method:
//
//   class certServer final : public Wrapper<ruvo::cert::Cert::Service, util::cert::CertImpl> {
//    public:
//     GATEWAY_FORWARD_UNARY(CreateServerCertificate)
//     GATEWAY_FORWARD_UNARY(SetServerCertificate)
//   };
//
// Each such method drops the call context (implementations see neither its
// deadline nor its cancellation), calls the implementation's method of the
// same name with the request alone, and turns its error into the call's
// status through ToGrpcStatus, so status mapping lives in this one place.

#include <string_view>
#include <utility>

#include <grpcpp/grpcpp.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace gateway::service::common {

// Maps an error to the call's status: the same code number, the text
// unchanged (never used as a format), and the per-device entries of a failed
// Multi call as the status detail: a google.rpc.Status whose one detail is a
// google.protobuf.Any holding the ruvo.err.MultiErrorResponse, sent by gRPC in
// the grpc-status-details-bin trailer. A plain error (code kUnknown) goes out
// as status 2.
grpc::Status ToGrpcStatus(const absl::Status& status);

// The request and response types of a generated synchronous method.
template <typename Method>
struct UnaryMethodTraits;
template <typename Service, typename Req, typename Resp>
struct UnaryMethodTraits<grpc::Status (Service::*)(grpc::ServerContext*, const Req*, Resp*)> {
  using Request = Req;
  using Response = Resp;
};

// Calls `method` of `impl` with the request alone and maps its result.
template <typename Impl, typename Req, typename Resp>
grpc::Status ForwardUnary(Impl* impl, absl::StatusOr<Resp> (Impl::*method)(const Req&),
                          const Req& request, Resp* response) {
  absl::StatusOr<Resp> result = (impl->*method)(request);
  if (!result.ok()) {
    return ToGrpcStatus(result.status());
  }
  *response = std::move(*result);
  return grpc::Status::OK;
}

// The common part of every wrapper: the generated service it serves and the
// implementation it forwards to. The implementation is set once by Init,
// before serving starts, and only read afterwards.
template <typename GeneratedService, typename Impl>
class Wrapper : public GeneratedService {
 public:
  using ServiceBase = GeneratedService;
  using ImplType = Impl;

  void Init(Impl* impl) { impl_ = impl; }
  Impl* impl() const { return impl_; }

 protected:
  Impl* impl_ = nullptr;
};

}  // namespace gateway::service::common

// One unary method of a Wrapper: forwards `Method` to the implementation's
// method of the same name (absl::StatusOr<Response> Method(const Request&)).
#define GATEWAY_FORWARD_UNARY(Method)                                                      \
  ::grpc::Status Method(                                                                   \
      ::grpc::ServerContext*,                                                              \
      const ::gateway::service::common::UnaryMethodTraits<decltype(&ServiceBase::Method)>::Request* \
          request,                                                                         \
      ::gateway::service::common::UnaryMethodTraits<decltype(&ServiceBase::Method)>::Response*     \
          response) override {                                                             \
    return ::gateway::service::common::ForwardUnary(this->impl_, &ImplType::Method, *request,     \
                                            response);                                     \
  }
