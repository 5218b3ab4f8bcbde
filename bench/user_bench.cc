// Users to many devices and back: the User service's implementation (the
// calls a gRPC client reaches, without the gRPC layer, whose message limit a
// 20 MB request exceeds) over the device link to simulated devices.
//
// EnrollMulti: 10,000 users (2 cards, 2 fingers, a name and a PIN each) to 100
// plain-TCP devices that keep no packet and answer success, against the same
// bytes (the request and its fragment headers, per device) written to as many
// bare loopback sockets by 4 threads and read by 2, in the same run. Goal:
// call <= 3 x bare; cipher_enroll_s is the packet cipher's work on the same
// bytes and enroll_floor_ratio the call over bare + cipher. Memory: the process's peak resident size during the call
// over its resident size before it (the API request already built). Goal: a
// few payloads (one payload is about 19 MB), not one per device.
//
// Get of the 10,000 users and GetList, from one device that holds them (its
// user store), against the same reply bytes read over one bare loopback
// socket. Goal: call <= 5 x bare; get_floor_ratio is the call over the bare
// read plus decoding the reply and making the API users (timed alone).
// get_warm_s is the same read once more, in memory the first one freed.
//
// USER_BENCH_DEVICES and USER_BENCH_USERS size the run (defaults 100 and
// 10,000).

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/epoll.h>

#include "gateway/service/user/impl/convert.h"
#include "gateway/service/user/impl/user_impl.h"
#include "proto/command/user/user.h"
#include "proto/config/config.h"
#include "proto/device/device_manager.h"
#include "proto/packet/packet.h"
#include "support/bench/bare_upload.h"
#include "support/bench/loopback.h"
#include "support/bench/process.h"
#include "support/bench/users.h"
#include "support/user/user_graph.h"
#include "support/simdev/sim_device.h"
#include "util/log/log.h"
#include "util/mem/calls.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace api = ruvo::user;
using test_support::bench::BenchUser;

constexpr uint32_t kFirstID = 40000;
constexpr uint32_t kFragment = 64 * 1024;  // the devices' packet size
constexpr int kWriterThreads = 4;
constexpr int kReaderThreads = 2;

