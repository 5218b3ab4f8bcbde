// Connection mode, SSL on and off and device search end to end: a real gRPC
// client, DefaultConnectImpl over the configuration codec and the connection
// commands, and simulated devices over plain TCP and TLS.

#include <gtest/gtest.h>

#include "support/config/config_payload.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "google/rpc/status.pb.h"
#include "orvelin/service/err/err.pb.h"
#include "proto/command/config/data/ip_config.h"
#include "proto/config/config.h"
#include "support/connect/connect_graph.h"
#include "support/wait/wait_for.h"
#include "util/conv/bytes.h"
#include "util/conv/record.h"

namespace connecttest {
namespace connect_mode_test {

using namespace std::chrono_literals;
namespace pb = ::ruvo::connect;
namespace data = ::proto::command::config::data;
using proto::packet::Command;
using simdev::Bytes;
using simdev::Reply;

// The command time-out of the steps that wait for one (ShortTimeouts).
constexpr int64_t kCmdMs = 300;

using test_support::config::ConfigPayload;

// Overwrites b from offset `at` with the bytes of s, including any embedded zeros; at + s.size()
// must not exceed b.size().
void Put(Bytes& b, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + at); }

// An IP block as a device might hold it: texts with leftovers behind their
// terminating zero, a text with surrounding blanks, reserved bytes not zero.
// A decode-and-encode round trip would change all of these.
Bytes DeviceIPBlock(uint8_t mode) {
  data::KXIPConfig c;
  c.ConnectionMode = static_cast<data::ConnectionMode>(mode);
  c.UseDHCP = 1;
  c.Port = 51211;
  c.ServerPort = 1111;
  c.MTUSize = 1500;
  c.SSLServerPort = 2222;
  // The encoded block is 108 bytes, the size WrittenIPBlocks requires. The Put calls then
  // overwrite bytes at fixed offsets with content that decoding would not keep.
  Bytes b = util::conv::ToBytes(c);
  Put(b, 3, "\xA5");                           // Reserved1
  // The length argument keeps the embedded zero and the three bytes after it; a plain literal
  // would end at the zero.
  Put(b, 4, std::string("10.1.1.5\0zzz", 12));  // IPAddr with leftovers
  Put(b, 20, " 10.1.1.1 ");                     // Gateway with blanks
  Put(b, 36, "255.255.255.0");
  Put(b, 52, std::string("172.16.0.9\0JUNK", 15));  // ServerAddr
  Put(b, 75, "\x5A");                           // Reserved2
  std::fill(b.begin() + 78, b.end(), 0x33);     // Reserved3
  return b;
}

Bytes DeviceExtBlock() {
  // A 304-byte block built raw, with bytes a round trip would lose: leftovers after a zero at
  // offset 0, blanks around the text at 16, and non-zero bytes from 272 to the end.
  Bytes b(304, 0);
  Put(b, 0, std::string("8.8.4.4\0q", 9));
  Put(b, 16, "  gw.example.test  ");
  std::fill(b.begin() + 272, b.end(), 0x77);
  return b;
}

// A config read reply with the 304-byte block under mask 0x00400000 before the IP block under 0x4.
// This is the reverse of the order WrittenIPBlocks demands of the write.
Bytes IPReply(const Bytes& ip, const Bytes& ext) { return ConfigPayload({{0x00400000, ext}, {0x4, ip}}); }

// Answers with `payload`, in `fragments` packets `gap` apart.
Reply Answer(Bytes payload, int fragments = 1, std::chrono::milliseconds gap = 0ms) {
  Reply r;
  r.payload = std::move(payload);
  r.fragments = fragments;
  // The delay between fragments. With 2 fragments and a gap longer than the command time-out, the
  // reply never completes in time.
  r.fragment_gap = gap;
  return r;
}
// Answers with a failing result code.
Reply Refusal() {
  Reply r;
  // 0x0100 shows up in the gateway's error text as the decimal 256.
  r.code = 0x0100;
  return r;
}
Reply Silence() {
  Reply r;
  // The device sends nothing, so only the command time-out ends the gateway's wait.
  r.silent = true;
  return r;
}

class ConnectModeTest : public testing::TestWithParam<bool> {
 protected:
  bool tls() const { return GetParam(); }

