#pragma once

// The face device commands: the face scan in its plain and extended record
// forms, face-template extraction and normalisation of an unwrapped face
// image. Every command is a row executed by the one command function; the
// face authentication groups are a kind of the record-list layer
// (recordlist/record_list.h).
//
// The auth-group list: read Code 1; add Param1 = n and n 180-byte records;
// delete Code 0 with Param1 = n and the u32 IDs (an empty list deletes
// nothing); delete all Code 1, TotalNo 0. A reply that ends inside a record
// fails the whole read as "Invalid auth group": cause.
//
// Operations block the calling thread for one exchange (never call one on a
// device I/O thread). The handler holds no mutable state: any thread may
// call any operation at any time. Whether a device has extended faces is
// the caller's question (DeviceManager::IsFaceExSupported).

#include <cstdint>
#include <memory>
#include <span>

#include "absl/status/statusor.h"
#include "proto/command/face/data/face.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/packet/device_command.h"
#include "proto/command/recordlist/record_list.h"

namespace proto::command::face {

using packet::ConnPtr;
using socket::connection::Bytes;

namespace rows {
using packet::DeviceCommand;
using packet::ResponseKind;
using packet::TimeoutClass;
using proto::packet::Command;
// Param1: the enrolment threshold (8 bits). Both forms send the same packet
// and differ only in the record their reply holds.
inline constexpr DeviceCommand kScanFace{.command = Command::KX_CMD_SCAN_FACE,
                                         .timeout = TimeoutClass::kFaceInputCmd,
                                         .error_context = "Cannot scan face",
                                         .response = ResponseKind::kData};
inline constexpr DeviceCommand kScanFaceEx{.command = Command::KX_CMD_SCAN_FACE,
                                           .timeout = TimeoutClass::kFaceInputCmd,
                                           .error_context = "Cannot scan face Z4",
                                           .response = ResponseKind::kData};
// Code: 1 when the image is warped. Payload: the image.
inline constexpr DeviceCommand kExtractTemplate{.command = Command::KX_CMD_EXTRACT_FACE_TEMPLATE,
                                                .error_context = "Cannot extract face template",
                                                .response = ResponseKind::kData};
// Payload: the unwrapped image.
inline constexpr DeviceCommand kNormalizeImage{.command = Command::KX_CMD_NORMALIZE_FACE_IMAGE,
                                               .error_context = "Cannot normalize the unwrapped jpeg image",
                                               .response = ResponseKind::kData};
}  // namespace rows

inline constexpr recordlist::RecordKind<data::KXAuthGroup> kAuthGroupKind{
    .list = {.set = proto::packet::Command::KX_CMD_SET_AUTH_GROUP,
             .get = proto::packet::Command::KX_CMD_GET_AUTH_GROUP,
             .del = proto::packet::Command::KX_CMD_DEL_AUTH_GROUP,
             .read_failure = "Cannot get auth group",
             .bad_data = "Invalid auth group",
             .count_label = "Auth group",
             .count_level = util::log::kTrace}};
using AuthGroupLists = recordlist::RecordListHandler<data::KXAuthGroup>;

class FaceHandler {
 public:
  virtual ~FaceHandler() = default;

  // Scans a face with `threshold` (its low 8 bits) and reads one plain
  // record from the start of the joined reply; extra bytes are ignored.
  // Errors: "Cannot scan face": cause; "Invalid face data": "EOF" /
  // "unexpected EOF" for a reply shorter than the record. Both logged with
  // the connection; the record's bytes never are. Counts and lengths inside
  // the record are not examined here.
  virtual absl::StatusOr<std::unique_ptr<data::KXFace>> Scan(const ConnPtr& conn, uint32_t device_id,
                                                             uint32_t threshold) = 0;
  // The same scan read as an extended record: "Cannot scan face Z4": cause;
  // "Invalid face Z4 data": ….
  virtual absl::StatusOr<std::unique_ptr<data::KXFaceEx>> ScanEx(const ConnPtr& conn, uint32_t device_id,
                                                                 uint32_t threshold) = 0;
  // The whole joined reply (possibly empty): "Cannot extract face template":
  // cause, logged with the connection.
  virtual absl::StatusOr<Bytes> Extract(const ConnPtr& conn, uint32_t device_id, std::span<const uint8_t> image,
                                        bool warped) = 0;
  // The whole joined reply: "Cannot normalize the unwrapped jpeg image":
  // cause, logged with the connection.
  virtual absl::StatusOr<Bytes> Normalize(const ConnPtr& conn, uint32_t device_id,
                                          std::span<const uint8_t> unwrapped_image) = 0;
  // The device's face authentication groups, on one device or many.
  virtual const AuthGroupLists& AuthGroups() const = 0;
};

class DefaultFaceHandler final : public FaceHandler {
 public:
  explicit DefaultFaceHandler(packet::AsyncCmdHandler& async_handler)
      : async_handler_(async_handler), auth_groups_(async_handler, kAuthGroupKind) {}

  absl::StatusOr<std::unique_ptr<data::KXFace>> Scan(const ConnPtr& conn, uint32_t device_id,
                                                     uint32_t threshold) override;
  absl::StatusOr<std::unique_ptr<data::KXFaceEx>> ScanEx(const ConnPtr& conn, uint32_t device_id,
                                                         uint32_t threshold) override;
  absl::StatusOr<Bytes> Extract(const ConnPtr& conn, uint32_t device_id, std::span<const uint8_t> image,
                                bool warped) override;
  absl::StatusOr<Bytes> Normalize(const ConnPtr& conn, uint32_t device_id,
                                  std::span<const uint8_t> unwrapped_image) override;
  const AuthGroupLists& AuthGroups() const override { return auth_groups_; }

 private:
  template <typename Record>
  absl::StatusOr<std::unique_ptr<Record>> ScanAs(const ConnPtr& conn, uint32_t device_id, uint32_t threshold,
                                                 const packet::DeviceCommand& row, const char* parse_context);
  absl::StatusOr<Bytes> RunWithImage(const ConnPtr& conn, uint32_t device_id, const packet::DeviceCommand& row,
                                     std::span<const uint8_t> image, uint16_t code);

  packet::AsyncCmdHandler& async_handler_;
  const AuthGroupLists auth_groups_;
};

// The process-wide handler over the process-wide transport.
DefaultFaceHandler& GetFaceHandler();

}  // namespace proto::command::face
