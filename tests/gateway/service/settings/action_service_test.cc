// The TriggerAction service end to end: a real gRPC client, simulated devices
// over TCP and TLS, the exact packets, texts and status codes.

#include <gtest/gtest.h>

#include "support/settings/settings_fixture.h"
#include "util/conv/record.h"

namespace settingstest {
namespace settings_action_service_test {

namespace api = ruvo::action;
namespace data = proto::command::config::data;

// The item of the worked example: an input trigger and a sound action, both
// addressed to device 0 (the device that receives the table).
api::TriggerActionConfig::TriggerAction InputSoundItem() {
  // Both device IDs are left unset, so the slot checks see the target device's ID written in their
  // place.
  api::TriggerActionConfig::TriggerAction item;
  auto* t = item.mutable_trigger();
  t->set_type(api::TRIGGER_INPUT);
  t->mutable_input()->set_port(1);
  t->mutable_input()->set_switchtype(ruvo::device::NORMALLY_CLOSED);
  t->mutable_input()->set_duration(100);
  t->mutable_input()->set_scheduleid(1);
  auto* a = item.mutable_action();
  a->set_type(api::ACTION_SOUND);
  a->mutable_sound()->set_count(2);
  a->mutable_sound()->set_soundindex(0x1234);
  a->mutable_sound()->set_delay(5);
  return item;
}

// Slot 0 of the table as device `id` must receive it.
Bytes InputSoundSlot(uint8_t id) {
  // Fields are little-endian: the duration 100 is 0x64 at offset 10, and the sound index 0x1234 is
  // 0x34, 0x12 at offsets 25 and 26. The id sits at offset 0 and again at offset 16.
  // SetConfigKeepsNonZeroDeviceIDs finds these two IDs at record bytes 4 and 20, because the slot
  // starts after the record's 4-byte count.
  Bytes slot = {id, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0x64, 0, 1, 0, 0, 0, id, 0, 0, 0, 8, 0, 0, 0, 2, 0x34, 0x12, 5};
  // The 28 listed bytes are padded with zeros to a 48-byte slot. That width is the stride
  // ExpectInputSoundTable uses between record offsets 4 and 52.
  slot.resize(48, 0);
  return slot;
}

// Checks the whole SET_CONFIG of a one-item table with the worked example
// for device `id`.
void ExpectInputSoundTable(const simdev::Received& w, uint8_t id) {
  // Param2 repeats the 0x200 at the head of the payload. PayloadSize 6196 is the 6180-byte record
  // plus a 16-byte prefix.
  EXPECT_EQ(w.header.Param2, 0x200u);
  ASSERT_EQ(w.header.PayloadSize, 6196u);
  ASSERT_EQ(w.payload.size(), 6196u);
  // The prefix is two pairs of 0x200 and a byte count, each count covering what follows it: 6196 -
  // 8 = 6188, then 6188 - 8 = 6180.
  util::conv::Reader r(w.payload);
  EXPECT_EQ(r.U32(), 0x200u);
  EXPECT_EQ(r.U32(), 6188u);
  EXPECT_EQ(r.U32(), 0x200u);
  EXPECT_EQ(r.U32(), 6180u);
  // The record is a count byte, three zero bytes, then 48-byte slots from offset 4. 4 + 128 * 48 =
  // 6148 leaves a 32-byte tail, and the tail must be zero like the unused slots.
  const Bytes record(w.payload.begin() + 16, w.payload.end());
  EXPECT_EQ(record[0], 1) << "NumItems";
  EXPECT_EQ(Bytes(record.begin() + 1, record.begin() + 4), Bytes(3, 0));
  EXPECT_EQ(Bytes(record.begin() + 4, record.begin() + 52), InputSoundSlot(id));
  EXPECT_EQ(Bytes(record.begin() + 52, record.end()), Bytes(6180 - 52, 0)) << "slots 1-127 and the reserved tail";
}

using ActionServiceTest = SettingsTest;

// Device 7 gets the worked example with both slot device IDs set to 7, since the item left them at
// zero.
TEST_P(ActionServiceTest, SetConfigSendsTheWholeTableWithTheTargetsIDInZeroDeviceIDs) {
  auto& dev = ConnectStore(7);
  api::SetConfigRequest req;
  req.set_deviceid(7);
  *req.mutable_config()->add_triggeractions() = InputSoundItem();
  api::SetConfigResponse resp;
  grpc::Status s = CallOn(action(), &api::TriggerAction::Stub::SetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ExpectInputSoundTable(NextWrite(dev), 7);
}

// One config sent to 7 and 8 yields different bytes per device, because each table carries that
// device's own ID in the zeroed device-ID fields.
TEST_P(ActionServiceTest, SetConfigMultiGivesEachDeviceItsOwnID) {
  auto& d7 = ConnectStore(7);
  auto& d8 = ConnectStore(8);
  api::SetConfigMultiRequest req;
  req.add_deviceids(7);
  req.add_deviceids(8);
  *req.mutable_config()->add_triggeractions() = InputSoundItem();
  api::SetConfigMultiResponse resp;
  grpc::Status s = CallOn(action(), &api::TriggerAction::Stub::SetConfigMulti, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ExpectInputSoundTable(NextWrite(d7), 7);
  ExpectInputSoundTable(NextWrite(d8), 8);
}

TEST_P(ActionServiceTest, SetConfigKeepsNonZeroDeviceIDsAndAnEmptyTableWritesCountZero) {
  auto& dev = ConnectStore(7);
  api::SetConfigRequest req;
  req.set_deviceid(7);
  // mutable_config() makes the config present but empty. It passes validation and writes a table
  // with count 0 and no slots: 6180 zero bytes.
  req.mutable_config();
  api::SetConfigResponse resp;
  ASSERT_TRUE(CallOn(action(), &api::TriggerAction::Stub::SetConfig, req, &resp).ok());
  EXPECT_EQ(RecordOf(NextWrite(dev)), Bytes(6180, 0));

  // The same request, now with one item, shows that explicit IDs are kept. 99 lands at record byte
  // 4 (slot 0, trigger ID) and 98 at byte 20 (slot 0 offset 16, action ID), in place of 7.
  auto item = InputSoundItem();
  item.mutable_trigger()->set_deviceid(99);
  item.mutable_action()->set_deviceid(98);
  *req.mutable_config()->add_triggeractions() = item;
  ASSERT_TRUE(CallOn(action(), &api::TriggerAction::Stub::SetConfig, req, &resp).ok());
  Bytes record = RecordOf(NextWrite(dev));
  ASSERT_EQ(record.size(), 6180u);
  EXPECT_EQ(record[4], 99);
  EXPECT_EQ(record[20], 98);
}

// One refused input: fill builds the config, or is null to send a request without one, and text is
// the exact error message the client must get.
struct RefusedCase {
  const char* name;
  std::function<void(api::TriggerActionConfig*)> fill;  // nullptr: no config
  const char* text;
};

class ActionRefusedTest : public SettingsTest {};

// Appends one item whose action has the given type and `signals` empty LED signals. The
// buzzer-typed case shows the LED limit is checked whatever the action type.
void AddLED(api::TriggerActionConfig* c, api::ActionType type, int signals) {
  auto* a = c->add_triggeractions()->mutable_action();
  a->set_type(type);
  for (int i = 0; i < signals; ++i) {
    a->mutable_led()->add_signals();
  }
}

// Each case goes to connected device 7 and unconnected 55, in single and Multi form through
// ExpectRefused. The identical text for both IDs shows the config is checked before the device is
// looked up.
TEST_P(ActionRefusedTest, InvalidConfigsAreRefusedWithStatus3BeforeAnyLookup) {
  const RefusedCase cases[] = {
      {"absent config", nullptr, "Action config should not be null"},
      {"129 items",
       [](api::TriggerActionConfig* c) {
         for (int i = 0; i < 129; ++i) c->add_triggeractions();
       },
       "Too many trigger actions: 129 > 128"},
      {"4 LED signals on a buzzer action", [](api::TriggerActionConfig* c) { AddLED(c, api::ACTION_BUZZER, 4); },
       "Too many LED signals: 4 > 3"},
      {"4 buzzer signals",
       [](api::TriggerActionConfig* c) {
         // An empty item comes first, so the oversized buzzer list sits in the second item; this
         // shows items after the first are checked too.
         c->add_triggeractions();
         auto* a = c->add_triggeractions()->mutable_action();
         a->set_type(api::ACTION_BUZZER);
         for (int i = 0; i < 4; ++i) a->mutable_buzzer()->add_signals();
       },
       "Too many buzzer signals: 4 > 3"},
  };
  auto& dev = ConnectStore(7);
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // config stays default when fill is empty, and in that case null is passed in its place.
    api::TriggerActionConfig config;
    if (c.fill) {
      c.fill(&config);
    }
    for (uint32_t id : {7u, 55u}) {  // connected and not connected alike
      ExpectRefused<api::SetConfigRequest, api::SetConfigResponse, api::SetConfigMultiRequest,
                    api::SetConfigMultiResponse>(action(), id, c.fill ? &config : nullptr, c.text);
    }
  }
  // None of the refused calls may have reached the connected device.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_SET_CONFIG), 0u);

  api::SetConfigRequest full;  // 128 items pass
  full.set_deviceid(7);
  for (int i = 0; i < 128; ++i) full.mutable_config()->add_triggeractions();
  api::SetConfigResponse resp;
  grpc::Status s = CallOn(action(), &api::TriggerAction::Stub::SetConfig, full, &resp);
  EXPECT_TRUE(s.ok()) << s.error_message();
  // The count byte carries all 128 items, the full slot capacity.
  EXPECT_EQ(RecordOf(NextWrite(dev))[0], 128);
}

// An all-zero block has count 0. GetConfig still reports a present config, with no items, rather
// than leaving it unset.
TEST_P(ActionServiceTest, GetConfigReadsTheUsedSlotsAndAZeroCountAsAPresentEmptyConfig) {
  auto& dev = ConnectStore(7);
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, 0x200, Bytes(6180, 0));
  api::GetConfigRequest req;
  req.set_deviceid(7);
  api::GetConfigResponse resp;
  grpc::Status s = CallOn(action(), &api::TriggerAction::Stub::GetConfig, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_TRUE(resp.has_config());
  EXPECT_EQ(resp.config().triggeractions_size(), 0);

  // A table written through the service reads back as written, with the IDs filled.
  api::SetConfigRequest set;
  set.set_deviceid(7);
  *set.mutable_config()->add_triggeractions() = InputSoundItem();
  set.mutable_config()->add_triggeractions();  // an empty slot is reported too
  api::SetConfigResponse sresp;
  ASSERT_TRUE(CallOn(action(), &api::TriggerAction::Stub::SetConfig, set, &sresp).ok());
  ASSERT_TRUE(CallOn(action(), &api::TriggerAction::Stub::GetConfig, req, &resp).ok());
  // Only the two used slots come back, not all 128: the count byte limits how many slots are read.
  ASSERT_EQ(resp.config().triggeractions_size(), 2);
  auto expected = InputSoundItem();
  expected.mutable_trigger()->set_deviceid(7);
  expected.mutable_action()->set_deviceid(7);
  // Comparing serialized bytes makes every field count, including the IDs the write filled in with
  // 7.
  EXPECT_EQ(resp.config().triggeractions(0).SerializeAsString(), expected.SerializeAsString());
  EXPECT_EQ(resp.config().triggeractions(1).trigger().deviceid(), 7u);
  EXPECT_EQ(resp.config().triggeractions(1).action().type(), api::ACTION_NONE);
}

// A table built directly as a record, with two items, a Delay, a StopFlag and an action addressed
// to device 9, must survive GetConfig then SetConfig with every byte unchanged.
TEST_P(ActionServiceTest, ATableReadAndWrittenBackIsByteIdentical) {
  auto& dev = ConnectStore(7);
  data::KXTriggerActionConfig table;
  table.NumItems = 2;
  table.Items[0].Trigger = {.DeviceID = 7, .Type = 1, .TriggerData = {0x00, 0x13}};
  table.Items[0].Action = {.DeviceID = 9, .Type = 15, .Delay = 3, .ActionData = {7, 0, 0, 0, 2}};
  table.Items[1].Trigger = {.DeviceID = 7, .Type = 3, .TriggerData = {1, 0, 0, 0, 5}};
  table.Items[1].Action = {.DeviceID = 7, .Type = 10, .StopFlag = 1,
                           .ActionData = {3, 0, 0, 0, 1, 1, 100, 0, 0, 0, 2, 0, 50, 0, 10, 0}};
  const Bytes bytes = util::conv::ToBytes(table);
  dev.StoreBlock(Command::KX_CMD_GET_CONFIG, 7, 0x200, bytes);
  api::GetConfigRequest get;
  get.set_deviceid(7);
  api::GetConfigResponse got;
  ASSERT_TRUE(CallOn(action(), &api::TriggerAction::Stub::GetConfig, get, &got).ok());
  api::SetConfigRequest set;
  set.set_deviceid(7);
  *set.mutable_config() = got.config();
  api::SetConfigResponse sresp;
  ASSERT_TRUE(CallOn(action(), &api::TriggerAction::Stub::SetConfig, set, &sresp).ok());
  EXPECT_EQ(RecordOf(NextWrite(dev)), bytes);
}

TEST_P(ActionServiceTest, CodecErrorsReachTheClientUnchanged) {
  // Connect is used here, not ConnectStore. The scripted reply answers GET_CONFIG with a 0x200
  // block of only 100 bytes, too short for the table, so parsing fails and its text reaches the
  // client as INTERNAL.
  auto& dev = Connect(7);
  dev.Script(Command::KX_CMD_GET_CONFIG, Reply{.payload = ConfigPayload({{0x200, Bytes(100, 0)}})});
  api::GetConfigRequest req;
  req.set_deviceid(7);
  api::GetConfigResponse resp;
  grpc::Status s = CallOn(action(), &api::TriggerAction::Stub::GetConfig, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "Cannot parse action config: unexpected EOF");

  // Device 8 was never connected, so the lookup fails with NOT_FOUND before any parsing.
  req.set_deviceid(8);
  s = CallOn(action(), &api::TriggerAction::Stub::GetConfig, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

TEST_P(ActionServiceTest, MultiReportsMissingDevicesAndCountsRepeatedIDs) {
  auto& dev = ConnectStore(7);
  api::SetConfigMultiRequest req;
  req.mutable_config();
  api::SetConfigMultiResponse resp;

  // A Multi call with no IDs at all is NOT_FOUND and carries no per-device entries.
  grpc::Status s = CallOn(action(), &api::TriggerAction::Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
  EXPECT_TRUE(Entries(s).empty());

  req.add_deviceids(7);
  req.add_deviceids(8);
  // 7 succeeds and unconnected 8 fails, so the whole call is INTERNAL. Its one entry is for 8,
  // with code 5, gRPC's NOT_FOUND.
  s = CallOn(action(), &api::TriggerAction::Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 8u);
  EXPECT_EQ(entries[0].code(), 5);
  EXPECT_EQ(entries[0].msg(), "Not found");
  // Device 7 did receive the write it was counted as a success for.
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s));

  // Listed twice: written once; a failure counts against both.
  dev.Script(Command::KX_CMD_SET_CONFIG, Reply{.code = 5});
  req.clear_deviceids();
  req.add_deviceids(7);
  req.add_deviceids(7);
  // The device now answers code 5, yet the entry carries 13, gRPC's INTERNAL. The count of 2 is
  // the write from the previous call plus a single write for this one.
  s = CallOn(action(), &api::TriggerAction::Stub::SetConfigMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  ASSERT_EQ(Entries(s).size(), 1u);
  EXPECT_EQ(Entries(s)[0].code(), 13);
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_SET_CONFIG), 2u);
}

// testing::Bool() runs every test twice, once per link kind, the TCP and TLS of the header, with
// each run named by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, ActionServiceTest, testing::Bool(), LinkName);
INSTANTIATE_TEST_SUITE_P(Links, ActionRefusedTest, testing::Bool(), LinkName);

}  // namespace settings_action_service_test
}  // namespace settingstest
