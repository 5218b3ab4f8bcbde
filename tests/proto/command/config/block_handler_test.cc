// Block handlers and the codec over simulated devices: the WLAN block's
// reads and writes (and its debug lines without the network key), Multi
// writes with one payload for every device, and the EX pair.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "proto/config/config.h"
#include "support/connect/connect_graph.h"
#include "util/conv/bytes.h"
#include "util/conv/record.h"
#include "util/log/log.h"

namespace proto::command::config {
namespace config_block_handler_test {

using namespace std::chrono_literals;
using proto::packet::Command;
using simdev::Bytes;

// Log writer that keeps every line in memory. The mutex guards the list because log lines may be
// written from threads other than the test's. Lines returns copies of the lines that contain a
// substring; the empty string matches every line.
class Capture final : public util::log::Writer {
 public:
  absl::Status Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
    return absl::OkStatus();
  }
  std::vector<std::string> Lines(std::string_view containing) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const std::string& l : lines_) {
      // StrContains takes absl::string_view, so the std::string_view is rebuilt from its data and
      // size.
      if (absl::StrContains(l, absl::string_view(containing.data(), containing.size()))) {
        out.push_back(l);
      }
    }
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// The key text is what the WLAN test later looks for, and must not find, in every captured log
// line.
data::KXWLANConfig SampleWLAN() {
  data::KXWLANConfig c;
  c.Enabled = 1;
  c.AuthType = data::WLANAuthType::WPA2_PSK;
  c.EncryptionType = data::WLANEncryptionType::AES;
  c.ESSID = "office-net";
  c.AuthKey = "hunter2-secret-key";
  return c;
}

// The bool parameter picks a TLS link (true) or plain TCP for the simulated device, as the
// instantiation's suite names show.
class BlockHandlerTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    proto::config::TimeoutConfig t;
    t.SetDefault();
    // The short command timeout bounds how long the silent-device case waits. The timeout config
    // is global, so TearDown puts the defaults back.
    t.CmdTimeout = 200;
    t.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(t);
    graph_ = std::make_unique<connecttest::ConnectGraph>();
  }
  // Log output and level are reset first, then the devices, then the graph that the devices were
  // connected through.
  void TearDown() override {
    util::log::SetOutputForTest(nullptr);
    util::log::SetLogLevel(util::log::kTrace);
    devices_.clear();
    graph_.reset();
    proto::config::TimeoutConfig t;
    t.SetDefault();
    proto::config::SetTimeoutConfig(t);
  }

  // Connect stores the device in devices_ and returns a reference to it. The reference stays valid
  // because the SimDevice is owned through a unique_ptr.
  simdev::SimDevice& Connect(uint32_t id) {
    simdev::Options o;
    o.id = id;
    o.tls = GetParam();
    auto sim = graph_->link.ConnectDevice(o, 5s);
    EXPECT_TRUE(sim.ok()) << sim.status();
    devices_.push_back(std::move(*sim));
    return *devices_.back();
  }
  common::ConnPtr Conn(uint32_t id) {
    auto conn = graph_->manager.GetConn(id);
    EXPECT_TRUE(conn.ok());
    return conn.ok() ? *conn : nullptr;
  }

  std::unique_ptr<connecttest::ConnectGraph> graph_;
  std::deque<std::unique_ptr<simdev::SimDevice>> devices_;
};

TEST_P(BlockHandlerTest, WLANReadAndWriteLogTheRecordWithoutTheKey) {
  auto capture = std::make_shared<Capture>();
  util::log::SetOutputForTest(capture);
  util::log::SetLogLevel(util::log::kDebug);
  simdev::SimDevice& d = Connect(51);
  const Bytes record = util::conv::ToBytes(SampleWLAN());
  Bytes reply;
  util::conv::Writer w(reply);
  // Reply framing: main header {mask 0x10, size 140}, where 140 = 8-byte sub header + 132-byte
  // record; then sub header {0x10, 132}; then the record.
  w.U32(0x10), w.U32(140), w.U32(0x10), w.U32(132), w.Bytes(record);
  simdev::Reply answer;
  answer.payload = reply;
  d.Script(Command::KX_CMD_GET_CONFIG, answer);

  auto got = graph_->config.GetWLANConfig(Conn(51), 51);
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_EQ(*got, SampleWLAN());
  simdev::Received read;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_GET_CONFIG, 1s, &read));
  // Param2 of the read request carries the requested block mask, 0x10.
  EXPECT_EQ(read.header.Param2, 0x10u);

  ASSERT_TRUE(graph_->config.SetWLANConfig(Conn(51), 51, SampleWLAN()).ok());
  simdev::Received wrote;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SET_CONFIG, 1s, &wrote));
  EXPECT_EQ(wrote.header.Param2, 0x10u);
  // The write payload matches the scripted read reply byte for byte, so the set builds the same
  // main-header and sub-header framing around the record.
  EXPECT_EQ(wrote.payload, reply);

  auto get_lines = capture->Lines("Get WLAN config: ");
  auto set_lines = capture->Lines("Set WLAN config: ");
  ASSERT_EQ(get_lines.size(), 1u);
  ASSERT_EQ(set_lines.size(), 1u);
  EXPECT_TRUE(absl::StrContains(get_lines[0], "ESSID:office-net")) << get_lines[0];
  // The set line prints the block header in decimal: mask 0x10 shows as 16.
  EXPECT_TRUE(absl::StrContains(set_lines[0], "{Mask:16 Size:132}")) << set_lines[0];
  // An empty substring returns every captured line, so this checks that the key appears in none of
  // them, whatever their level.
  for (const std::string& line : capture->Lines("")) {
    EXPECT_FALSE(absl::StrContains(line, "hunter2")) << line;
  }

  // A short block: the block's parse context over the read error.
  simdev::Reply short_answer;
  // Main header size 12 and sub header size 4 frame only 4 data bytes, while the WLAN record needs
  // 132. The read error "unexpected EOF" comes back wrapped with the WLAN parse context.
  short_answer.payload = {0x10, 0, 0, 0, 12, 0, 0, 0, 0x10, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
  d.Script(Command::KX_CMD_GET_CONFIG, short_answer);
  EXPECT_EQ(graph_->config.GetWLANConfig(Conn(51), 51).status().message(),
            "Cannot parse wlan config: unexpected EOF");
}

