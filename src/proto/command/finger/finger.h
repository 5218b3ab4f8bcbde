#pragma once

// The fingerprint device commands: scan, verification of one finger's two
// templates and the fingerprint image, each a row executed by the one
// command function.
//
// Operations block the calling thread for one exchange (never call one on a
// device I/O thread). The handler holds no mutable state: any thread may
// call any operation at any time.

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/finger/data/finger.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"

namespace proto::command::finger {

using packet::ConnPtr;
using socket::connection::Bytes;

namespace rows {
using packet::DeviceCommand;
using packet::ResponseKind;
using packet::TimeoutClass;
using proto::packet::Command;
// Param1: the quality threshold; Param2: the template format.
inline constexpr DeviceCommand kScanFingerprint{.command = Command::KX_CMD_SCAN_FINGERPRINT,
                                                .timeout = TimeoutClass::kInputCmd,
                                                .error_context = "Cannot scan fingerprint"};
// Payload: the two 384-byte templates.
inline constexpr DeviceCommand kVerifyFingerprint{.command = Command::KX_CMD_VERIFY_FINGERPRINT,
                                                  .error_context = "Cannot verify fingerprint"};
inline constexpr DeviceCommand kGetFingerprintImage{.command = Command::KX_CMD_GET_FINGERPRINT_IMAGE,
                                                    .error_context = "Cannot get fingerprint image",
                                                    .response = ResponseKind::kData};
}  // namespace rows

struct ScanResult {
  Bytes template_data;     // the reply's payload
  uint32_t quality = 0;    // the reply's Param1
};

// A grey image, one byte per pixel, rows top to bottom. `pixels` is the
// joined reply as it arrived; nothing checks its length against the size.
struct FingerImage {
  uint32_t width = 0;   // Param1 of the first reply packet
  uint32_t height = 0;  // Param2 of the first reply packet
  Bytes pixels;
};

class FingerHandler {
 public:
  virtual ~FingerHandler() = default;
  // Errors: "Cannot get fingerprint image": cause, logged with the connection.
  virtual absl::StatusOr<FingerImage> GetImage(const ConnPtr& conn, uint32_t device_id) = 0;
  // Threshold and format are sent unchanged. Errors: "Cannot scan
  // fingerprint": cause, logged with the connection.
  virtual absl::StatusOr<ScanResult> Scan(const ConnPtr& conn, uint32_t device_id, uint32_t quality_threshold,
                                          uint32_t template_format) = 0;
  // Sends the record's two template fields back to back (768 bytes); a
  // device that refuses them answers an error result. Errors: "Cannot verify
  // fingerprint": cause, logged with the connection (never the templates).
  virtual absl::Status Verify(const ConnPtr& conn, uint32_t device_id, const data::KXFingerprint& finger) = 0;
};

class DefaultFingerHandler final : public FingerHandler {
 public:
  explicit DefaultFingerHandler(packet::AsyncCmdHandler& async_handler) : async_handler_(async_handler) {}

  absl::StatusOr<FingerImage> GetImage(const ConnPtr& conn, uint32_t device_id) override;
  absl::StatusOr<ScanResult> Scan(const ConnPtr& conn, uint32_t device_id, uint32_t quality_threshold,
                                  uint32_t template_format) override;
  absl::Status Verify(const ConnPtr& conn, uint32_t device_id, const data::KXFingerprint& finger) override;

 private:
  packet::AsyncCmdHandler& async_handler_;
};

// The process-wide handler over the process-wide transport.
DefaultFingerHandler& GetFingerHandler();

}  // namespace proto::command::finger
