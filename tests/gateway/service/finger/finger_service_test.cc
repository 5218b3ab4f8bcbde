// The Finger service end to end: a gRPC client, the gateway's Finger service
// and simulated devices over TCP and TLS.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "absl/synchronization/mutex.h"
#include "support/biometric/biometric_graph.h"
#include "support/service/service_fixture.h"
#include "util/log/log.h"

namespace biometrictest {
namespace finger_service_test {

using namespace std::chrono_literals;
using proto::packet::Command;
using simdev::Bytes;
using Stub = ruvo::finger::Finger::Stub;
namespace api = ruvo::finger;

// Each test runs over both links of the instantiation at the end; Finger sends one RPC through the
// graph's Finger stub.
class FingerServiceTest : public servicetest::ServiceTest<BiometricGraph> {
 protected:
  template <typename Req, typename Resp, typename Rpc>
  grpc::Status Finger(Rpc rpc, const Req& req, Resp* resp) {
    return CallOn(graph_->finger_stub.get(), rpc, req, resp);
  }
};

// Builds a finger with index 1 and the given templates, moved in order.
api::FingerData FingerOf(std::vector<std::string> templates) {
  api::FingerData f;
  f.set_index(1);
  for (std::string& t : templates) {
    f.add_templates(std::move(t));
  }
  return f;
}

TEST_P(FingerServiceTest, ScanSendsThresholdAndFormatAndReturnsTheQuality) {
  // Device 11 answers a scan with quality 87 in param1 and three payload bytes, which come back as
  // the template data and the quality score.
  simdev::SimDevice& d = Connect(11);
  d.Script(Command::KX_CMD_SCAN_FINGERPRINT, {.param1 = 87, .payload = Bytes{9, 8, 7}});
  api::ScanRequest req;
  req.set_deviceid(11);
  req.set_qualitythreshold(300);
  req.set_templateformat(static_cast<api::TemplateFormat>(7));
  api::ScanResponse resp;
  grpc::Status s = Finger(&Stub::Scan, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_EQ(resp.templatedata(), "\x09\x08\x07");
  EXPECT_EQ(resp.qualityscore(), 87u);
  simdev::Received got;
  // The request packet carries the threshold in Param1 and the format in Param2, with code 0 and
  // no payload.
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_SCAN_FINGERPRINT, 5s, &got));
  EXPECT_EQ(got.header.Code, 0);
  EXPECT_EQ(got.header.Param1, 300u);
  EXPECT_EQ(got.header.Param2, 7u);
  EXPECT_EQ(got.header.PayloadSize, 0u);
}

// Checks the command table rows: a scan waits under the input-command timeout for one reply,
// verify and image use the command timeout, and the image reply is a data stream.
TEST(FingerCommandRowsTest, TimeoutClasses) {
  using proto::command::packet::ResponseKind;
  using proto::command::packet::TimeoutClass;
  namespace rows = proto::command::finger::rows;
  EXPECT_EQ(rows::kScanFingerprint.timeout, TimeoutClass::kInputCmd);
  EXPECT_EQ(rows::kScanFingerprint.response, ResponseKind::kOne);
  EXPECT_EQ(rows::kVerifyFingerprint.timeout, TimeoutClass::kCmd);
  EXPECT_EQ(rows::kGetFingerprintImage.timeout, TimeoutClass::kCmd);
  EXPECT_EQ(rows::kGetFingerprintImage.response, ResponseKind::kData);
}

// Lines written to the log while it is installed.
class LogCapture : public util::log::Writer {
 public:
  // Appends under the mutex because log lines may arrive from server threads while the test reads
  // Text.
  absl::Status Write(std::string_view line) override {
    absl::MutexLock lock(&mu_);
    text_.append(line);
    return absl::OkStatus();
  }
  // Returns a copy, so the caller reads it outside the lock.
  std::string Text() {
    absl::MutexLock lock(&mu_);
    return text_;
  }

