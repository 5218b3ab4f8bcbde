/*
 * Checks the Connect search handler without a network. A fake UDP command handler returns whatever
 * device list or error a test stores in it, and records the time-out it was asked for. The tests
 * check how ConvertToSearchDeviceInfo maps one device record to the API message. They also check
 * how SearchDevice turns a list, an empty list or an error into a response or a status.
 */
#include "gateway/service/connect/impl/search.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace gateway::service::connect::impl {
namespace impl_search_test {

using proto::command::packet::udp::KXUdpDeviceInfo;

// Answers every search with what the test put in.
class FakeUDPCmdHandler final : public proto::command::udp::UDPCmdHandler {
 public:
  // What every SearchDevice call returns; each test sets either a device list or an error status
  // before it calls the code under test.
  absl::StatusOr<std::vector<KXUdpDeviceInfo>> found;
  // Holds the time-out of the last search, so a test can check that the request's value reached
  // the handler unchanged.
  uint32_t asked_timeout = 0;

  // Not reached by these tests; any call ends with an unimplemented error.
  absl::StatusOr<proto::command::udp::IPConfigRecords> GetIPConfig(uint32_t, const std::string&) override {
    return absl::UnimplementedError("not used");
  }
  absl::StatusOr<std::vector<KXUdpDeviceInfo>> SearchDevice(uint32_t timeout_ms) override {
    asked_timeout = timeout_ms;
    return found;
  }
  absl::Status SetIPConfig(uint32_t, const std::string&, const proto::command::config::data::KXIPConfig&,
                           const proto::command::config::data::KXIPConfigExt&) override {
    return absl::UnimplementedError("not used");
  }
};

// One device record with every field set to a known value and only the ID varying, so entries of a
// response can be told apart by ID alone.
KXUdpDeviceInfo Info(uint32_t id) {
  KXUdpDeviceInfo info;
  info.DeviceID = id;
  info.DeviceType = 29;
  info.UseDhcp = 1;
  info.ConnectionMode = proto::command::config::data::ConnectionMode::DEVICE_TO_SERVER;
  info.DeviceAddr = "192.168.1.20";
  info.DevicePort = 51211;
  info.Flag = 0x02;  // SSL enabled
  info.ConnectedIP = {192, 168, 1, 2};
  return info;
}

// ConnectedIP's four bytes must come out as the dotted server address, UseDhcp 1 as true, and Flag
// bit 0x02 as usessl.
TEST(ConvertToSearchDeviceInfoTest, MapsEveryField) {
  ruvo::connect::SearchDeviceInfo got = ConvertToSearchDeviceInfo(Info(7));
  EXPECT_EQ(got.deviceid(), 7u);
  EXPECT_EQ(static_cast<int>(got.type()), 29);
  EXPECT_TRUE(got.usedhcp());
  EXPECT_EQ(got.connectionmode(), ruvo::connect::DEVICE_TO_SERVER);
  EXPECT_EQ(got.ipaddr(), "192.168.1.20");
  EXPECT_EQ(got.port(), 51211);
  EXPECT_TRUE(got.usessl());
  EXPECT_EQ(got.serveraddr(), "192.168.1.2");
}

// Values off the expected ones: UseDhcp 2 reads false because only 1 counts; 0x0D is binary 1101,
// so bit 0x02 is clear and usessl is false. The trailing invalid byte of the address is replaced
// by a three-byte sequence and the rest is kept.
TEST(ConvertToSearchDeviceInfoTest, FlagsReadAsStated) {
  KXUdpDeviceInfo info = Info(7);
  info.UseDhcp = 2;   // only 1 is true
  info.Flag = 0x0D;   // SSL supported, dual ID, alphanumeric: but not enabled
  info.DeviceAddr = "10.0.0.1\xff";  // invalid UTF-8 never reaches the API
  ruvo::connect::SearchDeviceInfo got = ConvertToSearchDeviceInfo(info);
  EXPECT_FALSE(got.usedhcp());
  EXPECT_FALSE(got.usessl());
  EXPECT_EQ(got.ipaddr(), "10.0.0.1\xef\xbf\xbd");
}

// Duplicates are kept and arrival order is preserved, so IDs 3, 1, 3 give three entries in that
// order.
TEST(SearchDeviceTest, AnswersEveryDeviceInArrivalOrder) {
  FakeUDPCmdHandler udp;
  udp.found = std::vector<KXUdpDeviceInfo>{Info(3), Info(1), Info(3)};
  ruvo::connect::SearchDeviceRequest req;
  // Above the signed 32-bit maximum, so a narrowing or signed conversion on the way would show up
  // as a different recorded value.
  req.set_timeout(4000000000u);  // the whole unsigned range is passed on
  absl::StatusOr<ruvo::connect::SearchDeviceResponse> got = SearchDevice(udp, req);
  ASSERT_TRUE(got.ok()) << got.status();
  EXPECT_EQ(udp.asked_timeout, 4000000000u);
  ASSERT_EQ(got->deviceinfos_size(), 3);
  EXPECT_EQ(got->deviceinfos(0).deviceid(), 3u);
  EXPECT_EQ(got->deviceinfos(1).deviceid(), 1u);
  EXPECT_EQ(got->deviceinfos(2).deviceid(), 3u);
}

// An empty list is not a success: it becomes NotFound, gRPC code 5, with a fixed text.
TEST(SearchDeviceTest, NoAnswerIsStatusFive) {
  FakeUDPCmdHandler udp;
  udp.found = std::vector<KXUdpDeviceInfo>{};
  absl::StatusOr<ruvo::connect::SearchDeviceResponse> got = SearchDevice(udp, {});
  EXPECT_EQ(got.status(), absl::NotFoundError("No device found in the subnet"));
}

// A failed search becomes Internal, code 13, whatever code it had, and keeps its message
// unchanged.
TEST(SearchDeviceTest, SearchFailureIsStatusThirteenWithItsText) {
  FakeUDPCmdHandler udp;
  udp.found = absl::UnknownError("Invalid device info: EOF");
  absl::StatusOr<ruvo::connect::SearchDeviceResponse> got = SearchDevice(udp, {});
  EXPECT_EQ(got.status(), absl::InternalError("Invalid device info: EOF"));
}

}  // namespace impl_search_test
}  // namespace gateway::service::connect::impl
