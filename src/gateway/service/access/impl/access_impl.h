/*
 * Declares the AccessImpl interface that the gRPC wrapper in access.cc calls, and
 * DefaultAccessImpl, which serves it over a DeviceManager and a DefaultAccessHandler held by
 * reference. Each of the 21 operations returns an absl::StatusOr carrying either its response
 * message or the failure status.
 */
#pragma once

// The Access service (ruvo.access.Access): access groups, access levels and
// floor levels on one device or on many. Lists longer than the device records
// hold are cut with a warning; nothing else is validated. Status codes: 5 when
// a device is not connected (the lookup's text), 13 when its command fails
// (the device layer's text unchanged); a failed Multi call is 5 "No device
// found" or 13 "<n> successes, <m> failures" with the per-device entries.
//
// Every operation blocks its calling thread for its device exchanges; the
// object has no mutable state and serves any number of threads at once.

#include <cstdint>

#include "absl/status/statusor.h"
#include "orvelin/service/access/access.pb.h"
#include "proto/command/access/access.h"
#include "proto/device/device_manager.h"

namespace gateway::service::access::impl {

namespace api = ::ruvo::access;

// Abstract so that NewAccessService can serve any implementation, such as one built for tests;
// methods are listed alphabetically, not by record kind.
class AccessImpl {
 public:
  // Virtual so that destroying an implementation through an AccessImpl pointer runs its own
  // destructor.
  virtual ~AccessImpl() = default;

