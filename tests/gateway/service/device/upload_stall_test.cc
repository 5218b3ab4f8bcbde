// Uploads to devices that stop reading for a while, as devices do when they
// write their flash: a socket write is bounded by the time-out of the
// command it carries (the upload's, not timeout.cmd), and only a device that
// takes nothing for that whole time is cut off. Over plain TCP and TLS.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "absl/strings/match.h"
#include "gateway/service/device/device_fixture.h"
#include "support/simdev/digest.h"

namespace devicetest {
namespace device_upload_stall_test {

using Stub = ruvo::device::Device::Stub;
using Clock = std::chrono::steady_clock;

constexpr size_t kImageSize = 16 << 20;
constexpr uint64_t kStallAfter = 4 << 20;

void SetTimeouts(int64_t cmd_ms, int64_t upgrade_ms) {
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.CmdTimeout = cmd_ms;
  t.UpgradeCmdTimeout = upgrade_ms;
  t.KeepAliveTimeout = 0;
  proto::config::SetTimeoutConfig(t);
}

std::string Image() {
  std::string image(kImageSize, '\0');
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<char>(i * 31 + (i >> 12));
  }
  return image;
}

uint64_t Digest(const std::string& bytes) {
  simdev::StreamDigest d;
  d.Add(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return d.Finish();
}

class UploadStallTest : public DeviceServiceTest {
 protected:
  // A device whose small receive buffer stalls the gateway's writes soon
  // after it stops reading.
  simdev::SimDevice& ConnectSlow(uint32_t id) {
    simdev::Options o;
    o.id = id;
    o.receive_buffer = 64 << 10;
    o.record = false;
    return Connect(o);
  }
};

// 8 s without reading in the middle of the image, beyond timeout.cmd (2 s)
// and within the upload's time-out (30 s): the image arrives whole.
TEST_P(UploadStallTest, PauseLongerThanTheCommandTimeoutKeepsTheUpload) {
  simdev::SimDevice& dev = ConnectSlow(31);
  SetTimeouts(2000, 30000);
  dev.StallReading(kStallAfter, 8s);
  const std::string image = Image();
  ruvo::device::UpgradeFirmwareRequest req;
  req.set_deviceid(31);
  req.set_firmwaredata(image);
  ruvo::device::UpgradeFirmwareResponse resp;
  grpc::ClientContext ctx;
  ctx.set_deadline(std::chrono::system_clock::now() + 60s);
  const auto start = Clock::now();
  grpc::Status s = graph_->stub->UpgradeFirmware(&ctx, req, &resp);
  const auto took = Clock::now() - start;
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_GE(took, 8s) << "the device did not pause";
  simdev::RequestTally got = dev.Tally(Command::KX_CMD_UPDATE_FIRMWARE);
  EXPECT_EQ(got.count, 1u);
  EXPECT_EQ(got.bytes, kImageSize);
  EXPECT_EQ(got.digest, Digest(image));
}

// A Multi upload to a device that pauses within the upload's time-out and
// one that stops reading for good: only the second fails, with the write's
// time-out, and is disconnected.
TEST_P(UploadStallTest, DeviceThatTakesNothingForTheUploadTimeoutAloneFails) {
  simdev::SimDevice& pausing = ConnectSlow(41);
  simdev::SimDevice& stopped = ConnectSlow(42);
  // The pause is well within the upload's time-out even when a busy machine
  // wakes the pausing device late.
  SetTimeouts(300, 3000);
  pausing.StallReading(kStallAfter, 800ms);
  stopped.StallReading(kStallAfter, 0ms);
  const std::string image = Image();
  ruvo::device::UpgradeFirmwareMultiRequest req;
  req.add_deviceids(41);
  req.add_deviceids(42);
  req.set_firmwaredata(image);
  ruvo::device::UpgradeFirmwareMultiResponse resp;
  grpc::Status s = Call(&Stub::UpgradeFirmwareMulti, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(), "1 successes, 1 failures");
  auto entries = Entries(s);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].deviceid(), 42u);
  EXPECT_TRUE(absl::StrContains(entries[0].msg(), "i/o timeout")) << entries[0].msg();
  // The gateway closed it: once the device reads again, it finds the end.
  stopped.ResumeReading();
  EXPECT_TRUE(stopped.WaitClosed(5s));

  simdev::RequestTally got = pausing.Tally(Command::KX_CMD_UPDATE_FIRMWARE);
  EXPECT_EQ(got.bytes, kImageSize);
  EXPECT_EQ(got.digest, Digest(image));
  ruvo::device::RebootRequest reboot;
  reboot.set_deviceid(41);
  ruvo::device::RebootResponse rebooted;
  grpc::Status after = Call(&Stub::Reboot, reboot, &rebooted);
  EXPECT_TRUE(after.ok()) << "the pausing device stays connected: " << after.error_message();
}

INSTANTIATE_TEST_SUITE_P(Link, UploadStallTest, testing::Bool(), LinkName);

}  // namespace device_upload_stall_test
}  // namespace devicetest
