// Pushing a site's access model to every device: DeleteAll…Multi then
// Add…Multi of 8 holiday groups of 32 holidays, 64 weekly schedules, 8 access
// levels of 125 doors and 256 access groups of 8 levels (about 340 KB per
// device), through the whole road (gRPC client over TLS → Access and
// Schedule services → record-list Multi forms → device links) to simulated
// devices, first over plain TCP (packet cipher), then over TLS.
//
// The baseline, measured in the same run: the same eight requests, framed as
// the gateway frames them (and, for the TCP run, encrypted with the packet
// cipher per device), written to as many bare loopback sockets by as many
// threads as the gateway's device I/O pool, and answered with 36 bytes each
// by as many threads as the simulated devices have.
//
// Counters per link: push_ms (median of the whole push), MB_per_s (request
// payload bytes to all devices per second), bare_push_ms, ratio =
// bare_push_ms / push_ms (goal on TCP: >= 0.5; TLS reported), and
// peak_rss_growth_MB, the growth of the process's peak resident size over the
// first push (gateway and simulated devices together): one encoded payload
// per call, so far below devices × 340 KB.
//
// ACCESS_BENCH_DEVICES sets the number of devices (default 1,000).

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "proto/config/config.h"
#include "proto/packet/packet.h"
#include "proto/socket/io/io_pool.h"
#include "support/accessctl/access_graph.h"
#include "support/bench/loopback.h"
#include "support/bench/process.h"
#include "util/crypto/orvelin_crypto.h"
#include "util/log/log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::packet::Command;
using proto::packet::SharedBytes;
namespace acc = ruvo::access;
namespace sch = ruvo::schedule;

constexpr uint32_t kFirstID = 20000;
constexpr int kReps = 3;

size_t DeviceCount() {
  const char* env = std::getenv("ACCESS_BENCH_DEVICES");
  return env != nullptr ? static_cast<size_t>(std::atoi(env)) : 1000;
}

void Prepare() {
  test_support::bench::PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.CmdTimeout = 60000;  // a thousand devices share the machine with the client
  proto::config::SetTimeoutConfig(t);
}

proto::socket::io::IoPool& DevicePool() {
  static auto* pool = new proto::socket::io::IoPool(4);
  return *pool;
}

// --- The site -------------------------------------------------------------------

struct Site {
  sch::AddHolidayMultiRequest holidays;
  sch::AddMultiRequest schedules;
  acc::AddLevelMultiRequest levels;
  acc::AddMultiRequest groups;
};

Site MakeSite(const std::vector<uint32_t>& devices) {
  Site s;
  for (int g = 1; g <= 8; ++g) {
    sch::HolidayGroup* h = s.holidays.add_groups();
    h->set_id(g);
    h->set_name("Holidays " + std::to_string(g));
    for (int d = 0; d < 32; ++d) {
      h->add_holidays()->set_date(20260101 + d);
    }
  }
  for (int i = 1; i <= 64; ++i) {
    sch::ScheduleInfo* info = s.schedules.add_schedules();
    info->set_id(i);
    info->set_name("Schedule " + std::to_string(i));
    for (int d = 0; d < 7; ++d) {
      sch::TimePeriod* p = info->mutable_weekly()->add_dayschedules()->add_periods();
      p->set_starttime(8 * 60);
      p->set_endtime(18 * 60);
    }
  }
  for (int l = 1; l <= 8; ++l) {
    acc::AccessLevel* level = s.levels.add_levels();
    level->set_id(l);
    level->set_name("Level " + std::to_string(l));
    for (int d = 1; d <= 125; ++d) {
      acc::DoorSchedule* ds = level->add_doorschedules();
      ds->set_doorid((l - 1) * 125 + d);
      ds->set_scheduleid(1 + d % 64);
    }
  }
  for (int g = 1; g <= 256; ++g) {
    acc::AccessGroup* group = s.groups.add_groups();
    group->set_id(g);
    group->set_name("Group " + std::to_string(g));
    for (int l = 1; l <= 8; ++l) {
      group->add_levelids(l);
    }
  }
  for (auto* ids : {s.holidays.mutable_deviceids(), s.schedules.mutable_deviceids(), s.levels.mutable_deviceids(),
                    s.groups.mutable_deviceids()}) {
    ids->Add(devices.begin(), devices.end());
  }
  return s;
}

template <typename Stub, typename Req, typename Resp>
bool Call(Stub& stub, grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*), const Req& req) {
  grpc::ClientContext ctx;
  Resp resp;
  return (stub.*rpc)(&ctx, req, &resp).ok();
}

