#include "support/master/master_fixture.h"

#include "gateway/device_link.h"
#include "proto/config/config.h"
#include "proto/device/device_manager.h"
#include "proto/server/link_wiring.h"
#include "proto/socket/connection/connection_handler.h"
#include "support/wait/wait_for.h"

namespace mastertest {

using namespace std::chrono_literals;

void MasterFixture::SetUp() {
  test_support::service::MakeTestCertificates(dir_.path());
  certs_ = MakeMasterCertificates(dir_.path());
  master_ = std::make_unique<FakeMaster>(certs_);
  config_.SetDefault();
  config_.Cert.Dir = dir_.path();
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

void MasterFixture::TearDown() {
  StopLink();
  devices_.clear();
  if (gateway_) {
    gateway_->Shutdown();
  }
  proto::server::GetServer().Stop();
  master_.reset();
}

void MasterFixture::StartGateway(bool start_link) {
  gateway::StartupDeps deps;
  deps.device_server = &gateway::GetLinkDeviceServer();
  absl::StatusOr<std::unique_ptr<gateway::RunningGateway>> g = gateway::StartGateway(config_, "", deps);
  ASSERT_TRUE(g.ok()) << g.status();
  gateway_ = std::move(*g);
  channel_ = test_support::service::TlsChannel(gateway_->grpc_port(),
                                               test_support::service::ReadFileOrDie(dir_.File("ca.crt")));
  proto::device::AcceptFilter all;
  all.AllowAll = true;
  ASSERT_TRUE(proto::device::GetManager().SetAcceptFilter(all).ok());
  impls_ = gateway::master::ProcessImpls();
  dispatcher_ = std::make_unique<gateway::master::Dispatcher>(gateway::master::Rows(), impls_);
  if (start_link) {
    StartLink(master_->address(), 200ms);
  }
}

void MasterFixture::StartLink(const std::string& address, std::chrono::milliseconds pause) {
  StopLink();
  client_ = std::make_unique<gateway::master::DefaultMasterClient>(gateway::master::ClientDeps{
      .certs = &config_.Cert,
      .device_ids = [] { return proto::socket::connection::GetConnectionHandler().GetDeviceIDList(); },
      .dev_mgr = &proto::device::GetManager(),
      .dispatcher = dispatcher_.get(),
      .pool = &pool_,
      .pause = pause,
  });
  link_ = std::thread([this, address, max = config_.GRPCServer.MaxRecvSize] { client_->Run(address, max); });
}

void MasterFixture::StopLink() {
  if (client_ != nullptr) {
    client_->Stop();
  }
  if (link_.joinable()) {
    link_.join();
  }
  client_.reset();
}

uint16_t MasterFixture::device_port(bool tls) const {
  return static_cast<uint16_t>(tls ? config_.DeviceServer.SSLPort : config_.DeviceServer.Port);
}

simdev::SimDevice& MasterFixture::ConnectDevice(uint32_t id, bool tls, simdev::Options options) {
  options.id = id;
  options.tls = tls;
  devices_.push_back(std::make_unique<simdev::SimDevice>(options));
  simdev::SimDevice& sim = *devices_.back();
  absl::Status st = sim.Connect(device_port(tls));
  EXPECT_TRUE(st.ok()) << st;
  const auto want = tls ? proto::device::Status::TLS_CONNECTED : proto::device::Status::TCP_CONNECTED;
  EXPECT_TRUE(test_support::WaitFor([&] {
    absl::StatusOr<proto::device::DeviceInfo> info = proto::device::GetManager().GetDevice(id);
    return info.ok() && info->Status == want;
  })) << "device " << id << " did not connect";
  return sim;
}

void MasterFixture::ConnectRefused(uint32_t id, bool tls) {
  simdev::Options options;
  options.id = id;
  options.tls = tls;
  devices_.push_back(std::make_unique<simdev::SimDevice>(options));
  devices_.back()->Connect(device_port(tls)).IgnoreError();
  EXPECT_TRUE(test_support::WaitFor([&] {
    for (const auto& p : proto::device::GetManager().GetPendingList()) {
      if (p.DeviceID == id) {
        return true;
      }
    }
    return false;
  })) << "device " << id << " was not refused";
}

void MasterFixture::SetCommandTimeout(int64_t cmd_ms) {
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.CmdTimeout = cmd_ms;
  t.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(t);
}

}  // namespace mastertest
