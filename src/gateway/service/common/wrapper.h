#pragma once

// The one shape of every service's thin gRPC wrapper.
//
// Service implementations return absl::StatusOr<Response> and know nothing of
// gRPC; a wrapper derives from Wrapper<GeneratedService, Impl> and writes one
// line per unary method:
//
//   class certServer final : public Wrapper<ruvo::cert::Cert::Service, gateway::service::cert::impl::CertImpl> {
//    public:
//     GATEWAY_FORWARD_UNARY(CreateServerCertificate)
//     GATEWAY_FORWARD_UNARY(SetServerCertificate)
//   };
//
// Each such method calls the implementation's method of the same name with
// the request alone, and turns its error into the call's status through
// ToGrpcStatus, so status mapping lives in this one place. Implementations
// never see the call context: for the time of the call the wrapper installs
// a cancellation token (util/cancel) on the serving thread that says when
// the client has gone (cancelled, or past its deadline), so that the waits
// the call makes stop then instead of holding the thread. The call counts
// as in flight (util/mem/calls.h) while it runs.

#include <string_view>
#include <utility>

#include <grpcpp/grpcpp.h>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "util/cancel/call_token.h"
#include "util/mem/calls.h"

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

// The cancellation token of one served call, installed on the serving
// thread for the scope's life. Its probe asks `context` (on this thread
// only, while the call runs) whether the client has cancelled or its
// deadline has passed.
class CallScope {
 public:
  explicit CallScope(grpc::ServerContext* context);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  // The status of a call that failed: when it stopped because its client
  // went away past its deadline, the status the client's own timer gives
  // (DEADLINE_EXCEEDED), so that the code does not depend on which of the
  // two reaches the client first.
  grpc::Status Failed(const absl::Status& status) const;

 private:
  grpc::ServerContext* context_;
  util::cancel::TokenPtr token_;
  util::cancel::ScopedToken installed_;
};

// Calls `method` of `impl` with the request alone, under the call's
// cancellation token, and maps its result.
template <typename Impl, typename Req, typename Resp>
grpc::Status ForwardUnary(grpc::ServerContext* context, Impl* impl, absl::StatusOr<Resp> (Impl::*method)(const Req&),
                          const Req& request, Resp* response) {
  CallScope scope(context);
  util::mem::CallScope in_flight;
  absl::StatusOr<Resp> result = (impl->*method)(request);
  if (!result.ok()) {
    return scope.Failed(result.status());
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
      ::grpc::ServerContext* context,                                                      \
      const ::gateway::service::common::UnaryMethodTraits<decltype(&ServiceBase::Method)>::Request* \
          request,                                                                         \
      ::gateway::service::common::UnaryMethodTraits<decltype(&ServiceBase::Method)>::Response*     \
          response) override {                                                             \
    return ::gateway::service::common::ForwardUnary(context, this->impl_, &ImplType::Method, \
                                                    *request, response);                    \
  }
