// The RS485 service end to end: a real gRPC client, simulated parents over
// TCP and TLS, and the exact packets they receive.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "gateway/service/rs485/slave_fixture.h"
#include "proto/command/config/data/rs485.h"
#include "util/conv/record.h"

namespace slavetest {
namespace rs485_test {

namespace api = ruvo::rs485;
namespace data = proto::command::config::data;
using Stub = api::RS485::Stub;
using testing::HasSubstr;
using testing::StartsWith;

// Parents connected with this model number receive the _EX discover and set-slave commands;
// parents connected without it receive the plain ones.
constexpr uint32_t kModelWithExtendedRS485 = 14;

using RS485Test = SlaveTest;

// One master channel at 9600 baud with three slaves, IDs 100 to 102, each with EnableOSDP and
// Connected set to 1.
data::KXRS485Config Legacy() {
  data::KXRS485Config c;
  c.Mode = data::RS485Mode::kMaster;
  c.NumOfChannels = 1;
  c.Channels[0].BaudRate = 9600;
  c.Channels[0].ChannelIndex = 0;
  c.Channels[0].UseResistance = true;
  c.Channels[0].NumOfDevice = 3;
  for (int i = 0; i < 3; ++i) {
    c.Channels[0].SlaveDevices[i] = {.DeviceID = 100u + i, .Type = 7, .EnableOSDP = 1, .Connected = 1};
  }
  return c;
}

// Channel 0 is a master at 115200 baud with slave 200 (ChannelInfo 4). Channel 1 is a slave at
// 9600 baud with no devices.
data::KXRS485ConfigEx Extended() {
  data::KXRS485ConfigEx c;
  c.Mode = {data::RS485Mode::kMaster, data::RS485Mode::kSlave};
  c.NumOfChannels = 2;
  c.Channels[0] = {.BaudRate = 115200, .ChannelIndex = 0, .NumOfDevice = 1};
  c.Channels[0].SlaveDevices[0] = {.DeviceID = 200, .Type = 9, .EnableOSDP = 1, .Connected = 0, .ChannelInfo = 4};
  c.Channels[1] = {.BaudRate = 9600, .ChannelIndex = 1};
  return c;
}

Bytes LegacyBlock(const data::KXRS485Config& c) {
  // The record is the only block of a get-config reply, stored under the mask of its form.
  return ConfigPayload({{data::kRS485ConfigMask, util::conv::ToBytes(c)}});
}
Bytes ExBlock(const data::KXRS485ConfigEx& c) {
  return ConfigPayload({{data::kRS485ConfigExMask, util::conv::ToBytes(c)}});
}

// The one block of a set-config payload (after the two headers).
Bytes WrittenBlock(const Received& r, uint32_t mask, size_t size) {
  // After the 8 header bytes come a u32 mask, a u32 size and exactly that many bytes. A short
  // read, or any byte left over, fails the expectations.
  util::conv::Reader rd(r.payload);
  rd.Skip(8);
  EXPECT_EQ(rd.U32(), mask);
  EXPECT_EQ(rd.U32(), size);
  auto b = rd.Bytes(size);
  EXPECT_TRUE(rd.ok());
  EXPECT_EQ(rd.remaining(), 0u);
  return Bytes(b.begin(), b.end());
}

// --- Settings -------------------------------------------------------------------

TEST_P(RS485Test, GetConfigReadsTheRecordInUse) {
  data::KXRS485Config legacy = Legacy();
  // A flag value of 2 is used to show how each call reads a non-zero value other than 1.
  legacy.Channels[0].SlaveDevices[0].EnableOSDP = 2;  // any non-zero byte is set here
  data::KXRS485ConfigEx ex = Extended();
  data::KXRS485Config too_many = Legacy();
  // A count larger than the record's slots is reported as the slot count: 9 channels become 4 and
  // 40 slaves become 32.
  too_many.NumOfChannels = 9;  // held to the record's 4 slots
  too_many.Channels[0].NumOfDevice = 40;  // and 32 slaves
  struct Case {
    const char* name;
    Bytes payload;
    int channels;
    std::vector<api::Mode> modes;
    int slaves_of_first;
  };
  // When a reply holds both blocks, the legacy one is read, as the "both: legacy" case expects.
  const Case cases[] = {
      {"legacy", LegacyBlock(legacy), 1, {api::MASTER}, 3},
      {"extended", ExBlock(ex), 2, {api::MASTER, api::SLAVE}, 1},
      {"both: legacy", ConfigPayload({{data::kRS485ConfigMask, util::conv::ToBytes(legacy)},
                                      {data::kRS485ConfigExMask, util::conv::ToBytes(ex)}}),
       1, {api::MASTER}, 3},
      {"counts beyond the record", LegacyBlock(too_many), 4, {api::MASTER, api::MASTER, api::MASTER, api::MASTER}, 32},
  };
  simdev::SimDevice& d = Connect(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ScriptOnce answers only the next request, so each case gets its own reply.
    d.ScriptOnce(Command::KX_CMD_GET_CONFIG, {.payload = c.payload});
    api::GetConfigRequest req;
    req.set_deviceid(10);
    api::GetConfigResponse resp;
    grpc::Status s = CallOn(rs485(), &Stub::GetConfig, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    Received r = Next(d, Command::KX_CMD_GET_CONFIG);
    // The get-config request carries this same Param2 in every case, whichever block the reply
    // contains.
    EXPECT_EQ(r.header.Param2, 0x10000008u);
    ASSERT_EQ(resp.config().channels_size(), c.channels);
    for (int i = 0; i < c.channels; ++i) {
      EXPECT_EQ(resp.config().channels(i).mode(), c.modes[i]);
    }
    EXPECT_EQ(resp.config().channels(0).slavedevices_size(), c.slaves_of_first);
    // None of these records turns on intelligent info, so the response leaves it unset.
    EXPECT_FALSE(resp.config().has_intelligentinfo());
  }
  // The flag byte 2 reads as set in the settings, not in the slave list.
  d.Script(Command::KX_CMD_GET_CONFIG, {.payload = LegacyBlock(legacy)});
  api::GetConfigRequest req;
  req.set_deviceid(10);
  api::GetConfigResponse config;
  ASSERT_TRUE(CallOn(rs485(), &Stub::GetConfig, req, &config).ok());
  EXPECT_TRUE(config.config().channels(0).slavedevices(0).enabled());
  api::GetDeviceRequest get;
  get.set_deviceid(10);
  api::GetDeviceResponse slaves;
  ASSERT_TRUE(CallOn(rs485(), &Stub::GetDevice, get, &slaves).ok());
  ASSERT_EQ(slaves.slaveinfos_size(), 3);
  // Traced case by case: slave 0 has flag 2 and reads as not enabled, slave 1 has flag 1 and reads
  // as enabled. So the slave list treats only 1 as set, while GetConfig above treats 2 as set.
  EXPECT_FALSE(slaves.slaveinfos(0).enabled());
  EXPECT_TRUE(slaves.slaveinfos(1).enabled());
}

TEST_P(RS485Test, GetConfigIntelligentInfoAndChannelIDs) {
  data::KXRS485Config c = Legacy();
  // Setting SupportConfig makes the info appear in the response. OutputFormat 1 comes back as
  // USERID, and the 8-byte exception code comes back unchanged.
  c.IntelligentInfo = {.SupportConfig = true, .UseExceptionCode = true, .ExceptionCode = {1, 2, 3, 4, 5, 6, 7, 8},
                       .OutputFormat = 1, .OSDPID = 9};
  // The channel index becomes the channel's ID and also the ID of every slave on that channel, so
  // slave 2 reads 2.
  c.Channels[0].ChannelIndex = 2;
  simdev::SimDevice& d = Connect(11);
  d.Script(Command::KX_CMD_GET_CONFIG, {.payload = LegacyBlock(c)});
  api::GetConfigRequest req;
  req.set_deviceid(11);
  api::GetConfigResponse resp;
  ASSERT_TRUE(CallOn(rs485(), &Stub::GetConfig, req, &resp).ok());
  const api::IntelligentPDInfo& info = resp.config().intelligentinfo();
  EXPECT_TRUE(info.useexceptioncode());
  EXPECT_EQ(info.exceptioncode(), std::string("\1\2\3\4\5\6\7\x08"));
  EXPECT_EQ(info.outputformat(), api::USERID);
  EXPECT_EQ(info.osdpid(), 9u);
  EXPECT_EQ(resp.config().channels(0).channelid(), 2u);
  EXPECT_EQ(resp.config().channels(0).slavedevices(2).channelid(), 2u);
}

TEST_P(RS485Test, GetDeviceChannelIDRules) {
  data::KXRS485Config legacy = Legacy();
  // Index 255 is a special case. A legacy slave then reads channel 0, while an extended slave
  // takes its own ChannelInfo (200 gets 4). The extended channel 1 has index 3, so slave 201 reads
  // 3 and its ChannelInfo of 6 is ignored.
  legacy.Channels[0].ChannelIndex = 255;
  data::KXRS485ConfigEx ex = Extended();
  ex.Channels[0].ChannelIndex = 255;
  ex.Channels[1].ChannelIndex = 3;
  ex.Channels[1].NumOfDevice = 1;
  ex.Channels[1].SlaveDevices[0] = {.DeviceID = 201, .ChannelInfo = 6};
  simdev::SimDevice& d = Connect(12);
  struct Case {
    Bytes payload;
    std::vector<uint32_t> channel_ids;
  };
  const Case cases[] = {{LegacyBlock(legacy), {0, 0, 0}}, {ExBlock(ex), {4, 3}}};
  for (const Case& c : cases) {
    d.ScriptOnce(Command::KX_CMD_GET_CONFIG, {.payload = c.payload});
    api::GetDeviceRequest req;
    req.set_deviceid(12);
    api::GetDeviceResponse resp;
    ASSERT_TRUE(CallOn(rs485(), &Stub::GetDevice, req, &resp).ok());
    ASSERT_EQ(resp.slaveinfos_size(), static_cast<int>(c.channel_ids.size()));
    for (size_t i = 0; i < c.channel_ids.size(); ++i) {
      EXPECT_EQ(resp.slaveinfos(i).channelid(), c.channel_ids[i]) << i;
    }
  }
}

TEST_P(RS485Test, SetConfigLegacyWritesBackEveryByteItDoesNotChange) {
  data::KXRS485Config c = Legacy();
  c.IntelligentInfo.SupportConfig = true;
  c.IntelligentInfo.OSDPID = 4;
  // A set first reads the device's record and writes it back, changing only the fields the request
  // covers. The record is laid out with info at bytes 4 to 19, channels starting at byte 36, and a
  // channel stride of 264; four slots give 36 + 4 × 264 = 1092 bytes.
  Bytes sent = util::conv::ToBytes(c);
  sent[2] = 0xEE;    // reserved bytes the device filled
  sent[25] = 0xEE;   // Reserved1
  sent[36 + 7] = 0xEE;  // channel 0's reserved byte
  sent[36 + 264 + 4] = 7;  // channel slot 1 beyond the request
  simdev::SimDevice& d = Connect(13);
  d.Script(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{data::kRS485ConfigMask, sent}})});

