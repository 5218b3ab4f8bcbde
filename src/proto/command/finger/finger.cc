/*
 * Implements the fingerprint handler. Each operation builds its arguments, runs one row through
 * packet::Execute and maps the reply. Image size and scan quality come from the first reply
 * packet's header, and the rest comes from the joined payload.
 */
#include "proto/command/finger/finger.h"

namespace proto::command::finger {

absl::StatusOr<FingerImage> DefaultFingerHandler::GetImage(const ConnPtr& conn, uint32_t device_id) {
  packet::CommandResult r = packet::Execute(async_handler_, conn, device_id, rows::kGetFingerprintImage, {});
  if (!r.ok()) {
    return r.status();
  }
  // Width and height are taken from the first packet's header, not derived from the number of
  // pixel bytes.
  const auto& first = r->packet().Header;
  return FingerImage{first.Param1, first.Param2, std::move(r->data)};
}

absl::StatusOr<ScanResult> DefaultFingerHandler::Scan(const ConnPtr& conn, uint32_t device_id,
                                                      uint32_t quality_threshold, uint32_t template_format) {
  packet::CommandArgs args;
  args.param1 = quality_threshold;
  args.param2 = template_format;
  packet::CommandResult r = packet::Execute(async_handler_, conn, device_id, rows::kScanFingerprint, args);
  if (!r.ok()) {
    return r.status();
  }
  return ScanResult{std::move(r->data), r->packet().Header.Param1};
}

absl::Status DefaultFingerHandler::Verify(const ConnPtr& conn, uint32_t device_id,
                                          const data::KXFingerprint& finger) {
  packet::CommandArgs args;
  // Only Data is sent, 2 × 384 = 768 bytes; Index and Flag stay off the wire.
  args.payload = proto::packet::SharedBytes(util::conv::ToBytes(finger.Data));
  return packet::Execute(async_handler_, conn, device_id, rows::kVerifyFingerprint, args).status();
}

DefaultFingerHandler& GetFingerHandler() {
  static auto* handler = new DefaultFingerHandler(packet::GetAsyncCmdHandler());
  return *handler;
}

}  // namespace proto::command::finger
