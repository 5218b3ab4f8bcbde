/*
 * Implements the face handler. The two scan forms share one template: it sends the threshold, runs
 * the row and parses a fixed-size record from the joined reply. Extract and normalise share one
 * path that sends an image payload with a code and returns the reply bytes unchanged. Each
 * operation is one blocking packet::Execute call through the shared async handler, and the handler
 * keeps only that reference and the auth-group list handler.
 */
#include "proto/command/face/face.h"

#include "proto/packet/lent_bytes.h"
#include "proto/socket/connection/connection.h"
#include "util/err/error.h"
#include "util/fmt/value.h"

namespace proto::command::face {

// Record is KXFace or KXFaceEx. parse_context prefixes only a parse failure; an Execute error is
// returned as Execute gave it.
template <typename Record>
absl::StatusOr<std::unique_ptr<Record>> DefaultFaceHandler::ScanAs(const ConnPtr& conn, uint32_t device_id,
                                                                   uint32_t threshold,
                                                                   const packet::DeviceCommand& row,
                                                                   const char* parse_context) {
  packet::CommandArgs args;
  // Only the low 8 bits go on the wire: a threshold of 0x1A5 is sent as 0xA5.
  args.param1 = threshold & 0xFF;
  packet::CommandResult r = packet::Execute(async_handler_, conn, device_id, row, args);
  if (!r.ok()) {
    return r.status();
  }
  // Built on the heap because both record types are tens of KiB; FromBytes fills it from the start
  // of the reply.
  auto record = std::make_unique<Record>();
  if (absl::Status s = util::conv::FromBytes(r->data, *record); !s.ok()) {
    // Only the parse failure is logged here, and the log prints the status, never the record's
    // bytes.
    s = util::err::Wrap(s, parse_context);
    conn->Log().WithField("devID", device_id).Errorf("%s", util::fmt::V(s));
    return s;
  }
  return record;
}

absl::StatusOr<std::unique_ptr<data::KXFace>> DefaultFaceHandler::Scan(const ConnPtr& conn, uint32_t device_id,
                                                                       uint32_t threshold) {
  return ScanAs<data::KXFace>(conn, device_id, threshold, rows::kScanFace, "Invalid face data");
}

absl::StatusOr<std::unique_ptr<data::KXFaceEx>> DefaultFaceHandler::ScanEx(const ConnPtr& conn,
                                                                           uint32_t device_id, uint32_t threshold) {
  return ScanAs<data::KXFaceEx>(conn, device_id, threshold, rows::kScanFaceEx, "Invalid face Z4 data");
}

absl::StatusOr<Bytes> DefaultFaceHandler::RunWithImage(const ConnPtr& conn, uint32_t device_id,
                                                       const packet::DeviceCommand& row,
                                                       std::span<const uint8_t> image, uint16_t code) {
  packet::CommandArgs args;
  args.code = code;
  args.payload = proto::packet::PayloadOf(image);  // the request's own bytes when lent
  packet::CommandResult r = packet::Execute(async_handler_, conn, device_id, row, std::move(args));
  if (!r.ok()) {
    return r.status();
  }
  return std::move(r->data);
}

absl::StatusOr<Bytes> DefaultFaceHandler::Extract(const ConnPtr& conn, uint32_t device_id,
                                                  std::span<const uint8_t> image, bool warped) {
  // A warped image is sent with Code 1, an unwarped one with Code 0.
  return RunWithImage(conn, device_id, rows::kExtractTemplate, image, warped ? 1 : 0);
}

absl::StatusOr<Bytes> DefaultFaceHandler::Normalize(const ConnPtr& conn, uint32_t device_id,
                                                    std::span<const uint8_t> unwrapped_image) {
  return RunWithImage(conn, device_id, rows::kNormalizeImage, unwrapped_image, 0);
}

DefaultFaceHandler& GetFaceHandler() {
  // Created on the first call and never deleted, so the reference stays valid for the rest of the
  // process, including during static destruction.
  static auto* handler = new DefaultFaceHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::face
