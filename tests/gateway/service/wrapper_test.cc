// The generic wrapper and the streaming helper, served for real over gRPC on
// loopback. The schema's unserved ruvo.gateway.Gateway service stands in as a
// test service: it has unary calls and one server stream.

#include "gateway/service/common/wrapper.h"

#include <memory>
#include <thread>
#include <vector>

#include <grpcpp/resource_quota.h>
#include <gtest/gtest.h>

#include "absl/synchronization/notification.h"
#include "gateway/service/common/queue_source.h"
#include "gateway/service/common/stream_reactor.h"
#include "google/rpc/status.pb.h"
#include "orvelin/service/gateway/gateway.grpc.pb.h"
#include "util/err/error.h"
#include "gateway/err/multi.h"
#include "util/queue/queue.h"

namespace gateway::service::common {
namespace service_wrapper_test {

namespace gw = ruvo::gateway;

using ChangeQueue = util::queue::Queue<gw::StatusChange>;

// The second and third values give the end status when the producer closes the queue; with kOk the
// text is dropped and the stream ends OK. The fourth and fifth give the prefix and code when a
// write fails, as in "Cannot send the change: the stream is closed".
const QueueSourceTexts kTexts{"Test subscription is cancelled", "Subscription is stopped", absl::StatusCode::kOk,
                              "Cannot send the change", absl::StatusCode::kInternal};

// Holds canned service logic. SubscribeStatus also records each queue it opens and counts
// releases, so tests can feed streams and watch them end.
class FakeImpl {
 public:
  virtual ~FakeImpl() = default;

  virtual absl::StatusOr<gw::GetListResponse> GetList(const gw::GetListRequest&) {
    gw::GetListResponse resp;
    resp.add_gatewayids("g1");
    return resp;
  }
  // A Multi call where device 4 is not connected and device 5 failed.
  virtual absl::StatusOr<gw::GetResponse> Get(const gw::GetRequest&) {
    // Of five devices, two have errors (4 not connected, 5 failed), so the multi error reports 3
    // successes and 2 failures.
    return gateway::err::MakeMultiError(
        5, gateway::err::GetDeviceErrors(gateway::err::GetNotFoundErrors({4}),
                                      {{5, util::err::Error("Cannot lock: 100%s")}}));
  }
  virtual absl::StatusOr<gw::DeleteResponse> Delete(const gw::DeleteRequest&) {
    // The "%d" checks that the text reaches the client verbatim and is not used as a format.
    return util::err::Error("plain 50%d failure");
  }
  virtual common::StreamResult<gw::StatusChange> SubscribeStatus(const gw::SubscribeStatusRequest& req) {
    // A request left at its default queue size of 0 is refused before any queue exists.
    if (req.queuesize() <= 0) {
      return absl::InvalidArgumentError("Invalid queue size");
    }
    // The queue's capacity is the requested size, and TrySend fails once it is full.
    auto queue = std::make_shared<ChangeQueue>(req.queuesize());
    {
      absl::MutexLock lock(&mu_);
      // Queues are kept in open order so WaitQueue(i) finds the i-th stream.
      queues_.push_back(queue);
    }
    return std::make_unique<QueueSource<gw::StatusChange, gw::StatusChange>>(
        queue, [](const gw::StatusChange& c) { return c; }, kTexts, [this, queue] {
          queue->Close();
          absl::MutexLock lock(&mu_);
          ++ended_;
        });
  }

  // The queue of the i-th stream opened, once it exists (null after 30 s).
  std::shared_ptr<ChangeQueue> WaitQueue(size_t i) {
    absl::MutexLock lock(&mu_);
    auto opened = [&] { return queues_.size() > i; };
    // AwaitWithTimeout releases mu_ while it waits. Its result is ignored and the size is checked
    // again, which gives null on timeout.
    mu_.AwaitWithTimeout(absl::Condition(&opened), absl::Seconds(30));
    return queues_.size() > i ? queues_[i] : nullptr;
  }
  // Whether `n` streams have ended (waits up to 30 s).
  bool WaitEnded(int n) {
    absl::MutexLock lock(&mu_);
    auto ended = [&] { return ended_ >= n; };
    // Returns true only if the count reached n within the wait.
    return mu_.AwaitWithTimeout(absl::Condition(&ended), absl::Seconds(30));
  }

