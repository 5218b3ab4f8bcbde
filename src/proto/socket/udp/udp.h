#pragma once

// The gateway's single UDP socket, over which devices are searched for and
// their IP settings read and written.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "asio.hpp"

namespace proto::socket::udp {

// The port the gateway's UDP socket always uses.
inline constexpr int kGatewayUDPPort = 51212;

class UDPHandler {
 public:
  virtual ~UDPHandler() = default;
  // Binds the socket to `ip` (empty: all interfaces) and `port`. On failure
  // the error "Cannot init UDP: <cause>" is logged and returned and no socket
  // is left open. A socket opened earlier is closed first.
  virtual absl::Status InitUDP(const std::string& ip, int port) = 0;
  // Closes the socket when it is open; otherwise does nothing.
  virtual void CloseUDP() = 0;
};

// Thread-safe: the socket is opened and closed under one lock.
class DefaultUDPHandler final : public UDPHandler {
 public:
  DefaultUDPHandler();
  ~DefaultUDPHandler() override;

  absl::Status InitUDP(const std::string& ip, int port) override;
  void CloseUDP() override;

  // The bound local address, when open.
  std::optional<asio::ip::udp::endpoint> LocalEndpoint() const;

 private:
  mutable absl::Mutex mu_;
  asio::io_context io_;
  std::unique_ptr<asio::ip::udp::socket> socket_ ABSL_GUARDED_BY(mu_);
};

// The process-wide UDP handler.
DefaultUDPHandler& GetUDPHandler();

}  // namespace proto::socket::udp