  // The default command time-out: it also bounds each connection's
  // handshake, which a loaded machine must not fail.
  void SetUp() override {
    SetCmdTimeout(0);
    SetServer("10.20.30.40", 51212, 51213);
    graph_ = std::make_unique<ConnectGraph>();
  }

  // A small command time-out, once the devices are connected, for a step
  // that waits for it: a command reads it when it starts.
  static void ShortTimeouts() { SetCmdTimeout(kCmdMs); }
  void TearDown() override {
    // Devices are dropped before the graph their links run through. Then the process-wide time-out
    // and server settings go back to their defaults.
    devices_.clear();
    graph_.reset();
    proto::config::TimeoutConfig t;
    t.SetDefault();
    proto::config::SetTimeoutConfig(t);
    proto::config::ServerConfig s;
    s.SetDefault();
    proto::config::SetServerConfig(s);
  }

  // 0: the default. Keep-alive is off: no test here waits for it.
  static void SetCmdTimeout(int64_t cmd_ms) {
    proto::config::TimeoutConfig t;
    t.SetDefault();
    // A value of 0 or less keeps the default CmdTimeout.
    if (cmd_ms > 0) {
      t.CmdTimeout = cmd_ms;
    }
    t.KeepAliveTimeout = 0;
    proto::config::SetTimeoutConfig(t);
  }

  static void SetServer(const std::string& ip, int port, int ssl_port) {
    proto::config::ServerConfig s;
    s.SetDefault();
    s.IP = ip;
    s.Port = port;
    s.SSLPort = ssl_port;
    proto::config::SetServerConfig(s);
  }

  // Connects a simulated device with `id` over the test's link and waits
  // until the gateway has identified it; `*out` is then the device, owned by
  // the fixture. Use as `ASSERT_TRUE(Connect(id, &d))`.
  testing::AssertionResult Connect(uint32_t id, simdev::SimDevice** out) {
    simdev::Options o;
    o.id = id;
    o.tls = tls();
    // Waits up to kWaitTimeout for the link to report the device identified. On failure nothing is
    // added and *out is left as it was.
    absl::StatusOr<std::unique_ptr<simdev::SimDevice>> sim = graph_->link.ConnectDevice(o, test_support::kWaitTimeout);
    if (!sim.ok()) {
      return testing::AssertionFailure() << "device " << id << " not connected: " << sim.status();
    }
    // The deque holds unique_ptrs, so the device object does not move when later devices are
    // added; *out stays valid until TearDown.
    devices_.push_back(std::move(*sim));
    *out = devices_.back().get();
    return testing::AssertionSuccess();
  }

  template <typename Req, typename Resp, typename Rpc>
  grpc::Status Call(Rpc rpc, const Req& req, Resp* resp) {
    grpc::ClientContext ctx;
    // The 20 s deadline turns a call that never returns into a DEADLINE_EXCEEDED failure instead
    // of a hung test.
    ctx.set_deadline(std::chrono::system_clock::now() + 20s);
    // rpc is a pointer to a Stub member function, so this one helper serves every unary call of
    // the service.
    return (graph_->stub.get()->*rpc)(&ctx, req, resp);
  }

  grpc::Status SetMode(uint32_t id, pb::ConnectionMode mode) {
    pb::SetConnectionModeRequest req;
    req.set_deviceid(id);
    req.set_connectionmode(mode);
    pb::SetConnectionModeResponse resp;
    return Call(&pb::Connect::Stub::SetConnectionMode, req, &resp);
  }

