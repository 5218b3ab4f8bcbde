// Event service end to end over TCP and TLS devices: stored logs, image logs,
// image filters, log clearing and monitoring, one device and many.

#include <gtest/gtest.h>

#include <string>

#include "event_fixture.h"
#include "proto/command/config/data/event_config.h"

namespace eventtest {
namespace event_log_test {

using namespace std::chrono_literals;
using proto::packet::Command;
using simdev::Received;
using simdev::Reply;

// Builds an image-log request for device 7, the device every image test connects.
api::GetImageLogRequest ImageLogRequest(uint32_t start, uint32_t max) {
  api::GetImageLogRequest req;
  req.set_deviceid(7);
  req.set_starteventid(start);
  req.set_maxnumoflog(max);
  return req;
}

// Wraps a payload as a scripted reply, passing the fragment count on to the simulated device's
// reply.
Reply Payload(Bytes payload, int fragments = 1) {
  Reply r;
  r.payload = std::move(payload);
  r.fragments = fragments;
  return r;
}

TEST_P(EventTest, GetLogAsksAfterTheStartAndCutsToMax) {
  auto& dev = Connect(7);
  dev.Script(Command::KX_CMD_GET_LOG, Payload(Records(1, 15), 3));
  struct Case {
    uint32_t start, max, param1;
    int events;
  };
  // Param1 is the start ID minus one, floored at 0: start 0 and start 1 both send 0, and start 100
  // sends 99. Param2 carries the max unchanged, even 0x80000000. The device answers 15 records
  // each time. A max of 0, or any max above 15, returns all 15, while a max of 10 cuts the reply
  // to 10.
  for (const Case& c : {Case{0, 0, 0, 15}, Case{1, 10, 0, 10}, Case{100, 0x80000000u, 99, 15}}) {
    api::GetLogRequest req;
    req.set_deviceid(7);
    req.set_starteventid(c.start);
    req.set_maxnumoflog(c.max);
    api::GetLogResponse resp;
    grpc::Status s = Call(&api::Event::Stub::GetLog, req, &resp);
    ASSERT_TRUE(s.ok()) << s.error_message();
    Received got;
    ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG, 5s, &got));
    EXPECT_EQ(got.header.Code, 0);
    EXPECT_EQ(got.header.Param1, c.param1);
    EXPECT_EQ(got.header.Param2, c.max);
    EXPECT_EQ(got.header.DeviceID, 7u);
    EXPECT_TRUE(got.payload.empty());
    ASSERT_EQ(resp.events_size(), c.events);
    EXPECT_EQ(resp.events(0).id(), 1u);
    EXPECT_EQ(resp.events(0).userid(), "user");
    EXPECT_EQ(resp.events(0).eventcode(), 0x1000u);
  }
}

TEST_P(EventTest, LogReplySlowerThanACommandButWithinTheLongTimeoutSucceeds) {
  auto& dev = Connect(7);
  ShortTimeouts();
  Reply slow = Payload(Records(1, 2));
  // The reply is delayed twice the command time-out, yet GetLog succeeds, so log reads wait on a
  // longer time-out.
  slow.delay = std::chrono::milliseconds(servicetest::kCmdMs * 2);
  dev.Script(Command::KX_CMD_GET_LOG, slow);
  api::GetLogRequest req;
  req.set_deviceid(7);
  api::GetLogResponse resp;
  grpc::Status s = Call(&api::Event::Stub::GetLog, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.events_size(), 2);

  // The same delay on ClearLog fails with INTERNAL.
  dev.Script(Command::KX_CMD_CLEAR_LOG, slow);
  api::ClearLogRequest clear;
  clear.set_deviceid(7);
  api::ClearLogResponse cleared;
  s = Call(&api::Event::Stub::ClearLog, clear, &cleared);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL) << "clearing uses the short time-out";
}

