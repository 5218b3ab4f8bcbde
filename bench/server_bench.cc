// The server-matching road on the gateway's own code, in process: simulated
// devices (plain TCP with the packet cipher) send verify requests, the link
// hands them to the server-matching handler, one gRPC client over TLS holds
// the Server subscription and answers each request at once with
// HandleVerify, and the device receives the response.
//
// BM_ServerVerify/<in flight>: closed loops, each with one request in flight,
// spread round-robin over SERVER_BENCH_DEVICES devices (default 100); the time
// is taken at the device, from writing the request to reading the response.
// Counters: verify_p50_us, verify_p99_us, verify_per_s, lost (requests
// without a response within 5 s; goal 0 while the queue has room), and the
// same-run baseline getinfo_p50_us / getinfo_p99_us: Device.GetInfo over the
// same server, channel kind and devices at the same number in flight;
// ratio = verify_p50_us / getinfo_p50_us (goal at 1 in flight: <= 2).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "gateway/service/device/device.h"
#include "gateway/service/device/impl/device_impl.h"
#include "orvelin/service/device/device.grpc.pb.h"
#include "proto/command/config/data/factory.h"
#include "support/bench/process.h"
#include "support/config/config_payload.h"
#include "support/server/server_graph.h"
#include "support/service/config_graph.h"
#include "util/conv/record.h"
#include "util/queue/queue.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::packet::Command;
namespace api = ruvo::server;

constexpr auto kRunFor = 1500ms;
constexpr uint32_t kFirstID = 20000;
constexpr int kAnswerers = 16;

size_t DeviceCount() {
  const char* env = std::getenv("SERVER_BENCH_DEVICES");
  return env != nullptr ? static_cast<size_t>(std::atoi(env)) : 100;
}

// The Server service and the Device service (the baseline) on one server.
struct BenchGraph : servicetest::ConfigGraph {
  BenchGraph() {
    AddService(gateway::service::server::NewServerService(impl));
    AddService(gateway::service::device::NewDeviceService(device_impl));
    Start();
    stub = api::Server::NewStub(NewChannel());
    device_stub = ruvo::device::Device::NewStub(NewChannel());
  }
  std::shared_ptr<proto::command::server::DefaultServerHandler> server_handler = servicetest::NewServerHandler(*this);
  gateway::service::server::impl::DefaultServerImpl impl{manager, server_handler};
  gateway::service::device::impl::DefaultDeviceImpl device_impl{manager, link.conn_cmd, device_handler, config};
  std::unique_ptr<api::Server::Stub> stub;
  std::unique_ptr<ruvo::device::Device::Stub> device_stub;
};

// Responses the devices read, matched to the loops that wait for them.
class Waiters {
 public:
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  static uint64_t Key(uint32_t device, uint16_t seq) { return (uint64_t{device} << 16) | seq; }
  void Add(uint64_t key, Waiter* w) {
    std::lock_guard lock(mu_);
    waiting_[key] = w;
  }
  void Remove(uint64_t key) {
    std::lock_guard lock(mu_);
    waiting_.erase(key);
  }
  void Done(uint64_t key) {
    Waiter* w = nullptr;
    {
      std::lock_guard lock(mu_);
      auto it = waiting_.find(key);
      if (it == waiting_.end()) {
        return;
      }
      w = it->second;
      waiting_.erase(it);
    }
    {
      std::lock_guard lock(w->mu);
      w->done = true;
    }
    w->cv.notify_one();
  }

 private:
  std::mutex mu_;
  std::map<uint64_t, Waiter*> waiting_;
};

struct Bench {
  Waiters waiters;  // outlives the devices, whose responses reach it
  std::unique_ptr<BenchGraph> graph;
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  std::vector<std::unique_ptr<std::atomic<uint32_t>>> seqs;
};

std::unique_ptr<Bench> MakeBench(size_t n) {
  auto b = std::make_unique<Bench>();
  b->graph = std::make_unique<servicetest::StoppedFirst<BenchGraph>>();
  const simdev::Bytes factory = test_support::config::ConfigPayload(
      {{0x1, util::conv::ToBytes(proto::command::config::data::KXFactoryConfig{})}});
  for (size_t i = 0; i < n; ++i) {
    simdev::Options o;
    o.id = kFirstID + static_cast<uint32_t>(i);
    o.record = false;
    auto sim = b->graph->link.ConnectDevice(o, 10s, &test_support::bench::SimDevicePool());
    if (!sim.ok()) {
      return nullptr;
    }
    (*sim)->Script(Command::KX_CMD_GET_CONFIG, {.payload = factory});
    (*sim)->OnResponse([w = &b->waiters, id = o.id](const proto::packet::PacketHeader& h) {
      if (h.Command == Command::KX_CMD_SERVER_VERIFY) {
        w->Done(Waiters::Key(id, h.SequenceNO));
      }
    });
    b->devices.push_back(std::move(*sim));
    b->seqs.push_back(std::make_unique<std::atomic<uint32_t>>(0));
  }
  return b;
}