  // The IP block of the one write the device received.
  static testing::AssertionResult WrittenIPBlocks(simdev::SimDevice& d, Bytes* ip, Bytes* ext) {
    simdev::Received got;
    // Waits up to 3 s for the write and returns a missing write as the failure.
    if (auto r = d.ExpectCommand(Command::KX_CMD_SET_CONFIG, 3s, &got); !r) {
      return r;
    }
    // 0x00400004 is the union of the two sub-block masks, 0x4 and 0x00400000. The 436 bytes are 8
    // for the main mask and size, plus 8 + 108 for the IP block, plus 8 + 304 for the other block.
    if (got.header.Param2 != 0x00400004 || got.header.PayloadSize != 436 || got.payload.size() != 436) {
      return testing::AssertionFailure() << "Param2 " << got.header.Param2 << ", size " << got.payload.size();
    }
    util::conv::Reader r(got.payload);
    const uint32_t main_mask = r.U32(), main_size = r.U32(), m1 = r.U32(), s1 = r.U32();
    auto b1 = r.Bytes(108);
    const uint32_t m2 = r.U32(), s2 = r.U32();
    auto b2 = r.Bytes(304);
    // The main size, 428, counts everything after the main header (436 - 8). The IP block must
    // come first, then the 304-byte block.
    if (main_mask != 0x00400004 || main_size != 428 || m1 != 4 || s1 != 108 || m2 != 0x00400000 || s2 != 304) {
      return testing::AssertionFailure() << "headers " << main_mask << " " << main_size << " " << m1 << " " << m2;
    }
    ip->assign(b1.begin(), b1.end());
    ext->assign(b2.begin(), b2.end());
    return testing::AssertionSuccess();
  }

  // Anything other than exactly one packed MultiErrorResponse in the error details gives an empty
  // list, which the callers' size assertions then reject.
  static std::vector<ruvo::err::ErrorResponse> Entries(const grpc::Status& status) {
    google::rpc::Status detail;
    ruvo::err::MultiErrorResponse multi;
    if (!detail.ParseFromString(status.error_details()) || detail.details_size() != 1 ||
        !detail.details(0).UnpackTo(&multi)) {
      return {};
    }
    return {multi.deviceerrors().begin(), multi.deviceerrors().end()};
  }

  std::unique_ptr<ConnectGraph> graph_;
  std::deque<std::unique_ptr<simdev::SimDevice>> devices_;
};

TEST_P(ConnectModeTest, TowardTheServerChangesOnlyTheModeAddressAndPorts) {
  SetServer("10.20.30.40", 70000, 51213);  // 70000 goes out as its low 16 bits, 4464
  simdev::SimDevice* d = nullptr;
  ASSERT_TRUE(Connect(11, &d));
  const Bytes ip = DeviceIPBlock(0), ext = DeviceExtBlock();
  // The device answers the read with its IP block in mode 0 and the raw 304-byte block.
  d->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(ip, ext)));

  grpc::Status st = SetMode(11, pb::DEVICE_TO_SERVER);
  ASSERT_TRUE(st.ok()) << st.error_message();
  simdev::Received read;
  // The read asks for the same union of masks, 0x00400004, that the write carries.
  ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_GET_CONFIG, 1s, &read));
  EXPECT_EQ(read.header.Param2, 0x00400004u);
  Bytes wrote_ip, wrote_ext;
  ASSERT_TRUE(WrittenIPBlocks(*d, &wrote_ip, &wrote_ext));

  // The expected block differs from the device's in four places only: the mode byte (now 1), the
  // 16-byte server address at 52 with zeros over the old leftovers, and the little-endian ports at
  // 70 and 76. 4464 is 0x1170, so bytes 0x70 0x11; 51213 is 0xC80D, so bytes 0x0D 0xC8. Reserved
  // bytes, blanks and other leftovers stay as they were.
  Bytes want = ip;
  want[0] = 1;
  std::string addr("10.20.30.40\0\0\0\0\0", 16);
  std::copy(addr.begin(), addr.end(), want.begin() + 52);
  want[70] = 4464 & 0xFF, want[71] = 4464 >> 8;
  want[76] = 51213 & 0xFF, want[77] = 51213 >> 8;
  EXPECT_EQ(wrote_ip, want);
  EXPECT_EQ(wrote_ext, ext);

  // The device now holds what was written: the same call writes nothing.
  d->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(wrote_ip, wrote_ext)));
  st = SetMode(11, pb::DEVICE_TO_SERVER);
  ASSERT_TRUE(st.ok()) << st.error_message();
  // Waiting for the second read means the second call has run. The single SET_CONFIG is still the
  // one from the first call.
  ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_GET_CONFIG, 1s));
  EXPECT_EQ(d->CountReceived(Command::KX_CMD_SET_CONFIG), 1u);
}

