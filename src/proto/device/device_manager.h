#pragma once

// The DeviceManager: the one place that knows which devices the gateway works
// with and in what state each one is. It keeps the device table, turns
// connection events into statuses, tells status subscribers about every
// change, finds the connection of a device (a slave through its parent),
// disconnects devices, dials devices once or keeps them on the
// automatic-reconnection list, and holds the accept filter, the pending list
// and the slave table.
//
// Lock order (each a reader/writer lock of DefaultDeviceManager):
//   mapMu (device table)
//     -> pendingMu (AddDevice)
//     -> chMu (subscriber list: AddDevice, SetDeviceStatus)
//     -> capabilityMu
//     -> the connection table's lock (Disconnect, DisconnectAll,
//        AddAsyncConnection, DeleteAsyncConnection, AddConnectedDevice and
//        a finished reconnect dial checking that their connection is still
//        registered, the connection-event task looking for a newer
//        connection)
//   capabilityMu -> the connection table's lock -> a connection's send lock.
// filterMu, slaveMu and pendingMu are leaves: nothing else is taken while one
// is held. chMu is held only around non-blocking offers to subscriber queues
// (and the subscriber queues' own locks, and a subscriber's record of the
// latest change it lost, a leaf). dialMu (the set of running dials) is a leaf.
// GetConn holds no DeviceManager lock while it asks the connection table.
// An offer to the connection-event queue never waits, so connections may be
// closed under mapMu.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "proto/device/capability.h"
#include "proto/device/conn_table.h"
#include "util/queue/queue.h"
#include "proto/device/types.h"

namespace proto::device {

// The queue of one status subscriber.
using StatusQueue = util::queue::Queue<StatusChange>;

class DeviceManager {
 public:
  virtual ~DeviceManager() = default;

  // --- Outgoing connections and automatic reconnection -------------------
  // Creates or replaces automatic-reconnection entries (status 0, type 0),
  // closing connections of replaced IDs, then wakes the reconnect task (also
  // for an empty list). Never fails.
  virtual absl::Status AddAsyncConnection(const std::vector<AsyncConnectInfo>& infos) = 0;
  // Dials once in the calling thread; on success records a dialled-once entry
  // and returns the device's ID. Errors are the connector's, unchanged.
  virtual absl::StatusOr<uint32_t> Connect(const ConnectInfo& info) = 0;
  // Removes automatic-reconnection entries and closes their connections;
  // other IDs are passed over. Never fails.
  virtual absl::Status DeleteAsyncConnection(const std::vector<uint32_t>& device_ids) = 0;

  // --- Device table ---------------------------------------------------
  // Records `info`, replacing any entry of its ID; notifies subscribers when
  // the entry is new or its status differs; removes the ID from the pending
  // list. Never fails.
  virtual absl::Status AddDevice(const DeviceInfo& info) = 0;
  // AddDevice for the device of a new connection, which the caller has
  // identified in the connection table: records `info` only while `conn` is
  // still registered, checked under the device-table lock. A connection removed before has announced its end already and must
  // leave no connected entry behind: then nothing is recorded and the result
  // is false. One removed after announces its end only once the entry
  // exists, so the connection-event task removes (or resets) it.
  virtual bool AddConnectedDevice(const DeviceInfo& info, const Conn& conn) = 0;
  // Sets a listed device's status (notifying a change; status 0 removes an
  // entry that is not an automatic-reconnection entry). Unlisted device:
  // "Cannot set status to <status>" (subscribers still learn status 0).
  virtual absl::Status SetDeviceStatus(uint32_t device_id, Status status) = 0;
  // The device's entry or "Not found".
  virtual absl::StatusOr<DeviceInfo> GetDevice(uint32_t device_id) = 0;
  // A snapshot of every entry, unspecified order.
  virtual std::vector<DeviceInfo> GetDeviceList() = 0;
  // Closes the connections of the listed devices and removes their entries,
  // except automatic-reconnection entries. Unlisted IDs are only warned of.
  virtual void Disconnect(const std::vector<uint32_t>& device_ids) = 0;
  // Closes every identified connection and removes every entry except the
  // automatic-reconnection entries.
  virtual void DisconnectAll() = 0;

  // --- Connection lookup -------------------------------------------------
  // The device's own connection or, for a slave, its parent's; otherwise the
  // connection table's error.
  virtual absl::StatusOr<Conn> GetConn(uint32_t device_id) = 0;
  // GetConn for each ID: the connections keyed by requested ID and the IDs
  // that have none, in request order.
  virtual std::pair<std::map<uint32_t, Conn>, std::vector<uint32_t>> GetConns(
      const std::vector<uint32_t>& device_ids) = 0;

