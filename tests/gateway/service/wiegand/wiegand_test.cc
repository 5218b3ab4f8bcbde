// The Wiegand service end to end: a real gRPC client, simulated parents over
// TCP and TLS, and the exact packets they receive.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gateway/service/rs485/slave_fixture.h"
#include "gateway/service/wiegand/impl/convert.h"
#include "proto/command/config/data/wiegand.h"
#include "util/conv/record.h"

namespace slavetest {
namespace wiegand_test {

namespace api = ruvo::wiegand;
namespace data = proto::command::config::data;
using Stub = api::Wiegand::Stub;
using testing::StartsWith;

using WiegandTest = SlaveTest;

// Builds a format with the given ID and length. Its single ID field is `length` bytes long, with
// byte 0 set to 1 and the rest zero. Because byte 0 is written, `length` must be at least 1.
api::WiegandFormat Format(uint32_t id, uint32_t length = 26) {
  api::WiegandFormat f;
  f.set_formatid(id);
  f.set_length(length);
  std::string field(length, '\0');
  field[0] = 1;
  f.add_idfields(field);
  return f;
}

// The blocks of a set-config payload, in order.
std::vector<std::pair<uint32_t, Bytes>> Blocks(const Received& r) {
  std::vector<std::pair<uint32_t, Bytes>> out;
  util::conv::Reader rd(r.payload);
  // The first 8 bytes of the payload come before the blocks and are skipped. Each block after them
  // is a 32-bit mask, a 32-bit size and that many bytes.
  rd.Skip(8);
  // The loop ends on a failed read or when the payload is used up.
  while (rd.ok() && rd.remaining() > 0) {
    uint32_t mask = rd.U32();
    uint32_t size = rd.U32();
    auto b = rd.Bytes(size);
    out.emplace_back(mask, Bytes(b.begin(), b.end()));
  }
  // A block that runs past the payload's end leaves the reader failed, which fails the test here
  // instead of going unnoticed.
  EXPECT_TRUE(rd.ok());
  return out;
}

// --- Interface and formats ------------------------------------------------------

TEST_P(WiegandTest, SetConfigWritesTheFormAndReadsBack) {
  simdev::SimDevice& d = Connect(30);
  // Each case lists the block masks expected in the written payload, in order, and the header
  // Param2. Param2 is their OR: 0x2000 | 0x2000000 = 0x2002000.
  struct Case {
    const char* name;
    api::WiegandConfig config;
    std::vector<uint32_t> masks;
    uint32_t param2;
  };
  api::WiegandConfig single;
  *single.add_formats() = Format(7);
  single.set_failcode(300);
  api::WiegandConfig two = single;
  *two.add_formats() = Format(9, 34);
  // A CSN format next to one regular format also brings the second block, the same as a second
  // regular format does.
  api::WiegandConfig csn = single;
  *csn.mutable_csnformat() = Format(20, 32);
  const Case cases[] = {
      {"single", single, {0x2000}, 0x2000},
      {"two formats", two, {0x2000, 0x2000000}, 0x2002000},
      {"CSN format", csn, {0x2000, 0x2000000}, 0x2002000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::SetConfigRequest req;
    req.set_deviceid(30);
    *req.mutable_config() = c.config;
    api::SetConfigResponse resp;
    grpc::Status s = CallOn(wiegand(), &Stub::SetConfig, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    // Next takes the next packet of that command that the simulated device received.
    Received w = Next(d, Command::KX_CMD_SET_CONFIG);
    EXPECT_EQ(w.header.Param2, c.param2);
    EXPECT_EQ(w.header.DeviceID, 30u);
    auto blocks = Blocks(w);
    ASSERT_EQ(blocks.size(), c.masks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].first, c.masks[i]);
    }
    EXPECT_EQ(blocks[0].second[3], 44);  // failCode 300
    // What the device stored reads back; a single-format write leaves the
    // multi block as it was, unread.
    Bytes multi = blocks.size() > 1 ? blocks[1].second : Bytes(4592, 0xAB);
    // The scripted reply carries both blocks, because the read asks for both. The first block is
    // exactly what was written.
    d.ScriptOnce(Command::KX_CMD_GET_CONFIG,
                 {.payload = ConfigPayload({{0x2000, blocks[0].second}, {0x2000000, multi}})});
    api::GetConfigRequest get;
    get.set_deviceid(30);
    api::GetConfigResponse got;
    s = CallOn(wiegand(), &Stub::GetConfig, get, &got);
    ASSERT_TRUE(s.ok()) << s.error_message();
    // The read asks for both blocks (Param2 0x2002000) even when the write sent only one.
    EXPECT_EQ(Next(d, Command::KX_CMD_GET_CONFIG).header.Param2, 0x2002000u);
    api::WiegandConfig want = c.config;
    want.set_failcode(44);  // the low 8 bits of 300
    // Comparing serialized bytes checks every field at once, including format order and the CSN
    // format.
    EXPECT_EQ(got.config().SerializeAsString(), want.SerializeAsString());
  }
}

TEST_P(WiegandTest, GetConfigFailures) {
  simdev::SimDevice& d = Connect(31);
  // A format length of 300 is over the 256 limit named in the expected message.
  data::KXWiegandConfig bad_length;
  bad_length.Format.Length = 300;
  struct Case {
    Bytes payload;
    std::string text;
  };
  // There is one case per failure: a 312-byte 0x2000 block with no 0x2000000 block, a full pair
  // whose format length is bad, and a block with the unknown mask 0x40.
  const Case cases[] = {
      {ConfigPayload({{0x2000, Bytes(312, 0)}}), "Incomplete wiegand config: true false"},
      {ConfigPayload({{0x2000, util::conv::ToBytes(bad_length)}, {0x2000000, Bytes(4592, 0)}}),
       "Invalid wiegand format 0: length 300 > 256"},
      {ConfigPayload({{0x40, Bytes(4, 0)}}), "Cannot parse wiegand config: Invalid wiegand config mask: 0x40"},
  };
  for (const Case& c : cases) {
    // ScriptOnce answers only the next GET_CONFIG, so each case gets its own reply.
    d.ScriptOnce(Command::KX_CMD_GET_CONFIG, {.payload = c.payload});
    api::GetConfigRequest req;
    req.set_deviceid(31);
    api::GetConfigResponse resp;
    grpc::Status s = CallOn(wiegand(), &Stub::GetConfig, req, &resp);
    // Each parse failure of a device reply surfaces as INTERNAL with the parser's text.
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), c.text);
  }
}