 private:
  // Guards queues_ and ended_, which both the release callbacks and the test thread touch.
  absl::Mutex mu_;
  std::vector<std::shared_ptr<ChangeQueue>> queues_;
  int ended_ = 0;
};

using TestBase = gw::Gateway::WithRawCallbackMethod_SubscribeStatus<gw::Gateway::Service>;

// Forwards three unary methods and the stream to FakeImpl. Add is not forwarded and answers
// UNIMPLEMENTED. SubscribeStatus is a raw callback method in TestBase, so a reactor serves it
// instead of a synchronous handler thread.
class testServer final : public common::Wrapper<TestBase, FakeImpl> {
 public:
  GATEWAY_FORWARD_UNARY(GetList)
  GATEWAY_FORWARD_UNARY(Get)
  GATEWAY_FORWARD_UNARY(Delete)
  GATEWAY_FORWARD_STREAM(SubscribeStatus)
};

class WrapperTest : public testing::Test {
 protected:
  void SetUp() override {
    // Init runs before registration so the first call already finds impl_.
    service_.Init(&impl_);
    grpc::ServerBuilder builder;
    // Port 0 lets the system choose a port; port_ is filled once the server starts.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
    // Few threads for synchronous calls: open streams must not need them.
    grpc::ResourceQuota quota("wrapper_test");
    // The server gets four threads and one poller, while the stream test opens 32 streams.
    quota.SetMaxThreads(4);
    builder.SetResourceQuota(quota);
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MIN_POLLERS, 1);
    builder.SetSyncServerOption(grpc::ServerBuilder::SyncServerOption::MAX_POLLERS, 1);
    builder.RegisterService(&service_);
    server_ = builder.BuildAndStart();
    ASSERT_NE(server_, nullptr);
    stub_ = gw::Gateway::NewStub(grpc::CreateChannel("127.0.0.1:" + std::to_string(port_),
                                                     grpc::InsecureChannelCredentials()));
  }
  void TearDown() override { server_->Shutdown(); }

