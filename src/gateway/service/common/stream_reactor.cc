#include "gateway/service/common/stream_reactor.h"

#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/server_callback.h>

#include "gateway/service/common/wrapper.h"
#include "google/protobuf/message_lite.h"

namespace gateway::service::common {

namespace {

// Serializes as the typed handlers do, so a raw stream's bytes are the ones a
// typed stream would send.
using Serializer = grpc::SerializationTraits<google::protobuf::MessageLite>;

class StreamReactor final : public grpc::ServerWriteReactor<grpc::ByteBuffer> {
 public:
  explicit StreamReactor(std::unique_ptr<MessageSource> source) : source_(std::move(source)) {
    StartSendInitialMetadata();
  }

  // The metadata goes out alone: a hinted write carrying it would stall.
  void OnSendInitialMetadataDone(bool ok) override {
    if (!ok) {
      Finish(ToGrpcStatus(source_->WriteFailed()));
      return;
    }
    RequestNext();
  }

  void OnWriteDone(bool ok) override {
    if (!ok) {
      Finish(ToGrpcStatus(source_->WriteFailed()));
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
    source_->Next([this](std::optional<const google::protobuf::MessageLite*> item, absl::Status end) {
      if (!item) {
        Finish(ToGrpcStatus(end));
        return;
      }
      // The serializer writes only into an empty buffer; gRPC holds its own
      // reference to the bytes of the previous write.
      current_.Clear();
      bool own = false;
      if (grpc::Status serialized = Serializer::Serialize(**item, &current_, &own); !serialized.ok()) {
        Finish(serialized);
        return;
      }
      grpc::WriteOptions options;
      if (source_->HasMore()) {
        options.set_buffer_hint();
      }
      StartWrite(&current_, options);
    });
  }

  std::unique_ptr<MessageSource> source_;
  grpc::ByteBuffer current_;  // the item being written
};

// A stream call that fails before its first item.
class FailedStreamReactor final : public grpc::ServerWriteReactor<grpc::ByteBuffer> {
 public:
  explicit FailedStreamReactor(const absl::Status& status) { Finish(ToGrpcStatus(status)); }
  void OnDone() override { delete this; }
};

}  // namespace

grpc::ServerWriteReactor<grpc::ByteBuffer>* NewStreamReactor(absl::StatusOr<std::unique_ptr<MessageSource>> source) {
  if (!source.ok()) {
    return new FailedStreamReactor(source.status());
  }
  return new StreamReactor(*std::move(source));
}

absl::Status ParseRequest(const grpc::ByteBuffer& bytes, google::protobuf::MessageLite& request) {
  // The parser empties the buffer it reads; the copy shares the bytes.
  grpc::ByteBuffer copy(bytes);
  grpc::Status parsed = Serializer::Deserialize(&copy, &request);
  if (parsed.ok()) {
    return absl::OkStatus();
  }
  return absl::Status(static_cast<absl::StatusCode>(parsed.error_code()), parsed.error_message());
}

}  // namespace gateway::service::common