TEST_P(WiegandTest, RefusedConfigsContactNoDevice) {
  simdev::SimDevice& d = Connect(32);
  api::WiegandConfig sixteen;
  for (uint32_t id = 1; id <= 16; ++id) {
    *sixteen.add_formats() = Format(id);
  }
  // Sixteen copies of one format ID give the same count error, so the limit applies to the list
  // length and not to distinct IDs.
  api::WiegandConfig repeated;
  for (int i = 0; i < 16; ++i) {
    *repeated.add_formats() = Format(1);
  }
  struct Case {
    const char* name;
    uint32_t id;
    std::optional<api::WiegandConfig> config;
    std::string text;
  };
  // The "no format" case targets device 99, which is not connected, yet expects INVALID_ARGUMENT.
  // So the config is checked before the device is looked up.
  const Case cases[] = {
      {"absent config", 32, std::nullopt, "Config should not be null"},
      {"no format, device not connected", 99, api::WiegandConfig(), "At least one format should be defined"},
      {"sixteen distinct", 32, sixteen, "Too many wiegand formats: 16 > 15"},
      {"sixteen repeated", 32, repeated, "Too many wiegand formats: 16 > 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::SetConfigRequest req;
    req.set_deviceid(c.id);
    api::SetConfigMultiRequest multi;
    multi.add_deviceids(c.id);
    // Without a config the field stays unset on both requests, which yields "Config should not be
    // null".
    if (c.config) {
      *req.mutable_config() = *c.config;
      *multi.mutable_config() = *c.config;
    }
    api::SetConfigResponse resp;
    grpc::Status s = CallOn(wiegand(), &Stub::SetConfig, req, &resp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), c.text);
    api::SetConfigMultiResponse mresp;
    s = CallOn(wiegand(), &Stub::SetConfigMulti, multi, &mresp);
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(s.error_message(), c.text);
    // A request refused as a whole carries no per-device entries in its status.
    EXPECT_TRUE(Entries(s).empty());
  }
  // None of the refused calls sent a packet to device 32.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);
}

