// The Device service's commands end to end (gRPC client → DefaultDeviceImpl →
// simulated device over TCP and TLS): the exact packet of each call, its
// time-out class, the texts of device errors and time-outs, and the Multi
// convention.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <future>
#include <numeric>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/time/clock.h"
#include "gateway/service/device/device_fixture.h"
#include "support/service/certs.h"
#include "util/cert/cert_config.h"
#include "util/crypto/deployment_keys.h"
#include "gateway/err/multi.h"

namespace devicetest {
namespace device_commands_test {

using Stub = ruvo::device::Device::Stub;
namespace api = ruvo::device;

// Calls one unary RPC through a member-function pointer with a 20-second deadline and drops the
// response, so the cases compare only the returned status and what the device received.
template <typename Req, typename Resp>
grpc::Status Invoke(Stub& stub, grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*), const Req& req) {
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 20s);
  Resp resp;
  return (stub.*rpc)(&ctx, req, &resp);
}

// Deterministic payload bytes: byte i is seed + 7*i, cut to 8 bits. For example, seed 1 gives 1,
// 8, 15, 22 and so on, and different seeds keep the image and the keys apart.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    b[i] = static_cast<uint8_t>(seed + i * 7);
  }
  return b;
}

// Zero-pads a key to n bytes, or truncates it when it is longer, as resize does. It gives the
// 64-byte hash-key payload expected on the wire.
Bytes Padded(Bytes key, size_t n) {
  key.resize(n, 0);
  return key;
}

// The transport's text for a reply with result 0x0100, up to the header.
constexpr char kDeviceErrorText[] = "Packet error: 256: Async packet error: Packet error: KX_ERR_NOT_SUPPORTED {";

// Copies the bytes unchanged into a string, for the bytes fields of requests.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// One single-device call and what it must put on the wire.
struct CommandCase {
  std::string name;
  // Issues the case's RPC for the device ID given and returns its status.
  std::function<grpc::Status(Stub&, uint32_t)> call;
  // The command expected in the header of the packet the device receives.
  Command command;
  // Expected header Code, Param1 and Param2; each stays zero unless the case sets it.
  uint16_t code = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  // The expected payload, compared byte for byte; it is empty for commands that carry none.
  Bytes payload;
  bool upgrade = false;     // waits timeout.upgrade_cmd instead of timeout.cmd
  std::string context;      // what a failure's text starts with, before the transport's text
};

// Turns an RPC into a case call. It builds the request, sets its device ID, lets fill add the
// remaining fields, and then invokes it. fill may be null when the ID is the only field.
template <typename Req, typename Resp>
std::function<grpc::Status(Stub&, uint32_t)> Rpc(grpc::Status (Stub::*rpc)(grpc::ClientContext*, const Req&, Resp*),
                                                  std::function<void(Req&)> fill = nullptr) {
  return [rpc, fill](Stub& stub, uint32_t id) {
    Req req;
    req.set_deviceid(id);
    if (fill) {
      fill(req);
    }
    return Invoke(stub, rpc, req);
  };
}

// Per the expected packets in Cases, withnetwork selects KX_CMD_RESET_CONFIG and its absence
// KX_CMD_RESET_CONFIG_EX. withdb sets Code 1 in both.
std::function<grpc::Status(Stub&, uint32_t)> ResetConfig(bool with_network, bool with_db) {
  return Rpc<api::ResetConfigRequest, api::ResetConfigResponse>(&Stub::ResetConfig, [=](api::ResetConfigRequest& r) {
    r.set_withnetwork(with_network);
    r.set_withdb(with_db);
  });
}

// The image is captured by value, so the call keeps its own copy after Cases returns.
std::function<grpc::Status(Stub&, uint32_t)> Firmware(const Bytes& image) {
  return Rpc<api::UpgradeFirmwareRequest, api::UpgradeFirmwareResponse>(
      &Stub::UpgradeFirmware, [image](api::UpgradeFirmwareRequest& r) { r.set_firmwaredata(Str(image)); });
}