// Runs `call` as an API call of the gateway runs, counted as in flight for
// the idle trimmer (the gRPC wrapper does that; this benchmark calls the
// implementation without it).
template <typename Call>
auto AsCall(Call call) {
  util::mem::CallScope in_flight;
  return call();
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The bytes a request of `payload` bytes puts on the wire in 64 KiB packets.
size_t WireBytes(size_t payload) {
  const size_t body = kFragment - proto::packet::kHeaderSize;
  const size_t fragments = std::max<size_t>(1, (payload + body - 1) / body);
  return payload + fragments * (proto::packet::kHeaderSize + 16);
}

// `bytes` written on one loopback socket and read at its other end.
double BareRead(size_t bytes) {
  test_support::bench::LoopbackPairs pairs(1, true);
  const int far = pairs.far[0];
  const auto t0 = Clock::now();
  std::thread writer([&] {
    std::vector<uint8_t> chunk(kFragment, 0xA5);
    size_t sent = 0;
    while (sent < bytes) {
      const ssize_t w = write(pairs.near[0], chunk.data(), std::min(chunk.size(), bytes - sent));
      if (w > 0) {
        sent += static_cast<size_t>(w);
      }
    }
  });
  std::vector<uint8_t> scratch(256 * 1024);
  size_t got = 0;
  while (got < bytes) {
    const ssize_t r = recv(far, scratch.data(), scratch.size(), 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    }
  }
  writer.join();
  return Seconds(t0);
}

void BM_User(benchmark::State& state) {
  test_support::bench::PrepareDeviceBench();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.LongCmdTimeout = 600000;  // the calls share the machine
  proto::config::SetTimeoutConfig(t);

  const size_t n_devices = test_support::bench::EnvOr("USER_BENCH_DEVICES", 100);
  const size_t n_users = test_support::bench::EnvOr("USER_BENCH_USERS", 10000);
  servicetest::StoppedFirst<usertest::UserGraph> graph;
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  for (size_t i = 0; i <= n_devices; ++i) {
    simdev::Options o;
    o.id = kFirstID + static_cast<uint32_t>(i);
    o.max_packet_size = kFragment;
    o.record = false;
    o.io_timeout_ms = 600000;
    o.user_store = i == n_devices;  // the last one holds the users for the reads
    auto d = graph.link.ConnectDevice(o, 30s, &test_support::bench::SimDevicePool());
    if (!d.ok()) {
      state.SkipWithError(d.status().ToString().c_str());
      return;
    }
    devices.push_back(std::move(*d));
  }

  api::EnrollMultiRequest enroll;
  for (size_t i = 0; i < n_devices; ++i) {
    enroll.add_deviceids(kFirstID + static_cast<uint32_t>(i));
  }
  api::GetRequest get;
  get.set_deviceid(kFirstID + static_cast<uint32_t>(n_devices));
  for (size_t i = 0; i < n_users; ++i) {
    *enroll.add_users() = BenchUser(i);
    get.add_userids("user-" + std::to_string(i));
  }
  // The payload size, encoded as the call encodes it.
  std::vector<proto::command::user::data::KXUserInfo> records;
  for (const api::UserInfo& u : enroll.users()) {
    records.push_back(gateway::service::user::impl::ConvertToKXInfo(u));
  }
  const proto::packet::SharedBytes encoded = proto::command::user::ConvertUserToBuf(records).bytes;
  const size_t payload = encoded.size();
  records.clear();
  records.shrink_to_fit();
  // The read's own share: decoding the reply bytes and making the API users,
  // without any I/O (the enrolment payload has the reply's layout).
  auto d0 = Clock::now();
  size_t converted = 0;
  {
    auto decoded = proto::command::user::DecodeUserInfos(encoded.span());
    if (decoded.ok()) {
      api::GetResponse resp;
      for (const auto& user : *decoded) {
        *resp.add_users() = gateway::service::user::impl::ConvertFromKXInfo(user);
      }
      converted = static_cast<size_t>(resp.users_size());
    }
  }
  const double decode_s = Seconds(d0);

  const size_t before = test_support::bench::StatusBytes("VmRSS:");
  test_support::bench::ResetPeak();
  double enroll_s = 0;
  size_t failed = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r = AsCall([&] { return graph.impl.EnrollMulti(enroll); });
    enroll_s = Seconds(t0);
    failed = r.ok() ? 0 : 1;
  }
  const size_t peak = test_support::bench::StatusBytes("VmHWM:");
  const std::vector<uint8_t> chunk(kFragment, 0x5A);
  const double bare_enroll_s = test_support::bench::BareWriteSeconds(n_devices, chunk, WireBytes(payload), kFragment,
                                                                     kWriterThreads, kReaderThreads);
  // The packet cipher's work on the same bytes (every device's copy is
  // encrypted, and decrypted by the simulated device in this process).
  const double cipher_enroll_s =
      test_support::bench::CipherSeconds(n_devices, 0, encoded.span(), kFragment, kWriterThreads, kReaderThreads);

  // The reads, from the device that holds the users.
  api::EnrollRequest one;
  one.set_deviceid(get.deviceid());
  *one.mutable_users() = enroll.users();
  const bool stored = AsCall([&] { return graph.impl.Enroll(one); }).ok();
  auto t0 = Clock::now();
  auto got = AsCall([&] { return graph.impl.Get(get); });
  const double get_s = Seconds(t0);
  // The same read again: a running gateway reuses the memory of earlier
  // replies, where the first read touches every page of its buffers fresh.
  t0 = Clock::now();
  got = AsCall([&] { return graph.impl.Get(get); });
  const double get_warm_s = Seconds(t0);
  api::GetListRequest list;
  list.set_deviceid(get.deviceid());
  t0 = Clock::now();
  auto listed = AsCall([&] { return graph.impl.GetList(list); });
  const double list_s = Seconds(t0);
  const double bare_get_s = BareRead(WireBytes(payload));
  const double bare_list_s = BareRead(WireBytes(64 * n_users));

  state.counters["devices"] = static_cast<double>(n_devices);
  state.counters["users"] = static_cast<double>(n_users);
  state.counters["payload_MB"] = static_cast<double>(payload) / 1e6;
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["enroll_s"] = enroll_s;
  state.counters["bare_enroll_s"] = bare_enroll_s;
  state.counters["enroll_ratio"] = enroll_s / bare_enroll_s;  // goal <= 3
  state.counters["cipher_enroll_s"] = cipher_enroll_s;
  state.counters["enroll_floor_ratio"] = enroll_s / (bare_enroll_s + cipher_enroll_s);
  state.counters["rss_growth_MB"] = (static_cast<double>(peak) - static_cast<double>(before)) / 1e6;
  state.counters["rss_growth_payloads"] = (static_cast<double>(peak) - static_cast<double>(before)) / payload;
  state.counters["read_ok"] = stored && got.ok() && got->users_size() == static_cast<int>(n_users) &&
                                      listed.ok() && listed->hdrs_size() == static_cast<int>(n_users)
                                  ? 1
                                  : 0;
  state.counters["get_decode_convert_s"] = converted == n_users ? decode_s : -1;
  state.counters["get_s"] = get_s;
  state.counters["get_ratio"] = get_s / bare_get_s;  // goal <= 5
  // What the read cannot go below: the bytes, and making the API users.
  state.counters["get_floor_ratio"] = get_s / (bare_get_s + decode_s);
  state.counters["get_warm_s"] = get_warm_s;
  state.counters["get_warm_ratio"] = get_warm_s / bare_get_s;
  state.counters["get_warm_floor_ratio"] = get_warm_s / (bare_get_s + decode_s);
  state.counters["list_s"] = list_s;
  state.counters["list_ratio"] = list_s / bare_list_s;  // goal <= 5
}

