// Answers that stop, end to end: a device that sends some fragments of a
// reply, or half of one, and then nothing. Every call through gRPC fails
// with the time-out text within its time-out plus a second, one after the
// other, and gives its thread back; a per-credential replacement whose read
// stopped lets the next replacement of that device through. And calls whose
// clients give up on a device that never answers stop waiting at once. Over
// plain TCP and TLS.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "absl/strings/match.h"
#include "gateway/service/system/impl/system_impl.h"
#include "gateway/service/system/system.h"
#include "gateway/service/user/impl/user_impl.h"
#include "gateway/service/user/user.h"
#include "orvelin/service/system/system.grpc.pb.h"
#include "orvelin/service/user/user.grpc.pb.h"
#include "proto/command/user/ext/ext.h"
#include "proto/command/user/user.h"
#include "support/biometric/biometric_graph.h"
#include "support/proc/threads.h"
#include "support/service/service_fixture.h"
#include "support/service/config_graph.h"
#include "support/wait/wait_for.h"

namespace stoppedtest {
namespace service_stopped_reply_service_test {

using proto::packet::Command;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The System service for a configuration read, the User service for
// per-credential replacements.
class StoppedReplyGraph : public servicetest::ConfigGraph {
 public:
  StoppedReplyGraph() {
    AddService(gateway::service::system::NewSystemService(system_impl));
    AddService(gateway::service::user::NewUserService(user_impl));
    Start();
    stub = ruvo::system::System::NewStub(NewChannel());
    user = ruvo::user::User::NewStub(NewChannel());
  }

  gateway::service::system::impl::DefaultSystemImpl system_impl{manager, config};
  proto::command::user::DefaultUserHandler user_handler{link.async};
  proto::command::user::ext::DefaultUserExtHandler ext_handler{user_handler, link.async};
  gateway::service::user::impl::DefaultUserImpl user_impl{manager, user_handler, ext_handler};
  std::unique_ptr<ruvo::system::System::Stub> stub;
  std::unique_ptr<ruvo::user::User::Stub> user;
};

constexpr int64_t kTimeoutMs = 100;
// What "at once" means to a check here: far below the device time-outs and
// client deadlines the tests rule out (20 s and more), far above what a busy
// 2-core machine takes.
constexpr auto kPromptly = 5s;
constexpr int kFragments = 16;
constexpr int kIdlePollers = 2;

struct Stop {
  const char* name;
  int sent;  // packets that go out, the last one cut in half with `cut`
  bool cut;
};
const Stop kStops[] = {{"after 1", 1, false}, {"after 3", 3, false}, {"after 15", 15, false}, {"half of 4th", 4, true}};

simdev::Reply Stopping(const Stop& stop) {
  simdev::Reply r;
  r.payload.assign(kFragments * 64, 0x33);
  r.fragments = kFragments;
  r.stop_after = stop.sent;
  r.cut_last = stop.cut;
  return r;
}

class StoppedReplyServiceTest : public servicetest::ServiceTest<StoppedReplyGraph> {
 protected:
  // Commands and user reads both wait kTimeoutMs.
  static void ShortTimeouts() {
    proto::config::TimeoutConfig t;
    t.SetDefault();
    t.CmdTimeout = kTimeoutMs;
    t.LongCmdTimeout = kTimeoutMs;
    t.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(t);
  }

  grpc::Status GetConfig(uint32_t id) {
    ruvo::system::GetConfigRequest req;
    req.set_deviceid(id);
    ruvo::system::GetConfigResponse resp;
    return Call(&ruvo::system::System::Stub::GetConfig, req, &resp);
  }

  // `call(ctx)` with a client that gives up after `after`, on a thread of
  // its own.
  template <typename Call>
  static std::future<grpc::Status> GiveUp(std::chrono::milliseconds after, Call call) {
    return std::async(std::launch::async, [after, call] {
      grpc::ClientContext ctx;
      ctx.set_deadline(std::chrono::system_clock::now() + after);
      return call(ctx);
    });
  }

  void Enroll(simdev::SimDevice& dev) {
    ruvo::user::EnrollRequest enroll;
    enroll.set_deviceid(dev.id());
    enroll.add_users()->mutable_hdr()->set_id("u1");
    ruvo::user::EnrollResponse enrolled;
    ASSERT_TRUE(CallOn(graph_->user.get(), &ruvo::user::User::Stub::Enroll, enroll, &enrolled).ok());
    ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_USER, 5s));
  }

  static ruvo::user::SetFaceRequest FaceRequest(uint32_t id, char fill) {
    ruvo::user::SetFaceRequest req;
    req.set_deviceid(id);
    ruvo::user::UserFace* e = req.add_userfaces();
    e->set_userid("u1");
    ruvo::face::FaceData* f = e->add_faces();
    f->set_index(1);
    f->set_flag(0x100);  // the extended form
    f->add_templates(std::string(100, fill));
    f->set_imagedata(std::string(50, fill));
    return req;
  }

  grpc::Status SetFace(uint32_t id, char fill) {
    ruvo::user::SetFaceResponse resp;
    return CallOn(graph_->user.get(), &ruvo::user::User::Stub::SetFace, FaceRequest(id, fill), &resp);
  }

  grpc::Status SetCard(uint32_t id) {
    ruvo::user::SetCardRequest req;
    req.set_deviceid(id);
    ruvo::card::CSNCardData* c = req.add_usercards()->mutable_cards()->Add();
    req.mutable_usercards(0)->set_userid("u1");
    c->set_type(ruvo::card::CARD_TYPE_CSN);
    c->set_size(4);
    c->set_data(std::string(32, 'c'));
    ruvo::user::SetCardResponse resp;
    return CallOn(graph_->user.get(), &ruvo::user::User::Stub::SetCard, req, &resp);
  }

