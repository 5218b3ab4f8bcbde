/*
 * Runs the production gateway in-process against a FakeMaster, with certificates in a directory of
 * its own, and connects simulated devices to it. The constructor makes the certificates, the
 * master and the process-wide certificate and timeout configuration. Start brings up the gateway,
 * its TLS channel and the dispatcher, then optionally the link. StartLink and StopLink run the
 * master client on a thread of its own, sharing the command pool and dispatcher. ConnectDevices
 * connects devices and waits until the device manager lists each one as connected.
 */
#include "support/master/master_gateway.h"

#include <utility>

#include "absl/container/flat_hash_map.h"
#include "gateway/device_link.h"
#include "proto/config/config.h"
#include "proto/device/device_manager.h"
#include "proto/server/link_wiring.h"
#include "proto/socket/connection/connection_handler.h"
#include "support/wait/wait_for.h"

namespace mastertest {

using namespace std::chrono_literals;

std::vector<simdev::Options> DeviceOptions(size_t n, uint32_t first_id, bool half_tls) {
  std::vector<simdev::Options> out;
  for (size_t i = 0; i < n; ++i) {
    simdev::Options o;
    // Ids run on from first_id, and with half_tls the odd positions use TLS: n=4, first_id=10
    // gives 10 and 12 over TCP, 11 and 13 over TLS.
    o.id = first_id + static_cast<uint32_t>(i);
    o.tls = half_tls && i % 2 == 1;
    o.record = false;
    out.push_back(o);
  }
  return out;
}

MasterGateway::MasterGateway()
    : pool_(std::make_unique<util::queue::WorkerPool>(gateway::kMaxRPCThreads, gateway::master::kCommandThreadIdle)) {
  test_support::service::MakeTestCertificates(dir_.path());
  certs_ = MakeMasterCertificates(dir_.path());
  master_ = std::make_unique<FakeMaster>(certs_);
  config_.SetDefault();
  config_.Cert.Dir = dir_.path();
  // Port 0 leaves the gRPC port to be picked when the gateway starts; Start reads it back through
  // grpc_port() for the channel.
  config_.GRPCServer.Port = 0;
  config_.DeviceServer.IP = "127.0.0.1";
  config_.DeviceServer.Port = test_support::service::FreePort();
  config_.DeviceServer.SSLPort = test_support::service::FreePort();
  proto::config::CertConfig certs;
  certs.SetDefault();
  certs.Dir = dir_.path();
  proto::config::SetCertConfig(certs);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(t);
}

MasterGateway::~MasterGateway() {
  // The link is stopped and joined first, then the gateway and the process-wide server stop, and
  // the master is destroyed last, so it outlives both.
  StopLink();
  if (gateway_) {
    gateway_->Shutdown();
  }
  proto::server::GetServer().Stop();
  master_.reset();
}

absl::Status MasterGateway::Start(bool start_link) {
  gateway::StartupDeps deps;
  deps.device_server = &gateway::GetLinkDeviceServer();
  absl::StatusOr<std::unique_ptr<gateway::RunningGateway>> g = gateway::StartGateway(config_, {}, deps);
  if (!g.ok()) {
    return g.status();
  }
  gateway_ = std::move(*g);
  channel_ = test_support::service::TlsChannel(gateway_->grpc_port(),
                                               test_support::service::ReadFileOrDie(dir_.File("ca.crt")));
  proto::device::AcceptFilter all;
  // Every device is let in from the start.
  all.AllowAll = true;
  if (absl::Status st = proto::device::GetManager().SetAcceptFilter(all); !st.ok()) {
    return st;
  }
  impls_ = gateway::master::ProcessImpls();
  dispatcher_ = std::make_unique<gateway::master::Dispatcher>(gateway::master::Rows(), impls_);
  if (start_link) {
    StartLink(master_->address(), 200ms);
  }
  return absl::OkStatus();
}

void MasterGateway::UseCommandPool(size_t max_threads, std::chrono::milliseconds idle) {
  // The running client holds a raw pointer to the pool, so the link is stopped before the pool is
  // replaced; the new pool takes effect at the next StartLink.
  StopLink();
  pool_ = std::make_unique<util::queue::WorkerPool>(max_threads, idle);
}

std::shared_ptr<gateway::master::Session> MasterGateway::session() {
  return client_ == nullptr ? nullptr : client_->CurrentSession();
}

void MasterGateway::StartLink(const std::string& address, std::chrono::milliseconds pause,
                              const gateway::master::CommandLimits& limits) {
  // Only one client and link thread exist at a time; a running one is stopped and joined first.
  StopLink();
  client_ = std::make_unique<gateway::master::DefaultMasterClient>(gateway::master::ClientDeps{
      .certs = &config_.Cert,
      .device_ids = [] { return proto::socket::connection::GetConnectionHandler().GetDeviceIDList(); },
      .dev_mgr = &proto::device::GetManager(),
      .dispatcher = dispatcher_.get(),
      .pool = pool_.get(),
      .limits = limits,
      .pause = pause,
  });
  // The receive limit is captured when the link starts; the thread is joined by StopLink after it
  // calls Stop.
  link_ = std::thread([this, address, max = config_.GRPCServer.MaxRecvSize] { client_->Run(address, max); });
}

void MasterGateway::StopLink() {
  if (client_ != nullptr) {
    client_->Stop();
  }
  if (link_.joinable()) {
    link_.join();
  }
  // client_ is reset only after the thread that uses it has been joined.
  client_.reset();
}

uint16_t MasterGateway::device_port(bool tls) const {
  return static_cast<uint16_t>(tls ? config_.DeviceServer.SSLPort : config_.DeviceServer.Port);
}

absl::StatusOr<std::unique_ptr<simdev::SimDevice>> MasterGateway::ConnectDevice(simdev::Options options,
                                                                                std::chrono::milliseconds timeout,
                                                                                proto::socket::io::IoPool* pool) {
  absl::StatusOr<std::vector<std::unique_ptr<simdev::SimDevice>>> one = ConnectDevices({options}, timeout, pool);
  if (!one.ok()) {
    return one.status();
  }
  return std::move(one->front());
}

absl::StatusOr<std::vector<std::unique_ptr<simdev::SimDevice>>> MasterGateway::ConnectDevices(
    const std::vector<simdev::Options>& options, std::chrono::milliseconds timeout, proto::socket::io::IoPool* pool) {
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  for (const simdev::Options& o : options) {
    devices.push_back(std::make_unique<simdev::SimDevice>(o, pool));
    // A failing connect returns at once; the devices made so far are destroyed with the vector.
    if (absl::Status st = devices.back()->Connect(device_port(o.tls)); !st.ok()) {
      return st;
    }
  }
  // One read of the device list per look, not a lookup per device: a
  // lookup of a device not yet recorded logs an error, thousands of them per
  // look while thousands of devices connect. Devices seen connected are not
  // looked for again.
  size_t seen = 0;
  std::vector<bool> up(options.size(), false);
  const bool all = test_support::WaitFor(
      [&] {
        absl::flat_hash_map<uint32_t, proto::device::Status> listed;
        for (const proto::device::DeviceInfo& info : proto::device::GetManager().GetDeviceList()) {
          listed[info.DeviceID] = info.Status;
        }
        for (size_t i = 0; i < options.size(); ++i) {
          const auto it = listed.find(options[i].id);
          // A device counts only once it is in the state of its own transport, TLS_CONNECTED or
          // TCP_CONNECTED.
          const proto::device::Status want =
              options[i].tls ? proto::device::Status::TLS_CONNECTED : proto::device::Status::TCP_CONNECTED;
          if (!up[i] && it != listed.end() && it->second == want) {
            up[i] = true;
            ++seen;
          }
        }
        return seen == options.size();
      },
      timeout);
  if (!all) {
    // On time-out the first device not seen is named: with ids 10, 11 and 12 and only 10 and 12
    // seen, the error reads "device 11 did not connect".
    for (size_t i = 0; i < options.size(); ++i) {
      if (!up[i]) {
        return absl::DeadlineExceededError("device " + std::to_string(options[i].id) + " did not connect");
      }
    }
  }
  return devices;
}

}  // namespace mastertest
