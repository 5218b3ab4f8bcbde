#pragma once

// A loopback TCP relay: listens on a chosen port and pipes every connection
// to a target port, both ways, bytes unchanged (TLS passes through). Lets a
// test make a device appear on a port that was refusing connections before.

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "absl/status/status.h"
#include "asio.hpp"

namespace devmgrtest {

class Relay {
 public:
  Relay();
  ~Relay();  // closes the listener and every piped connection
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Listens on 127.0.0.1:`port` and pipes to 127.0.0.1:`target`.
  absl::Status Start(uint16_t port, uint16_t target);

 private:
  struct Pipe;
  void AcceptNext();

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  uint16_t target_ = 0;
  std::vector<std::shared_ptr<Pipe>> pipes_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  std::thread thread_;
};

}  // namespace devmgrtest
