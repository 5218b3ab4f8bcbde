/*
 * Answers the user commands from an in-memory vector of users, each a map from section mask to the
 * bytes exactly as sent. Handle dispatches on the command. Write parses records into sections,
 * takes the ID from the first 32 bytes of section 0x1, and either inserts the user or merges into
 * the one with that ID. Read, List and Statistic serialize the stored data back out. Index is
 * rebuilt on each call to map an ID to its position in users_, which keeps enrolment order.
 */
#include "support/simdev/user_store.h"

#include <algorithm>
#include <array>

#include "util/conv/bytes.h"

namespace simdev {
namespace {

// Section 0x1 is the user header; its first kIDSize bytes are the zero-padded ID.
constexpr uint32_t kHdrMask = 0x1;
constexpr size_t kIDSize = 32;
// Read starts a new packet before a user once at least this many bytes have gone in since the last
// split.
constexpr size_t kFragment = 64 * 1024;
// The order in which a device writes a user's sections.
constexpr std::array<uint32_t, 13> kOrder = {0x1,   0x2,   0x4,   0x8,   0x10,   0x20,  0x40,
                                             0x80,  0x200, 0x100, 0x400, 0x1000, 0x800};

// The ID runs up to the first zero byte, or takes the whole field if there is none; for example
// "abc" followed by zeros gives "abc".
std::string IDOf(std::span<const uint8_t> field) {
  auto end = std::find(field.begin(), field.end(), 0);
  return std::string(field.begin(), end);
}

// The IDs of an ID block {0, 32 n} (malformed input reads as fewer IDs).
std::vector<std::string> ParseIDs(const Bytes& payload) {
  std::vector<std::string> ids;
  util::conv::Reader r(payload);
  // Skips the 8-byte block header in front of the 32-byte IDs; a trailing partial ID is ignored,
  // so 8 + 70 bytes yields 2 IDs.
  r.Skip(8);
  while (r.ok() && r.remaining() >= kIDSize) {
    ids.push_back(IDOf(r.Bytes(kIDSize)));
  }
  return ids;
}

// One section on the wire: mask, byte count, then the data, so 8 bytes more than the data.
void Put(util::conv::Writer& w, uint32_t mask, const Bytes& data) {
  w.U32(mask);
  w.U32(static_cast<uint32_t>(data.size()));
  w.Bytes(data);
}

}  // namespace

std::optional<Reply> UserStore::Handle(const PacketHeader& h, const Bytes& payload) {
  switch (h.Command) {
    case Command::KX_CMD_SET_USER:
      return Write(payload, false);
    case Command::KX_CMD_UPDATE_USER:
      return Write(payload, true);
    case Command::KX_CMD_GET_USER:
      // Only Param1 0 with Param2 1 asks for the list; any other pair reads the users named in the
      // ID block.
      return h.Param2 == 1 && h.Param1 == 0 ? List() : Read(h, payload);
    case Command::KX_CMD_DEL_USER:
      // Code 1 deletes every user; any other code deletes only the users in the ID block, and
      // unknown IDs are ignored; success is answered either way.
      if (h.Code == 1) {
        users_.clear();
      } else {
        const std::vector<std::string> ids = ParseIDs(payload);
        std::erase_if(users_, [&](const User& u) { return std::find(ids.begin(), ids.end(), u.id) != ids.end(); });
      }
      return Reply{};
    case Command::KX_CMD_GET_USER_STATISTIC:
      return Statistic();
    default:
      // Returning nothing lets the caller answer the command some other way.
      return std::nullopt;
  }
}

std::unordered_map<std::string, size_t> UserStore::Index() const {
  std::unordered_map<std::string, size_t> index;
  index.reserve(users_.size());
  for (size_t i = 0; i < users_.size(); ++i) {
    index.emplace(users_[i].id, i);
  }
  return index;
}

Reply UserStore::Write(const Bytes& payload, bool update) {
  std::unordered_map<std::string, size_t> index = Index();
  util::conv::Reader r(payload);
  // Each record is a 4-byte mask (read and dropped), a 4-byte size, then that many bytes of
  // sections; fewer than 8 bytes left ends the loop without error.
  while (r.ok() && r.remaining() >= 8) {
    r.U32();
    const uint32_t size = r.U32();
    util::conv::Reader record(r.Bytes(size));
    // A size larger than what remains puts the reader out of ok; records before this one have
    // already been stored and stay stored.
    if (!r.ok()) {
      Reply refused;  // a cut record: refused as a device does
      refused.code = 0x0A;
      return refused;
    }
    User user;
    // Sections inside a record use the same mask, size, data layout; if a mask repeats, the later
    // one wins.
    while (record.ok() && record.remaining() >= 8) {
      const uint32_t mask = record.U32();
      auto data = record.Bytes(record.U32());
      user.sections[mask] = Bytes(data.begin(), data.end());
    }
    // A user without a header section, or with one shorter than 32 bytes, keeps the empty ID, so
    // all such records share one entry.
    if (auto hdr = user.sections.find(kHdrMask); hdr != user.sections.end() && hdr->second.size() >= kIDSize) {
      user.id = IDOf(std::span(hdr->second).first(kIDSize));
    }
    auto at = index.find(user.id);
    if (at == index.end()) {
      // The index is updated at once, so a later record with the same ID in this payload finds
      // this user.
      index.emplace(user.id, users_.size());
      users_.push_back(std::move(user));
    } else if (update) {
      for (auto& [mask, data] : user.sections) {
        users_[at->second].sections[mask] = std::move(data);
      }
    } else {
      users_[at->second] = std::move(user);
    }
  }
  return Reply{};
}

Reply UserStore::Read(const PacketHeader& h, const Bytes& payload) const {
  Reply reply;
  util::conv::Writer w(reply.payload);
  size_t last_split = 0;
  const std::unordered_map<std::string, size_t> index = Index();
  std::vector<const User*> found;
  size_t total = 0;
  // The first pass sizes the buffer: 8 bytes for each user's outer header plus 8 + data for every
  // stored section, counting even those Param2 leaves out. A repeated ID is returned twice.
  for (const std::string& id : ParseIDs(payload)) {
    if (auto at = index.find(id); at != index.end()) {
      found.push_back(&users_[at->second]);
      for (const auto& [m, section] : found.back()->sections) {
        total += 8 + section.size();
      }
      total += 8;
    }
  }
  reply.payload.reserve(total);  // one buffer for a reply of many megabytes
  for (const User* it : found) {
    // The check happens only between users, so a user is never split across packets. For example,
    // if earlier users take 70000 bytes, the next user starts a new packet at offset 70000.
    if (reply.payload.size() - last_split >= kFragment) {
      last_split = reply.payload.size();
      reply.split_at.push_back(last_split);
    }
    // The outer header, its mask and size patched once the sections are in.
    const size_t at = w.size();
    w.U32(0);
    w.U32(0);
    uint32_t mask = 0;
    // Sections are written in kOrder, not in mask order (0x200 before 0x100, 0x1000 before 0x800).
    // Masks that are not in kOrder are stored but never read back.
    for (uint32_t m : kOrder) {
      if (auto s = it->sections.find(m); s != it->sections.end() && (h.Param2 & m) != 0) {
        mask |= m;
        Put(w, m, s->second);
      }
    }
    // The outer mask is the OR of the sections written, and the size counts the bytes after the
    // outer header; one 64-byte section 0x1 gives {1, 72}.
    w.PatchU32(at, mask);
    w.PatchU32(at + 4, static_cast<uint32_t>(w.size() - at - 8));
  }
  return reply;
}

Reply UserStore::List() const {
  Reply reply;
  util::conv::Writer w(reply.payload);
  // Users without a header section are left out. Each item is an outer {1, 8 + n} followed by the
  // header section {1, n}.
  for (const User& u : users_) {
    auto hdr = u.sections.find(kHdrMask);
    if (hdr == u.sections.end()) {
      continue;
    }
    w.U32(kHdrMask);
    w.U32(static_cast<uint32_t>(8 + hdr->second.size()));
    Put(w, kHdrMask, hdr->second);
  }
  return reply;
}

Reply UserStore::Statistic() const {
  // There are seven counters; n[6] is never incremented and stays 0, so the reply is always 28
  // bytes.
  std::array<uint32_t, 7> n{};
  // Counts the whole records of the given size in a section and drops any remainder; 100 bytes of
  // 34-byte records count as 2.
  auto count = [](const User& u, uint32_t mask, size_t record) -> uint32_t {
    auto it = u.sections.find(mask);
    return it == u.sections.end() ? 0 : static_cast<uint32_t>(it->second.size() / record);
  };
  for (const User& u : users_) {
    n[0] += 1;
    n[1] += count(u, 0x20, 34);
    n[2] += count(u, 0x40, 772);
    // The count for index 3 adds the records of sections 0x80 and 0x800.
    n[3] += count(u, 0x80, 106632) + count(u, 0x800, 82816);
    n[4] += u.sections.contains(0x4) ? 1 : 0;
    n[5] += u.sections.contains(0x8) ? 1 : 0;
  }
  Reply reply;
  util::conv::Writer w(reply.payload);
  for (uint32_t v : n) {
    w.U32(v);
  }
  return reply;
}

std::vector<std::string> UserStore::IDs() const {
  std::vector<std::string> ids;
  for (const User& u : users_) {
    ids.push_back(u.id);
  }
  return ids;
}

// Linear search; the first user with that ID is returned.
std::optional<std::map<uint32_t, Bytes>> UserStore::Sections(const std::string& id) const {
  for (const User& u : users_) {
    if (u.id == id) {
      return u.sections;
    }
  }
  return std::nullopt;
}

}  // namespace simdev
