#pragma once

// Per-credential user operations: read one kind of credential (cards,
// fingerprints, faces, extended faces, access groups or job codes) of users
// on a device, or replace it without resending whole users. There is no
// device command of its own: a read is the user read with the kind's section
// mask; a replacement reads the named users whole (mask 0xFFFF), puts each
// carrier's list in place of the user's list of that kind (and the header
// count: NumOfCard, NumOfFinger or NumOfFace) and enrols every user read
// again with overwrite, everything else as it was decoded (the user phrase,
// which the decoder skips, does not go back).
//
// A carrier pairs one user ID with one list. A carrier matches a user read
// back when its ID, as the read sends it (blanks around it removed, cut to
// 32 bytes, up to the first NUL), equals the user's ID; a user named twice
// takes the first carrier's list; users the device does not return are
// skipped, and with none returned the enrolment still goes out, Param1 0 and
// no payload. An empty list removes the kind's section (job codes: a record
// with count 0).
//
// Replacements for one device ID run one after another (a per-device queue
// of asynchronous steps), so two replacements of one user cannot undo each
// other; no thread and no lock waits for the device meanwhile. The steps of a
// replacement (read, replace, enrol) run on the device I/O loop.
//
// Errors: a failed read is "<context>: <cause>" (context "Cannot get user
// info for card" and kin), logged at error level on the connection's entry;
// a failed re-enrolment is the transport's error unchanged. Logs carry
// counts, never templates or PINs.
//
// Reads and single-device replacements block the calling thread until the
// device has answered (never call them on a device I/O thread); a Multi form
// blocks until every target has finished. Carrier lists are shared read-only
// by every target.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/command/multi/multi.h"
#include "proto/command/packet/cmd_handler.h"
#include "proto/command/user/data/user.h"
#include "proto/command/user/user.h"
#include "proto/err/device_error.h"
#include "util/queue/keyed_serial.h"

namespace proto::command::user::ext {

using multi::ConnTable;
using packet::ConnPtr;
using proto::err::DeviceError;

// The carriers: one user ID with one kind of credential of that user.
struct KXUserAccessGroup {
  std::string UserID;
  std::vector<uint32_t> AccessGroupIDs;
};
struct KXUserCard {
  std::string UserID;
  std::vector<data::KXCSNCard> CardData;
};
struct KXUserFace {
  std::string UserID;
  std::vector<data::KXFace> FaceData;
};
struct KXUserFaceEx {
  std::string UserID;
  std::vector<data::KXFaceEx> FaceExData;
};
struct KXUserFinger {
  std::string UserID;
  std::vector<data::KXFingerprint> FingerData;
};
struct KXUserJobCode {
  std::string UserID;
  util::conv::Boxed<data::KXJob> JobData;  // absent when the user has none
};

// A list of carriers built once and shared read-only by every target.
template <typename C>
using Carriers = std::shared_ptr<const std::vector<C>>;

template <typename C>
Carriers<C> Share(std::vector<C> carriers) {
  return std::make_shared<const std::vector<C>>(std::move(carriers));
}

class UserExtHandler {
 public:
  virtual ~UserExtHandler() = default;

  // One carrier per user returned, in the device's order, with the ID as the
  // device stored it. IDs are sent as given, in order.
  virtual absl::StatusOr<std::vector<KXUserAccessGroup>> GetAccessGroup(const ConnPtr& conn, uint32_t device_id,
                                                                        std::span<const std::string> user_ids) = 0;
  virtual absl::StatusOr<std::vector<KXUserCard>> GetCard(const ConnPtr& conn, uint32_t device_id,
                                                          std::span<const std::string> user_ids) = 0;
  virtual absl::StatusOr<std::vector<KXUserFace>> GetFace(const ConnPtr& conn, uint32_t device_id,
                                                          std::span<const std::string> user_ids) = 0;
  // Reads with mask 0xFFFF (every section).
  virtual absl::StatusOr<std::vector<KXUserFaceEx>> GetFaceEx(const ConnPtr& conn, uint32_t device_id,
                                                              std::span<const std::string> user_ids) = 0;
  virtual absl::StatusOr<std::vector<KXUserFinger>> GetFinger(const ConnPtr& conn, uint32_t device_id,
                                                              std::span<const std::string> user_ids) = 0;
  virtual absl::StatusOr<std::vector<KXUserJobCode>> GetJobCode(const ConnPtr& conn, uint32_t device_id,
                                                                std::span<const std::string> user_ids) = 0;