 private:
  absl::Mutex mu_;
  std::string text_;
};

// Each template is padded with zeros to 384 bytes and the two are sent back to back: 100 'a' plus
// 284 zeros, then 384 'b', 768 bytes in all.
TEST_P(FingerServiceTest, VerifySendsBothTemplatesPaddedTo384Bytes) {
  simdev::SimDevice& d = Connect(21);
  api::VerifyRequest req;
  req.set_deviceid(21);
  *req.mutable_fingerdata() = FingerOf({std::string(100, 'a'), std::string(384, 'b')});
  api::VerifyResponse resp;
  grpc::Status s = Finger(&Stub::Verify, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  simdev::Received got;
  ASSERT_TRUE(d.ExpectCommand(Command::KX_CMD_VERIFY_FINGERPRINT, 5s, &got));
  Bytes want(100, 'a');
  want.resize(384, 0);
  want.resize(768, 'b');
  EXPECT_EQ(got.payload, want);
  EXPECT_EQ(got.header.Param1, 0u);

  // The device's error code 0x0100, which is 256, reaches the client as INTERNAL with the verify
  // context first and the transport's text after it.
  d.Script(Command::KX_CMD_VERIFY_FINGERPRINT, {.code = 0x0100});
  s = Finger(&Stub::Verify, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(),
                               "Cannot verify fingerprint: Packet error: 256: Async packet error: Packet error: "
                               "KX_ERR_NOT_SUPPORTED {"))
      << s.error_message();
}

TEST_P(FingerServiceTest, VerifyRefusesBadFingersBeforeTheLookupAndLogsNoTemplateBytes) {
  struct Case {
    api::FingerData finger;
    std::string error;
    std::string log;
  };
  // Refusals quote the templates as byte lists in decimal, while the log line gives only the count
  // and each size, so no template bytes reach the log.
  const std::vector<Case> cases = {
      {FingerOf({"\x01\x02\x03"}), "There should be 2 templates per finger: [[1 2 3]]",
       "Invalid fingerprint: 1 templates of [3] bytes"},
      {FingerOf({}), "There should be 2 templates per finger: []", "Invalid fingerprint: 0 templates of [] bytes"},
      {FingerOf({std::string(385, '\x05'), std::string(10, '\x06')}), "Too large template: 385 > 384",
       "Invalid fingerprint: 2 templates of [385 10] bytes"},
      {FingerOf({"\x07", "\x08", "\x09"}), "There should be 2 templates per finger: [[7] [8] [9]]",
       "Invalid fingerprint: 3 templates of [1 1 1] bytes"},
      // Any size: the templates are quoted cut, in a status a default client
      // receives.
      {FingerOf({std::string(4 << 20, '7')}), "There should be 2 templates per finger: " + [] {
         // Builds the expected quote of 4194304 bytes of '7': each byte renders as 55, and the
         // text is cut to 256 characters and ends with an ellipsis, which keeps the status small.
         std::string rendered = "[[55";
         while (rendered.size() < 300) {
           rendered += " 55";
         }
         return rendered.substr(0, 256) + "\u2026";
       }(),
       "Invalid fingerprint: 1 templates of [4194304] bytes"},
  };
  simdev::SimDevice& d = Connect(31);
  auto capture = std::make_shared<LogCapture>();
  util::log::SetOutputForTest(capture);
  // Device 32 is never connected yet gets the same INVALID_ARGUMENT, which shows the validation
  // runs before the connection lookup.
  for (uint32_t id : {31u, 32u}) {  // connected and not: the check comes first
    for (const Case& c : cases) {
      api::VerifyRequest req;
      req.set_deviceid(id);
      *req.mutable_fingerdata() = c.finger;
      api::VerifyResponse resp;
      grpc::Status s = Finger(&Stub::Verify, req, &resp);
      EXPECT_EQ(s.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
      EXPECT_EQ(s.error_message(), c.error);
      EXPECT_NE(capture->Text().find(c.log), std::string::npos) << c.log;
    }
  }
  // The capture is removed before its text is checked, so later tests log as usual.
  util::log::SetOutputForTest(nullptr);
  EXPECT_EQ(capture->Text().find("[1 2 3]"), std::string::npos);
  EXPECT_EQ(capture->Text().find("[[7]"), std::string::npos);
  // None of the refused requests reached the device.
  EXPECT_EQ(d.CountReceived(Command::KX_CMD_VERIFY_FINGERPRINT), 0u);

  api::VerifyRequest valid;
  valid.set_deviceid(32);
  *valid.mutable_fingerdata() = FingerOf({"a", "b"});
  api::VerifyResponse resp;
  // A valid finger for the unconnected device passes validation and then fails at the lookup with
  // NOT_FOUND.
  grpc::Status s = Finger(&Stub::Verify, valid, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "Cannot get connection");
}

TEST_P(FingerServiceTest, GetImageBuildsTheBMPFromTheFirstPacketsSizeAndAllPayloads) {
  simdev::SimDevice& d = Connect(41);
  // The size in the first packet only; the second carries other params.
  d.ScriptOnce(Command::KX_CMD_GET_FINGERPRINT_IMAGE, {.param1 = 3,
                                                       .param2 = 2,
                                                       .payload = Bytes{1, 2, 3, 4, 5, 6},
                                                       .fragments = 2,
                                                       .later_params = std::array<uint32_t, 2>{99, 77}});
  api::GetImageRequest req;
  req.set_deviceid(41);
  api::GetImageResponse resp;
  grpc::Status s = Finger(&Stub::GetImage, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  const std::string& bmp = resp.bmpimage();
  // Width 3 in param1 and height 2 in param2 give rows of 3 bytes padded to 4. That is 8 pixel
  // bytes after a 54-byte header and a 1024-byte palette (1078), 1086 bytes in all.
  ASSERT_EQ(bmp.size(), 1086u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(bmp.substr(2, 4), std::string("\x3E\x04\x00\x00", 4));   // 1086
  EXPECT_EQ(bmp.substr(10, 4), std::string("\x36\x04\x00\x00", 4));  // 1078
  EXPECT_EQ(bmp.substr(18, 8), std::string("\x03\x00\x00\x00\x02\x00\x00\x00", 8));
  EXPECT_EQ(bmp.substr(34, 4), std::string("\x08\x00\x00\x00", 4));
  // Palette entry 0x80 is gray 0x80 with 0xFF in its fourth byte.
  EXPECT_EQ(bmp.substr(54 + 4 * 0x80, 4), "\x80\x80\x80\xFF");
  // The payloads of both fragments join as 1 to 6. BMP rows are stored bottom up, so the second
  // row, 4 5 6, comes first, and each row is padded with one zero.
  EXPECT_EQ(bmp.substr(1078), std::string("\x04\x05\x06\x00\x01\x02\x03\x00", 8));

  d.ScriptOnce(Command::KX_CMD_GET_FINGERPRINT_IMAGE, {.param1 = 0, .param2 = 9, .payload = Bytes{1, 2}});
  s = Finger(&Stub::GetImage, req, &resp);
  ASSERT_TRUE(s.ok()) << s.error_message();
  // Width 0 gives no pixel bytes, so only the 1078-byte header and palette remain and the two
  // payload bytes are not used.
  EXPECT_EQ(resp.bmpimage().size(), 1078u);

  d.ScriptOnce(Command::KX_CMD_GET_FINGERPRINT_IMAGE,
               {.param1 = 3, .param2 = 2, .payload = Bytes{1, 2, 3, 4, 5}, .fragments = 2});
  s = Finger(&Stub::GetImage, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  // A 3 by 2 image needs 6 pixel bytes, so a payload of 5 is refused.
  EXPECT_EQ(s.error_message(), "Invalid BMP image: pixel data too short: 5 < 6");

  // The largest possible width and height are refused as too large.
  d.ScriptOnce(Command::KX_CMD_GET_FINGERPRINT_IMAGE, {.param1 = 0xFFFFFFFF, .param2 = 0xFFFFFFFF});
  s = Finger(&Stub::GetImage, req, &resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "Invalid BMP image: image too large: ")) << s.error_message();
}

TEST_P(FingerServiceTest, FailuresOfScanAndImageCarryTheirContext) {
  simdev::SimDevice& d = Connect(51);
  // Shortens the timeouts and makes the input-command timeout as short as the command one, so the
  // silent scan below fails quickly.
  ShortTimeouts();
  proto::config::TimeoutConfig t = proto::config::DeviceTimeoutConfig();
  t.InputCmdTimeout = servicetest::kCmdMs;
  proto::config::SetTimeoutConfig(t);
  d.Script(Command::KX_CMD_SCAN_FINGERPRINT, {.silent = true});
  d.Script(Command::KX_CMD_GET_FINGERPRINT_IMAGE, {.code = 0x0100});
  api::ScanRequest scan;
  scan.set_deviceid(51);
  api::ScanResponse scan_resp;
  grpc::Status s = Finger(&Stub::Scan, scan, &scan_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "Cannot scan fingerprint: ")) << s.error_message();
  api::GetImageRequest image;
  image.set_deviceid(51);
  api::GetImageResponse image_resp;
  s = Finger(&Stub::GetImage, image, &image_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_TRUE(absl::StartsWith(s.error_message(), "Cannot get fingerprint image: ")) << s.error_message();
  // Device 52 is not connected, so the image call fails at the lookup with NOT_FOUND rather than
  // with the image context.
  image.set_deviceid(52);
  s = Finger(&Stub::GetImage, image, &image_resp);
  EXPECT_EQ(s.error_code(), grpc::StatusCode::NOT_FOUND);
}

// testing::Bool runs every TEST_P twice, once per link, and LinkName names each run.
INSTANTIATE_TEST_SUITE_P(Links, FingerServiceTest, testing::Bool(), servicetest::LinkName);

}  // namespace finger_service_test
}  // namespace biometrictest
