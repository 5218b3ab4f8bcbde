// The realtime event road on the gateway's own code, in process: simulated
// devices (half over TLS) push event notifications flat out, the link decodes
// them and the realtime registry fans them out to SubscribeRealtimeLog
// streams read by gRPC clients over TLS.
//
// BM_Realtime/<mode>: every device pushes kEventsPerDevice events (pre-encoded
// batches of 64), in all 120,000 events/s for modes 0 and 1 and as fast as
// the sockets take them for mode 2; subscribers (queueSize 100,000) read
// until they have every event that their filter lets in or nothing more
// comes.
//   mode 0: one subscriber of everything;
//   mode 1: four subscribers with disjoint device filters (a quarter each);
//   mode 2: four subscribers of everything.
// Counters: events_per_s (delivered messages per second, all subscribers),
// lost (events a subscriber never got), and the same-run baselines:
// sink_events_per_s (the same swarm pushing into bare loopback sockets that a
// reader drains, plain TCP), bare1_per_s and bare4_per_s (bare gRPC streams,
// one and four, of a ready EventLog from a callback server in this process,
// written with the same buffer hint), and ratio = events_per_s against the
// matching bare figure (goal: >= 0.5 for mode 2; modes 0 and 1: >= 100,000/s).
//
// BM_StalledSubscriber: a reader and a subscriber that never reads (queueSize
// 10,000) for kStallFor: reader_ratio = the reader's rate beside the stalled
// one / its rate alone (goal >= 0.9), rss_growth_kib over the last half
// (goal: within 4 MiB).
//
// BM_GetLog: GetLog of 100,000 records sent in 8 KiB fragments against the
// same bytes over a bare loopback socket plus the same GetLogResponse from a
// bare gRPC server: ratio = baseline_ms / getlog_ms (goal >= 0.5).
//
// The device count is EVENT_BENCH_DEVICES (default 200: 1,000 devices do not
// fit this shared machine within a few minutes).

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "asio/ip/tcp.hpp"
#include "asio/read.hpp"
#include "asio/write.hpp"
#include "proto/config/config.h"
#include "support/bench/process.h"
#include "support/bench/realtime.h"
#include "support/event/event_bytes.h"
#include "support/event/event_graph.h"
#include "support/service/certs.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::packet::Command;
namespace api = ruvo::event;

constexpr uint32_t kFirstID = 20000;
constexpr int kBatch = 64;
constexpr int64_t kEventsPerDevice = 2048;
constexpr double kOfferedPerSecond = 120000;
constexpr auto kDeadline = 60s;
constexpr auto kStallFor = 20s;

int Devices() {
  const char* env = std::getenv("EVENT_BENCH_DEVICES");
  return env != nullptr ? std::max(4, std::atoi(env)) : 200;
}

void Prepare() {
  test_support::bench::PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(t);
}

