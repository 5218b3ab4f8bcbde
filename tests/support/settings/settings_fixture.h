#pragma once

// End-to-end fixture of the settings services: the service fixture template
// over SettingsGraph, devices that answer configuration reads and writes
// from their block store, and helpers for the configuration packets a
// device received.

#include <cstdint>
#include <optional>
#include <string>

#include "proto/packet/packet.h"
#include "support/service/service_fixture.h"
#include "support/settings/settings_graph.h"
#include "util/conv/bytes.h"

namespace settingstest {

using proto::packet::Command;
using servicetest::kCmdMs;
using servicetest::LinkName;
using simdev::Bytes;
using simdev::Reply;
using test_support::config::ConfigPayload;
using namespace std::chrono_literals;

class SettingsTest : public servicetest::ServiceTest<SettingsGraph> {
 protected:
  // A device with a block store.
  simdev::SimDevice& ConnectStore(uint32_t id) {
    simdev::Options o;
    o.id = id;
    o.block_store = true;
    return Connect(o);
  }

  // The next SET_CONFIG the device received.
  static simdev::Received NextWrite(simdev::SimDevice& dev) {
    simdev::Received r;
    EXPECT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &r));
    return r;
  }

  // The record bytes of a one-block write: what follows the main and block headers.
  static Bytes RecordOf(const simdev::Received& r) {
    return r.payload.size() < 16 ? Bytes{} : Bytes(r.payload.begin() + 16, r.payload.end());
  }

  // A SetConfig to `id` and a SetConfigMulti to [id] with `config` (nullptr:
  // none) both fail with status 3 and `text`, without per-device entries.
  template <typename SetReq, typename SetResp, typename MultiReq, typename MultiResp, typename Stub, typename Config>
  void ExpectRefused(Stub* stub, uint32_t id, const Config* config, const std::string& text) {
    SetReq req;
    req.set_deviceid(id);
    MultiReq multi;
    multi.add_deviceids(id);
    if (config != nullptr) {
      *req.mutable_config() = *config;
      *multi.mutable_config() = *config;
    }
    SetResp resp;
    grpc::Status s = CallOn(stub, &Stub::SetConfig, req, &resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), text);
    MultiResp mresp;
    s = CallOn(stub, &Stub::SetConfigMulti, multi, &mresp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), text);
    EXPECT_TRUE(Entries(s).empty());
  }

  ruvo::action::TriggerAction::Stub* action() { return graph_->action.get(); }
  ruvo::status::Status::Stub* status() { return graph_->status.get(); }
  ruvo::system::System::Stub* system() { return graph_->system.get(); }
  ruvo::network::Network::Stub* network() { return graph_->network.get(); }
  ruvo::time::Time::Stub* time() { return graph_->time.get(); }
  ruvo::tna::TNA::Stub* tna() { return graph_->tna.get(); }
  ruvo::auth::Auth::Stub* auth() { return graph_->auth.get(); }
  ruvo::display::Display::Stub* display() { return graph_->display.get(); }
  ruvo::thermal::Thermal::Stub* thermal() { return graph_->thermal.get(); }
  ruvo::rtsp::RTSP::Stub* rtsp() { return graph_->rtsp.get(); }
  ruvo::voip::VOIP::Stub* voip() { return graph_->voip.get(); }
};

// The settings fixture whose Call goes to one service's stub, a member of
// SettingsGraph: class TimeTest : public StubTest<&SettingsGraph::time> {};
template <auto StubMember>
class StubTest : public SettingsTest {
 protected:
  template <typename Req, typename Resp, typename Rpc>
  grpc::Status Call(Rpc rpc, const Req& req, Resp* resp) {
    return CallOn((graph_.get()->*StubMember).get(), rpc, req, resp);
  }
};

}  // namespace settingstest