  // Adds the request's access groups to one device; AddMulti takes a list of devices instead.
  virtual absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) = 0;
  virtual absl::StatusOr<api::AddFloorLevelResponse> AddFloorLevel(const api::AddFloorLevelRequest& req) = 0;
  virtual absl::StatusOr<api::AddFloorLevelMultiResponse> AddFloorLevelMulti(const api::AddFloorLevelMultiRequest& req) = 0;
  virtual absl::StatusOr<api::AddLevelResponse> AddLevel(const api::AddLevelRequest& req) = 0;
  virtual absl::StatusOr<api::AddLevelMultiResponse> AddLevelMulti(const api::AddLevelMultiRequest& req) = 0;
  virtual absl::StatusOr<api::AddMultiResponse> AddMulti(const api::AddMultiRequest& req) = 0;
  // Delete takes group ids; DeleteAll takes only the device.
  virtual absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) = 0;
  // Works on floor levels of one device and takes no level ids.
  virtual absl::StatusOr<api::DeleteAllFloorLevelResponse> DeleteAllFloorLevel(const api::DeleteAllFloorLevelRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllFloorLevelMultiResponse> DeleteAllFloorLevelMulti(const api::DeleteAllFloorLevelMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllLevelResponse> DeleteAllLevel(const api::DeleteAllLevelRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllLevelMultiResponse> DeleteAllLevelMulti(const api::DeleteAllLevelMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteAllMultiResponse> DeleteAllMulti(const api::DeleteAllMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteFloorLevelResponse> DeleteFloorLevel(const api::DeleteFloorLevelRequest& req) = 0;
  // Floor-level delete on many devices, with both deviceids and levelids.
  virtual absl::StatusOr<api::DeleteFloorLevelMultiResponse> DeleteFloorLevelMulti(const api::DeleteFloorLevelMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteLevelResponse> DeleteLevel(const api::DeleteLevelRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteLevelMultiResponse> DeleteLevelMulti(const api::DeleteLevelMultiRequest& req) = 0;
  virtual absl::StatusOr<api::DeleteMultiResponse> DeleteMulti(const api::DeleteMultiRequest& req) = 0;
  // The three Get methods read one device only; there is no Multi read.
  virtual absl::StatusOr<api::GetFloorLevelListResponse> GetFloorLevelList(const api::GetFloorLevelListRequest& req) = 0;
  virtual absl::StatusOr<api::GetLevelListResponse> GetLevelList(const api::GetLevelListRequest& req) = 0;
  virtual absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) = 0;
};

// Final, so changed behaviour goes into a new AccessImpl, not a subclass.
class DefaultAccessImpl final : public AccessImpl {
 public:
  // Keeps references only; the device manager and handler must outlive this object, and the
  // process-wide pair is built in access.cc.
  DefaultAccessImpl(proto::device::DeviceManager& dev_mgr, const proto::command::access::DefaultAccessHandler& cmd_handler)
      : dev_mgr_(dev_mgr), cmd_handler_(cmd_handler) {}

  // Each override is one helper call in access_impl.cc, where the mapping from record kind to
  // handler member is visible.
  absl::StatusOr<api::AddResponse> Add(const api::AddRequest& req) override;
  absl::StatusOr<api::AddFloorLevelResponse> AddFloorLevel(const api::AddFloorLevelRequest& req) override;
  absl::StatusOr<api::AddFloorLevelMultiResponse> AddFloorLevelMulti(const api::AddFloorLevelMultiRequest& req) override;
  absl::StatusOr<api::AddLevelResponse> AddLevel(const api::AddLevelRequest& req) override;
  absl::StatusOr<api::AddLevelMultiResponse> AddLevelMulti(const api::AddLevelMultiRequest& req) override;
  absl::StatusOr<api::AddMultiResponse> AddMulti(const api::AddMultiRequest& req) override;
  absl::StatusOr<api::DeleteResponse> Delete(const api::DeleteRequest& req) override;
  absl::StatusOr<api::DeleteAllResponse> DeleteAll(const api::DeleteAllRequest& req) override;
  absl::StatusOr<api::DeleteAllFloorLevelResponse> DeleteAllFloorLevel(const api::DeleteAllFloorLevelRequest& req) override;
  absl::StatusOr<api::DeleteAllFloorLevelMultiResponse> DeleteAllFloorLevelMulti(const api::DeleteAllFloorLevelMultiRequest& req) override;
  absl::StatusOr<api::DeleteAllLevelResponse> DeleteAllLevel(const api::DeleteAllLevelRequest& req) override;
  absl::StatusOr<api::DeleteAllLevelMultiResponse> DeleteAllLevelMulti(const api::DeleteAllLevelMultiRequest& req) override;
  // Takes only deviceids, no group ids.
  absl::StatusOr<api::DeleteAllMultiResponse> DeleteAllMulti(const api::DeleteAllMultiRequest& req) override;
  absl::StatusOr<api::DeleteFloorLevelResponse> DeleteFloorLevel(const api::DeleteFloorLevelRequest& req) override;
  absl::StatusOr<api::DeleteFloorLevelMultiResponse> DeleteFloorLevelMulti(const api::DeleteFloorLevelMultiRequest& req) override;
  absl::StatusOr<api::DeleteLevelResponse> DeleteLevel(const api::DeleteLevelRequest& req) override;
  // Level variants mirror the group ones field for field, with levels and levelids in place of
  // groups and groupids.
  absl::StatusOr<api::DeleteLevelMultiResponse> DeleteLevelMulti(const api::DeleteLevelMultiRequest& req) override;
  absl::StatusOr<api::DeleteMultiResponse> DeleteMulti(const api::DeleteMultiRequest& req) override;
  absl::StatusOr<api::GetFloorLevelListResponse> GetFloorLevelList(const api::GetFloorLevelListRequest& req) override;
  absl::StatusOr<api::GetLevelListResponse> GetLevelList(const api::GetLevelListRequest& req) override;
  absl::StatusOr<api::GetListResponse> GetList(const api::GetListRequest& req) override;

 private:
  // Passed unchanged to every helper call; unlike the handler, it is not held as const.
  proto::device::DeviceManager& dev_mgr_;
  // Only its groups, levels and floorLevels members are read, each picking the record kind of a
  // call.
  const proto::command::access::DefaultAccessHandler& cmd_handler_;
};

}  // namespace gateway::service::access::impl