proto::socket::io::IoPool& DevicePool() {
  static auto* pool = new proto::socket::io::IoPool(4);
  return *pool;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Swarm {
  std::unique_ptr<eventtest::EventGraph> graph;
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
};

std::unique_ptr<Swarm> MakeSwarm(int n) {
  auto s = std::make_unique<Swarm>();
  s->graph = std::make_unique<servicetest::StoppedFirst<eventtest::EventGraph>>();
  for (int i = 0; i < n; ++i) {
    simdev::Options o;
    o.id = kFirstID + static_cast<uint32_t>(i);
    o.tls = i % 2 == 1;
    o.record = false;
    auto sim = s->graph->link.ConnectDevice(o, 20s, &DevicePool());
    if (!sim.ok()) {
      return nullptr;
    }
    s->devices.push_back(std::move(*sim));
  }
  return s;
}

// Every stream lives at most as long as the longest run.
class Subscriber final : public test_support::bench::RealtimeSubscriber {
 public:
  Subscriber(api::Event::Stub* stub, int32_t queue_size, const std::vector<uint32_t>& devices, int64_t want,
             bool read = true)
      : RealtimeSubscriber(stub, queue_size, devices, want,
                           std::chrono::duration_cast<std::chrono::seconds>(kDeadline + kStallFor), read) {}
};

void PushAll(Swarm& s, int64_t batches, double rate = 0) {
  for (auto& d : s.devices) {
    d->PushEvents(test_support::bench::EventBatch(d->id(), kBatch), 0, batches, rate);
  }
}

// --- Baselines ------------------------------------------------------------------

// The swarm's pushes into bare loopback sockets drained by a reader: what the
// devices and the loopback carry without the gateway (plain TCP only).
double SinkEventsPerSecond(int n) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const uint16_t port = acceptor.local_endpoint().port();
  std::atomic<int64_t> bytes{0};
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> sockets;
  std::function<void(asio::ip::tcp::socket&, std::shared_ptr<std::vector<uint8_t>>)> drain =
      [&](asio::ip::tcp::socket& s, std::shared_ptr<std::vector<uint8_t>> buf) {
        s.async_read_some(asio::buffer(*buf), [&, &s = s, buf](std::error_code ec, size_t k) {
          if (!ec) {
            bytes.fetch_add(static_cast<int64_t>(k));
            drain(s, buf);
          }
        });
      };
  std::function<void()> accept = [&] {
    acceptor.async_accept([&](std::error_code ec, asio::ip::tcp::socket s) {
      if (!ec) {
        sockets.push_back(std::make_unique<asio::ip::tcp::socket>(std::move(s)));
        drain(*sockets.back(), std::make_shared<std::vector<uint8_t>>(64 * 1024));
        accept();
      }
    });
  };
  accept();
  std::vector<std::thread> threads;
  auto work = asio::make_work_guard(io);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] { io.run(); });
  }
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  for (int i = 0; i < n; ++i) {
    simdev::Options o;
    o.id = kFirstID + static_cast<uint32_t>(i);
    o.record = false;
    auto d = std::make_unique<simdev::SimDevice>(o, &DevicePool());
    if (d->Connect(port).ok()) {
      devices.push_back(std::move(d));
    }
  }
  std::this_thread::sleep_for(200ms);
  const int64_t per_event = static_cast<int64_t>(proto::packet::kHeaderSize + 48);
  const int64_t want = static_cast<int64_t>(devices.size()) * kEventsPerDevice * per_event;
  auto t0 = Clock::now();
  for (auto& d : devices) {
    d->PushEvents(test_support::bench::EventBatch(d->id(), kBatch), 0, kEventsPerDevice / kBatch);
  }
  while (bytes.load() < want && Clock::now() - t0 < kDeadline) {
    std::this_thread::sleep_for(1ms);
  }
  const double secs = Seconds(Clock::now() - t0);
  devices.clear();
  work.reset();
  io.stop();
  for (auto& t : threads) {
    t.join();
  }
  return static_cast<double>(bytes.load() / per_event) / secs;
}

// A TLS gRPC server on loopback serving one service, and a stub to it.
struct BareServer {
  explicit BareServer(grpc::Service* service) {
    test_support::service::MakeTestCertificates(dir.path());
    grpc::SslServerCredentialsOptions ssl;
    ssl.pem_key_cert_pairs.push_back({test_support::service::ReadFileOrDie(dir.File("server_key.pem")),
                                      test_support::service::ReadFileOrDie(dir.File("server.crt"))});
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(ssl), &port);
    builder.RegisterService(service);
    server = builder.BuildAndStart();
    stub = api::Event::NewStub(
        test_support::service::TlsChannel(port, test_support::service::ReadFileOrDie(dir.File("ca.crt"))));
  }
  ~BareServer() { server->Shutdown(); }

  test_support::service::TempDir dir;
  std::unique_ptr<grpc::Server> server;
  std::unique_ptr<api::Event::Stub> stub;
};

// A callback server writing one ready EventLog `count` times per stream,
// hinted while more follow.
class BareService final : public api::Event::CallbackService {
 public:
  explicit BareService(int64_t count) : count_(count) {
    log_.set_id(1);
    log_.set_deviceid(kFirstID);
    log_.set_eventcode(0x1000);
    log_.set_userid("user");
    log_.set_timestamp(1001);
  }
  grpc::ServerWriteReactor<api::EventLog>* SubscribeRealtimeLog(grpc::CallbackServerContext*,
                                                                 const api::SubscribeRealtimeLogRequest*) override {
    class Writer final : public grpc::ServerWriteReactor<api::EventLog> {
     public:
      Writer(const api::EventLog& log, int64_t count) : log_(log), left_(count) {
        StartSendInitialMetadata();
      }
      void OnSendInitialMetadataDone(bool ok) override { ok ? Next() : Finish(grpc::Status::CANCELLED); }
      void OnWriteDone(bool ok) override { ok ? Next() : Finish(grpc::Status::CANCELLED); }
      void OnDone() override { delete this; }

     private:
      void Next() {
        if (left_-- <= 0) {
          Finish(grpc::Status::OK);
          return;
        }
        grpc::WriteOptions o;
        if (left_ > 0) {
          o.set_buffer_hint();
        }
        StartWrite(&log_, o);
      }
      api::EventLog log_;
      int64_t left_;
    };
    return new Writer(log_, count_);
  }