// The whole push through the services; the number of failed calls.
int Push(accesstest::AccessGraph& g, const Site& site, const std::vector<uint32_t>& devices) {
  acc::DeleteAllMultiRequest del_groups;
  acc::DeleteAllLevelMultiRequest del_levels;
  sch::DeleteAllMultiRequest del_schedules;
  sch::DeleteAllHolidayMultiRequest del_holidays;
  for (auto* ids : {del_groups.mutable_deviceids(), del_levels.mutable_deviceids(), del_schedules.mutable_deviceids(),
                    del_holidays.mutable_deviceids()}) {
    ids->Add(devices.begin(), devices.end());
  }
  auto& a = *g.stub;
  auto& s = *g.schedule_stub;
  int failed = 0;
  failed += Call(a, &acc::Access::Stub::DeleteAllMulti, del_groups) ? 0 : 1;
  failed += Call(a, &acc::Access::Stub::DeleteAllLevelMulti, del_levels) ? 0 : 1;
  failed += Call(s, &sch::Schedule::Stub::DeleteAllMulti, del_schedules) ? 0 : 1;
  failed += Call(s, &sch::Schedule::Stub::DeleteAllHolidayMulti, del_holidays) ? 0 : 1;
  failed += Call(s, &sch::Schedule::Stub::AddHolidayMulti, site.holidays) ? 0 : 1;
  failed += Call(s, &sch::Schedule::Stub::AddMulti, site.schedules) ? 0 : 1;
  failed += Call(a, &acc::Access::Stub::AddLevelMulti, site.levels) ? 0 : 1;
  failed += Call(a, &acc::Access::Stub::AddMulti, site.groups) ? 0 : 1;
  return failed;
}

// --- The baseline -----------------------------------------------------------------

// One request of the push as the device receives it.
struct Request {
  Command command{};
  uint16_t code = 0;
  uint32_t param1 = 0;
  uint16_t total_no = 1;
  SharedBytes payload;
};

std::vector<Request> SiteRequests() {
  auto records = [](size_t n, size_t size) { return SharedBytes(std::vector<uint8_t>(n * size, 0x5A)); };
  return {
      {Command::KX_CMD_DEL_ACCESS_GROUP, 1, 0, 0, {}},
      {Command::KX_CMD_DEL_ACCESS_LEVEL, 1, 0, 0, {}},
      {Command::KX_CMD_DEL_SCHEDULE, 1, 0, 0, {}},
      {Command::KX_CMD_DEL_HOLIDAY_GROUP, 1, 0, 0, {}},
      {Command::KX_CMD_SET_HOLIDAY_GROUP, 0, 8, 1, records(8, 1176)},
      {Command::KX_CMD_SET_SCHEDULE, 0, 64, 1, records(64, 2432)},
      {Command::KX_CMD_SET_ACCESS_LEVEL, 0, 8, 1, records(8, 1176)},
      {Command::KX_CMD_SET_ACCESS_GROUP, 0, 256, 1, records(256, 664)},
  };
}

// The framed (and, with `cipher`, encrypted) bytes of `r` for one device.
std::vector<uint8_t> Frame(const Request& r, uint32_t device_id, const util::crypto::OrvelinCrypto* cipher) {
  auto packet = proto::packet::SimplePacket::MakeRequest(device_id, r.command, r.code, r.param1, 0, r.payload);
  packet.Header.TotalNo = r.total_no;
  packet.SetSeqNO(1);
  std::vector<uint8_t> wire;
  for (auto& fragment : packet.Divide(0)) {
    if (cipher != nullptr) {
      (void)fragment.Encrypt(*cipher);
    }
    (void)fragment.Marshall(wire);
  }
  return wire;
}

size_t PayloadBytes(const std::vector<Request>& requests) {
  size_t n = 0;
  for (const Request& r : requests) {
    n += r.payload.size();
  }
  return n;
}