TEST_P(EventTest, GetLogFailures) {
  auto& dev = Connect(7);
  Reply err;
  // A device error code fails the call with INTERNAL and a "Cannot get log: " prefix.
  err.code = 0xFED3;
  dev.Script(Command::KX_CMD_GET_LOG, err);
  api::GetLogRequest req;
  req.set_deviceid(7);
  api::GetLogResponse resp;
  grpc::Status s = Call(&api::Event::Stub::GetLog, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message().rfind("Cannot get log: ", 0), 0u) << s.error_message();
  // Device 8 was never connected, so the lookup fails with NOT_FOUND before any command is sent.
  req.set_deviceid(8);
  s = Call(&api::Event::Stub::GetLog, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

TEST_P(EventTest, FilteredSearchSendsEachFilterIn44Bytes) {
  auto& dev = Connect(7);
  dev.Script(Command::KX_CMD_SEARCH_LOG, Payload(Records(5, 3)));
  api::GetLogWithFilterRequest req;
  req.set_deviceid(7);
  req.set_starteventid(5);
  req.set_maxnumoflog(2);
  auto* a = req.add_filters();
  a->set_userid("42");
  a->set_eventcode(0x1000);
  auto* b = req.add_filters();
  b->set_starttime(9);
  b->set_tnakey(ruvo::tna::KEY_2);
  api::GetLogWithFilterResponse resp;
  grpc::Status s = Call(&api::Event::Stub::GetLogWithFilter, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.events_size(), 2);
  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SEARCH_LOG, 5s, &got));
  // Param1 is the start of 5 minus one and Param2 is the max. The three records returned are cut
  // to 2.
  EXPECT_EQ(got.header.Param1, 4u);
  EXPECT_EQ(got.header.Param2, 2u);
  // Two filters of 44 bytes each. Byte 41 is the high byte of 0x1000 in the first filter. The
  // second filter's start time and key sit 32 and 42 bytes past its offset of 44.
  ASSERT_EQ(got.payload.size(), 88u);
  EXPECT_EQ(got.payload[0], '4');
  EXPECT_EQ(got.payload[41], 0x10);
  EXPECT_EQ(got.payload[44 + 32], 9);
  EXPECT_EQ(got.payload[44 + 42], 2);
}

// A device log of `total` records (IDs 1..total), every `image_every`-th with
// an image, paged by Param1 (the ID to read after) and Param2 (most records).
simdev::Responder ImageLogDevice(uint32_t total, uint32_t image_every) {
  // Param2 of 0 means all records. IDs run from Param1 + 1 until total or n records, so Param1
  // 1024 with Param2 1024 yields IDs 1025 to 2048.
  return [=](const proto::packet::PacketHeader& h, const Bytes&) {
    Bytes out;
    uint32_t n = h.Param2 == 0 ? total : h.Param2;
    for (uint32_t id = h.Param1 + 1; id <= total && n > 0; ++id, --n) {
      ExtRecord r(id);
      // Odd IDs get a user ID ending in byte 0xFF, which is invalid UTF-8.
      r.Info(id, 7, 0x1102).User(id % 2 == 0 ? "even" : "odd\xFF");
      if (id % image_every == 0) {
        // Byte 2 of the image is the low byte of the ID, so a test can tell which record an image
        // came from.
        r.Part(0x0100, Bytes{0xFF, 0xD8, static_cast<uint8_t>(id), 0xFF, 0xD9});
      }
      Bytes b = r.Build();
      out.insert(out.end(), b.begin(), b.end());
    }
    Reply reply;
    reply.payload = std::move(out);
    reply.fragments = 2;
    return reply;
  };
}

