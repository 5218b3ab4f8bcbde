#pragma once

// The names of a device connection for code that only holds or passes one
// around (tables, command handlers, services): no Asio. The connection itself
// is declared in connection.h.

#include <cstdint>
#include <memory>
#include <vector>

namespace util::log {
class Entry;
}  // namespace util::log

namespace proto::socket::connection {

class Connection;

// Shared ownership of a connection: see connection.h for its lifetime.
using ConnPtr = std::shared_ptr<Connection>;
using Bytes = std::vector<uint8_t>;

// A log entry carrying the connection's field (Connection::Log), for code
// that sees only this header.
util::log::Entry ConnLog(const ConnPtr& conn);

// What a log line needs of a connection, kept without holding the connection
// (the detail of a coalesced warning).
struct ConnLogRef {
  const char* kind = "Conn";
  const void* identity = nullptr;
  util::log::Entry Log() const;
};
ConnLogRef LogRef(const ConnPtr& conn);

}  // namespace proto::socket::connection