// The push over `n` bare loopback sockets; the median of `reps` pushes in ms.
double BarePushMillis(int n, const std::vector<Request>& requests, bool cipher, int senders, int echoers, int reps) {
  test_support::bench::LoopbackPairs pairs(n, /*blocking_near=*/true);
  const std::vector<int>& near = pairs.near;
  const std::vector<int>& far = pairs.far;
  // Every device receives requests of the same sizes, in order.
  util::crypto::DefaultOrvelinCrypto key;
  (void)key.SetSalt(std::vector<uint8_t>(32, 7));
  std::vector<size_t> sizes;
  for (const Request& r : requests) {
    sizes.push_back(Frame(r, kFirstID, cipher ? &key : nullptr).size());
  }
  auto share = test_support::bench::EpollShare;
  std::atomic<bool> stop{false};
  std::vector<std::thread> echo;
  std::vector<size_t> got(n, 0), next(n, 0);
  for (int t = 0; t < echoers; ++t) {
    echo.emplace_back([&, t] {
      const int ep = share(far, t, echoers);
      std::array<epoll_event, 128> ev{};
      std::vector<char> buf(256 * 1024);
      const std::array<char, 36> answer{};
      while (!stop.load(std::memory_order_relaxed)) {
        const int k = ::epoll_wait(ep, ev.data(), static_cast<int>(ev.size()), 10);
        for (int j = 0; j < k; ++j) {
          const int i = static_cast<int>(ev[j].data.u32);
          for (ssize_t r; (r = ::recv(far[i], buf.data(), buf.size(), 0)) > 0;) {
            got[i] += static_cast<size_t>(r);
            while (got[i] >= sizes[next[i]]) {
              got[i] -= sizes[next[i]];
              next[i] = (next[i] + 1) % sizes.size();
              ::send(far[i], answer.data(), answer.size(), MSG_NOSIGNAL);
            }
          }
        }
      }
      ::close(ep);
    });
  }
  std::vector<int> eps;
  for (int t = 0; t < senders; ++t) {
    eps.push_back(share(near, t, senders));
  }
  std::vector<double> ms;
  for (int rep = 0; rep < reps; ++rep) {
    const auto s0 = Clock::now();
    for (const Request& request : requests) {
      std::vector<std::thread> pool;
      for (int t = 0; t < senders; ++t) {
        pool.emplace_back([&, t] {
          util::crypto::DefaultOrvelinCrypto c;
          (void)c.SetSalt(std::vector<uint8_t>(32, static_cast<uint8_t>(t)));
          int want = 0;
          for (int i = t; i < n; i += senders) {
            const std::vector<uint8_t> wire = Frame(request, kFirstID + i, cipher ? &c : nullptr);
            want += ::send(near[i], wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size());
          }
          std::array<epoll_event, 128> ev{};
          std::array<char, 4096> buf{};
          for (size_t bytes = 0, idle = 0; bytes < static_cast<size_t>(want) * 36 && idle < 50;) {
            const int k = ::epoll_wait(eps[t], ev.data(), static_cast<int>(ev.size()), 100);
            idle = k > 0 ? 0 : idle + 1;
            for (int j = 0; j < k; ++j) {
              const ssize_t r = ::recv(near[ev[j].data.u32], buf.data(), buf.size(), 0);
              bytes += r > 0 ? static_cast<size_t>(r) : 0;
            }
          }
        });
      }
      for (auto& th : pool) {
        th.join();
      }
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
  }
  stop = true;
  for (auto& th : echo) {
    th.join();
  }
  for (int ep : eps) {
    ::close(ep);
  }
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

double PeakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// --- The benchmark ------------------------------------------------------------------

void BM_PushSite(benchmark::State& state) {
  Prepare();
  const bool tls = state.range(0) != 0;
  const size_t n = DeviceCount();
  for (auto _ : state) {
    auto graph = std::make_unique<servicetest::StoppedFirst<accesstest::AccessGraph>>();
    std::vector<std::unique_ptr<simdev::SimDevice>> devices;
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < n; ++i) {
      simdev::Options o;
      o.id = kFirstID + static_cast<uint32_t>(i);
      o.tls = tls;
      o.record = false;
      auto sim = graph->link.ConnectDevice(o, 30s, &DevicePool());
      if (!sim.ok()) {
        state.SkipWithError("devices did not connect");
        return;
      }
      devices.push_back(std::move(*sim));
      ids.push_back(o.id);
    }
    const Site site = MakeSite(ids);
    const double rss0 = PeakRssMB();
    std::vector<double> ms;
    int failed = 0;
    for (int rep = 0; rep < kReps; ++rep) {
      const auto s0 = Clock::now();
      failed += Push(*graph, site, ids);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
      if (rep == 0) {
        state.counters["peak_rss_growth_MB"] = PeakRssMB() - rss0;
      }
    }
    std::sort(ms.begin(), ms.end());
    const double push = ms[ms.size() / 2];
    const std::vector<Request> requests = SiteRequests();
    const double bytes = static_cast<double>(PayloadBytes(requests)) * static_cast<double>(n);
    const double bare = BarePushMillis(static_cast<int>(n), requests, !tls, proto::socket::io::GetIoPool().threads(),
                                       DevicePool().threads(), kReps);
    state.counters["devices"] = static_cast<double>(n);
    state.counters["push_ms"] = push;
    state.counters["MB_per_s"] = bytes / 1e6 / (push / 1e3);
    state.counters["bare_push_ms"] = bare;
    state.counters["ratio"] = push > 0 ? bare / push : 0;
    state.counters["failed_calls"] = failed;
  }
}
BENCHMARK(BM_PushSite)->ArgName("tls")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