TEST_P(EventTest, ImageLogPagesUntilEnoughImages) {
  auto& dev = Connect(7);
  // Images only from record 2000 on: the first full page holds none.
  dev.Respond(Command::KX_CMD_GET_LOG_EXT, ImageLogDevice(3000, 2000));
  // Asks for up to 10 images from the start of the log.
  api::GetImageLogRequest req = ImageLogRequest(0, 10);
  api::GetImageLogResponse resp;
  grpc::Status s = Call(&api::Event::Stub::GetImageLog, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  ASSERT_EQ(resp.imageevents_size(), 1);
  const auto& img = resp.imageevents(0);
  EXPECT_EQ(img.id(), 2000u);
  EXPECT_EQ(img.eventcode(), 0x1100u);
  EXPECT_EQ(img.subcode(), 2u);
  EXPECT_EQ(img.userid(), "even");
  // 2000 % 256 = 208, the byte ImageLogDevice put at index 2 of record 2000's image.
  EXPECT_EQ(img.jpgimage()[2], static_cast<char>(2000 % 256));
  // Pages of 1024 after 0, 1024 and 2048; the third is short and ends it.
  for (uint32_t after : {0u, 1024u, 2048u}) {
    Received got;
    ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &got));
    // Image-log reads use code 0x0103 and pages of 1024, though only 10 images were asked for.
    EXPECT_EQ(got.header.Code, 0x0103);
    EXPECT_EQ(got.header.Param1, after);
    EXPECT_EQ(got.header.Param2, 1024u);
  }
  // The second page holds record 2000, but one image is below the max of 10. Reading therefore
  // goes on until the short third page of 952 records.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_LOG_EXT), 3u);
}

TEST_P(EventTest, ImageLogStopsAtMaxAndMakesUserIDsValid) {
  auto& dev = Connect(7);
  // Every record has an image, so the first page alone holds far more than 10.
  dev.Respond(Command::KX_CMD_GET_LOG_EXT, ImageLogDevice(5000, 1));
  api::GetImageLogRequest req = ImageLogRequest(11, 10);
  api::GetImageLogResponse resp;
  grpc::Status s = Call(&api::Event::Stub::GetImageLog, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  // Reading starts at ID 11 and stops at 10 images, all from one request.
  ASSERT_EQ(resp.imageevents_size(), 10);
  EXPECT_EQ(resp.imageevents(0).id(), 11u);
  // ID 11 is odd, so its trailing 0xFF comes back replaced by U+FFFD.
  EXPECT_EQ(resp.imageevents(0).userid(), "odd\xEF\xBF\xBD");
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_LOG_EXT), 1u);
}

TEST_P(EventTest, ImageLogOfADeviceIgnoringTheStartEnds) {
  auto& dev = Connect(7);
  // 1024 records with no image, since 5000 exceeds the total, served as the same full page every
  // time.
  auto full = ImageLogDevice(1024, 5000);
  dev.Respond(Command::KX_CMD_GET_LOG_EXT, [full](const proto::packet::PacketHeader& h, const Bytes& p) {
    proto::packet::PacketHeader from_start = h;
    from_start.Param1 = 0;  // always the same full page
    return full(from_start, p);
  });
  api::GetImageLogRequest req = ImageLogRequest(0, 10);
  api::GetImageLogResponse resp;
  grpc::Status s = Call(&api::Event::Stub::GetImageLog, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.imageevents_size(), 0);
  // The full first page leads to a second request. That request repeats the same IDs, and the read
  // ends with no images instead of asking again.
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_LOG_EXT), 2u);
}