// Device 62 is scripted to refuse with code 0x0100, so only it appears in failures, while device
// 61 still receives the same write.
TEST_P(BlockHandlerTest, MultiWriteSendsOnePayloadToEveryDevice) {
  auto capture = std::make_shared<Capture>();
  util::log::SetOutputForTest(capture);
  util::log::SetLogLevel(util::log::kDebug);
  simdev::SimDevice& a = Connect(61);
  simdev::SimDevice& b = Connect(62);
  simdev::Reply refuse;
  refuse.code = 0x0100;
  b.Script(Command::KX_CMD_SET_CONFIG, refuse);
  common::ConnTable targets{{61, Conn(61)}, {62, Conn(62)}};
  std::vector<common::DeviceError> failures = graph_->config.SetWLANConfigMulti(targets, SampleWLAN());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].DeviceID, 62u);
  simdev::Received got_a, got_b;
  ASSERT_TRUE(a.ExpectCommand(Command::KX_CMD_SET_CONFIG, 1s, &got_a));
  ASSERT_TRUE(b.ExpectCommand(Command::KX_CMD_SET_CONFIG, 1s, &got_b));
  EXPECT_EQ(got_a.header.DeviceID, 61u);
  EXPECT_EQ(got_b.header.DeviceID, 62u);
  EXPECT_EQ(got_a.payload, got_b.payload);
  // 148 = 8-byte main header + 8-byte sub header + 132-byte WLAN record.
  EXPECT_EQ(got_a.payload.size(), 148u);
  // The Multi write logs no "Set WLAN config" line, unlike the single-device set in the test
  // above.
  EXPECT_TRUE(capture->Lines("Set WLAN config").empty());

  // Nothing to write to: nothing sent, no failure.
  EXPECT_TRUE(graph_->config_common.SetConfigMulti({}, {{0x10, 132}}, {Bytes(132, 0)}).empty());
  // Data that does not match its header fails every device before sending.
  failures = graph_->config_common.SetConfigMulti(targets, {{0x40, 120}}, {Bytes(119, 0)});
  // Both devices fail with the same message, because the size check runs before anything is sent.
  ASSERT_EQ(failures.size(), 2u);
  for (const auto& f : failures) {
    EXPECT_EQ(f.Error.message(), "Cannot set config: Invalid config data for 0x40: 120 != 119");
  }
  // Device 61's count is still 1 from the earlier Multi write, which shows that the failed call
  // sent nothing.
  EXPECT_EQ(a.CountReceived(Command::KX_CMD_SET_CONFIG), 1u);
}

TEST_P(BlockHandlerTest, ExPairReadsAndWritesUnderItsOwnCommands) {
  simdev::SimDevice& d = Connect(71);
  Bytes reply;
  util::conv::Writer w(reply);
  // Same framing as the plain pair: main header {1, 12}, sub header {1, 4}, then 4 data bytes.
  w.U32(0x1), w.U32(12), w.U32(0x1), w.U32(4), w.U32(0xAABBCCDD);
  simdev::Reply answer;
  answer.payload = reply;
  d.Script(Command::KX_CMD_GET_CONFIG_EX, answer);
  auto blocks = graph_->config_common.GetConfigEx(Conn(71), 71, 0x1);
  ASSERT_TRUE(blocks.ok()) << blocks.status();
  // U32 writes little-endian, so 0xAABBCCDD comes back as DD CC BB AA.
  EXPECT_EQ(blocks->data[0], (Bytes{0xDD, 0xCC, 0xBB, 0xAA}));
  ASSERT_TRUE(graph_->config_common.SetConfigEx(Conn(71), 71, {{0x1, 4}}, {Bytes{1, 2, 3, 4}}).ok());
  simdev::Received wrote;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SET_CONFIG_EX, 1s, &wrote));
  EXPECT_EQ(wrote.payload, (Bytes{1, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}));

  // The declared size is 4 but only 1 byte is given, so the call fails before sending, with the EX
  // context in front of the message.
  absl::Status s = graph_->config_common.SetConfigEx(Conn(71), 71, {{0x1, 4}}, {Bytes{1}});
  EXPECT_EQ(s.message(), "Cannot set config ex: Invalid config data for 0x1: 4 != 1");
  simdev::Reply silent;
  // A silent reply makes the device not answer. With the 200 ms command timeout, the read fails
  // with the async-receive timeout, wrapped twice.
  silent.silent = true;
  d.Script(Command::KX_CMD_GET_CONFIG_EX, silent);
  EXPECT_EQ(graph_->config_common.GetConfigEx(Conn(71), 71, 0x1).status().message(),
            "Cannot get config ex: Cannot receive the async packet: Timeout for receiving an async packet");
}

// Gives the two instantiations readable names, TLS or TCP, in place of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Links, BlockHandlerTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; });

}  // namespace config_block_handler_test
}  // namespace proto::command::config