  virtual absl::Status SetAccessGroup(const ConnPtr& conn, uint32_t device_id,
                                      Carriers<KXUserAccessGroup> carriers) = 0;
  virtual std::vector<DeviceError> SetAccessGroupMulti(const ConnTable& targets,
                                                       Carriers<KXUserAccessGroup> carriers) = 0;
  virtual absl::Status SetCard(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserCard> carriers) = 0;
  virtual std::vector<DeviceError> SetCardMulti(const ConnTable& targets, Carriers<KXUserCard> carriers) = 0;
  // "Set Face: <n>" (n carriers) at debug level once the read has ended.
  virtual absl::Status SetFace(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserFace> carriers) = 0;
  // "Set Face Z4: <n>" likewise; NumOfFace becomes the number of extended faces.
  virtual absl::Status SetFaceEx(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserFaceEx> carriers) = 0;
  virtual std::vector<DeviceError> SetFaceExMulti(const ConnTable& targets, Carriers<KXUserFaceEx> carriers) = 0;
  virtual std::vector<DeviceError> SetFaceMulti(const ConnTable& targets, Carriers<KXUserFace> carriers) = 0;
  virtual absl::Status SetFinger(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserFinger> carriers) = 0;
  virtual std::vector<DeviceError> SetFingerMulti(const ConnTable& targets, Carriers<KXUserFinger> carriers) = 0;
  virtual absl::Status SetJobCode(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserJobCode> carriers) = 0;
  virtual std::vector<DeviceError> SetJobCodeMulti(const ConnTable& targets, Carriers<KXUserJobCode> carriers) = 0;
};

// One kind of credential: where it lives in a user record and in its carrier.
template <typename C, typename L>
struct CredentialKind {
  uint32_t get_mask = 0;
  const char* context = "";  // wraps a failed read
  L data::KXUserInfo::*record_list = nullptr;
  L C::*carrier_list = nullptr;
  uint8_t data::KXUserHdr::*count = nullptr;  // the header count it sets, if any
  const char* set_label = nullptr;            // "<label>: <n>" at debug after the read
};

class DefaultUserExtHandler final : public UserExtHandler {
 public:
  // Reads go through `handler`; replacements are chained on `async_handler`.
  DefaultUserExtHandler(UserHandler& handler, packet::AsyncCmdHandler& async_handler)
      : handler_(handler), async_handler_(async_handler) {}
  DefaultUserExtHandler(const DefaultUserExtHandler&) = delete;
  DefaultUserExtHandler& operator=(const DefaultUserExtHandler&) = delete;

  absl::StatusOr<std::vector<KXUserAccessGroup>> GetAccessGroup(const ConnPtr& conn, uint32_t device_id,
                                                                std::span<const std::string> user_ids) override;
  absl::StatusOr<std::vector<KXUserCard>> GetCard(const ConnPtr& conn, uint32_t device_id,
                                                  std::span<const std::string> user_ids) override;
  absl::StatusOr<std::vector<KXUserFace>> GetFace(const ConnPtr& conn, uint32_t device_id,
                                                  std::span<const std::string> user_ids) override;
  absl::StatusOr<std::vector<KXUserFaceEx>> GetFaceEx(const ConnPtr& conn, uint32_t device_id,
                                                      std::span<const std::string> user_ids) override;
  absl::StatusOr<std::vector<KXUserFinger>> GetFinger(const ConnPtr& conn, uint32_t device_id,
                                                      std::span<const std::string> user_ids) override;
  absl::StatusOr<std::vector<KXUserJobCode>> GetJobCode(const ConnPtr& conn, uint32_t device_id,
                                                        std::span<const std::string> user_ids) override;

  absl::Status SetAccessGroup(const ConnPtr& conn, uint32_t device_id,
                              Carriers<KXUserAccessGroup> carriers) override;
  std::vector<DeviceError> SetAccessGroupMulti(const ConnTable& targets,
                                               Carriers<KXUserAccessGroup> carriers) override;
  absl::Status SetCard(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserCard> carriers) override;
  std::vector<DeviceError> SetCardMulti(const ConnTable& targets, Carriers<KXUserCard> carriers) override;
  absl::Status SetFace(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserFace> carriers) override;
  absl::Status SetFaceEx(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserFaceEx> carriers) override;
  std::vector<DeviceError> SetFaceExMulti(const ConnTable& targets, Carriers<KXUserFaceEx> carriers) override;
  std::vector<DeviceError> SetFaceMulti(const ConnTable& targets, Carriers<KXUserFace> carriers) override;
  absl::Status SetFinger(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserFinger> carriers) override;
  std::vector<DeviceError> SetFingerMulti(const ConnTable& targets, Carriers<KXUserFinger> carriers) override;
  absl::Status SetJobCode(const ConnPtr& conn, uint32_t device_id, Carriers<KXUserJobCode> carriers) override;
  std::vector<DeviceError> SetJobCodeMulti(const ConnTable& targets, Carriers<KXUserJobCode> carriers) override;

 private:
  template <typename C, typename L>
  absl::StatusOr<std::vector<C>> Get(const CredentialKind<C, L>& kind, const ConnPtr& conn, uint32_t device_id,
                                     std::span<const std::string> user_ids);
  // Queues the replacement behind any other of this device ID; `done` gets
  // its result on a device I/O thread.
  template <typename C, typename L>
  void SetAsync(const CredentialKind<C, L>& kind, const ConnPtr& conn, uint32_t device_id, Carriers<C> carriers,
                multi::DoneCallback done);
  template <typename C, typename L>
  absl::Status Set(const CredentialKind<C, L>& kind, const ConnPtr& conn, uint32_t device_id, Carriers<C> carriers);
  template <typename C, typename L>
  std::vector<DeviceError> SetMulti(const CredentialKind<C, L>& kind, const ConnTable& targets,
                                    Carriers<C> carriers);

  UserHandler& handler_;
  packet::AsyncCmdHandler& async_handler_;
  util::queue::KeyedSerial<uint32_t> serial_;  // replacements per device ID
};

// The process-wide handler over the process-wide user handler and transport.
DefaultUserExtHandler& GetUserExtHandler();

}  // namespace proto::command::user::ext
