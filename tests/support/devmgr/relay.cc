/*
 * Runs an asio loop on its own thread that accepts loopback connections and pipes each one to a
 * target port. The acceptor and pipes are touched only on that thread; the public calls post work
 * there and wait for it.
 */
#include "support/devmgr/relay.h"

#include <array>
#include <future>

namespace devmgrtest {

// Owns both sockets of one relayed connection and a buffer for each direction; pending handlers
// hold a shared_ptr, which keeps the pipe alive.
struct Relay::Pipe : std::enable_shared_from_this<Relay::Pipe> {
  explicit Pipe(asio::io_context& io) : a(io), b(io) {}
  asio::ip::tcp::socket a;
  asio::ip::tcp::socket b;
  std::array<uint8_t, 16384> ab{};
  std::array<uint8_t, 16384> ba{};

  void Pump(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to, std::array<uint8_t, 16384>& buf) {
    auto self = shared_from_this();
    // Each direction reads, writes all `n` bytes, then reads again, so its buffer is never reused
    // during a write. Any error closes both sockets, which ends the other direction too.
    from.async_read_some(asio::buffer(buf), [self, &from, &to, &buf](std::error_code ec, size_t n) {
      if (ec) {
        return self->Close();
      }
      asio::async_write(to, asio::buffer(buf.data(), n), [self, &from, &to, &buf](std::error_code ec, size_t) {
        if (ec) {
          return self->Close();
        }
        self->Pump(from, to, buf);
      });
    });
  }
  void Close() {
    std::error_code ignored;
    a.close(ignored);
    b.close(ignored);
  }
};

// `work_` is declared before `thread_`, so run() cannot return for lack of work before Start posts
// any.
Relay::Relay() : thread_([this] { io_.run(); }) {}

Relay::~Relay() {
  std::promise<void> done;
  asio::post(io_, [&] {
    std::error_code ignored;
    acceptor_.close(ignored);
    for (auto& p : pipes_) {
      p->Close();
    }
    done.set_value();
  });
  done.get_future().wait();
  // Releasing the guard lets run() return once the remaining handlers have drained, so join
  // completes.
  work_.reset();
  thread_.join();
}

absl::Status Relay::Start(uint16_t port, uint16_t target) {
  std::promise<absl::Status> result;
  asio::post(io_, [&] {
    std::error_code ec;
    target_ = target;
    acceptor_.open(asio::ip::tcp::v4(), ec);
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec) {
      acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
      result.set_value(absl::UnavailableError(ec.message()));
      return;
    }
    AcceptNext();
    result.set_value(absl::OkStatus());
  });
  return result.get_future().get();
}

void Relay::AcceptNext() {
  auto pipe = std::make_shared<Pipe>(io_);
  acceptor_.async_accept(pipe->a, [this, pipe](std::error_code ec) {
    if (ec) {
      return;
    }
    // Pipes are kept for the relay's lifetime so the destructor can close them.
    pipes_.push_back(pipe);
    pipe->b.async_connect({asio::ip::make_address("127.0.0.1"), target_}, [pipe](std::error_code ec) {
      if (ec) {
        return pipe->Close();
      }
      pipe->Pump(pipe->a, pipe->b, pipe->ab);
      pipe->Pump(pipe->b, pipe->a, pipe->ba);
    });
    AcceptNext();
  });
}

}  // namespace devmgrtest