TEST_P(EventTest, ImageLogFailureTextsAreWrappedTwice) {
  auto& dev = Connect(7);
  Reply err;
  err.code = 0xFED3;
  // Each ScriptOnce reply serves one request: first a device error, then a record cut short by 4
  // bytes.
  dev.ScriptOnce(Command::KX_CMD_GET_LOG_EXT, err);
  Bytes cut = ExtRecord(1).User("x").Build();
  cut.resize(cut.size() - 4);
  dev.ScriptOnce(Command::KX_CMD_GET_LOG_EXT, Payload(cut));
  api::GetImageLogRequest req = ImageLogRequest(0, 0);
  api::GetImageLogResponse resp;
  grpc::Status s = Call(&api::Event::Stub::GetImageLog, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // The device error text gains the "Cannot get image log: " prefix twice.
  EXPECT_EQ(s.error_message().rfind("Cannot get image log: Cannot get image log: ", 0), 0u) << s.error_message();
  s = Call(&api::Event::Stub::GetImageLog, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // The cut record fails when its user ID is read.
  EXPECT_EQ(s.error_message(), "Cannot get image log: Cannot convert the image event: Cannot read user ID");
}

TEST_P(EventTest, ImageFilterBlockBothWays) {
  auto& dev = Connect(7);
  api::SetImageFilterRequest set;
  set.set_deviceid(7);
  // Codes 0x1234, 0x11 and 0x12345, each with a schedule one higher. The last code is wider than
  // 16 bits.
  for (uint32_t code : {0x1234u, 0x11u, 0x12345u}) {
    auto* f = set.add_filters();
    f->set_eventcode(code);
    f->set_scheduleid(code + 1);
  }
  api::SetImageFilterResponse set_resp;
  grpc::Status s = Call(&api::Event::Stub::SetImageFilter, set, &set_resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_SET_CONFIG, 5s, &got));
  // All filters go in one SET_CONFIG whose Param2 is the mask 0x800000.
  EXPECT_EQ(got.header.Param2, 0x800000u);
  // 308 bytes: a 16-byte header, then the 292-byte filter block. Header bytes 4-5 hold 300, and
  // bytes 12-13 hold the block length.
  ASSERT_EQ(got.payload.size(), 308u);
  const uint8_t* block = got.payload.data() + 16;
  EXPECT_EQ(got.payload[2], 0x80);  // main header mask 0x800000
  EXPECT_EQ(got.payload[4] | got.payload[5] << 8, 300);
  EXPECT_EQ(got.payload[12] | got.payload[13] << 8, 292);
  // Count 3 in byte 0, then 8-byte entries from byte 4. An entry's first byte is bits 8-15 of the
  // code: 0x1234 gives 0x12, 0x11 gives 0x00, and 0x12345 gives 0x23. Its byte 4 is the schedule's
  // low byte, 0x35 for 0x1235.
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[4], 0x12);
  EXPECT_EQ(block[8], 0x35);  // schedule 0x1235
  EXPECT_EQ(block[12], 0x00);
  EXPECT_EQ(block[20], 0x23);
  // Every byte after the three entries, from byte 28 on, must be zero.
  for (size_t i = 4 + 3 * 8; i < 292; ++i) {
    ASSERT_EQ(block[i], 0) << i;
  }

  proto::command::config::data::KXEventConfig stored;
  stored.NumImageEventFilter = 40;  // more than the block holds: the 32 it has
  // Stored code byte 0x17 reads back as event code 0x1700, the reverse of the write.
  stored.ImageEventFilter[0] = {0x17, 1};
  Reply cfg;
  cfg.payload = servicetest::ConfigPayload({{0x800000, util::conv::ToBytes(stored)}});
  dev.Script(Command::KX_CMD_GET_CONFIG, cfg);
  api::GetImageFilterRequest get;
  get.set_deviceid(7);
  api::GetImageFilterResponse filters;
  s = Call(&api::Event::Stub::GetImageFilter, get, &filters);
  ASSERT_TRUE(s.ok()) << s.error_message();
  // The stored count of 40 is clamped to the 32 entries.
  ASSERT_EQ(filters.filters_size(), 32);
  EXPECT_EQ(filters.filters(0).eventcode(), 0x1700u);
  EXPECT_EQ(filters.filters(0).scheduleid(), 1u);
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_CONFIG, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0x800000u);
}