// The key is captured by value, like the firmware image.
std::function<grpc::Status(Stub&, uint32_t)> SetKey(const Bytes& key) {
  return Rpc<api::SetHashKeyRequest, api::SetHashKeyResponse>(
      &Stub::SetHashKey, [key](api::SetHashKeyRequest& r) { r.set_hashkey(Str(key)); });
}

// Each entry gives name, call and command, then optionally code, param1, param2, payload, upgrade
// and context in member order; omitted trailing members keep their defaults. For example,
// UpgradeFirmware expects Code 0xFF, Param1 3000 (the image length) and the image as payload.
// SetHashKey70 expects only the first 64 of its 70 bytes.
std::vector<CommandCase> Cases() {
  const Bytes image = Pattern(3000, 1);
  const Bytes key32 = Pattern(32, 9), key70 = Pattern(70, 11);
  return {
      {"Lock", Rpc<api::LockRequest, api::LockResponse>(&Stub::Lock), Command::KX_CMD_LOCK_DEVICE},
      {"Unlock", Rpc<api::UnlockRequest, api::UnlockResponse>(&Stub::Unlock), Command::KX_CMD_UNLOCK_DEVICE},
      {"Reboot", Rpc<api::RebootRequest, api::RebootResponse>(&Stub::Reboot), Command::KX_CMD_REBOOT_DEVICE},
      {"FactoryReset", Rpc<api::FactoryResetRequest, api::FactoryResetResponse>(&Stub::FactoryReset),
       Command::KX_CMD_FACTORY_RESET},
      {"ClearDB", Rpc<api::ClearDBRequest, api::ClearDBResponse>(&Stub::ClearDB), Command::KX_CMD_RESET_DATABASE},
      {"ResetConfigNetwork", ResetConfig(true, false), Command::KX_CMD_RESET_CONFIG, 0},
      {"ResetConfigNetworkDB", ResetConfig(true, true), Command::KX_CMD_RESET_CONFIG, 1},
      {"ResetConfigKeepNetwork", ResetConfig(false, false), Command::KX_CMD_RESET_CONFIG_EX, 0},
      {"ResetConfigKeepNetworkDB", ResetConfig(false, true), Command::KX_CMD_RESET_CONFIG_EX, 1},
      {"UpgradeFirmware", Firmware(image), Command::KX_CMD_UPDATE_FIRMWARE, 0xFF, 3000, 0, image, true},
      {"UpgradeFirmwareEmpty", Firmware({}), Command::KX_CMD_UPDATE_FIRMWARE, 0xFF, 0, 0, {}, true},
      {"SetHashKey32", SetKey(key32), Command::KX_CMD_SET_HASH_KEY, 0, 0, 0, Padded(key32, 64)},
      {"SetHashKey70", SetKey(key70), Command::KX_CMD_SET_HASH_KEY, 0, 0, 0, Bytes(key70.begin(), key70.begin() + 64)},
      {"SetHashKeyEmpty", SetKey({}), Command::KX_CMD_SET_HASH_KEY, 0, 0, 0, Bytes(64, 0)},
      {"GetHashKey", Rpc<api::GetHashKeyRequest, api::GetHashKeyResponse>(&Stub::GetHashKey),
       Command::KX_CMD_GET_HASH_KEY, 0, 0, 0, {}, false, "Cannot get hash key: "},
      {"GetInfo", Rpc<api::GetInfoRequest, api::GetInfoResponse>(&Stub::GetInfo), Command::KX_CMD_GET_CONFIG, 0, 0,
       1, {}, false, "Cannot get factory config: Cannot get config: "},
      {"GetCapability", Rpc<api::GetCapabilityRequest, api::GetCapabilityResponse>(&Stub::GetCapability),
       Command::KX_CMD_GET_DEVICE_CAPABILITY, 0, 0, 0, {}, false, "Cannot get device capability: "},
  };
}

using DeviceCommandsTest = DeviceServiceTest;

