/*
 * Wraps each served unary call in a cancellation scope and turns an absl error into the call's
 * gRPC status. CallScope makes a token whose probe reads the server context, installs it for the
 * scope's life, and detaches the probe in its destructor. Failed checks the token and the deadline
 * first, then falls back to ToGrpcStatus.
 */
#include "gateway/service/common/wrapper.h"

#include <chrono>
#include <string>

#include "google/protobuf/any.pb.h"
#include "google/rpc/status.pb.h"
#include "gateway/err/multi.h"

namespace gateway::service::common {

CallScope::CallScope(grpc::ServerContext* context)
    : context_(context),
      token_(std::make_shared<util::cancel::CallToken>([context] {
        // The probe reports true once the client has cancelled or the deadline is at or before the
        // current wall-clock time.
        return context->IsCancelled() || context->deadline() <= std::chrono::system_clock::now();
      })),
      installed_(token_) {}

// The probe captures the raw context pointer, so it is cut off here and never reads the context
// after the call is over.
CallScope::~CallScope() { token_->DetachProbe(); }

grpc::Status CallScope::Failed(const absl::Status& status) const {
  // DEADLINE_EXCEEDED needs all three: the error is kCancelled, the token saw the stop, and the
  // deadline has passed. A client that cancels while its deadline is still ahead keeps its
  // CANCELLED status.
  if (status.code() == absl::StatusCode::kCancelled && token_->Cancelled() &&
      context_->deadline() <= std::chrono::system_clock::now()) {
    return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded");
  }
  return ToGrpcStatus(status);
}

grpc::Status ToGrpcStatus(const absl::Status& status) {
  if (status.ok()) {
    return grpc::Status::OK;
  }
  // absl and gRPC share canonical code numbers, so the cast keeps the meaning: kNotFound (5)
  // becomes NOT_FOUND (5).
  const auto code = static_cast<grpc::StatusCode>(status.code());
  std::string message(status.message());
  std::optional<ruvo::err::MultiErrorResponse> multi = gateway::err::GetMultiErrorResponse(status);
  if (!multi) {
    return grpc::Status(code, std::move(message));
  }
  google::rpc::Status detail;
  detail.set_code(static_cast<int32_t>(code));
  detail.set_message(message);
  // The MultiErrorResponse is packed as the single Any detail, and the serialized
  // google.rpc.Status becomes the binary error details.
  detail.add_details()->PackFrom(*multi);
  return grpc::Status(code, std::move(message), detail.SerializeAsString());
}

}  // namespace gateway::service::common
