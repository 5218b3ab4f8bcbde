#pragma once

// Server-streaming calls on gRPC's callback API: an open stream holds no
// thread while it waits for its next item.
//
// An implementation answers a streaming call with a StreamSource (stream.h);
// the wrapper method (GATEWAY_FORWARD_STREAM) hands it to a StreamReactor,
// which first sends the call's initial metadata (so a client knows the stream
// is live once its source exists), then asks the source for one item, writes
// it, waits for the write to complete and asks again, until the source ends
// the stream or the client goes away. While the source has more items waiting
// a write carries the buffer hint, so a burst leaves in few frames; the last
// item of a burst is written without it, so no item is held back. The
// generated service must be wrapped in WithCallbackMethod_<Method>:
//
//   using Base = ruvo::connect::Connect::WithCallbackMethod_SubscribeStatus<
//       ruvo::connect::Connect::Service>;
//   class connectServer final : public Wrapper<Base, ConnectImpl> {
//    public:
//     GATEWAY_FORWARD_STREAM(SubscribeStatus)   // StatusOr<unique_ptr<StreamSource<StatusChange>>>
//     GATEWAY_FORWARD_UNARY(Connect)
//   };

#include <memory>
#include <optional>
#include <utility>

#include <grpcpp/grpcpp.h>

#include "absl/status/status.h"
#include "gateway/service/common/stream.h"
#include "gateway/service/common/wrapper.h"

namespace gateway::service::common {

// Writes the items of `source` one at a time. Deletes itself when the call is
// done; the source lives exactly as long.
template <typename T>
class StreamReactor final : public grpc::ServerWriteReactor<T> {
 public:
  explicit StreamReactor(std::unique_ptr<StreamSource<T>> source) : source_(std::move(source)) {
    this->StartSendInitialMetadata();
  }

  // The metadata goes out alone: a hinted write carrying it would stall.
  void OnSendInitialMetadataDone(bool ok) override {
    if (!ok) {
      this->Finish(ToGrpcStatus(source_->WriteFailed()));
      return;
    }
    RequestNext();
  }

  void OnWriteDone(bool ok) override {
    if (!ok) {
      this->Finish(ToGrpcStatus(source_->WriteFailed()));
      return;
    }
    RequestNext();
  }
  void OnCancel() override { source_->Cancel(); }
  void OnDone() override { delete this; }

 private:
  // Nothing of this reactor is touched after StartWrite or Finish: either may
  // lead to OnDone on another thread.
  void RequestNext() {
    source_->Next([this](std::optional<T> item, absl::Status end) {
      if (item) {
        current_ = std::move(*item);
        grpc::WriteOptions options;
        if (source_->HasMore()) {
          options.set_buffer_hint();
        }
        this->StartWrite(&current_, options);
      } else {
        this->Finish(ToGrpcStatus(end));
      }
    });
  }

  std::unique_ptr<StreamSource<T>> source_;
  T current_;  // the item being written
};

// A stream call that fails before its first item.
template <typename T>
class FailedStreamReactor final : public grpc::ServerWriteReactor<T> {
 public:
  explicit FailedStreamReactor(const absl::Status& status) { this->Finish(ToGrpcStatus(status)); }
  void OnDone() override { delete this; }
};

template <typename Impl, typename Req, typename Resp>
grpc::ServerWriteReactor<Resp>* ForwardStream(Impl* impl,
                                              StreamResult<Resp> (Impl::*method)(const Req&),
                                              const Req& request) {
  StreamResult<Resp> source = (impl->*method)(request);
  if (!source.ok()) {
    return new FailedStreamReactor<Resp>(source.status());
  }
  return new StreamReactor<Resp>(std::move(*source));
}

template <typename Method>
struct StreamMethodTraits;
template <typename Impl, typename Req, typename Resp>
struct StreamMethodTraits<StreamResult<Resp> (Impl::*)(const Req&)> {
  using Request = Req;
  using Response = Resp;
};

}  // namespace gateway::service::common

// One server-streaming method of a Wrapper whose base has
// WithCallbackMethod_<Method>: forwards to the implementation's
// StreamResult<Response> Method(const Request&).
#define GATEWAY_FORWARD_STREAM(Method)                                                         \
  ::grpc::ServerWriteReactor<                                                                  \
      ::gateway::service::common::StreamMethodTraits<decltype(&ImplType::Method)>::Response>*          \
  Method(::grpc::CallbackServerContext*,                                                       \
         const ::gateway::service::common::StreamMethodTraits<decltype(&ImplType::Method)>::Request*   \
             request) override {                                                               \
    return ::gateway::service::common::ForwardStream(this->impl_, &ImplType::Method, *request);        \
  }