// SetCardMulti: the cards of USER_BENCH_SET_USERS users (default 1,000; 2
// fingers, a name and a PIN each) replaced on USER_BENCH_SET_DEVICES
// plain-TCP devices (default 100), each of which answers the whole read with
// the same reply (the users as a device sends them, in 64 KiB packets) and
// the enrolment with success; against the same read reply and write request
// (with their packet headers, per device) moved over as many bare loopback
// sockets in the same run. Goal: call <= 4 x bare.
void BM_SetCardMulti(benchmark::State& state) {
  test_support::bench::PrepareDeviceBench();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.LongCmdTimeout = 600000;
  proto::config::SetTimeoutConfig(t);

  const size_t n_devices = test_support::bench::EnvOr("USER_BENCH_SET_DEVICES", 100);
  const size_t n_users = test_support::bench::EnvOr("USER_BENCH_SET_USERS", 1000);
  // The users as the devices hold them (no cards yet), and as they go back.
  std::vector<proto::command::user::data::KXUserInfo> stored;
  api::SetCardMultiRequest req;
  for (size_t i = 0; i < n_users; ++i) {
    api::UserInfo u = BenchUser(i);
    api::UserCard* entry = req.add_usercards();
    entry->set_userid(u.hdr().id());
    *entry->mutable_cards() = u.cards();
    u.clear_cards();
    u.mutable_hdr()->set_numofcard(0);
    stored.push_back(gateway::service::user::impl::ConvertToKXInfo(u));
  }
  const proto::packet::SharedBytes reply_bytes = proto::command::user::ConvertUserToBuf(stored).bytes;
  const simdev::Bytes reply(reply_bytes.span().begin(), reply_bytes.span().end());
  for (size_t i = 0; i < n_users; ++i) {
    stored[i].CardData = gateway::service::user::impl::ConvertToKXInfo(BenchUser(i)).CardData;
    stored[i].Hdr.NumOfCard = 2;
  }
  const size_t write = proto::command::user::ConvertUserToBuf(stored).bytes.size();
  const int fragments = static_cast<int>(std::max<size_t>(
      1, (reply.size() + kFragment - proto::packet::kHeaderSize - 1) / (kFragment - proto::packet::kHeaderSize)));

  servicetest::StoppedFirst<usertest::UserGraph> graph;
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  for (size_t i = 0; i < n_devices; ++i) {
    simdev::Options o;
    o.id = kFirstID + static_cast<uint32_t>(i);
    o.max_packet_size = kFragment;
    o.record = false;
    o.io_timeout_ms = 600000;
    auto d = graph.link.ConnectDevice(o, 30s, &test_support::bench::SimDevicePool());
    if (!d.ok()) {
      state.SkipWithError(d.status().ToString().c_str());
      return;
    }
    (*d)->Script(proto::packet::Command::KX_CMD_GET_USER, {.payload = reply, .fragments = fragments});
    req.add_deviceids(o.id);
    devices.push_back(std::move(*d));
  }

  double set_s = 0;
  size_t failed = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r = AsCall([&] { return graph.impl.SetCardMulti(req); });
    set_s = Seconds(t0);
    failed = r.ok() ? 0 : 1;
  }
  // The reply one way, the write the other: two one-way moves of their bytes.
  const double bare_s =
      test_support::bench::BareWriteSeconds(n_devices, reply, WireBytes(reply.size()), kFragment, kWriterThreads,
                                            kReaderThreads) +
      test_support::bench::BareWriteSeconds(n_devices, reply, WireBytes(write), kFragment, kWriterThreads,
                                            kReaderThreads);

  state.counters["devices"] = static_cast<double>(n_devices);
  state.counters["users"] = static_cast<double>(n_users);
  state.counters["reply_MB"] = static_cast<double>(reply.size()) / 1e6;
  state.counters["write_MB"] = static_cast<double>(write) / 1e6;
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["set_s"] = set_s;
  state.counters["bare_s"] = bare_s;
  state.counters["set_ratio"] = set_s / bare_s;  // goal <= 4
}

}  // namespace

BENCHMARK(BM_User)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SetCardMulti)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