// Runs every case in turn against one simulated device. Each packet must arrive within 5 s before
// the next call, and its whole header and payload are compared.
TEST_P(DeviceCommandsTest, EachCallSendsItsPacket) {
  simdev::SimDevice& d = Connect(501);
  for (const CommandCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    c.call(*graph_->stub, 501);
    simdev::Received got;
    ASSERT_TRUE(d.ExpectCommand(c.command, 5s, &got));
    EXPECT_EQ(got.header.DeviceID, 501u);
    EXPECT_EQ(got.header.Code, c.code);
    EXPECT_EQ(got.header.Param1, c.param1);
    EXPECT_EQ(got.header.Param2, c.param2);
    EXPECT_EQ(got.header.PayloadSize, c.payload.size());
    EXPECT_EQ(got.payload, c.payload);
  }
}

// Each case first meets a scripted reply with result 0x0100, which must come back as INTERNAL: the
// case's context, then the transport's text. After that, silence checks each time-out's text and
// its class.
TEST_P(DeviceCommandsTest, DeviceErrorsAndTimeOutsKeepTheirTexts) {
  simdev::SimDevice& d = Connect(502);
  ShortTimeouts();
  const std::vector<CommandCase> cases = Cases();
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    d.ScriptOnce(c.command, {.code = 0x0100});
    grpc::Status s = c.call(*graph_->stub, 502);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_TRUE(absl::StartsWith(s.error_message(), c.context + kDeviceErrorText)) << s.error_message();
  }

  // The device stays silent: every call ends with its time-out. The calls
  // run at once, so that the test lasts one long time-out, not their sum.
  struct Outcome {
    // The call's status, as the client received it.
    grpc::Status status;
    // Wall time around the call, measured on the call's own thread.
    int64_t waited_ms;
  };
  std::vector<std::future<Outcome>> outcomes;
  for (const CommandCase& c : cases) {
    // All silences are scripted before any call starts, so every command is already silenced when
    // its packet arrives.
    d.ScriptOnce(c.command, {.silent = true});
  }
  for (const CommandCase& c : cases) {
    // Each call runs on its own thread, so the time-outs elapse together; the call is copied into
    // the lambda.
    outcomes.push_back(std::async(std::launch::async, [this, call = c.call] {
      const absl::Time start = absl::Now();
      grpc::Status s = call(*graph_->stub, 502);
      return Outcome{s, absl::ToInt64Milliseconds(absl::Now() - start)};
    }));
  }
  // Futures are read in case order, so outcomes[i] belongs to cases[i].
  for (size_t i = 0; i < cases.size(); ++i) {
    const CommandCase& c = cases[i];
    SCOPED_TRACE(c.name);
    Outcome o = outcomes[i].get();
    EXPECT_EQ(o.status.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(o.status.error_message(),
              c.context + "Cannot receive the async packet: Timeout for receiving an async packet");
    // The time-out class: uploads wait timeout.upgrade_cmd, the rest timeout.cmd.
    EXPECT_GE(o.waited_ms, c.upgrade ? kUpgradeMs : kCmdMs);
    // Non-upload calls must also end before the upgrade time-out, which shows they did not wait in
    // the longer class. Uploads only get a lower bound.
    if (!c.upgrade) {
      EXPECT_LT(o.waited_ms, kUpgradeMs);
    }
  }
}

// ID 999 is never connected: every case fails without sending, as NOT_FOUND with the same text.
TEST_P(DeviceCommandsTest, NotConnectedIsStatusFive) {
  for (const CommandCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    grpc::Status s = c.call(*graph_->stub, 999);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_EQ(s.error_message(), "Cannot get connection");
  }
}