TEST_P(ConnectModeTest, TowardTheDeviceChangesOnlyTheModeByte) {
  simdev::SimDevice* d = nullptr;
  ASSERT_TRUE(Connect(12, &d));
  const Bytes ip = DeviceIPBlock(1), ext = DeviceExtBlock();
  d->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(ip, ext)));
  // Starting from mode 1 and asking for SERVER_TO_DEVICE changes only byte 0, to 0. The server
  // address and ports stay as the device has them.
  ASSERT_TRUE(SetMode(12, pb::SERVER_TO_DEVICE).ok());
  Bytes wrote_ip, wrote_ext;
  ASSERT_TRUE(WrittenIPBlocks(*d, &wrote_ip, &wrote_ext));
  Bytes want = ip;
  want[0] = 0;
  EXPECT_EQ(wrote_ip, want);
  EXPECT_EQ(wrote_ext, ext);
}

TEST_P(ConnectModeTest, EmptyServerAddressTakesTheOutboundAddressOrWritesNothing) {
  SetServer("", 51212, 51213);
  simdev::SimDevice* d = nullptr;
  ASSERT_TRUE(Connect(13, &d));
  d->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(DeviceIPBlock(0), DeviceExtBlock())));
  ASSERT_TRUE(SetMode(13, pb::DEVICE_TO_SERVER).ok());
  Bytes wrote_ip, wrote_ext;
  ASSERT_TRUE(WrittenIPBlocks(*d, &wrote_ip, &wrote_ext));
  EXPECT_EQ(std::string(wrote_ip.begin() + 52, wrote_ip.begin() + 68), std::string("192.0.2.7\0\0\0\0\0\0\0", 16));

  graph_->outbound = std::nullopt;  // no route out of this host
  grpc::Status st = SetMode(13, pb::DEVICE_TO_SERVER);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(st.error_message(), "Cannot set connection mode: No address of this gateway for the device");
  // The failure comes before any write, so the count is still the one write of the first call.
  EXPECT_EQ(d->CountReceived(Command::KX_CMD_SET_CONFIG), 1u);
}

TEST_P(ConnectModeTest, FragmentedReplyIsJoinedBeforeItIsParsed) {
  simdev::SimDevice* d = nullptr;
  ASSERT_TRUE(Connect(14, &d));
  const Bytes ip = DeviceIPBlock(0), ext = DeviceExtBlock();
  // Four fragments: both blocks are cut by fragment boundaries.
  d->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(ip, ext), 4, 5ms));
  grpc::Status st = SetMode(14, pb::DEVICE_TO_SERVER);
  ASSERT_TRUE(st.ok()) << st.error_message();
  Bytes wrote_ip, wrote_ext;
  ASSERT_TRUE(WrittenIPBlocks(*d, &wrote_ip, &wrote_ext));
  EXPECT_EQ(wrote_ext, ext);
  // Bytes 1 to 51, which lie before the server address, must come through the joined reply
  // unchanged, so a wrongly joined fragment would show here.
  EXPECT_EQ(wrote_ip[0], 1);
  EXPECT_TRUE(std::equal(ip.begin() + 1, ip.begin() + 52, wrote_ip.begin() + 1));

  // A fragment that never comes fails the read like any missing answer.
  ShortTimeouts();
  // Two fragments 1 s apart against a 300 ms command time-out: the second fragment arrives too
  // late.
  d->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(ip, ext), 2, 1s));
  st = SetMode(14, pb::DEVICE_TO_SERVER);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(st.error_message(),
            "Cannot set connection mode: Cannot get IP config: Cannot get config: Cannot receive multiple async "
            "packets: Timeout for receiving async packets");
}