 private:
  api::EventLog log_;
  int64_t count_;
};

double BareStreamsPerSecond(int streams, int64_t per_stream) {
  BareService service(per_stream);
  BareServer bare(&service);
  api::Event::Stub* stub = bare.stub.get();
  std::vector<std::unique_ptr<Subscriber>> subs;
  for (int i = 0; i < streams; ++i) {
    subs.push_back(std::make_unique<Subscriber>(stub, 1, std::vector<uint32_t>{}, per_stream));
  }
  auto t0 = Clock::now();
  for (auto& s : subs) {
    s->Wait(t0 + kDeadline);
  }
  const double secs = Seconds(Clock::now() - t0);
  int64_t total = 0;
  for (auto& s : subs) {
    total += s->got();
  }
  subs.clear();
  return static_cast<double>(total) / secs;
}

// --- Realtime road --------------------------------------------------------------

void BM_Realtime(benchmark::State& state) {
  Prepare();
  const int mode = static_cast<int>(state.range(0));
  const int n = Devices();
  for (auto _ : state) {
    auto swarm = MakeSwarm(n);
    if (!swarm) {
      state.SkipWithError("cannot connect the devices");
      return;
    }
    const int64_t total = static_cast<int64_t>(n) * kEventsPerDevice;
    std::vector<std::unique_ptr<Subscriber>> subs;
    const int count = mode == 0 ? 1 : 4;
    int64_t want_all = 0;
    for (int i = 0; i < count; ++i) {
      std::vector<uint32_t> filter;
      if (mode == 1) {
        for (int d = i; d < n; d += 4) {
          filter.push_back(kFirstID + static_cast<uint32_t>(d));
        }
      }
      const int64_t want = mode == 1 ? static_cast<int64_t>(filter.size()) * kEventsPerDevice : total;
      want_all += want;
      subs.push_back(std::make_unique<Subscriber>(swarm->graph->stub.get(), 100000, filter, want));
    }
    auto t0 = Clock::now();
    // Modes 0 and 1 at the goal's pace, mode 2 flat out.
    PushAll(*swarm, kEventsPerDevice / kBatch, mode == 2 ? 0 : kOfferedPerSecond / n);
    Clock::time_point end = t0;
    int64_t got = 0;
    for (auto& s : subs) {
      s->Wait(t0 + kDeadline);
      end = std::max(end, s->last_at());
      got += s->got();
    }
    if (end <= t0) {
      end = Clock::now();
    }
    const double per_s = static_cast<double>(got) / Seconds(end - t0);
    subs.clear();
    swarm.reset();
    const double sink = SinkEventsPerSecond(n);
    const double bare = BareStreamsPerSecond(count, total);
    state.counters["devices"] = n;
    state.counters["events_per_s"] = per_s;
    state.counters["lost"] = static_cast<double>(want_all - got);
    state.counters["sink_events_per_s"] = sink;
    state.counters[count == 1 ? "bare1_per_s" : "bare4_per_s"] = bare;
    state.counters["ratio"] = bare > 0 ? per_s / bare : 0;
  }
}
BENCHMARK(BM_Realtime)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int64_t RssKiB() {
  std::ifstream f("/proc/self/status");
  std::string key;
  while (f >> key) {
    if (key == "VmRSS:") {
      int64_t kib = 0;
      f >> kib;
      return kib;
    }
    f.ignore(1 << 10, '\n');
  }
  return 0;
}

// The reader's rate over `for_how_long` while every device pushes at `rate`.
double ReaderRate(Swarm& s, bool with_stalled, std::chrono::seconds for_how_long, double rate,
                  int64_t* rss_growth) {
  auto stalled = with_stalled ? std::make_unique<Subscriber>(s.graph->stub.get(), 10000, std::vector<uint32_t>{},
                                                             0, /*read=*/false)
                              : nullptr;
  Subscriber reader(s.graph->stub.get(), 100000, {}, 0);
  const int64_t batches = static_cast<int64_t>(rate * Seconds(for_how_long) / kBatch) + 1;
  auto t0 = Clock::now();
  PushAll(s, batches, rate);
  std::this_thread::sleep_for(for_how_long / 2);
  const int64_t rss_mid = RssKiB();
  const int64_t got_mid = reader.got();
  std::this_thread::sleep_for(for_how_long / 2);
  const int64_t got_end = reader.got();
  *rss_growth = RssKiB() - rss_mid;
  for (auto& d : s.devices) {
    d->WaitPushed(kDeadline);
  }
  (void)t0;
  return static_cast<double>(got_end - got_mid) / Seconds(for_how_long / 2);
}