// DeleteRootCA reports success on both links, but sends its packet only over TLS.
TEST_P(DeviceCommandsTest, DeleteRootCAOnlyOnTLS) {
  simdev::SimDevice& d = Connect(503);
  api::DeleteRootCARequest req;
  req.set_deviceid(503);
  EXPECT_TRUE(Invoke(*graph_->stub, &Stub::DeleteRootCA, req).ok());
  if (tls()) {
    EXPECT_TRUE(d.ExpectCommand(Command::KX_CMD_DEL_ROOT_CA_CERT, 5s));
  } else {
    // A later command is the first packet the device sees.
    Rpc<api::LockRequest, api::LockResponse>(&Stub::Lock)(*graph_->stub, 503);
    // Over TCP, once the Lock has arrived, no DEL_ROOT_CA packet may have been received before it.
    ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_LOCK_DEVICE, 5s));
    EXPECT_EQ(d.CountReceived(Command::KX_CMD_DEL_ROOT_CA_CERT), 0u);
  }
}

// --- PIN-hash key ------------------------------------------------------------

// The deployment's PIN-hash key as start-up loads it: from its file in the
// certificate directory.
class HashKeyTest : public DeviceServiceTest {
 protected:
  // The hash-key file gets the bytes 200, 201 and so on, cut to 8 bits, and is made owner-only
  // (0600). The deployment keys must then load from this directory before any test body runs.
  void SetUp() override {
    DeviceServiceTest::SetUp();
    for (size_t i = 0; i < kDefault.size(); ++i) {
      kDefault[i] = static_cast<uint8_t>(200 + i);
    }
    util::cert::CertConfig config;
    config.SetDefault();
    config.Dir = dir_.path();
    const std::string path = dir_.File(config.HashKey);
    test_support::service::WriteFile(path, std::string(kDefault.begin(), kDefault.end()));
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    absl::Status loaded = util::crypto::LoadDeploymentKeys(config);
    ASSERT_TRUE(loaded.ok()) << loaded;
  }
  // Temporary certificate directory holding the key file.
  test_support::service::TempDir dir_;
  // The key as written to the file; tests compare wire payloads and checksums against it.
  util::crypto::Key kDefault{};
};

// With setdefault, the request's own hashkey is ignored, and the configured key, zero-padded to 64
// bytes, is sent instead.
TEST_P(HashKeyTest, SetDefaultSendsTheConfiguredKey) {
  simdev::SimDevice& d = Connect(601);
  api::SetHashKeyRequest req;
  req.set_deviceid(601);
  req.set_setdefault(true);
  req.set_hashkey("ignored when the default is asked for");
  ASSERT_TRUE(Invoke(*graph_->stub, &Stub::SetHashKey, req).ok());
  simdev::Received got;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SET_HASH_KEY, 5s, &got));
  EXPECT_EQ(got.payload, Padded(Bytes(kDefault.begin(), kDefault.end()), 64));
}

// The reply is the configured key followed by 16 extra bytes. isdefault and the checksum must
// match the configured key, whose sum the test computes.
TEST_P(HashKeyTest, ReportsDefaultAndChecksumOfTheFirst32Bytes) {
  simdev::SimDevice& d = Connect(602);
  Bytes reply(kDefault.begin(), kDefault.end());
  reply.insert(reply.end(), 16, 0xEE);  // ignored
  d.ScriptOnce(Command::KX_CMD_GET_HASH_KEY, {.payload = reply});
  api::GetHashKeyRequest req;
  req.set_deviceid(602);
  api::GetHashKeyResponse resp;
  ASSERT_TRUE(Call(&Stub::GetHashKey, req, &resp).ok());
  EXPECT_TRUE(resp.isdefault());
  EXPECT_EQ(resp.checksum(), std::accumulate(kDefault.begin(), kDefault.end(), 0u));

  // Flipping the low bit of byte 31, the last byte compared, is enough to make isdefault false.
  Bytes other = reply;
  other[31] ^= 1;
  d.ScriptOnce(Command::KX_CMD_GET_HASH_KEY, {.payload = other});
  ASSERT_TRUE(Call(&Stub::GetHashKey, req, &resp).ok());
  EXPECT_FALSE(resp.isdefault());

  // A 31-byte reply is too short and fails as INTERNAL, with its length in the text.
  d.ScriptOnce(Command::KX_CMD_GET_HASH_KEY, {.payload = Bytes(31, 1)});
  grpc::Status s = Call(&Stub::GetHashKey, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Invalid key: 31");
}

// --- Multi ----------------------------------------------------------------------

TEST_P(DeviceCommandsTest, MultiReportsUnconnectedAndFailingDevices) {
  // Device 701 answers normally, 702 is never connected, and 703 fails with 0x0100. The message
  // counts one success and two failures. Only the failures are listed, in request order: 702 with
  // code 5, "Not found", and 703 with code 13 and the device's error text.
  simdev::SimDevice& ok = Connect(701);
  simdev::SimDevice& failing = Connect(703);
  failing.Script(Command::KX_CMD_LOCK_DEVICE, {.code = 0x0100});
  api::LockMultiRequest req;
  for (uint32_t id : {701u, 702u, 703u}) {
    req.add_deviceids(id);
  }
  api::LockMultiResponse resp;
  grpc::Status s = Call(&Stub::LockMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
  std::vector<ruvo::err::ErrorResponse> entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].deviceid(), 702u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 703u);
  EXPECT_EQ(entries[1].code(), 13);
  EXPECT_TRUE(absl::StartsWith(entries[1].msg(), kDeviceErrorText)) << entries[1].msg();
  EXPECT_TRUE(ok.ExpectCommand(Command::KX_CMD_LOCK_DEVICE, 5s));
}