TEST_P(ConnectModeTest, CodecErrorTextsReachTheClientUnchanged) {
  simdev::SimDevice* d = nullptr;
  ASSERT_TRUE(Connect(15, &d));
  Bytes stray = IPReply(DeviceIPBlock(0), DeviceExtBlock());
  // Three stray bytes after the last sub-block are too few for another sub-block header.
  stray.insert(stray.end(), {1, 2, 3});
  Bytes main_only = ConfigPayload({});
  struct Case {
    Reply reply;
    std::string text;
  };
  const std::string ctx = "Cannot set connection mode: ";
  // Each case fails while the reply is read or parsed, before any write. In order the cases are:
  // an empty reply; a reply too short for the main header; a main header with no sub-blocks;
  // trailing bytes; only the IP block (reported as true false); only the other block; an unknown
  // extra mask 0x10; and an IP block of 100 bytes where 108 are read.
  const Case cases[] = {
      {Answer({}), ctx + "Cannot get IP config: Invalid main header: EOF"},
      {Answer({1, 2, 3}), ctx + "Cannot get IP config: Invalid main header: unexpected EOF"},
      {Answer(main_only), ctx + "Cannot get IP config: No data for config"},
      {Answer(stray), ctx + "Cannot get IP config: Invalid sub header: unexpected EOF"},
      {Answer(ConfigPayload({{0x4, DeviceIPBlock(0)}})), ctx + "Incomplete IP config: true false"},
      {Answer(ConfigPayload({{0x00400000, DeviceExtBlock()}})), ctx + "Incomplete IP config: false true"},
      {Answer(ConfigPayload({{0x4, DeviceIPBlock(0)}, {0x10, Bytes(132, 0)}, {0x00400000, DeviceExtBlock()}})),
       ctx + "Cannot parse IP config: Invalid ip config mask: 0x10"},
      {Answer(ConfigPayload({{0x4, Bytes(100, 0)}, {0x00400000, DeviceExtBlock()}})),
       ctx + "Cannot parse IP config: unexpected EOF"},
  };
  for (const Case& c : cases) {
    d->Script(Command::KX_CMD_GET_CONFIG, c.reply);
    grpc::Status st = SetMode(15, pb::DEVICE_TO_SERVER);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL) << c.text;
    EXPECT_EQ(st.error_message(), c.text);
  }
  EXPECT_EQ(d->CountReceived(Command::KX_CMD_SET_CONFIG), 0u);

  // A refused write comes back as the transport says it.
  d->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(DeviceIPBlock(0), DeviceExtBlock())));
  // The read succeeds, so the refusal hits the write. Unlike the read failures, its message
  // carries no "Cannot set connection mode" prefix.
  d->Script(Command::KX_CMD_SET_CONFIG, Refusal());
  grpc::Status st = SetMode(15, pb::DEVICE_TO_SERVER);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
  // rfind from position 0 can only match at the start, so this checks a prefix.
  EXPECT_EQ(st.error_message().rfind("Packet error: 256: Async packet error: Packet error: ", 0), 0u)
      << st.error_message();

  // No answer at all: the command time-out ends the read.
  ShortTimeouts();
  // With 300 ms for the command, the silent read fails with the single-packet time-out text,
  // unlike the fragmented case above.
  d->Script(Command::KX_CMD_GET_CONFIG, Silence());
  st = SetMode(15, pb::DEVICE_TO_SERVER);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(st.error_message(),
            ctx + "Cannot get IP config: Cannot get config: Cannot receive the async packet: Timeout for receiving "
                  "an async packet");
}

TEST_P(ConnectModeTest, SlaveIsSwitchedOverItsParentsConnection) {
  simdev::SimDevice* parent = nullptr;
  ASSERT_TRUE(Connect(16, &parent));
  proto::device::SlaveInfo slaves;
  slaves.DeviceID = 16;
  // 1600 is registered as an RS-485 slave of device 16 and has no connection of its own.
  slaves.RS485SlaveIDs = {1600};
  graph_->manager.AddSlave({slaves});
  parent->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(DeviceIPBlock(1), DeviceExtBlock())));
  ASSERT_TRUE(SetMode(1600, pb::SERVER_TO_DEVICE).ok());
  simdev::Received got;
  ASSERT_TRUE(parent->ExpectCommand(Command::KX_CMD_SET_CONFIG, 2s, &got));
  // The write goes out on the parent's link but carries the slave's id in its header.
  EXPECT_EQ(got.header.DeviceID, 1600u);

  // 1700 is neither connected nor a registered slave.
  grpc::Status st = SetMode(1700, pb::SERVER_TO_DEVICE);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(st.error_message(), "No device found");
}

