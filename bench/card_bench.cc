// The card blacklist's bulk roads against bare loopback sockets measured in
// the same run.
//
// BM_AddBlacklistMulti/<devices>: Card.AddBlacklistMulti of 10,000 items
// (340,000 bytes of payload) to every simulated device, over plain TCP with
// the packet cipher (/0) or over TLS (/1), through the whole road (gRPC client → wrapper →
// DefaultCardImpl → record-list fan-out → devices, and back). Counters:
// multi_ms (median call), bare_ms (the same bytes plus a 36-byte header
// written to as many bare loopback sockets, drained and acknowledged by as
// many reading threads as the simulated devices have), ratio = multi_ms /
// bare_ms (goal ≤ 4); cipher_ms, the link cipher's work on every device's
// copy (the packet cipher on TCP, TLS's on TLS: encrypted by the gateway and
// decrypted by the simulated device), and floor_ratio = multi_ms / (bare_ms +
// cipher_ms); payload_mb, and alloc_peak_mb: the most the process's
// heap grew (mallinfo2, sampled every millisecond) during a call, simulated
// devices included (goal: a few payloads, not one per device). One call runs
// before the timed ones.
//
// BM_GetBlacklist: Card.GetBlacklist of 100,000 items (3.4 MB) that the device
// sends in 64 KiB fragments. Counters: call_ms (median through gRPC),
// layer_ms (the record-list read alone, without gRPC and conversion),
// bare_ms (the same bytes in the same chunks over one bare loopback socket),
// ratio = call_ms / bare_ms and layer_ratio = layer_ms / bare_ms (goal ≤ 4);
// make_ms, making the 100,000 API items from the device's bytes alone;
// grpc_ms, the same response, made beforehand, sent by a gRPC server of the
// same set-up (TLS, loopback) and parsed by the client; floor_ratio = call_ms /
// (bare_ms + make_ms + grpc_ms), what the call cannot go below here. One call
// of each kind runs before the timed ones, as on a running gateway whose
// threads have served calls before.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "asio/ip/tcp.hpp"
#include "asio/read.hpp"
#include "asio/write.hpp"
#include "gateway/service/card/impl/convert.h"
#include "orvelin/service/card/card.grpc.pb.h"
#include "proto/command/recordlist/record_list.h"
#include "proto/config/config.h"
#include "proto/socket/io/io_pool.h"
#include "support/bench/bare_upload.h"
#include "support/bench/process.h"
#include "support/service/service_graph.h"
#include "support/card/card_graph.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::packet::Command;

constexpr uint32_t kFirstID = 20000;
constexpr int kAddItems = 10000;
constexpr int kGetItems = 100000;
constexpr size_t kItemSize = 34;
constexpr size_t kFragment = 64 * 1024;
constexpr int kReps = 3;

void Prepare() {
  test_support::bench::PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.CmdTimeout = 60000;
  proto::config::SetTimeoutConfig(t);
}

proto::socket::io::IoPool& DevicePool() {
  static auto* pool = new proto::socket::io::IoPool(4);
  return *pool;
}
constexpr int kDeviceThreads = 4;

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