// Device 99 is never connected, yet the error is INVALID_ARGUMENT. The count check therefore runs
// before the device lookup, for single and multi calls alike.
TEST_P(EventTest, TooManyImageFiltersRefusedBeforeTheLookup) {
  api::SetImageFilterRequest set;
  set.set_deviceid(99);
  api::SetImageFilterMultiRequest multi;
  multi.add_deviceids(99);
  // 33 filters, one more than the 32 allowed.
  for (int i = 0; i < 33; ++i) {
    set.add_filters();
    multi.add_filters();
  }
  api::SetImageFilterResponse resp;
  grpc::Status s = Call(&api::Event::Stub::SetImageFilter, set, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Too many event filters: 33 > 32");
  api::SetImageFilterMultiResponse multi_resp;
  s = Call(&api::Event::Stub::SetImageFilterMulti, multi, &multi_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.error_message(), "Too many event filters: 33 > 32");
}

TEST_P(EventTest, MonitoringAndClearingCommands) {
  auto& dev = Connect(7);
  api::EnableMonitoringRequest en;
  en.set_deviceid(7);
  api::EnableMonitoringResponse en_resp;
  ASSERT_TRUE(Call(&api::Event::Stub::EnableMonitoring, en, &en_resp).ok());
  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_START_LOG_MON, 5s, &got));
  // Starting monitoring sends Param2 1, and stopping sends Param2 0.
  EXPECT_EQ(got.header.Param1, 0u);
  EXPECT_EQ(got.header.Param2, 1u);
  api::DisableMonitoringRequest dis;
  dis.set_deviceid(7);
  api::DisableMonitoringResponse dis_resp;
  ASSERT_TRUE(Call(&api::Event::Stub::DisableMonitoring, dis, &dis_resp).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_STOP_LOG_MON, 5s, &got));
  EXPECT_EQ(got.header.Param2, 0u);
  api::ClearLogRequest clear;
  clear.set_deviceid(7);
  api::ClearLogResponse clear_resp;
  ASSERT_TRUE(Call(&api::Event::Stub::ClearLog, clear, &clear_resp).ok());
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_CLEAR_LOG, 5s, &got));
  EXPECT_EQ(got.header.Code, 0);
}

TEST_P(EventTest, MultiCallsReportMissingAndFailingDevices) {
  // Device 1 answers normally, device 2 is never connected, and device 3 answers all three
  // commands with an error code.
  Connect(1);
  auto& failing = Connect(3);
  Reply err;
  err.code = 0xFED3;
  failing.Script(Command::KX_CMD_START_LOG_MON, err);
  failing.Script(Command::KX_CMD_CLEAR_LOG, err);
  failing.Script(Command::KX_CMD_SET_CONFIG, err);
  // Each multi call reports INTERNAL with a count summary. Entries list only the failed devices:
  // here device 2 with code 5 (NOT_FOUND) and "Not found", then device 3 with code 13 (INTERNAL).
  auto check = [&](const grpc::Status& s) {
    EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(s.error_message(), "1 successes, 2 failures");
    auto entries = Entries(s);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].deviceid(), 2u);
    EXPECT_EQ(entries[0].code(), 5);
    EXPECT_EQ(entries[0].msg(), "Not found");
    EXPECT_EQ(entries[1].deviceid(), 3u);
    EXPECT_EQ(entries[1].code(), 13);
  };
  api::EnableMonitoringMultiRequest en;
  api::ClearLogMultiRequest clear;
  api::SetImageFilterMultiRequest filters;
  for (uint32_t id : {1, 2, 3}) {
    en.add_deviceids(id);
    clear.add_deviceids(id);
    filters.add_deviceids(id);
  }
  api::EnableMonitoringMultiResponse en_resp;
  check(Call(&api::Event::Stub::EnableMonitoringMulti, en, &en_resp));
  api::ClearLogMultiResponse clear_resp;
  check(Call(&api::Event::Stub::ClearLogMulti, clear, &clear_resp));
  api::SetImageFilterMultiResponse filter_resp;
  check(Call(&api::Event::Stub::SetImageFilterMulti, filters, &filter_resp));

  // An empty device list fails with NOT_FOUND rather than succeeding with zero devices.
  api::DisableMonitoringMultiRequest none;
  api::DisableMonitoringMultiResponse none_resp;
  grpc::Status s = Call(&api::Event::Stub::DisableMonitoringMulti, none, &none_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "No device found");
}