TEST_P(ConnectModeTest, MultiReportsEachDevice) {
  simdev::SimDevice* a = nullptr;
  ASSERT_TRUE(Connect(21, &a));
  simdev::SimDevice* b = nullptr;
  ASSERT_TRUE(Connect(22, &b));
  a->Script(Command::KX_CMD_GET_CONFIG, Answer(IPReply(DeviceIPBlock(0), DeviceExtBlock())));
  // Device 22 answers with only the IP block, so its read fails as incomplete.
  b->Script(Command::KX_CMD_GET_CONFIG, Answer(ConfigPayload({{0x4, DeviceIPBlock(0)}})));
  pb::SetConnectionModeMultiRequest req;
  // 23 is not connected; the summary's one success is 21.
  for (uint32_t id : {21, 23, 22}) {
    req.add_deviceids(id);
  }
  req.set_connectionmode(pb::DEVICE_TO_SERVER);
  pb::SetConnectionModeMultiResponse resp;
  grpc::Status st = Call(&pb::Connect::Stub::SetConnectionModeMulti, req, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(st.error_message(), "1 successes, 2 failures");
  auto entries = Entries(st);
  ASSERT_EQ(entries.size(), 2u);
  // Entry codes are gRPC status numbers: 5 is NOT_FOUND and 13 is INTERNAL. Here 23 comes before
  // 22, as in the request.
  EXPECT_EQ(entries[0].deviceid(), 23u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 22u);
  EXPECT_EQ(entries[1].code(), 13);
  EXPECT_EQ(entries[1].msg(), "Cannot set connection mode: Incomplete IP config: true false");
  Bytes wrote_ip, wrote_ext;
  ASSERT_TRUE(WrittenIPBlocks(*a, &wrote_ip, &wrote_ext));
  // Device a's write still set the mode byte to 1, while the failed device got no write at all.
  EXPECT_EQ(wrote_ip[0], 1);
  EXPECT_EQ(b->CountReceived(Command::KX_CMD_SET_CONFIG), 0u);

  pb::SetConnectionModeMultiRequest none;
  // An empty id list is NOT_FOUND rather than an empty success.
  st = Call(&pb::Connect::Stub::SetConnectionModeMulti, none, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(st.error_message(), "No device found");
}

TEST_P(ConnectModeTest, EnableSSLSendsTheCAOnTCPAndOnlyWarnsOnTLS) {
  simdev::SimDevice* d = nullptr;
  ASSERT_TRUE(Connect(31, &d));
  pb::EnableSSLRequest req;
  req.set_deviceid(31);
  pb::EnableSSLResponse resp;
  grpc::Status st = Call(&pb::Connect::Stub::EnableSSL, req, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  // On a TLS link the call succeeds without sending anything. On TCP it sends the root CA text as
  // the payload, with Param1 16 and Param2 0.
  if (tls()) {
    EXPECT_EQ(d->CountReceived(Command::KX_CMD_SET_ROOT_CA), 0u);
  } else {
    simdev::Received got;
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_SET_ROOT_CA, 1s, &got));
    EXPECT_EQ(got.header.Param1, 16u);
    EXPECT_EQ(got.header.Param2, 0u);
    EXPECT_EQ(std::string(got.payload.begin(), got.payload.end()), graph_->root_ca);

    // A refused CA write makes the call fail with INTERNAL and a "Cannot set root CA: " prefix.
    d->Script(Command::KX_CMD_SET_ROOT_CA, Refusal());
    st = Call(&pb::Connect::Stub::EnableSSL, req, &resp);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(st.error_message().rfind("Cannot set root CA: ", 0), 0u) << st.error_message();
  }
}

TEST_P(ConnectModeTest, DisableSSLRemovesTheCAOnTLSAndOnlyWarnsOnTCP) {
  simdev::SimDevice* d = nullptr;
  ASSERT_TRUE(Connect(32, &d));
  pb::DisableSSLRequest req;
  req.set_deviceid(32);
  pb::DisableSSLResponse resp;
  grpc::Status st = Call(&pb::Connect::Stub::DisableSSL, req, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  // The reverse of EnableSSL: on TLS the CA is deleted with an empty command, and on TCP nothing
  // is sent and the call still succeeds.
  if (tls()) {
    simdev::Received got;
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_DEL_ROOT_CA_CERT, 1s, &got));
    EXPECT_EQ(got.header.Param1, 0u);
    EXPECT_EQ(got.header.PayloadSize, 0u);
  } else {
    EXPECT_EQ(d->CountReceived(Command::KX_CMD_DEL_ROOT_CA_CERT), 0u);
  }
}

