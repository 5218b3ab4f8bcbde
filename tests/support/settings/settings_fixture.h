#pragma once

// End-to-end fixture of the settings services: the service fixture template
// over SettingsGraph, devices that answer configuration reads and writes
// from their block store, and helpers for the configuration packets a
// device received.

#include <cstdint>
#include <optional>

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

  ruvo::action::TriggerAction::Stub* action() { return graph_->action.get(); }
  ruvo::status::Status::Stub* status() { return graph_->status.get(); }
  ruvo::system::System::Stub* system() { return graph_->system.get(); }
};

}  // namespace settingstest
