#include "proto/socket/udp/udp.h"

#include "util/err/error.h"
#include "util/err/os_error.h"
#include "util/log/log.h"

namespace proto::socket::udp {

namespace {

std::string EndpointText(const asio::ip::udp::endpoint& ep) {
  const std::string ip = ep.address().to_string();
  return (ep.address().is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(ep.port());
}

}  // namespace

DefaultUDPHandler::DefaultUDPHandler() = default;

DefaultUDPHandler::~DefaultUDPHandler() { CloseUDP(); }

absl::Status DefaultUDPHandler::InitUDP(const std::string& ip, int port) {
  CloseUDP();
  auto fail = [&](const std::string& cause, const std::string* laddr) {
    absl::Status err = util::err::Wrap(util::err::Error(cause), "Cannot init UDP");
    util::log::Fields fields{{"addr", ip}, {"port", std::to_string(port)}};
    if (laddr != nullptr) {
      fields["laddr"] = *laddr;
    }
    util::log::WithFields(fields).Errorf("%s", util::fmt::V(err));
    return err;
  };

  if (port < 0 || port > 65535) {
    return fail("invalid port " + std::to_string(port), nullptr);
  }
  asio::error_code ec;
  asio::ip::address address = asio::ip::address_v4::any();
  if (!ip.empty()) {
    address = asio::ip::make_address(ip, ec);
    if (ec) {
      return fail("invalid address " + ip + ": " + ec.message(), nullptr);
    }
  }
  const asio::ip::udp::endpoint local(address, static_cast<uint16_t>(port));
  const std::string laddr = EndpointText(local);
  auto socket = std::make_unique<asio::ip::udp::socket>(io_);
  const char* op = "socket";
  socket->open(local.protocol(), ec);
  if (!ec) {
    op = "bind";
    socket->bind(local, ec);
  }
  if (ec) {
    return fail("listen udp " + laddr + ": " + op + ": " + util::err::ErrnoText(ec.value()), &laddr);
  }
  const asio::ip::udp::endpoint bound = socket->local_endpoint(ec);
  {
    absl::MutexLock lock(&mu_);
    socket_ = std::move(socket);
  }
  util::log::InfoLogger.Printf("UDP is initialized: %s", EndpointText(ec ? local : bound));
  return absl::OkStatus();
}

void DefaultUDPHandler::CloseUDP() {
  std::unique_ptr<asio::ip::udp::socket> socket;
  {
    absl::MutexLock lock(&mu_);
    socket = std::move(socket_);
  }
  if (socket) {
    util::log::InfoLogger.Printf("UDP is closed");
    asio::error_code ignored;
    socket->close(ignored);
  }
}

std::optional<asio::ip::udp::endpoint> DefaultUDPHandler::LocalEndpoint() const {
  absl::MutexLock lock(&mu_);
  if (!socket_) {
    return std::nullopt;
  }
  asio::error_code ec;
  auto ep = socket_->local_endpoint(ec);
  if (ec) {
    return std::nullopt;
  }
  return ep;
}

DefaultUDPHandler& GetUDPHandler() {
  static DefaultUDPHandler* const handler = new DefaultUDPHandler();
  return *handler;
}

}  // namespace proto::socket::udp
