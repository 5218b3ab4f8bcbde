#pragma once

// Server-streaming calls on gRPC's callback API: an open stream holds no
// thread while it waits for its next item.
//
// An implementation answers a streaming call with a StreamSource (stream.h);
// the wrapper method (GATEWAY_FORWARD_STREAM) hands it to a stream reactor,
// which first sends the call's initial metadata (so a client knows the stream
// is live once its source exists), then asks the source for one item, writes
// it, waits for the write to complete and asks again, until the source ends
// the stream or the client goes away. While the source has more items waiting
// a write carries the buffer hint, so a burst leaves in few frames; the last
// item of a burst is written without it, so no item is held back.
//
// The method is served raw (request and items as bytes), because gRPC's typed
// callback handler answers a request that does not parse with UNIMPLEMENTED,
// as if the method did not exist, where the synchronous unary methods answer
// INTERNAL. The wrapper parses the request itself, exactly as the generated
// code does, and ends the call with the same status; the implementation is
// not called, so no stream starts. The generated service must be wrapped in
// WithRawCallbackMethod_<Method>:
//
//   using Base = ruvo::connect::Connect::WithRawCallbackMethod_SubscribeStatus<
//       ruvo::connect::Connect::Service>;
//   class connectServer final : public Wrapper<Base, ConnectImpl> {
//    public:
//     GATEWAY_FORWARD_STREAM(SubscribeStatus)   // StatusOr<unique_ptr<StreamSource<StatusChange>>>
//     GATEWAY_FORWARD_UNARY(Connect)
//   };

#include <memory>
#include <optional>
#include <utility>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "gateway/service/common/stream.h"

namespace google::protobuf {
class MessageLite;
}  // namespace google::protobuf

namespace grpc {
class ByteBuffer;
class CallbackServerContext;
template <class Response>
class ServerWriteReactor;
}  // namespace grpc

namespace gateway::service::common {

// A stream's items as the reactor writes them: each item is lent as a
// message, valid until Next is called again.
using MessageSource = StreamSource<const google::protobuf::MessageLite*>;

// The reactor of one raw streaming call: with a source, it writes the
// source's items (as above); with an error, it ends the call with that error
// and nothing else. Deletes itself when the call is done; the source lives
// exactly as long.
grpc::ServerWriteReactor<grpc::ByteBuffer>* NewStreamReactor(absl::StatusOr<std::unique_ptr<MessageSource>> source);

// Parses `bytes` into `request` as gRPC's generated handlers do: a request
// that does not parse is kInternal with the text gRPC gives it (for the
// schema's proto3 messages, none).
absl::Status ParseRequest(const grpc::ByteBuffer& bytes, google::protobuf::MessageLite& request);

// Lends the items of a typed source to the reactor; everything else is the
// typed source's.
template <typename T>
class LentItems final : public MessageSource {
 public:
  explicit LentItems(std::unique_ptr<StreamSource<T>> source) : source_(std::move(source)) {}

  void Next(Deliver deliver) override {
    source_->Next([this, deliver = std::move(deliver)](std::optional<T> item, absl::Status end) {
      if (!item) {
        deliver(std::nullopt, std::move(end));
        return;
      }
      current_ = std::move(*item);
      deliver(&current_, absl::OkStatus());
    });
  }
  void Cancel() override { source_->Cancel(); }
  absl::Status WriteFailed() override { return source_->WriteFailed(); }
  bool HasMore() override { return source_->HasMore(); }
  util::log::Fields LogFields() const override { return source_->LogFields(); }

 private:
  const std::unique_ptr<StreamSource<T>> source_;
  T current_;  // the item lent out
};

// Parses the request, calls `method` of `impl` with it and streams what it
// answers.
template <typename Impl, typename Req, typename Resp>
grpc::ServerWriteReactor<grpc::ByteBuffer>* ForwardStream(Impl* impl,
                                                          StreamResult<Resp> (Impl::*method)(const Req&),
                                                          const grpc::ByteBuffer& bytes) {
  Req request;
  if (absl::Status parsed = ParseRequest(bytes, request); !parsed.ok()) {
    return NewStreamReactor(parsed);
  }
  StreamResult<Resp> source = (impl->*method)(request);
  if (!source.ok()) {
    return NewStreamReactor(source.status());
  }
  return NewStreamReactor(std::make_unique<LentItems<Resp>>(*std::move(source)));
}

}  // namespace gateway::service::common

// One server-streaming method of a Wrapper whose base has
// WithRawCallbackMethod_<Method>: forwards to the implementation's
// StreamResult<Response> Method(const Request&).
#define GATEWAY_FORWARD_STREAM(Method)                                                                 \
  ::grpc::ServerWriteReactor<::grpc::ByteBuffer>* Method(::grpc::CallbackServerContext*,               \
                                                         const ::grpc::ByteBuffer* request) override { \
    return ::gateway::service::common::ForwardStream(this->impl_, &ImplType::Method, *request);        \
  }