double Millis(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// The most the heap grew above its size at the start while `run` ran.
template <typename Run>
double PeakHeapGrowthMB(Run run) {
  const size_t base = mallinfo2().uordblks;
  std::atomic<bool> stop{false};
  std::atomic<size_t> peak{base};
  std::thread sampler([&] {
    while (!stop.load()) {
      const size_t now = mallinfo2().uordblks;
      if (now > peak.load()) {
        peak.store(now);
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  run();
  stop = true;
  sampler.join();
  return static_cast<double>(peak.load() - base) / 1e6;
}

// Milliseconds until `bytes` bytes have been written to each of `n` loopback
// sockets by `senders` threads and every socket's reader (one of `readers`
// threads draining with epoll) has acknowledged the whole with one byte.
double BareBulkMillis(int n, size_t bytes, int senders, int readers) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::vector<asio::ip::tcp::socket> near, far;
  for (int i = 0; i < n; ++i) {
    near.emplace_back(io);
    near.back().connect(acceptor.local_endpoint());
    far.push_back(acceptor.accept());
  }
  const std::vector<uint8_t> payload(bytes, 0x5A);
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < readers; ++t) {
    pool.emplace_back([&, t] {
      // Each reader serves its share one socket after another: the senders
      // write to theirs in the same order, so no reader waits for long.
      std::vector<uint8_t> buf(256 * 1024);
      for (int i = t; i < n; i += readers) {
        size_t got = 0;
        while (got < bytes) {
          got += far[i].read_some(asio::buffer(buf.data(), std::min(buf.size(), bytes - got)));
        }
        const uint8_t ack = 1;
        asio::write(far[i], asio::buffer(&ack, 1));
      }
    });
  }
  for (int t = 0; t < senders; ++t) {
    pool.emplace_back([&, t] {
      for (int i = t; i < n; i += senders) {
        asio::write(near[i], asio::buffer(payload));
      }
      for (int i = t; i < n; i += senders) {
        uint8_t ack = 0;
        asio::read(near[i], asio::buffer(&ack, 1));
      }
    });
  }
  for (auto& th : pool) {
    th.join();
  }
  return Millis(start);
}

// Milliseconds to send `bytes` in `chunk`-byte writes over one loopback
// socket and read them all on the other end.
double BareStreamMillis(size_t bytes, size_t chunk) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket server = acceptor.accept();
  const std::vector<uint8_t> payload(bytes, 0x5A);
  const auto start = Clock::now();
  std::thread writer([&] {
    for (size_t off = 0; off < bytes; off += chunk) {
      asio::write(server, asio::buffer(payload.data() + off, std::min(chunk, bytes - off)));
    }
  });
  std::vector<uint8_t> in(bytes);
  asio::read(client, asio::buffer(in));
  writer.join();
  return Millis(start);
}

ruvo::card::BlacklistItem Item(int i) {
  ruvo::card::BlacklistItem item;
  std::string id(32, '\0');
  for (int b = 0; b < 4; ++b) {
    id[28 + b] = static_cast<char>(i >> (8 * b));
  }
  item.set_cardid(id);
  item.set_issuecount(static_cast<uint32_t>(i & 0xFFFF));
  return item;
}

void BM_AddBlacklistMulti(benchmark::State& state) {
  Prepare();
  const int n = static_cast<int>(state.range(0));
  servicetest::StoppedFirst<cardtest::CardGraph> graph;
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  ruvo::card::AddBlacklistMultiRequest req;
  for (int i = 0; i < n; ++i) {
    simdev::Options o;
    o.id = kFirstID + static_cast<uint32_t>(i);
    o.record = false;
    o.tls = state.range(1) != 0;
    auto sim = graph.link.ConnectDevice(o, 10s, &DevicePool());
    if (!sim.ok()) {
      state.SkipWithError("a simulated device did not connect");
      return;
    }
    devices.push_back(std::move(*sim));
    req.add_deviceids(o.id);
  }
  for (int i = 0; i < kAddItems; ++i) {
    *req.add_cardinfos() = Item(i);
  }
  {
    // The simulated devices keep the receive buffers a whole request needs,
    // as a device's fixed buffers would: one call before the timed ones makes
    // them, so that the heap figure is what a call itself takes.
    grpc::ClientContext ctx;
    ruvo::card::AddBlacklistMultiResponse warm;
    graph.stub->AddBlacklistMulti(&ctx, req, &warm);
  }
  for (auto _ : state) {
    std::vector<double> ms;
    double peak = 0;
    int errors = 0;
    for (int rep = 0; rep < kReps; ++rep) {
      peak = std::max(peak, PeakHeapGrowthMB([&] {
                        grpc::ClientContext ctx;
                        ruvo::card::AddBlacklistMultiResponse resp;
                        const auto s = Clock::now();
                        errors += graph.stub->AddBlacklistMulti(&ctx, req, &resp).ok() ? 0 : 1;
                        ms.push_back(Millis(s));
                      }));
    }
    std::vector<double> bare;
    for (int rep = 0; rep < kReps; ++rep) {
      bare.push_back(BareBulkMillis(n, kAddItems * kItemSize + 36, kDeviceThreads, kDeviceThreads));
    }
    const std::vector<uint8_t> payload(kAddItems * kItemSize, 0x5A);
    const size_t tls = state.range(1) != 0 ? static_cast<size_t>(n) : 0;
    const double cipher_ms = 1000 * test_support::bench::CipherSeconds(static_cast<size_t>(n) - tls, tls, payload,
                                                                       kFragment, kDeviceThreads, kDeviceThreads);
    const double multi_ms = Median(ms), bare_ms = Median(bare);
    state.counters["multi_ms"] = multi_ms;
    state.counters["bare_ms"] = bare_ms;
    state.counters["ratio"] = bare_ms > 0 ? multi_ms / bare_ms : 0;
    state.counters["cipher_ms"] = cipher_ms;
    state.counters["floor_ratio"] = multi_ms / (bare_ms + cipher_ms);
    state.counters["payload_mb"] = kAddItems * kItemSize / 1e6;
    state.counters["alloc_peak_mb"] = peak;
    state.counters["errors"] = errors;
  }
}
BENCHMARK(BM_AddBlacklistMulti)->Args({1000, 0})->Args({1000, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A Card service whose GetBlacklist answers with a response made before the
// call: what gRPC alone costs for it (serialising, TLS, the client's parse).
class CannedBlacklist final : public ruvo::card::Card::Service {
 public:
  void Set(ruvo::card::GetBlacklistResponse r) { next_ = std::move(r); }
  grpc::Status GetBlacklist(grpc::ServerContext*, const ruvo::card::GetBlacklistRequest*,
                            ruvo::card::GetBlacklistResponse* response) override {
    response->Swap(&next_);
    return grpc::Status::OK;
  }

 private:
  ruvo::card::GetBlacklistResponse next_;
};

void BM_GetBlacklist(benchmark::State& state) {
  Prepare();
  servicetest::StoppedFirst<cardtest::CardGraph> graph;
  simdev::Options o;
  o.id = kFirstID;
  o.record = false;
  auto sim = graph.link.ConnectDevice(o, 10s, &DevicePool());
  if (!sim.ok()) {
    state.SkipWithError("the simulated device did not connect");
    return;
  }
  simdev::Bytes list(kGetItems * kItemSize);
  for (size_t i = 0; i < list.size(); ++i) {
    list[i] = static_cast<uint8_t>(i * 7);
  }
  const int fragments = static_cast<int>((list.size() + kFragment - 1) / kFragment);
  (*sim)->Script(Command::KX_CMD_GET_BLACK_LIST, {.payload = list, .fragments = fragments});
  auto conn = graph.manager.GetConn(kFirstID);
  if (!conn.ok()) {
    state.SkipWithError("no connection");
    return;
  }
  ruvo::card::GetBlacklistRequest req;
  req.set_deviceid(kFirstID);
  // The API items made from the device's bytes, without I/O.
  ruvo::card::GetBlacklistResponse made;
  auto make_millis = [&list, &made] {
    const auto s = Clock::now();
    auto records = proto::command::recordlist::DecodeRecords<proto::command::card::data::KXBlacklist>(list);
    made.Clear();
    for (const auto& r : records.value()) {
      *made.add_blacklist() = gateway::service::card::impl::ConvertToBlacklistItem(r);
    }
    return Millis(s);
  };
  // The made response through gRPC alone.
  auto* canned = new CannedBlacklist();
  servicetest::ServiceGraph plain;
  plain.AddService(std::unique_ptr<grpc::Service>(canned));
  plain.Start();
  auto canned_stub = ruvo::card::Card::NewStub(plain.NewChannel());
  auto grpc_millis = [&] {
    canned->Set(made);
    grpc::ClientContext ctx;
    ruvo::card::GetBlacklistResponse resp;
    const auto s = Clock::now();
    const bool ok = canned_stub->GetBlacklist(&ctx, req, &resp).ok() && resp.blacklist_size() == kGetItems;
    return ok ? Millis(s) : -1;
  };
  {
    grpc::ClientContext ctx;
    ruvo::card::GetBlacklistResponse warm;
    graph.stub->GetBlacklist(&ctx, req, &warm);
    BareStreamMillis(list.size(), kFragment);
    make_millis();
    grpc_millis();
  }
  for (auto _ : state) {
    std::vector<double> call, layer, bare, makes, grpcs;
    int errors = 0;
    for (int rep = 0; rep < kReps; ++rep) {
      grpc::ClientContext ctx;
      ruvo::card::GetBlacklistResponse resp;
      auto s = Clock::now();
      grpc::Status st = graph.stub->GetBlacklist(&ctx, req, &resp);
      call.push_back(Millis(s));
      errors += st.ok() && resp.blacklist_size() == kGetItems ? 0 : 1;
      s = Clock::now();
      auto items = graph.card_handler.Blacklist().Get(*conn, kFirstID);
      layer.push_back(Millis(s));
      errors += items.ok() && items->size() == kGetItems ? 0 : 1;
      bare.push_back(BareStreamMillis(list.size(), kFragment));
      makes.push_back(make_millis());
      grpcs.push_back(grpc_millis());
    }
    const double call_ms = Median(call), layer_ms = Median(layer), bare_ms = Median(bare);
    const double make_ms = Median(makes), grpc_ms = Median(grpcs);
    state.counters["call_ms"] = call_ms;
    state.counters["layer_ms"] = layer_ms;
    state.counters["bare_ms"] = bare_ms;
    state.counters["ratio"] = bare_ms > 0 ? call_ms / bare_ms : 0;
    state.counters["layer_ratio"] = bare_ms > 0 ? layer_ms / bare_ms : 0;
    state.counters["make_ms"] = make_ms;
    state.counters["grpc_ms"] = grpc_ms;
    state.counters["floor_ratio"] = call_ms / (bare_ms + make_ms + grpc_ms);
    state.counters["errors"] = errors;
  }
}
BENCHMARK(BM_GetBlacklist)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