void BM_StalledSubscriber(benchmark::State& state) {
  Prepare();
  const int n = Devices();
  for (auto _ : state) {
    auto swarm = MakeSwarm(n);
    if (!swarm) {
      state.SkipWithError("cannot connect the devices");
      return;
    }
    // Each device at a pace the reader can keep: 50,000 events/s in all.
    const double rate = 50000.0 / n;
    int64_t ignored = 0;
    int64_t growth = 0;
    const auto half = std::chrono::duration_cast<std::chrono::seconds>(kStallFor / 2);
    const double alone = ReaderRate(*swarm, false, half, rate, &ignored);
    const double beside = ReaderRate(*swarm, true, std::chrono::duration_cast<std::chrono::seconds>(kStallFor),
                                     rate, &growth);
    state.counters["alone_per_s"] = alone;
    state.counters["beside_stalled_per_s"] = beside;
    state.counters["reader_ratio"] = alone > 0 ? beside / alone : 0;
    state.counters["rss_growth_kib"] = static_cast<double>(growth);
  }
}
BENCHMARK(BM_StalledSubscriber)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- GetLog ---------------------------------------------------------------------

constexpr uint32_t kLogRecords = 100000;

// The device bytes over a bare loopback socket in 8 KiB writes.
double BareSocketMillis(const simdev::Bytes& bytes) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket server = acceptor.accept();
  auto t0 = Clock::now();
  std::thread writer([&] {
    for (size_t off = 0; off < bytes.size(); off += 8192) {
      asio::write(server, asio::buffer(bytes.data() + off, std::min<size_t>(8192, bytes.size() - off)));
    }
  });
  std::vector<uint8_t> in(bytes.size());
  asio::read(client, asio::buffer(in));
  writer.join();
  return Seconds(Clock::now() - t0) * 1e3;
}

// The same GetLogResponse from a bare unary gRPC server.
class BareLogService final : public api::Event::Service {
 public:
  explicit BareLogService(api::GetLogResponse resp) : resp_(std::move(resp)) {}
  grpc::Status GetLog(grpc::ServerContext*, const api::GetLogRequest*, api::GetLogResponse* out) override {
    *out = resp_;
    return grpc::Status::OK;
  }

 private:
  api::GetLogResponse resp_;
};

void BM_GetLog(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    servicetest::StoppedFirst<eventtest::EventGraph> graph;
    simdev::Options o;
    o.id = kFirstID;
    o.record = false;
    o.max_packet_size = 8192;
    auto dev = graph.link.ConnectDevice(o, 20s, &DevicePool());
    if (!dev.ok()) {
      state.SkipWithError("cannot connect the device");
      return;
    }
    simdev::Bytes bytes = eventtest::Records(1, kLogRecords, kFirstID);
    simdev::Reply reply;
    reply.payload = bytes;
    reply.fragments = static_cast<int>((bytes.size() + 8191) / 8192);
    (*dev)->Script(Command::KX_CMD_GET_LOG, reply);
    api::GetLogRequest req;
    req.set_deviceid(kFirstID);
    std::vector<double> ms;
    api::GetLogResponse resp;
    for (int i = 0; i < 5; ++i) {
      grpc::ClientContext ctx;
      auto t0 = Clock::now();
      grpc::Status s = graph.stub->GetLog(&ctx, req, &resp);
      ms.push_back(Seconds(Clock::now() - t0) * 1e3);
      if (!s.ok() || resp.events_size() != static_cast<int>(kLogRecords)) {
        state.SkipWithError("GetLog failed");
        return;
      }
    }
    std::sort(ms.begin(), ms.end());
    const double bare_socket = BareSocketMillis(bytes);

    BareLogService bare_service(resp);
    BareServer bare(&bare_service);
    std::vector<double> bare_ms;
    for (int i = 0; i < 5; ++i) {
      grpc::ClientContext ctx;
      api::GetLogResponse r;
      auto t0 = Clock::now();
      bare.stub->GetLog(&ctx, req, &r).IgnoreError();
      bare_ms.push_back(Seconds(Clock::now() - t0) * 1e3);
    }
    std::sort(bare_ms.begin(), bare_ms.end());
    const double baseline = bare_socket + bare_ms[2];
    state.counters["getlog_ms"] = ms[2];
    state.counters["bare_socket_ms"] = bare_socket;
    state.counters["bare_grpc_ms"] = bare_ms[2];
    state.counters["ratio"] = ms[2] > 0 ? baseline / ms[2] : 0;
  }
}
BENCHMARK(BM_GetLog)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