TEST_P(EventTest, SlaveIsReachedThroughItsParent) {
  auto& parent = Connect(950);
  // 951 is registered as a slave of 950 and has no connection of its own.
  graph_->manager.AddSlave({{950, {951}, {}}});
  parent.Script(Command::KX_CMD_GET_LOG, Payload(Records(1, 1, 951)));
  api::GetLogRequest req;
  req.set_deviceid(951);
  api::GetLogResponse resp;
  grpc::Status s = Call(&api::Event::Stub::GetLog, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.events_size(), 1);
  Received got;
  ASSERT_TRUE(parent.ExpectCommand(Command::KX_CMD_GET_LOG, 5s, &got));
  // The command travels over the parent's link with the slave's ID in the header.
  EXPECT_EQ(got.header.DeviceID, 951u);
}

// The extended-log reads that the TNA and thermal services use, on the
// graph's event handler over the same link.
TEST_P(EventTest, TNAAndTemperaturePagesCountParsedRecords) {
  auto& dev = Connect(7);
  // These reads call the graph's event handler directly with the connection, not through gRPC.
  auto conn = graph_->manager.GetConn(7);
  ASSERT_TRUE(conn.ok());
  // 20 records, 12 of them with a key: one page, the first 10 keyed ones.
  dev.Respond(Command::KX_CMD_GET_LOG_EXT, [](const proto::packet::PacketHeader& h, const Bytes&) {
    Bytes out;
    // Code 0x0203 marks a temperature read. The TNA read below sends 0x0043.
    const bool temperature = h.Code == 0x0203;
    const uint32_t total = temperature ? 5001 : 20;
    uint32_t n = h.Param2 == 0 ? total : h.Param2;
    for (uint32_t id = h.Param1 + 1; id <= total && n > 0; ++id, --n) {
      ExtRecord r(id);
      r.Info(id, 7, 0x1000);
      if (temperature) {
        // Every 50th of 5001 records gets temperature 300 + ID. IDs 50 to 5000 give 100 readings.
        if (id % 50 == 0) {
          r.U32Part(0x0200, 300 + id);
        }
      } else {
        // Only IDs 1 to 12 carry a key.
        r.Key(id <= 12 ? 2 : 0);
      }
      Bytes b = r.Build();
      out.insert(out.end(), b.begin(), b.end());
    }
    Reply reply;
    reply.payload = std::move(out);
    return reply;
  });
  auto tna = graph_->event_handler.GetTNALog(*conn, 7, 0, 10);
  ASSERT_TRUE(tna.ok()) << tna.status();
  ASSERT_EQ(tna->size(), 10u);
  EXPECT_EQ(tna->back().ID, 10u);
  Received got;
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &got));
  // TNA reads ask for pages of 4096 although only 10 records are wanted. The one page of 20
  // already holds 12 keyed records, so no second request follows.
  EXPECT_EQ(got.header.Code, 0x0043);
  EXPECT_EQ(got.header.Param1, 0u);
  EXPECT_EQ(got.header.Param2, 4096u);
  EXPECT_EQ(dev.CountReceived(Command::KX_CMD_GET_LOG_EXT), 1u);

  // A first page of exactly 5000 records (100 with a temperature) leads to a
  // second after the page's last ID; the one record there ends the read.
  auto temps = graph_->event_handler.GetTemperatureLog(*conn, 7, 0, 5000);
  ASSERT_TRUE(temps.ok()) << temps.status();
  EXPECT_EQ(temps->size(), 100u);
  // ID 50 is the first record with a reading: 300 + 50 = 350.
  EXPECT_EQ(temps->front().Temperature, 350u);
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &got));
  EXPECT_EQ(got.header.Code, 0x0203);
  EXPECT_EQ(got.header.Param2, 5000u);
  ASSERT_TRUE(dev.ExpectCommand(Command::KX_CMD_GET_LOG_EXT, 5s, &got));
  // The second read starts after ID 5000, the last ID of the first page.
  EXPECT_EQ(got.header.Param1, 5000u);
}

// Each test runs once per link kind, selected by the boolean parameter and named by LinkName.
INSTANTIATE_TEST_SUITE_P(Links, EventTest, testing::Bool(), servicetest::LinkName);

}  // namespace event_log_test
}  // namespace eventtest