// A default client refuses response metadata above 8 KiB: the detail of a
// Multi status on a thousand devices is bounded so that it still arrives.
TEST_P(DeviceCommandsTest, MultiOnAThousandDevicesStaysReadableByADefaultClient) {
  // Only device 1 is connected, so 999 IDs fail. With the default cap, the detail is cut, the
  // message says how many entries are listed, and the listed IDs are 2, 3 and so on in order.
  Connect(1);
  api::RebootMultiRequest req;
  for (uint32_t id = 1; id <= 1000; ++id) {
    req.add_deviceids(id);
  }
  api::RebootMultiResponse resp;
  grpc::Status s = Call(&Stub::RebootMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL) << s.error_message();
  std::vector<ruvo::err::ErrorResponse> entries = Entries(s);
  // Bounds, not an exact count: the list must hold well over 100 entries and still be cut below
  // 999.
  ASSERT_GT(entries.size(), 100u);
  ASSERT_LT(entries.size(), 999u);
  EXPECT_EQ(s.error_message(),
            "1 successes, 999 failures (first " + std::to_string(entries.size()) + " listed)");
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(entries[i].deviceid(), i + 2) << i;
    ASSERT_EQ(entries[i].code(), 5) << i;
    ASSERT_EQ(entries[i].msg(), "Not found") << i;
  }

  // Unbounded, for a client that raised its limit: every entry.
  gateway::err::SetMaxErrorDetails(0);
  auto raised = ruvo::device::Device::NewStub(graph_->NewChannel(1 << 20));
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 20s);
  s = raised->RebootMulti(&ctx, req, &resp);
  gateway::err::SetMaxErrorDetails(gateway::err::kDefaultMaxErrorDetails);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL) << s.error_message();
  EXPECT_EQ(s.error_message(), "1 successes, 999 failures");
  entries = Entries(s);
  ASSERT_EQ(entries.size(), 999u);
  EXPECT_EQ(entries.front().deviceid(), 2u);
  EXPECT_EQ(entries.back().deviceid(), 1000u);
}