  // --- Status subscribers and connection events ---------------------------
  // A new subscriber queue of `queue_size` changes (0: only while its reader
  // waits). A negative size is refused with kInvalidArgument.
  virtual absl::StatusOr<std::shared_ptr<StatusQueue>> Subscribe(int64_t queue_size) = 0;
  // Removes the queue from the subscriber list and closes it.
  virtual void Unsubscribe(const std::shared_ptr<StatusQueue>& queue) = 0;
  // Offers `change` to every subscriber without waiting; a full queue loses
  // it with the warning "Cannot notify change: <change>", coalesced per
  // subscriber: the first at once, then at most one line a second with the
  // count lost since the last in the field "lost"; what is left is reported
  // a second after the previous line, and at once when it unsubscribes.
  virtual void NotifyChange(const StatusChange& change) = 0;
  // Offers a connection event to the connection-event queue (2048 events;
  // the end of a connection beyond them is kept, see ConnectionEventQueue)
  // without waiting; false when a connected event finds the queue full.
  virtual bool OfferConnectionEvent(const ConnectionEvent& event) = 0;
  // The connection-event task: installs the event queue as the connection
  // table's listener, then turns the end of each connection into status 0
  // (unless a newer connection of the device is registered) until the
  // manager is destroyed. TCP_CONNECTED and TLS_CONNECTED change nothing:
  // whoever made the connection has recorded its status already, under the
  // device-table lock and only while the connection was still registered
  // (AddConnectedDevice, a reconnection dial). Applied again, such an event
  // could only find the device not yet recorded, or bring back a connected
  // status for a connection removed since it was announced.
  virtual void HandleConnChangeEvent() = 0;
  // Once: registers the event queue as the connection table's listener at
  // once (events raised before the thread runs wait in the queue), then runs
  // HandleConnChangeEvent on a thread of its own; the device server calls it
  // when it starts.
  virtual void StartConnEventTask() = 0;

  // --- Handshake identity (connection table, slaves not resolved) ---------
  // The identity and handshake record of the device's own connection, or
  // "Cannot find info".
  virtual absl::StatusOr<std::pair<SystemInfo, KXHandshake>> GetInfo(uint32_t device_id) = 0;
  // Connected devices of type 29 or 30, and all others, in request order.
  virtual std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetZ4(
      const std::vector<uint32_t>& device_ids) = 0;
  virtual bool IsZ4(uint32_t device_id) = 0;

  // --- Accept filter, pending list, slave table ----------------------------
  virtual absl::Status SetAcceptFilter(const AcceptFilter& filter) = 0;
  virtual AcceptFilter GetAcceptFilter() = 0;
  // AllowAll, or the ID in DeviceIDs, or `address` equal to one of IPAddrs.
  virtual bool IsAllowed(uint32_t device_id, const std::string& address) = 0;
  virtual void AddPending(uint32_t device_id, DeviceType type, const std::string& address) = 0;
  virtual std::vector<PendingDeviceInfo> GetPendingList() = 0;
  virtual void DeletePending(const std::vector<uint32_t>& device_ids) = 0;
  virtual void DeleteAllPending() = 0;
  virtual void AddSlave(const std::vector<SlaveInfo>& slaves) = 0;
  // Replaces one list of `parent_id`'s record by `ids` in one step under
  // slaveMu, keeping the other list: no reader sees a half-changed record and
  // a concurrent change of the other list is not lost. A parent without a
  // record gets one with `ids` and an empty other list, except that an empty
  // `ids` then stores nothing.
  virtual void ReplaceSlaveList(uint32_t parent_id, SlaveKind kind, const std::vector<uint32_t>& ids) = 0;
  // The records of the listed parents that have one, in request order.
  virtual std::vector<SlaveInfo> GetSlave(const std::vector<uint32_t>& parent_ids) = 0;
  virtual std::vector<SlaveInfo> GetAllSlave() = 0;
  virtual void DeleteSlave(const std::vector<uint32_t>& parent_ids) = 0;
  virtual void DeleteAllSlave() = 0;
  // The parent whose RS-485 or Wiegand list holds `device_id`.
  virtual std::optional<uint32_t> GetParentID(uint32_t device_id) = 0;

  // --- Capability cache and feature checks (see capability.h) ------------
  virtual CapabilityCache& Capabilities() = 0;
  absl::StatusOr<KXDeviceCapabilities> GetCapability(uint32_t device_id) {
    return Capabilities().GetCapability(device_id);
  }
  bool IsExtendedAuthSupported(uint32_t device_id) { return Capabilities().IsExtendedAuthSupported(device_id); }
  bool IsFaceExSupported(uint32_t device_id) { return Capabilities().IsFaceExSupported(device_id); }
  bool IsVoipExSupported(uint32_t device_id) { return Capabilities().IsVoipExSupported(device_id); }
  bool IsRtspSupported(uint32_t device_id) { return Capabilities().IsRtspSupported(device_id); }
  std::pair<std::vector<uint32_t>, std::vector<uint32_t>> GetVoipExDevices(const std::vector<uint32_t>& device_ids) {
    return Capabilities().GetVoipExDevices(device_ids);
  }
};

// The process-wide DeviceManager. The first call creates it with the
// process-wide connection table and connector and starts its reconnect task.
DeviceManager& GetManager();

}  // namespace proto::device