TEST_P(ConnectModeTest, SSLMultiFormsReportEachDevice) {
  simdev::SimDevice* a = nullptr;
  ASSERT_TRUE(Connect(41, &a));
  simdev::SimDevice* b = nullptr;
  ASSERT_TRUE(Connect(42, &b));
  // The device that takes the command refuses it; the other is on the
  // transport where nothing is sent.
  b->Script(tls() ? Command::KX_CMD_DEL_ROOT_CA_CERT : Command::KX_CMD_SET_ROOT_CA, Refusal());
  pb::EnableSSLMultiRequest enable;
  pb::DisableSSLMultiRequest disable;
  for (uint32_t id : {41, 42, 43}) {
    enable.add_deviceids(id);
    disable.add_deviceids(id);
  }
  pb::EnableSSLMultiResponse enable_resp;
  grpc::Status on = Call(&pb::Connect::Stub::EnableSSLMulti, enable, &enable_resp);
  pb::DisableSSLMultiResponse disable_resp;
  grpc::Status off = Call(&pb::Connect::Stub::DisableSSLMulti, disable, &disable_resp);

  // The form that sends commands fails for 43 (not found) and for 42 (refused). The other form
  // fails only for 43, since 42 is sent nothing it could refuse.
  const grpc::Status& sending = tls() ? off : on;
  const grpc::Status& warning = tls() ? on : off;
  EXPECT_EQ(sending.error_message(), "1 successes, 2 failures");
  auto entries = Entries(sending);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 43u);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 42u);
  EXPECT_EQ(entries[1].code(), 13);
  EXPECT_EQ(warning.error_message(), "2 successes, 1 failures");
  ASSERT_EQ(Entries(warning).size(), 1u);

  const Command sent = tls() ? Command::KX_CMD_DEL_ROOT_CA_CERT : Command::KX_CMD_SET_ROOT_CA;
  simdev::Received got;
  // Device 41 accepts the command; on TCP its payload is the graph's root CA.
  ASSERT_TRUE(a->ExpectCommand(sent, 1s, &got));
  if (!tls()) {
    EXPECT_EQ(std::string(got.payload.begin(), got.payload.end()), graph_->root_ca);
  }
}

TEST_P(ConnectModeTest, SearchAnswersEveryDeviceOrNotFound) {
  // An empty search result is NOT_FOUND, not an empty list.
  graph_->search.found = std::vector<proto::command::packet::udp::KXUdpDeviceInfo>{};
  pb::SearchDeviceRequest req;
  pb::SearchDeviceResponse resp;
  grpc::Status st = Call(&pb::Connect::Stub::SearchDevice, req, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(st.error_message(), "No device found in the subnet");

  proto::command::packet::udp::KXUdpDeviceInfo info;
  info.DeviceID = 77;
  info.DeviceAddr = "192.168.7.7";
  info.ConnectedIP = {192, 168, 7, 1};
  // The same device twice gives two entries, so results are passed on without merging. serveraddr
  // is ConnectedIP in dotted form.
  graph_->search.found = std::vector{info, info};
  st = Call(&pb::Connect::Stub::SearchDevice, req, &resp);
  ASSERT_TRUE(st.ok()) << st.error_message();
  ASSERT_EQ(resp.deviceinfos_size(), 2);
  EXPECT_EQ(resp.deviceinfos(1).deviceid(), 77u);
  EXPECT_EQ(resp.deviceinfos(1).serveraddr(), "192.168.7.1");

  // A search error reaches the client as INTERNAL with its text unchanged.
  graph_->search.found = absl::InternalError("Cannot send the UDP search packet: no route");
  st = Call(&pb::Connect::Stub::SearchDevice, req, &resp);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(st.error_message(), "Cannot send the UDP search packet: no route");
}

// Each test runs once per link kind, named TCP (false) and TLS (true).
INSTANTIATE_TEST_SUITE_P(Links, ConnectModeTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TLS" : "TCP"; });

}  // namespace connect_mode_test
}  // namespace connecttest