TEST_P(WiegandTest, SetConfigMulti) {
  simdev::SimDevice& a = Connect(33);
  simdev::SimDevice& b = Connect(34);
  // Script, unlike ScriptOnce, makes every SET_CONFIG to device 34 fail with reply code 3.
  b.Script(Command::KX_CMD_SET_CONFIG, {.code = 3});
  api::SetConfigMultiRequest req;
  // Device 35 is never connected.
  for (uint32_t id : {33u, 34u, 35u}) {
    req.add_deviceids(id);
  }
  *req.mutable_config()->add_formats() = Format(7);
  api::SetConfigMultiResponse resp;
  grpc::Status s = CallOn(wiegand(), &Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // One device succeeded and two failed, so the call reports INTERNAL with the counts.
  EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 2u);
  // The unconnected device is listed first with NOT_FOUND (5). The device whose reply failed
  // follows with INTERNAL (13).
  EXPECT_EQ(entries[0].deviceid(), 35u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  EXPECT_EQ(entries[1].deviceid(), 34u);
  EXPECT_EQ(entries[1].code(), 13);
  EXPECT_EQ(Next(a, Command::KX_CMD_SET_CONFIG).header.Param2, 0x2000u);

  // A multi request without device IDs is refused with NOT_FOUND.
  api::SetConfigMultiRequest none;
  *none.mutable_config() = req.config();
  s = CallOn(wiegand(), &Stub::SetConfigMulti, none, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

// --- Slave devices --------------------------------------------------------------

api::WiegandDeviceInfo Slave(uint32_t id) {
  // Both LED outputs are on the slave itself: green on port 2, red on port 3.
  api::WiegandDeviceInfo info;
  info.set_deviceid(id);
  info.mutable_greenledoutput()->set_deviceid(id);
  info.mutable_greenledoutput()->set_port(2);
  info.mutable_redledoutput()->set_deviceid(id);
  info.mutable_redledoutput()->set_port(3);
  return info;
}

TEST_P(WiegandTest, SetDeviceRegistersWritesWiringAndRoutes) {
  simdev::SimDevice& parent = Connect(40);
  // Parent 40 already routes RS485 slave 900, which the Wiegand update must keep.
  manager().ReplaceSlaveList(40, proto::device::SlaveKind::kRS485, {900});
  api::SetDeviceRequest req;
  req.set_parentdeviceid(40);
  *req.add_deviceinfos() = Slave(10);
  *req.add_deviceinfos() = Slave(11);
  api::SetDeviceResponse resp;
  grpc::Status s = CallOn(wiegand(), &Stub::SetDevice, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();

  // The parent's current list is read first. It is empty, so only an add follows, with Param1 as
  // the count and the IDs as little-endian 32-bit values.
  Received get = Next(parent, Command::KX_CMD_GET_WIEGAND_DEVICE);
  EXPECT_EQ(get.header.DeviceID, 40u);
  Received add = Next(parent, Command::KX_CMD_ADD_WIEGAND_DEVICE);
  EXPECT_EQ(add.header.Param1, 2u);
  EXPECT_EQ(add.payload, (Bytes{10, 0, 0, 0, 11, 0, 0, 0}));
  EXPECT_EQ(parent.CountReceived(Command::KX_CMD_DEL_WIEGAND_DEVICE), 0u);
  for (uint32_t id : {10u, 11u}) {
    // Each slave's wiring goes out over the parent's connection, addressed to the slave ID. It is
    // one 0x100000 block equal to ToDeviceConfig of the request's info.
    Received w = Next(parent, Command::KX_CMD_SET_CONFIG);
    EXPECT_EQ(w.header.DeviceID, id);
    EXPECT_EQ(w.header.Param2, 0x100000u);
    auto blocks = Blocks(w);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].second, util::conv::ToBytes(gateway::service::wiegand::impl::ToDeviceConfig(Slave(id))));
    EXPECT_EQ(blocks[0].second[12], 2);  // green LED first
  }
  // The manager's table now holds both Wiegand slaves next to the untouched RS485 one.
  auto slaves = manager().GetSlave({40});
  ASSERT_EQ(slaves.size(), 1u);
  EXPECT_EQ(slaves[0].WiegandSlaveIDs, (std::vector<uint32_t>{10, 11}));
  EXPECT_EQ(slaves[0].RS485SlaveIDs, (std::vector<uint32_t>{900}));

  ruvo::device::RebootRequest reboot;
  reboot.set_deviceid(11);
  ruvo::device::RebootResponse rebooted;
  // Rebooting slave 11 through the device service reaches the parent with DeviceID 11, so the new
  // route is in use.
  ASSERT_TRUE(CallOn(device(), &ruvo::device::Device::Stub::Reboot, reboot, &rebooted).ok());
  EXPECT_EQ(Next(parent, Command::KX_CMD_REBOOT_DEVICE).header.DeviceID, 11u);

  // Read back: the parent's list and each slave's block.
  for (uint32_t id : {10u, 11u}) {
    // Replies are queued one per slave, in the parent's list order, which is the order GetDevice
    // reads each slave's config.
    parent.ScriptOnce(Command::KX_CMD_GET_CONFIG,
                      {.payload = ConfigPayload({{0x100000, util::conv::ToBytes(
                                                                gateway::service::wiegand::impl::ToDeviceConfig(
                                                                    Slave(id)))}})});
  }
  api::GetDeviceRequest get_req;
  get_req.set_parentdeviceid(40);
  api::GetDeviceResponse got;
  ASSERT_TRUE(CallOn(wiegand(), &Stub::GetDevice, get_req, &got).ok());
  ASSERT_EQ(got.deviceinfos_size(), 2);
  EXPECT_EQ(got.deviceinfos(1).SerializeAsString(), Slave(11).SerializeAsString());
  EXPECT_EQ(Next(parent, Command::KX_CMD_GET_CONFIG).header.DeviceID, 10u);
  EXPECT_EQ(Next(parent, Command::KX_CMD_GET_CONFIG).header.DeviceID, 11u);

  // An empty list deletes the parent's slaves and empties only the Wiegand list.
  api::SetDeviceRequest empty;
  empty.set_parentdeviceid(40);
  ASSERT_TRUE(CallOn(wiegand(), &Stub::SetDevice, empty, &resp).ok());
  // The list is still read first. It now holds 10 and 11, which are deleted in one packet.
  Next(parent, Command::KX_CMD_GET_WIEGAND_DEVICE);
  Received del = Next(parent, Command::KX_CMD_DEL_WIEGAND_DEVICE);
  EXPECT_EQ(del.header.Param1, 2u);
  EXPECT_EQ(del.payload, (Bytes{10, 0, 0, 0, 11, 0, 0, 0}));
  // The count of 1 is the earlier add; an empty list sends no add.
  EXPECT_EQ(parent.CountReceived(Command::KX_CMD_ADD_WIEGAND_DEVICE), 1u);
  slaves = manager().GetSlave({40});
  EXPECT_TRUE(slaves[0].WiegandSlaveIDs.empty());
  EXPECT_EQ(slaves[0].RS485SlaveIDs, (std::vector<uint32_t>{900}));
  EXPECT_TRUE(parent.WiegandSlaves().empty());

  // Nothing registered: only the read.
  ASSERT_TRUE(CallOn(wiegand(), &Stub::SetDevice, empty, &resp).ok());
  // The parent's list is now empty, so the call only reads it and sends no delete.
  Next(parent, Command::KX_CMD_GET_WIEGAND_DEVICE);
  EXPECT_EQ(parent.CountReceived(Command::KX_CMD_DEL_WIEGAND_DEVICE), 1u);
}

TEST_P(WiegandTest, SetDeviceFailures) {
  simdev::SimDevice& parent = Connect(41);
  // The parent starts with slaves 5 and 6, so SetDevice must delete them before adding 12.
  parent.SetWiegandSlaves({5, 6});
  api::SetDeviceRequest req;
  req.set_parentdeviceid(41);
  *req.add_deviceinfos() = Slave(12);
  api::SetDeviceResponse resp;

  // A failed delete sends no add; the table stays.
  parent.ScriptOnce(Command::KX_CMD_DEL_WIEGAND_DEVICE, {.code = 3});
  grpc::Status s = CallOn(wiegand(), &Stub::SetDevice, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_THAT(s.error_message(), StartsWith("Packet error: "));
  Next(parent, Command::KX_CMD_DEL_WIEGAND_DEVICE);
  EXPECT_EQ(parent.CountReceived(Command::KX_CMD_ADD_WIEGAND_DEVICE), 0u);
  // The manager has no entry for parent 41 after the failed delete.
  EXPECT_TRUE(manager().GetSlave({41}).empty());

  // A failed wiring write: the parent has the new list, the table not.
  parent.ScriptOnce(Command::KX_CMD_SET_CONFIG, {.code = 3});
  s = CallOn(wiegand(), &Stub::SetDevice, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // The add reached the parent before the wiring write failed.
  EXPECT_EQ(parent.WiegandSlaves(), (std::vector<uint32_t>{12}));
  EXPECT_TRUE(manager().GetSlave({41}).empty());

  // A list that cannot be read.
  parent.ScriptOnce(Command::KX_CMD_GET_WIEGAND_DEVICE, {.payload = Bytes(6, 1)});
  // A 6-byte list reply cannot be decoded and stops the call.
  s = CallOn(wiegand(), &Stub::SetDevice, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Invalid Wiegand device: unexpected EOF");

  // Device ID 0 anywhere: refused before the parent is looked up.
  *req.add_deviceinfos() = Slave(0);
  // Parent 99 is not connected, yet the ID check answers first.
  req.set_parentdeviceid(99);
  s = CallOn(wiegand(), &Stub::SetDevice, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Invalid device ID");

  // With no slave infos the request passes validation and fails on looking up parent 99.
  req.clear_deviceinfos();
  s = CallOn(wiegand(), &Stub::SetDevice, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

TEST_P(WiegandTest, GetDeviceAndSearchDevice) {
  simdev::SimDevice& parent = Connect(42);
  // There are three slaves but only two scripted replies. The 208-byte block parses and the
  // 100-byte one is short, so the call fails.
  parent.SetWiegandSlaves({20, 21, 22});
  parent.ScriptOnce(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{0x100000, Bytes(208, 0)}})});
  parent.ScriptOnce(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{0x100000, Bytes(100, 0)}})});
  api::GetDeviceRequest req;
  req.set_parentdeviceid(42);
  api::GetDeviceResponse resp;
  grpc::Status s = CallOn(wiegand(), &Stub::GetDevice, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot parse wiegand config: unexpected EOF");
  // A failed read returns no infos at all, not even the ones already read.
  EXPECT_EQ(resp.deviceinfos_size(), 0);

  parent.SetWiegandSlaves({});
  // An empty list needs no config read and succeeds with nothing.
  ASSERT_TRUE(CallOn(wiegand(), &Stub::GetDevice, req, &resp).ok());
  EXPECT_EQ(resp.deviceinfos_size(), 0);

  // Search: the detected IDs in the parent's order, split inside an ID.
  parent.SetWiegandDetected({8, 3, 8});
  // The reply arrives in pieces cut at bytes 2 and 7, inside the first and second IDs. The
  // repeated 8 is kept.
  parent.ScriptOnce(Command::KX_CMD_WIEGAND_DISCOVER, {.payload = IDBytes({8, 3, 8}), .split_at = {2, 7}});
  api::SearchDeviceRequest search;
  search.set_parentdeviceid(42);
  api::SearchDeviceResponse found;
  ASSERT_TRUE(CallOn(wiegand(), &Stub::SearchDevice, search, &found).ok());
  EXPECT_EQ(std::vector<uint32_t>(found.wieganddeviceids().begin(), found.wieganddeviceids().end()),
            (std::vector<uint32_t>{8, 3, 8}));
  // Searching registers nothing with the manager.
  EXPECT_TRUE(manager().GetSlave({42}).empty());
}

TEST_P(WiegandTest, SearchOfASilentParentWaitsTheCommandTimeout) {
  simdev::SimDevice& d = Connect(43);
  // The parent never answers a discover.
  d.Script(Command::KX_CMD_WIEGAND_DISCOVER, {.silent = true});
  TimeoutClasses();
  api::SearchDeviceRequest req;
  req.set_parentdeviceid(43);
  api::SearchDeviceResponse resp;
  const auto start = std::chrono::steady_clock::now();
  grpc::Status s = CallOn(wiegand(), &Stub::SearchDevice, req, &resp);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_THAT(s.error_message(), StartsWith("Cannot search wiegand devices: "));
  // The failure comes before kLongCmdMs has passed.
  EXPECT_LT(waited, std::chrono::milliseconds(kLongCmdMs));
}

// Every test runs once per link kind, named by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, WiegandTest, testing::Bool(), LinkName);

}  // namespace wiegand_test
}  // namespace slavetest
