#pragma once

// The simulated device's users: a small in-memory store that answers the
// user commands the way a device does. It keeps each user's sections exactly
// as they were sent, reading only the section headers (never with the
// gateway's user codec, which the tests check against it):
//   0x0300 enrol        adds each user, or replaces a stored one whole
//   0x0304 update       replaces the sections sent, keeps the others
//   0x0301 Code 0xFF    by the ID block: the stored sections of each found
//                       user that Param2's mask names, in fragments of about
//                       64 KiB; Param2 1 without IDs: the 64-byte list items
//   0x0302 Code 0xFF    deletes the users of the ID block; Code 1 all
//   0x0303              the 28-byte statistic
// Users stay in enrolment order. Not thread-safe: the simulated device calls
// it under its own lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/simdev/sim_device.h"

namespace simdev {

class UserStore {
 public:
  // The answer to a user command; nothing for other commands.
  std::optional<Reply> Handle(const PacketHeader& request, const Bytes& payload);

  // The IDs stored, in order.
  std::vector<std::string> IDs() const;
  // One user's sections (mask → data as sent); none when not stored.
  std::optional<std::map<uint32_t, Bytes>> Sections(const std::string& id) const;

 private:
  struct User {
    std::string id;
    std::map<uint32_t, Bytes> sections;
  };
  // Position of each stored ID, for one call.
  std::unordered_map<std::string, size_t> Index() const;
  Reply Write(const Bytes& payload, bool update);
  Reply Read(const PacketHeader& request, const Bytes& payload) const;
  Reply List() const;
  Reply Statistic() const;

  std::vector<User> users_;
};

}  // namespace simdev