  // `call` fails with the time-out, not before it, and long before the
  // client's own deadline (a wait that never ended would meet that).
  template <typename Call>
  void ExpectTimedOut(Call call, const char* what) {
    const auto start = Clock::now();
    grpc::Status s = call();
    const auto took = Clock::now() - start;
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL) << what << ": " << s.error_message();
    EXPECT_TRUE(absl::StrContains(s.error_message(), "Timeout for receiving")) << what << ": " << s.error_message();
    EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs)) << what;
    EXPECT_LT(took, kPromptly) << what;
  }
};

TEST_P(StoppedReplyServiceTest, ConfigReadThatStopsFailsWithTheTimeoutEveryTime) {
  simdev::Options o;
  o.id = 7;
  o.block_store = true;
  simdev::SimDevice& dev = Connect(o);
  ShortTimeouts();
  GetConfig(7).ok();  // the threads a call needs, started once
  const int threads = test_support::ThreadCount();
  for (int i = 0; i < 100; ++i) {
    const Stop& stop = kStops[i % std::size(kStops)];
    dev.ScriptOnce(Command::KX_CMD_GET_CONFIG, Stopping(stop));
    ExpectTimedOut([&] { return GetConfig(7); }, stop.name);
  }
  // gRPC keeps up to two idle threads polling for calls, whichever served
  // the last one; a call that kept its thread would leave 100 more.
  EXPECT_TRUE(test_support::WaitFor([&] { return test_support::ThreadCount() <= threads + kIdlePollers; }))
      << test_support::ThreadCount() << " threads, " << threads << " before";
  EXPECT_TRUE(test_support::WaitFor([&] { return graph_->link.pending.Size() == 0; }));
}

TEST_P(StoppedReplyServiceTest, ReplacementAfterAStoppedReadReachesTheDevice) {
  simdev::Options o;
  o.id = 8;
  o.user_store = true;
  simdev::SimDevice& dev = Connect(o);
  biometrictest::ScriptCapability(dev, true);
  Enroll(dev);
  ShortTimeouts();
  for (const Stop& stop : kStops) {
    dev.ScriptOnce(Command::KX_CMD_GET_USER, Stopping(stop));
    ExpectTimedOut([&] { return SetFace(8, 'f'); }, stop.name);
    ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_USER, 5s)) << stop.name;
  }
  grpc::Status face = SetFace(8, 'g');
  ASSERT_TRUE(face.ok()) << face.error_message();
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_USER, 5s));
  grpc::Status card = SetCard(8);
  ASSERT_TRUE(card.ok()) << card.error_message();
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_USER, 5s));
  auto stored = dev.StoredUser("u1");
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->count(0x800)) << "the extended face";
}

// Calls whose clients give up on a device that never answers, with
// time-outs far beyond the test: the gateway stops waiting as soon as they
// have gone and gives their threads back; a replacement queued behind one
// of them never reaches the device, and the next replacement does.
TEST_P(StoppedReplyServiceTest, CallsWhoseClientsGaveUpStopWaiting) {
  simdev::Options o;
  o.id = 9;
  o.user_store = true;
  simdev::SimDevice& dev = Connect(o);
  biometrictest::ScriptCapability(dev, true);
  Enroll(dev);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.CmdTimeout = t.LongCmdTimeout = 30000;
  t.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(t);
  const int threads = test_support::ThreadCount();

  dev.Script(Command::KX_CMD_GET_CONFIG, {.silent = true});
  dev.ScriptOnce(Command::KX_CMD_GET_USER, {.silent = true});
  auto config = GiveUp(500ms, [this](grpc::ClientContext& ctx) {
    ruvo::system::GetConfigRequest req;
    req.set_deviceid(9);
    ruvo::system::GetConfigResponse resp;
    return graph_->stub->GetConfig(&ctx, req, &resp);
  });
  auto face = [this](char fill) {
    return [this, fill](grpc::ClientContext& ctx) {
      ruvo::user::SetFaceResponse resp;
      return graph_->user->SetFace(&ctx, FaceRequest(9, fill), &resp);
    };
  };
  // The queued replacement gives up first: long before the call ahead of it
  // (which would then let it through), however late the machine starts it.
  auto first = GiveUp(3s, face('a'));
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_USER, 5s));
  auto queued = GiveUp(300ms, face('b'));
  EXPECT_EQ(queued.get().error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  for (auto* call : {&config, &first}) {
    EXPECT_EQ(call->get().error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  }
  // Far below the device time-out of 30 s: the waits ended with their callers.
  EXPECT_TRUE(test_support::WaitFor([&] { return graph_->link.pending.Size() == 0; }, kPromptly))
      << graph_->link.pending.Size() << " still pending";
  EXPECT_TRUE(test_support::WaitFor([&] { return test_support::ThreadCount() <= threads + kIdlePollers; },
                                    kPromptly * test_support::kSanitizerSlowdown))
      << test_support::ThreadCount() << " threads, " << threads << " before";
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_USER), 1u) << "the queued replacement reached the device";

  grpc::Status next = SetFace(9, 'c');
  ASSERT_TRUE(next.ok()) << next.error_message();
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_USER), 2u);
}

INSTANTIATE_TEST_SUITE_P(Links, StoppedReplyServiceTest, testing::Bool(), servicetest::LinkName);

}  // namespace service_stopped_reply_service_test
}  // namespace stoppedtest
