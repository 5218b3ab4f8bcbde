// The requests of the server-streaming methods, sent as raw bytes to the
// gateway's own TLS server: a request that does not parse ends the call as it
// does for a unary method (status 13, not UNIMPLEMENTED, which would tell the
// client the method does not exist) and starts no stream; a valid one starts
// its stream, and cancelling it releases the subscription.

#include <chrono>
#include <string>

#include <grpcpp/generic/generic_stub.h>
#include <gtest/gtest.h>

#include "absl/synchronization/notification.h"
#include "orvelin/service/connect/connect.pb.h"
#include "orvelin/service/event/event.pb.h"
#include "orvelin/service/server/server.pb.h"
#include "proto/command/event/event.h"
#include "proto/command/server/server.h"
#include "proto/device/default_device_manager.h"
#include "support/service/certs.h"
#include "support/service/gateway_fixture.h"
#include "support/wait/wait_for.h"

namespace gateway::service {
namespace stream_request_test {

using test_support::WaitFor;

// One call with `bytes` as its request through the generic stub, for a
// unary method and a server-streaming one alike: the streams here send no
// item, so the call ends with the status alone.
class RawCall {
 public:
  RawCall(grpc::Channel& channel, const std::string& method, const std::string& bytes)
      : stub_(std::shared_ptr<grpc::Channel>(&channel, [](grpc::Channel*) {})), slice_(bytes), in_(&slice_, 1) {
    ctx_.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    stub_.UnaryCall(&ctx_, method, grpc::StubOptions(), &in_, &out_, [this](grpc::Status status) {
      status_ = std::move(status);
      done_.Notify();
    });
  }
  ~RawCall() {
    ctx_.TryCancel();
    done_.WaitForNotification();
  }

  grpc::Status Wait() {
    done_.WaitForNotification();
    return status_;
  }
  void Cancel() { ctx_.TryCancel(); }

 private:
  grpc::GenericStub stub_;
  grpc::ClientContext ctx_;
  grpc::Slice slice_;
  grpc::ByteBuffer in_;
  grpc::ByteBuffer out_;
  grpc::Status status_;
  absl::Notification done_;
};

struct StreamMethod {
  const char* path;
  // The line the implementation logs once its stream has started.
  const char* started;
  // The subscriptions of the method's kind now registered in the process.
  size_t (*subscriptions)();
  std::string (*valid_request)();
};

template <typename Request>
std::string QueueOfFour() {
  Request request;
  request.set_queuesize(4);
  return request.SerializeAsString();
}

const StreamMethod kMethods[] = {
    {"/ruvo.connect.Connect/SubscribeStatus", "Start status subscription",
     [] { return dynamic_cast<proto::device::DefaultDeviceManager&>(proto::device::GetManager()).NumSubscribers(); },
     &QueueOfFour<ruvo::connect::SubscribeStatusRequest>},
    {"/ruvo.event.Event/SubscribeRealtimeLog", "Start realtime monitoring",
     [] { return proto::command::event::GetRealtimeRegistry()->ChannelCount(); },
     &QueueOfFour<ruvo::event::SubscribeRealtimeLogRequest>},
    {"/ruvo.server.Server/Subscribe", "Start handling server requests",
     [] { return proto::command::server::GetServerHandler()->HasSubscriber() ? size_t{1} : size_t{0}; },
     &QueueOfFour<ruvo::server::SubscribeRequest>},
};

class StreamRequestTest : public test_support::service::GatewayFixture {
 protected:
  void SetUp() override {
    GatewayFixture::SetUp();
    Start();
  }
};

TEST_F(StreamRequestTest, UndecodableRequestEndsLikeAUnaryCallAndStartsNoStream) {
  struct Undecodable {
    const char* fault;
    std::string bytes;
  };
  const Undecodable cases[] = {
      {"a varint cut after its key", std::string("\x08", 1)},
      {"a field of wire type 7", std::string("\x0f", 1)},
      {"a length past the end", std::string("\x0a\x7f", 2)},
  };
  test_support::service::LogCapture log;
  for (const Undecodable& c : cases) {
    SCOPED_TRACE(c.fault);
    const grpc::Status unary = RawCall(*channel_, "/ruvo.connect.Connect/GetDeviceList", c.bytes).Wait();
    EXPECT_EQ(unary.error_code(), grpc::StatusCode::INTERNAL) << unary.error_message();
    for (const StreamMethod& m : kMethods) {
      SCOPED_TRACE(m.path);
      const size_t before = m.subscriptions();
      const grpc::Status status = RawCall(*channel_, m.path, c.bytes).Wait();
      EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL) << status.error_message();
      EXPECT_EQ(status.error_message(), unary.error_message());
      EXPECT_EQ(m.subscriptions(), before);
    }
  }
  for (const StreamMethod& m : kMethods) {
    EXPECT_FALSE(log.Contains(m.started)) << m.started;
  }
}

// The same calls with a valid request, which the checks above would see.
TEST_F(StreamRequestTest, ValidRequestStartsItsStreamUntilTheClientGoes) {
  test_support::service::LogCapture log;
  for (const StreamMethod& m : kMethods) {
    SCOPED_TRACE(m.path);
    const size_t before = m.subscriptions();
    RawCall call(*channel_, m.path, m.valid_request());
    EXPECT_TRUE(WaitFor([&] { return m.subscriptions() == before + 1; }));
    EXPECT_TRUE(WaitFor([&] { return log.Contains(m.started); }));
    call.Cancel();
    EXPECT_EQ(call.Wait().error_code(), grpc::StatusCode::CANCELLED);
    EXPECT_TRUE(WaitFor([&] { return m.subscriptions() == before; }));
  }
}

}  // namespace stream_request_test
}  // namespace gateway::service