// The subscriber: one reader hands each request to `kAnswerers` threads that
// answer it at once with HandleVerify (success, no user).
class Answerer {
 public:
  explicit Answerer(BenchGraph& g) : stub_(g.stub.get()) {
    api::SubscribeRequest req;
    req.set_queuesize(1024);
    reader_ = stub_->Subscribe(&ctx_, req);
    reader_->WaitForInitialMetadata();
    read_ = std::thread([this] {
      api::ServerRequest r;
      while (reader_->Read(&r)) {
        work_.Send(r);
      }
      work_.Close();
    });
    for (int i = 0; i < kAnswerers; ++i) {
      answer_.emplace_back([this] {
        while (auto r = work_.Receive()) {
          api::HandleVerifyRequest a;
          a.set_deviceid(r->deviceid());
          a.set_seqno(r->seqno());
          api::HandleVerifyResponse resp;
          grpc::ClientContext ctx;
          stub_->HandleVerify(&ctx, a, &resp).IgnoreError();
        }
      });
    }
  }
  ~Answerer() {
    ctx_.TryCancel();
    read_.join();
    for (auto& t : answer_) {
      t.join();
    }
    reader_->Finish().IgnoreError();
  }

 private:
  api::Server::Stub* stub_;
  grpc::ClientContext ctx_;
  std::unique_ptr<grpc::ClientReader<api::ServerRequest>> reader_;
  util::queue::Queue<api::ServerRequest> work_{1 << 16};
  std::thread read_;
  std::vector<std::thread> answer_;
};

using test_support::bench::LoopResult;
using test_support::bench::Percentile;
using test_support::bench::RunLoops;

void BM_ServerVerify(benchmark::State& state) {
  test_support::bench::PrepareDeviceBench();
  const int in_flight = static_cast<int>(state.range(0));
  auto b = MakeBench(DeviceCount());
  if (b == nullptr) {
    state.SkipWithError("cannot connect the devices");
    return;
  }
  const size_t n = b->devices.size();
  for (auto _ : state) {
    LoopResult getinfo = RunLoops(in_flight, kRunFor, [&](int t, uint64_t k) {
      ruvo::device::GetInfoRequest req;
      req.set_deviceid(kFirstID + static_cast<uint32_t>((t + k * in_flight) % n));
      ruvo::device::GetInfoResponse resp;
      grpc::ClientContext ctx;
      return b->graph->device_stub->GetInfo(&ctx, req, &resp).ok();
    });
    LoopResult verify;
    {
      Answerer answerer(*b->graph);
      const std::vector<uint8_t> card(32, 0x5A);
      verify = RunLoops(in_flight, kRunFor, [&](int t, uint64_t k) {
        const size_t d = (t + k * in_flight) % n;
        const uint32_t id = kFirstID + static_cast<uint32_t>(d);
        const auto seq = static_cast<uint16_t>(b->seqs[d]->fetch_add(1));
        const uint64_t key = Waiters::Key(id, seq);
        Waiters::Waiter w;
        b->waiters.Add(key, &w);
        b->devices[d]->SendRequestWithSeq(seq, Command::KX_CMD_SERVER_VERIFY, 0, 0, 2, card);
        std::unique_lock lock(w.mu);
        const bool done = w.cv.wait_for(lock, 5s, [&] { return w.done; });
        lock.unlock();
        if (!done) {
          b->waiters.Remove(key);
        }
        return done;
      });
    }
    const double getinfo_p50 = Percentile(getinfo.us, 0.5);
    const double verify_p50 = Percentile(verify.us, 0.5);
    state.counters["verify_p50_us"] = verify_p50;
    state.counters["verify_p99_us"] = Percentile(verify.us, 0.99);
    state.counters["verify_per_s"] = verify.per_s;
    state.counters["lost"] = static_cast<double>(verify.errors);
    state.counters["getinfo_p50_us"] = getinfo_p50;
    state.counters["getinfo_p99_us"] = Percentile(getinfo.us, 0.99);
    state.counters["getinfo_failed"] = static_cast<double>(getinfo.errors);
    state.counters["ratio"] = getinfo_p50 > 0 ? verify_p50 / getinfo_p50 : 0;
  }
}
BENCHMARK(BM_ServerVerify)->Arg(1)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