  api::SetConfigRequest req;
  req.set_deviceid(13);
  api::RS485Channel* ch = req.mutable_config()->add_channels();
  ch->set_channelid(5);
  ch->set_mode(api::SLAVE);
  ch->set_baudrate(38400);
  // Slaves in a set-config request are not written; want leaves every slave byte as it was read.
  ch->add_slavedevices()->set_deviceid(999);  // never written
  api::IntelligentPDInfo* info = req.mutable_config()->mutable_intelligentinfo();
  info->set_exceptioncode("abc");
  // Only the low byte is kept: 258 = 0x102 gives 2, which is info_bytes[11].
  info->set_osdpid(258);
  api::SetConfigResponse resp;
  grpc::Status s = CallOn(rs485(), &Stub::SetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();

  Received w = Next(d, Command::KX_CMD_SET_CONFIG);
  EXPECT_EQ(w.header.Param2, data::kRS485ConfigMask);
  EXPECT_EQ(w.header.DeviceID, 13u);
  Bytes want = sent;
  // SLAVE is written as 2, and the request's single channel sets the count to 1.
  want[0] = 2;   // Mode
  want[1] = 1;   // NumOfChannels
  // Each byte in order: SupportConfig as read, UseExceptionCode 0, the 8-byte code "abc" padded
  // with zeros, OutputFormat 0, and OSDPID 2.
  const Bytes info_bytes = {1, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0};
  std::copy(info_bytes.begin(), info_bytes.end(), want.begin() + 4);
  for (int k = 0; k < 4; ++k) {
    // 38400 is written little-endian into bytes 36 to 39.
    want[36 + k] = static_cast<uint8_t>(38400 >> (8 * k));
  }
  // The request's channelid is written as the slot's ChannelIndex.
  want[40] = 5;  // ChannelIndex
  EXPECT_EQ(WrittenBlock(w, data::kRS485ConfigMask, 1092), want);

  // Without intelligentInfo all 16 bytes are cleared; a 10-byte code is cut.
  req.mutable_config()->clear_intelligentinfo();
  ASSERT_TRUE(CallOn(rs485(), &Stub::SetConfig, req, &resp).ok());
  Bytes cleared = WrittenBlock(Next(d, Command::KX_CMD_SET_CONFIG), data::kRS485ConfigMask, 1092);
  // All 16 bytes are cleared, including the SupportConfig value that was read.
  EXPECT_EQ(Bytes(cleared.begin() + 4, cleared.begin() + 20), Bytes(16, 0));
  req.mutable_config()->mutable_intelligentinfo()->set_exceptioncode("0123456789");
  ASSERT_TRUE(CallOn(rs485(), &Stub::SetConfig, req, &resp).ok());
  Bytes cut = WrittenBlock(Next(d, Command::KX_CMD_SET_CONFIG), data::kRS485ConfigMask, 1092);
  // The code field is bytes 6 to 13, so "0123456789" is cut to its first 8 bytes.
  EXPECT_EQ(std::string(cut.begin() + 6, cut.begin() + 14), "01234567");
}

TEST_P(RS485Test, SetConfigExtendedWritesChannelsByPosition) {
  data::KXRS485ConfigEx c = Extended();
  // Slot 2 is not in the request and must be written back with its baud rate of 1200 unchanged.
  c.Channels[2].BaudRate = 1200;  // slot beyond the request
  Bytes sent = util::conv::ToBytes(c);
  sent[11] = 0xEE;  // reserved
  simdev::SimDevice& d = Connect(14);
  d.Script(Command::KX_CMD_GET_CONFIG, {.payload = ConfigPayload({{data::kRS485ConfigExMask, sent}})});
  api::SetConfigRequest req;
  req.set_deviceid(14);
  // Channels are written in request order: the one with ID 3 goes to slot 0 and the one with ID 1
  // to slot 1. The ID becomes the ChannelIndex and does not choose the slot.
  for (uint32_t id : {3u, 1u}) {
    api::RS485Channel* ch = req.mutable_config()->add_channels();
    ch->set_channelid(id);
    ch->set_mode(api::STANDALONE);
    ch->set_baudrate(id * 1000);
  }
  // The extended form has no intelligent info in the written bytes, so want does not reflect this
  // value.
  req.mutable_config()->mutable_intelligentinfo()->set_osdpid(5);  // ignored
  api::SetConfigResponse resp;
  ASSERT_TRUE(CallOn(rs485(), &Stub::SetConfig, req, &resp).ok());
  Received w = Next(d, Command::KX_CMD_SET_CONFIG);
  EXPECT_EQ(w.header.Param2, data::kRS485ConfigExMask);
  Bytes want = sent;
  // STANDALONE is written as 3 in the per-channel mode bytes 0 and 1, and byte 8 holds the channel
  // count.
  want[0] = 3;
  want[1] = 3;
  want[8] = 2;  // NumOfChannels
  for (int i = 0; i < 2; ++i) {
    const uint32_t baud = (i == 0 ? 3 : 1) * 1000;
    for (int k = 0; k < 4; ++k) {
      // Channels start at byte 44 with a stride of 392, so 44 + 8 × 392 = 3180 bytes in total.
      want[44 + i * 392 + k] = static_cast<uint8_t>(baud >> (8 * k));
    }
    want[44 + i * 392 + 4] = i == 0 ? 3 : 1;
  }
  EXPECT_EQ(WrittenBlock(w, data::kRS485ConfigExMask, 3180), want);
}

TEST_P(RS485Test, SetConfigChecksFollowTheRead) {
  simdev::SimDevice& legacy = Connect(15);
  simdev::SimDevice& ex = Connect(16);
  legacy.Script(Command::KX_CMD_GET_CONFIG, {.payload = LegacyBlock(Legacy())});
  ex.Script(Command::KX_CMD_GET_CONFIG, {.payload = ExBlock(Extended())});
  // Builds a config with the given number of master channels.
  auto config = [](int channels) {
    api::RS485Config c;
    for (int i = 0; i < channels; ++i) {
      c.add_channels()->set_mode(api::MASTER);
    }
    return c;
  };
  struct Case {
    const char* name;
    uint32_t id;
    bool has_config;
    int channels;
    grpc::StatusCode code;
    std::string text;
  };
  // The limit follows the form that was read: 1 channel for legacy and 5 for extended. An unknown
  // device fails with NOT_FOUND before any checks.
  const Case cases[] = {
      {"absent config", 15, false, 0, grpc::StatusCode::INTERNAL, "Channels should not be null"},
      {"no channel", 16, true, 0, grpc::StatusCode::INTERNAL, "Channels should not be null"},
      {"two on legacy", 15, true, 2, grpc::StatusCode::INTERNAL, "Too many channels: 2 > 1"},
      {"six on extended", 16, true, 6, grpc::StatusCode::INTERNAL, "Too many channels: 6 > 5"},
      {"not connected", 99, false, 0, grpc::StatusCode::NOT_FOUND, "Cannot get connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api::SetConfigRequest req;
    req.set_deviceid(c.id);
    if (c.has_config) {
      *req.mutable_config() = config(c.channels);
    }
    api::SetConfigResponse resp;
    grpc::Status s = CallOn(rs485(), &Stub::SetConfig, req, &resp);
    EXPECT_EQ(s.error_code(), c.code);
    EXPECT_EQ(s.error_message(), c.text);
  }
  // No failing case writes anything.
  EXPECT_EQ(legacy.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);
  EXPECT_EQ(ex.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);
  // Both device-15 cases read the config first, including the one with no config at all, so the
  // read happens before the channel checks.
  EXPECT_EQ(legacy.CountReceived(Command::KX_CMD_GET_CONFIG), 2u);

  // Two channels: fine on the extended device.
  api::SetConfigRequest two;
  two.set_deviceid(16);
  *two.mutable_config() = config(2);
  api::SetConfigResponse resp;
  EXPECT_TRUE(CallOn(rs485(), &Stub::SetConfig, two, &resp).ok());
}

TEST_P(RS485Test, SetConfigMultiHoldsEachDeviceToItsOwnForm) {
  simdev::SimDevice& legacy = Connect(17);
  simdev::SimDevice& ex = Connect(18);
  legacy.Script(Command::KX_CMD_GET_CONFIG, {.payload = LegacyBlock(Legacy())});
  ex.Script(Command::KX_CMD_GET_CONFIG, {.payload = ExBlock(Extended())});
  api::SetConfigMultiRequest req;
  req.add_deviceids(17);
  req.add_deviceids(18);
  req.mutable_config()->add_channels()->set_baudrate(1);
  req.mutable_config()->add_channels()->set_baudrate(2);
  api::SetConfigMultiResponse resp;
  grpc::Status s = CallOn(rs485(), &Stub::SetConfigMulti, req, &resp);
  // Each device is checked against its own form. Device 17 fails on 2 > 1 while device 18 accepts
  // two channels, so the call reports a mixed result.
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  // Entries lists only the failures; 13 is the numeric gRPC code for INTERNAL.
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 17u);
  EXPECT_EQ(entries[0].code(), 13);
  EXPECT_EQ(entries[0].msg(), "Too many channels: 2 > 1");
  EXPECT_EQ(ex.CountReceived(Command::KX_CMD_SET_CONFIG), 1u);
  EXPECT_EQ(legacy.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);

  // An empty device list fails before any device is contacted.
  api::SetConfigMultiRequest none;
  s = CallOn(rs485(), &Stub::SetConfigMulti, none, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

// --- Slave discovery and registration -----------------------------------------

TEST_P(RS485Test, SearchDeviceByModel) {
  simdev::SimDevice& ext_parent = Connect(20, kModelWithExtendedRS485);
  simdev::SimDevice& legacy_parent = Connect(21);
  Bytes three_ex;
  for (uint32_t i = 0; i < 3; ++i) {
    // Each extended slave record is 12 bytes, so three of them make 36.
    auto b = util::conv::ToBytes(data::KXRS485SlaveDeviceEx{
        .DeviceID = 300 + i, .Type = 5, .EnableOSDP = 1, .Connected = 2, .ChannelInfo = static_cast<uint8_t>(i)});
    three_ex.insert(three_ex.end(), b.begin(), b.end());
  }
  ASSERT_EQ(three_ex.size(), 36u);
  // A record straddles the two fragments.
  ext_parent.Script(Command::KX_CMD_RS485_DISCOVER_EX, {.payload = three_ex, .split_at = {17}});
  api::SearchDeviceRequest req;
  req.set_deviceid(20);
  api::SearchDeviceResponse resp;
  grpc::Status s = CallOn(rs485(), &Stub::SearchDevice, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  Received r = Next(ext_parent, Command::KX_CMD_RS485_DISCOVER_EX);
  // The extended discover sends Param1 255 and an empty payload; the legacy one below sends Param1
  // 0.
  EXPECT_EQ(r.header.Param1, 255u);
  EXPECT_EQ(r.header.Param2, 0u);
  EXPECT_EQ(r.header.DeviceID, 20u);
  EXPECT_TRUE(r.payload.empty());
  ASSERT_EQ(resp.slaveinfos_size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(resp.slaveinfos(i).deviceid(), 300u + i);
    EXPECT_EQ(resp.slaveinfos(i).channelid(), static_cast<uint32_t>(i));
    EXPECT_TRUE(resp.slaveinfos(i).enabled());
    // Connected is 2, yet it reads as false.
    EXPECT_FALSE(resp.slaveinfos(i).connected());  // byte 2
  }

  // Legacy: 20 bytes are two whole records and a partial one.
  Bytes twenty(20, 1);
  legacy_parent.ScriptOnce(Command::KX_CMD_RS485_DISCOVER, {.payload = twenty});
  req.set_deviceid(21);
  s = CallOn(rs485(), &Stub::SearchDevice, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // A trailing partial record fails the whole search instead of being dropped.
  EXPECT_EQ(s.error_message(), "Invalid RS485 device: unexpected EOF");
  r = Next(legacy_parent, Command::KX_CMD_RS485_DISCOVER);
  EXPECT_EQ(r.header.Param1, 0u);

  legacy_parent.ScriptOnce(Command::KX_CMD_RS485_DISCOVER,
                           {.payload = util::conv::ToBytes(data::KXRS485SlaveDevice{.DeviceID = 7, .EnableOSDP = 1})});
  resp.Clear();
  ASSERT_TRUE(CallOn(rs485(), &Stub::SearchDevice, req, &resp).ok());
  ASSERT_EQ(resp.slaveinfos_size(), 1);
  // A legacy slave carries no channel, so its channel ID reads 0.
  EXPECT_EQ(resp.slaveinfos(0).channelid(), 0u);
  legacy_parent.ScriptOnce(Command::KX_CMD_RS485_DISCOVER, {});
  resp.Clear();
  ASSERT_TRUE(CallOn(rs485(), &Stub::SearchDevice, req, &resp).ok());
  EXPECT_EQ(resp.slaveinfos_size(), 0);
  // Searching only reports slaves; registering them is done by SetDevice.
  EXPECT_TRUE(manager().GetAllSlave().empty());  // nothing registered
}

TEST_P(RS485Test, SearchOfASilentParentWaitsTheLongTimeout) {
  simdev::SimDevice& d = Connect(22);
  d.Script(Command::KX_CMD_RS485_DISCOVER, {.silent = true});
  // TimeoutClasses sets the command timeouts this test measures against. The 100 ms taken off
  // kLongCmdMs leaves room for timing jitter.
  TimeoutClasses();
  api::SearchDeviceRequest req;
  req.set_deviceid(22);
  api::SearchDeviceResponse resp;
  const auto start = std::chrono::steady_clock::now();
  grpc::Status s = CallOn(rs485(), &Stub::SearchDevice, req, &resp);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_THAT(s.error_message(), StartsWith("Cannot search RS485 devices: "));
  EXPECT_THAT(s.error_message(), HasSubstr("Timeout"));
  EXPECT_GE(waited, std::chrono::milliseconds(kLongCmdMs - 100));
}

TEST_P(RS485Test, SetDeviceSendsTheRecordsOfTheParentsForm) {
  simdev::SimDevice& ext_parent = Connect(23, kModelWithExtendedRS485);
  simdev::SimDevice& legacy_parent = Connect(24);
  api::SetDeviceRequest req;
  req.set_deviceid(23);
  for (uint32_t i = 0; i < 5; ++i) {
    api::SlaveDeviceInfo* s = req.add_slaveinfos();
    s->set_deviceid(400 + i);
    // Only the low 16 bits are sent: 0x10005 becomes bytes 05 00.
    s->set_type(static_cast<ruvo::device::Type>(0x10005));  // keeps its low 16 bits
    s->set_enabled(i % 2 == 0);
    s->set_connected(true);
    // Only the low 8 bits are sent: 256 becomes 0, 257 becomes 1.
    s->set_channelid(256 + i);  // keeps its low 8 bits
  }
  api::SetDeviceResponse resp;
  grpc::Status s = CallOn(rs485(), &Stub::SetDevice, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  Received r = Next(ext_parent, Command::KX_CMD_RS485_SET_SLAVE_EX);
  EXPECT_EQ(r.header.DeviceID, 23u);
  EXPECT_EQ(r.header.Param1, 255u);
  EXPECT_EQ(r.header.Param2, 5u);
  // Five slaves of 12 bytes each, with Param2 giving the count of 5.
  ASSERT_EQ(r.payload.size(), 60u);
  EXPECT_EQ(Bytes(r.payload.begin(), r.payload.begin() + 12),
            (Bytes{0x90, 0x01, 0, 0, 0x05, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(r.payload[12 + 6], 0);  // second slave not enabled
  EXPECT_EQ(r.payload[12 + 8], 1);  // its channel
  // A successful set stores the parent's slave IDs in request order.
  ASSERT_EQ(manager().GetSlave({23}).size(), 1u);
  EXPECT_EQ(manager().GetSlave({23})[0].RS485SlaveIDs, (std::vector<uint32_t>{400, 401, 402, 403, 404}));

  api::SetDeviceRequest empty;
  empty.set_deviceid(24);
  ASSERT_TRUE(CallOn(rs485(), &Stub::SetDevice, empty, &resp).ok());
  r = Next(legacy_parent, Command::KX_CMD_RS485_SET_SLAVE);
  EXPECT_EQ(r.header.Param1, 0u);
  EXPECT_EQ(r.header.Param2, 0u);
  EXPECT_TRUE(r.payload.empty());
  // An empty set on a parent with no entry stores nothing.
  EXPECT_TRUE(manager().GetSlave({24}).empty());  // nothing stored

  empty.set_deviceid(23);
  ASSERT_TRUE(CallOn(rs485(), &Stub::SetDevice, empty, &resp).ok());
  r = Next(ext_parent, Command::KX_CMD_RS485_SET_SLAVE_EX);
  EXPECT_EQ(r.header.Param1, 255u);
  EXPECT_EQ(r.header.Param2, 0u);
  EXPECT_TRUE(r.payload.empty());
  // An empty set on a parent that already has an entry keeps the entry and empties its RS-485
  // list.
  ASSERT_EQ(manager().GetSlave({23}).size(), 1u);
  EXPECT_TRUE(manager().GetSlave({23})[0].RS485SlaveIDs.empty());
}

TEST_P(RS485Test, RegisteredSlaveIsReachedThroughItsParent) {
  simdev::SimDevice& parent = Connect(25);
  api::SetDeviceRequest req;
  req.set_deviceid(25);
  req.add_slaveinfos()->set_deviceid(5001);
  api::SetDeviceResponse resp;
  ASSERT_TRUE(CallOn(rs485(), &Stub::SetDevice, req, &resp).ok());

  auto reboot = [&](uint32_t id) {
    ruvo::device::RebootRequest r;
    r.set_deviceid(id);
    ruvo::device::RebootResponse out;
    return CallOn(device(), &ruvo::device::Device::Stub::Reboot, r, &out);
  };
  ASSERT_TRUE(reboot(5001).ok());
  // A command for the slave ID goes over the parent's connection, with the slave ID in the header.
  Received r = Next(parent, Command::KX_CMD_REBOOT_DEVICE);
  EXPECT_EQ(r.header.DeviceID, 5001u);

  // An empty Wiegand registration of the parent keeps the RS-485 list.
  ruvo::wiegand::SetDeviceRequest w;
  w.set_parentdeviceid(25);
  ruvo::wiegand::SetDeviceResponse wr;
  ASSERT_TRUE(CallOn(wiegand(), &ruvo::wiegand::Wiegand::Stub::SetDevice, w, &wr).ok());
  ASSERT_TRUE(reboot(5001).ok());
  EXPECT_EQ(Next(parent, Command::KX_CMD_REBOOT_DEVICE).header.DeviceID, 5001u);

  // A failed registration leaves the table as it was.
  parent.ScriptOnce(Command::KX_CMD_RS485_SET_SLAVE, {.code = 3});
  req.mutable_slaveinfos(0)->set_deviceid(5002);
  grpc::Status s = CallOn(rs485(), &Stub::SetDevice, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_THAT(s.error_message(), StartsWith("Cannot set RS485 devices: "));
  EXPECT_EQ(manager().GetSlave({25})[0].RS485SlaveIDs, (std::vector<uint32_t>{5001}));

  // The slave has no handshake of its own: it cannot be a parent here.
  api::SearchDeviceRequest search;
  search.set_deviceid(5001);
  api::SearchDeviceResponse found;
  // A slave is reached only through its parent, so it cannot itself be used as a parent.
  s = CallOn(rs485(), &Stub::SearchDevice, search, &found);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot find info");
}

TEST_P(RS485Test, ConcurrentRS485AndWiegandRegistrationsLoseNoList) {
  Connect(26);
  constexpr int kRounds = 10;
  // The two threads update the same parent entry at the same time, each replacing only its own
  // list.
  std::thread rs([&] {
    for (int i = 0; i < kRounds; ++i) {
      api::SetDeviceRequest req;
      req.set_deviceid(26);
      req.add_slaveinfos()->set_deviceid(6000 + i);
      api::SetDeviceResponse resp;
      EXPECT_TRUE(CallOn(rs485(), &Stub::SetDevice, req, &resp).ok());
    }
  });
  std::thread wg([&] {
    for (int i = 0; i < kRounds; ++i) {
      ruvo::wiegand::SetDeviceRequest req;
      req.set_parentdeviceid(26);
      req.add_deviceinfos()->set_deviceid(7000 + i);
      ruvo::wiegand::SetDeviceResponse resp;
      EXPECT_TRUE(CallOn(wiegand(), &ruvo::wiegand::Wiegand::Stub::SetDevice, req, &resp).ok());
    }
  });
  rs.join();
  wg.join();
  auto slaves = manager().GetSlave({26});
  ASSERT_EQ(slaves.size(), 1u);
  // Each list ends as the last one written to it, and neither update removes the other.
  EXPECT_EQ(slaves[0].RS485SlaveIDs, (std::vector<uint32_t>{6000 + kRounds - 1}));
  EXPECT_EQ(slaves[0].WiegandSlaveIDs, (std::vector<uint32_t>{7000 + kRounds - 1}));
}

// Each test runs once for each bool value, and LinkName gives each run its name.
INSTANTIATE_TEST_SUITE_P(Links, RS485Test, testing::Bool(), LinkName);

}  // namespace rs485_test
}  // namespace slavetest