// The log of a Multi call over any number of IDs stays small: the absent
// devices and the entries cut from the detail are logged as a count and
// the first of them.
TEST_P(DeviceCommandsTest, MultiOverAHundredThousandIDsLogsABoundedAmount) {
  // Each call carries 100000 IDs. The reboot reaches device 1 and fails 99999, and the lock, over
  // IDs 2 to 100001, reaches no device and ends as NOT_FOUND. The log captured for both calls must
  // stay under 8192 bytes.
  Connect(1);
  api::RebootMultiRequest some_connected;
  api::LockMultiRequest none_connected;
  for (uint32_t id = 1; id <= 100000; ++id) {
    some_connected.add_deviceids(id);
    none_connected.add_deviceids(id + 1);
  }
  util::log::SetLogLevel(util::log::kInfo);
  test_support::service::LogCapture capture;
  api::RebootMultiResponse reboot;
  grpc::Status s = Call(&Stub::RebootMulti, some_connected, &reboot);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "1 successes, 99999 failures (first ")) << s.error_message();
  api::LockMultiResponse lock;
  s = Call(&Stub::LockMulti, none_connected, &lock);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  size_t bytes = 0;
  for (const std::string& line : capture.Lines()) {
    bytes += line.size();
  }
  EXPECT_LT(bytes, 8192u);
  // Per these expectations, ten absent devices are named before the count: 99999 - 10 = 99989 for
  // the reboot, and 100000 - 10 = 99990 for the lock. The detail log lists entries {2 …} through
  // {11 …}, then "… 99989 more".
  EXPECT_TRUE(capture.Contains("Cannot get connection: 99989 more devices"));
  EXPECT_TRUE(capture.Contains("Cannot get connection: 99990 more devices"));
  EXPECT_TRUE(capture.Contains("1 successes, 99999 failures: {2 5 Not found}"));
  EXPECT_TRUE(capture.Contains("{11 5 Not found} \u2026 99989 more"));
}

// Both an empty ID list and a single unconnected ID give NOT_FOUND "No device found", not a count
// of successes and failures.
TEST_P(DeviceCommandsTest, MultiWithoutConnectedDevice) {
  api::RebootMultiRequest req;
  api::RebootMultiResponse resp;
  grpc::Status s = Call(&Stub::RebootMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
  req.add_deviceids(5);
  s = Call(&Stub::RebootMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

// The Multi forms send the same packets as the single calls. The 5000-byte image goes to each
// target with Code 0xFF and Param1 5000. withdb alone, with withnetwork unset, gives
// RESET_CONFIG_EX with Code 1.
TEST_P(DeviceCommandsTest, MultiFormsSendTheirPacketsToEveryTarget) {
  simdev::SimDevice& a = Connect(801);
  simdev::SimDevice& b = Connect(802);
  const Bytes image = Pattern(5000, 3);
  api::UpgradeFirmwareMultiRequest fw;
  fw.add_deviceids(801);
  fw.add_deviceids(802);
  fw.set_firmwaredata(Str(image));
  api::UpgradeFirmwareMultiResponse fw_resp;
  ASSERT_TRUE(Call(&Stub::UpgradeFirmwareMulti, fw, &fw_resp).ok());
  EXPECT_EQ(fw_resp.deviceerrors_size(), 0);

  api::ResetConfigMultiRequest reset;
  reset.add_deviceids(801);
  reset.add_deviceids(802);
  reset.set_withdb(true);
  api::ResetConfigMultiResponse reset_resp;
  ASSERT_TRUE(Call(&Stub::ResetConfigMulti, reset, &reset_resp).ok());

  // Each header must carry its own device's ID, so each packet is addressed to its target.
  for (simdev::SimDevice* d : {&a, &b}) {
    simdev::Received got;
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_UPDATE_FIRMWARE, 5s, &got));
    EXPECT_EQ(got.header.DeviceID, d->id());
    EXPECT_EQ(got.header.Code, 0xFF);
    EXPECT_EQ(got.header.Param1, image.size());
    EXPECT_EQ(got.payload, image);
    ASSERT_TRUE(d->ExpectCommand(Command::KX_CMD_RESET_CONFIG_EX, 5s, &got));
    EXPECT_EQ(got.header.Code, 1);
  }
}

// Both suites run twice, once per value of the link flag, and are named by LinkName.
INSTANTIATE_TEST_SUITE_P(Link, DeviceCommandsTest, testing::Bool(), LinkName);
INSTANTIATE_TEST_SUITE_P(Link, HashKeyTest, testing::Bool(), LinkName);

}  // namespace device_commands_test
}  // namespace devicetest