  // impl_ and service_ are declared before server_, so they are destroyed after it.
  FakeImpl impl_;
  testServer service_;
  int port_ = 0;
  std::unique_ptr<grpc::Server> server_;
  std::unique_ptr<gw::Gateway::Stub> stub_;
};

TEST_F(WrapperTest, ForwardsResponse) {
  grpc::ClientContext ctx;
  gw::GetListResponse resp;
  ASSERT_TRUE(stub_->GetList(&ctx, {}, &resp).ok());
  ASSERT_EQ(resp.gatewayids_size(), 1);
  EXPECT_EQ(resp.gatewayids(0), "g1");
}

// An error without a multi detail maps to UNKNOWN (2), with its text unchanged and no details.
TEST_F(WrapperTest, PlainErrorIsStatus2WithItsText) {
  grpc::ClientContext ctx;
  gw::DeleteResponse resp;
  grpc::Status st = stub_->Delete(&ctx, {}, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(st.error_message(), "plain 50%d failure");
  EXPECT_TRUE(st.error_details().empty());
}

// Add has no forward, so the generated base answers it.
TEST_F(WrapperTest, UnwrappedMethodIsUnimplemented) {
  grpc::ClientContext ctx;
  gw::AddResponse resp;
  EXPECT_EQ(stub_->Add(&ctx, {}, &resp).error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

TEST_F(WrapperTest, MultiErrorArrivesAsStatusDetail) {
  grpc::ClientContext ctx;
  gw::GetResponse resp;
  grpc::Status st = stub_->Get(&ctx, {}, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(st.error_message(), "3 successes, 2 failures");

  // What a client does with the grpc-status-details-bin trailer.
  google::rpc::Status rich;
  // The details hold a google.rpc.Status that packs one MultiErrorResponse; code 13 is INTERNAL.
  ASSERT_TRUE(rich.ParseFromString(st.error_details()));
  EXPECT_EQ(rich.code(), 13);
  EXPECT_EQ(rich.message(), "3 successes, 2 failures");
  ASSERT_EQ(rich.details_size(), 1);
  EXPECT_EQ(rich.details(0).type_url(), "type.googleapis.com/ruvo.err.MultiErrorResponse");
  ruvo::err::MultiErrorResponse multi;
  ASSERT_TRUE(rich.details(0).UnpackTo(&multi));
  ASSERT_EQ(multi.deviceerrors_size(), 2);
  // Unconnected devices come before failed ones, each with its own code and text.
  EXPECT_EQ(multi.deviceerrors(0).deviceid(), 4u);
  EXPECT_EQ(multi.deviceerrors(0).code(), 5);
  EXPECT_EQ(multi.deviceerrors(0).msg(), "Not found");
  EXPECT_EQ(multi.deviceerrors(1).deviceid(), 5u);
  EXPECT_EQ(multi.deviceerrors(1).code(), 13);
  EXPECT_EQ(multi.deviceerrors(1).msg(), "Cannot lock: 100%s");
}

gw::StatusChange Change(const std::string& id) {
  gw::StatusChange c;
  c.set_gatewayid(id);
  return c;
}

TEST_F(WrapperTest, StreamWritesItemsInOrderAndEndsWhenClosed) {
  grpc::ClientContext ctx;
  gw::SubscribeStatusRequest req;
  req.set_queuesize(4);
  auto reader = stub_->SubscribeStatus(&ctx, req);
  // The handler runs after the call starts, so the test waits for its queue before sending.
  auto queue = impl_.WaitQueue(0);
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(queue->TrySend(Change("a")));
  EXPECT_TRUE(queue->TrySend(Change("b")));
  gw::StatusChange got;
  ASSERT_TRUE(reader->Read(&got));
  EXPECT_EQ(got.gatewayid(), "a");
  ASSERT_TRUE(reader->Read(&got));
  EXPECT_EQ(got.gatewayid(), "b");
  // Items queued before Close are still written before the stream ends. After that Read fails and
  // Finish is OK, because kTexts closes with kOk.
  queue->TrySend(Change("c"));
  queue->Close();
  ASSERT_TRUE(reader->Read(&got));
  EXPECT_EQ(got.gatewayid(), "c");
  EXPECT_FALSE(reader->Read(&got));
  EXPECT_TRUE(reader->Finish().ok());
}

TEST_F(WrapperTest, RefusedStreamEndsWithTheError) {
  grpc::ClientContext ctx;
  // The default request has queue size 0 and is refused, so no item is read.
  auto reader = stub_->SubscribeStatus(&ctx, {});
  gw::StatusChange got;
  EXPECT_FALSE(reader->Read(&got));
  grpc::Status st = reader->Finish();
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(st.error_message(), "Invalid queue size");
}

TEST_F(WrapperTest, OpenStreamsPinNoThreadAndCancelReleasesThem) {
  // Far more streams than the four threads allowed in SetUp.
  constexpr int kStreams = 32;
  gw::SubscribeStatusRequest req;
  req.set_queuesize(2);
  std::vector<std::unique_ptr<grpc::ClientContext>> contexts;
  std::vector<std::unique_ptr<grpc::ClientReader<gw::StatusChange>>> readers;
  for (int i = 0; i < kStreams; ++i) {
    contexts.push_back(std::make_unique<grpc::ClientContext>());
    readers.push_back(stub_->SubscribeStatus(contexts.back().get(), req));
  }
  // The 32nd queue existing means every stream's handler ran.
  ASSERT_NE(impl_.WaitQueue(kStreams - 1), nullptr);

  // Far more open streams than threads, and unary calls still run.
  for (int i = 0; i < 8; ++i) {
    grpc::ClientContext ctx;
    gw::GetListResponse resp;
    ASSERT_TRUE(stub_->GetList(&ctx, {}, &resp).ok()) << i;
  }

  // Cancelling each client ends its stream with CANCELLED and runs its release once, which brings
  // ended_ to 32.
  for (auto& ctx : contexts) {
    ctx->TryCancel();
  }
  for (auto& reader : readers) {
    EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
  }
  EXPECT_TRUE(impl_.WaitEnded(kStreams));
  // The released queue is closed, so a late send fails.
  EXPECT_FALSE(impl_.WaitQueue(0)->TrySend(Change("late")));
}

// The identity conversion from queued item to written item.
int Same(const int& i) { return i; }

TEST(QueueSourceTest, FullQueueDropsAndWaiterGetsItemAtOnce) {
  static const QueueSourceTexts kGoneTexts{"cancelled", "gone", absl::StatusCode::kUnavailable, "Cannot send",
                                           absl::StatusCode::kInternal};
  // With capacity 1, the first send is queued and the second is dropped at once instead of
  // waiting.
  auto queue = std::make_shared<util::queue::Queue<int>>(1);
  // A null release callback is accepted.
  QueueSource<int, int> source(queue, &Same, kGoneTexts, nullptr);
  EXPECT_TRUE(queue->TrySend(1));
  EXPECT_FALSE(queue->TrySend(2));
  EXPECT_TRUE(source.HasMore());
  std::vector<int> got;
  auto collect = [&](std::optional<int> item, absl::Status) { got.push_back(item.value_or(-1)); };
  // With an item queued, Next hands it over before returning, and HasMore turns false.
  source.Next(collect);
  EXPECT_FALSE(source.HasMore());
  // On an empty queue Next keeps the callback. The next send calls it at once, so 3 appears right
  // after TrySend.
  source.Next(collect);  // waits
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_TRUE(queue->TrySend(3));
  EXPECT_EQ(got, (std::vector<int>{1, 3}));
  // After Close, Next reports no item and kGoneTexts' close status.
  queue->Close();
  absl::Status end;
  source.Next([&](std::optional<int> item, absl::Status st) {
    EXPECT_FALSE(item.has_value());
    end = st;
  });
  EXPECT_EQ(end.code(), absl::StatusCode::kUnavailable);
  EXPECT_EQ(end.message(), "gone");
}

// However a stream ends, its end status is the one its kind states and the
// subscription behind it is released exactly once.
TEST(QueueSourceTest, EndsAndReleasesOnce) {
  enum class How { kProducerCloses, kClientGoes, kWriteFails };
  struct Case {
    How how;
    absl::StatusCode code;
    const char* message;
  };
  const Case cases[] = {
      {How::kProducerCloses, absl::StatusCode::kOk, ""},
      {How::kClientGoes, absl::StatusCode::kCancelled, "The stream was cancelled"},
      {How::kWriteFails, absl::StatusCode::kInternal, "Cannot send the change: the stream is closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    auto queue = std::make_shared<util::queue::Queue<int>>(2);
    int releases = 0;
    std::optional<absl::Status> end;
    {
      // The release counts its calls and closes the queue, as FakeImpl's does.
      QueueSource<int, int> source(queue, &Same, kTexts, [&] {
        ++releases;
        queue->Close();
      });
      auto finish = [&](std::optional<int> item, absl::Status st) {
        EXPECT_FALSE(item.has_value());
        end = st;
      };
      switch (c.how) {
        case How::kProducerCloses:
          source.Next(finish);
          // The pending Next ends when the queue closes, with kTexts' OK status.
          queue->Close();
          break;
        case How::kClientGoes:
          source.Next(finish);
          // Cancel ends the pending Next with CANCELLED. A later write failure still reports
          // CANCELLED, not the write text.
          source.Cancel();
          EXPECT_EQ(source.WriteFailed().code(), absl::StatusCode::kCancelled);
          break;
        case How::kWriteFails:
          // A write failure with no pending Next ends the stream with kTexts' prefix and code. It
          // also releases the queue, so the send fails.
          end = source.WriteFailed();
          EXPECT_FALSE(queue->TrySend(1));
          break;
      }
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(end->code(), c.code);
      EXPECT_EQ(end->message(), c.message);
    }
    // The source has been destroyed by now, and the release still ran only once.
    EXPECT_EQ(releases, 1);
  }
}

}  // namespace service_wrapper_test
}  // namespace gateway::service::common
