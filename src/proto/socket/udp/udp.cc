/*
 * Binds the process's one UDP socket and moves raw datagrams through it. InitUDP resolves the
 * address, opens the socket, permits broadcast and binds it, then publishes it under mu_. Every
 * other operation takes its own shared reference through Socket(), so CloseUDP only drops the
 * handler's reference. Receives poll the native descriptor against one deadline, in slices short
 * enough to notice through the thread's cancellation token that the caller has gone, and read with
 * a non-blocking recvfrom. BeginExchange and EndExchange serialise exchanges on a separate lock
 * and flag, independent of the socket lock.
 */
#include "proto/socket/udp/udp.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "util/cancel/call_token.h"
#include "util/conv/utf8.h"
#include "util/err/error.h"
#include "util/err/os_error.h"
#include "util/log/log.h"

namespace proto::socket::udp {

namespace {

std::string EndpointText(const asio::ip::udp::endpoint& ep) {
  const std::string ip = ep.address().to_string();
  return (ep.address().is_v6() ? "[" + ip + "]" : ip) + ":" + std::to_string(ep.port());
}

// The bound address with its field names, as the start-up line shows it.
std::string EndpointFields(const asio::ip::udp::endpoint& ep) {
  std::string zone;
  if (ep.address().is_v6() && ep.address().to_v6().scope_id() != 0) {
    zone = std::to_string(ep.address().to_v6().scope_id());
  }
  return absl::StrCat("{IP:", ep.address().to_string(), " Port:", ep.port(), " Zone:", zone, "}");
}

std::string LocalText(const asio::ip::udp::socket& socket) {
  asio::error_code ec;
  asio::ip::udp::endpoint local = socket.local_endpoint(ec);
  // "?" whenever asio cannot report the local address, so error texts can still be built.
  return ec ? std::string("?") : EndpointText(local);
}

absl::Status NotOpenError() { return util::err::Error("the UDP socket is not open"); }

absl::Status TimeoutError(const asio::ip::udp::socket& socket) {
  return absl::DeadlineExceededError(absl::StrCat("read udp ", LocalText(socket), ": i/o timeout"));
}

absl::Status ErrnoError(const asio::ip::udp::socket& socket, int err) {
  return util::err::Error(absl::StrCat("read udp ", LocalText(socket), ": ", std::strerror(err)));
}

// Milliseconds to wait in one poll: `left` rounded up, at most INT_MAX.
int PollMillis(absl::Duration left) {
  // Rounding up matters: 0.4 ms left truncated would be a 0 ms poll, spinning without waiting
  // until the deadline; rounded up it becomes 1 ms.
  int64_t ms = absl::ToInt64Milliseconds(absl::Ceil(left, absl::Milliseconds(1)));
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Reads one datagram without waiting. Returns false with `err` set to EAGAIN
// when nothing is queued, or to the failure.
bool TryRead(asio::ip::udp::socket& socket, ReceivedDatagram& out, int& err) {
  // Refilled to full size on each call, because a previous successful read shrank the vector to
  // its datagram's length; a longer datagram is cut by recvfrom to this size.
  out.Data.assign(kMaxDatagramSize, 0);
  sockaddr_storage from{};
  socklen_t from_len = sizeof(from);
  ssize_t n;
  do {
    n = ::recvfrom(socket.native_handle(), out.Data.data(), out.Data.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&from), &from_len);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // EWOULDBLOCK is folded into EAGAIN so callers test a single value.
    err = (errno == EWOULDBLOCK) ? EAGAIN : errno;
    return false;
  }
  out.Data.resize(static_cast<std::size_t>(n));
  // The sender's address is copied only up to what the endpoint can hold.
  std::size_t len = std::min<std::size_t>(from_len, out.From.capacity());
  std::memcpy(out.From.data(), &from, len);
  out.From.resize(len);
  return true;
}

// The longest single wait of a caller that has a cancellation token: it
// asks the token at least this often whether its caller is still there.
absl::Duration PollSlice(absl::Duration left) {
  // Without a token there is nobody to ask, so the whole remaining time is one wait.
  if (util::cancel::Current() == nullptr) {
    return left;
  }
  return std::min(left, absl::FromChrono(util::cancel::kPollInterval));
}

// True once the calling thread's call has lost its caller.
bool CallerGone() {
  const util::cancel::TokenPtr& call = util::cancel::Current();
  return call != nullptr && call->Poll();
}

// Waits for one datagram until `deadline`. A deadline already passed reads
// nothing. The wait also ends when the caller has gone (CallerGoneError).
absl::StatusOr<ReceivedDatagram> ReadBefore(asio::ip::udp::socket& socket, absl::Time deadline) {
  ReceivedDatagram out;
  for (;;) {
    if (CallerGone()) {
      return util::cancel::CallerGoneError();
    }
    absl::Duration left = deadline - absl::Now();
    if (left <= absl::ZeroDuration()) {
      return TimeoutError(socket);
    }
    pollfd pfd{socket.native_handle(), POLLIN, 0};
    int ready = ::poll(&pfd, 1, PollMillis(PollSlice(left)));
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return ErrnoError(socket, errno);
    }
    if (ready == 0) {
      continue;  // the loop head decides whether the deadline has passed
    }
    int err = 0;
    if (TryRead(socket, out, err)) {
      return out;
    }
    // EAGAIN after POLLIN (the datagram went to another reader or readiness was spurious) just
    // waits again.
    if (err != EAGAIN) {
      return ErrnoError(socket, err);
    }
  }
}

// A time-out as a span of time, e.g. "5s", "1.5s", "0s".
std::string DurationText(absl::Duration d) {
  return d == absl::ZeroDuration() ? std::string("0s") : absl::FormatDuration(d);
}

// Letters, digits, '-' and '.', at most 253 bytes: anything else is not
// looked up at all.
bool IsHostName(const std::string& name) {
  // 253 is the longest DNS name; the character check keeps arbitrary text away from the resolver.
  if (name.empty() || name.size() > 253) {
    return false;
  }
  for (char c : name) {
    if (!absl::ascii_isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace

absl::StatusOr<asio::ip::udp::endpoint> ResolveUDPAddress(const std::string& address, uint16_t port) {
  asio::error_code ec;
  // A literal address needs no lookup and may be IPv4 or IPv6.
  asio::ip::address literal = asio::ip::make_address(address, ec);
  if (!ec) {
    return asio::ip::udp::endpoint(literal, port);
  }
  if (!IsHostName(address)) {
    return util::err::Error(absl::StrCat("lookup ", util::conv::CutForText(address), ": invalid host name"));
  }
  asio::io_context io;
  asio::ip::udp::resolver resolver(io);
  // Only IPv4 results are asked for, and the first one is used.
  auto results = resolver.resolve(asio::ip::udp::v4(), address, std::to_string(port), ec);
  if (ec || results.empty()) {
    return util::err::Error(absl::StrCat("lookup ", util::conv::CutForText(address), ": ", ec ? ec.message() : "no such host"));
  }
  return results.begin()->endpoint();
}

DefaultUDPHandler::DefaultUDPHandler() = default;

DefaultUDPHandler::~DefaultUDPHandler() { CloseUDP(); }

std::shared_ptr<asio::ip::udp::socket> DefaultUDPHandler::Socket() const {
  absl::MutexLock lock(&mu_);
  return socket_;
}

void DefaultUDPHandler::CloseUDP() {
  std::shared_ptr<asio::ip::udp::socket> socket;
  {
    absl::MutexLock lock(&mu_);
    // Taken out under the lock so a concurrent Socket() sees null at once; logging happens outside
    // the lock.
    socket = std::move(socket_);
  }
  if (socket) {
    util::log::InfoLogger.Printf("UDP is closed");
    // The descriptor closes when the last user lets go: at once, or when a
    // receive in progress on another thread returns.
  }
}

absl::Status DefaultUDPHandler::InitUDP(const std::string& ip, int port) {
  // Closing first means a failed init leaves no socket at all rather than the old one.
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

  // Checked before the cast to uint16_t, which would otherwise wrap, e.g. 70000 into 4464.
  if (port < 0 || port > 65535) {
    return fail(absl::StrCat("invalid port ", port), nullptr);
  }
  asio::ip::udp::endpoint local(asio::ip::address_v4::any(), static_cast<uint16_t>(port));
  if (!ip.empty()) {
    absl::StatusOr<asio::ip::udp::endpoint> resolved = ResolveUDPAddress(ip, static_cast<uint16_t>(port));
    if (!resolved.ok()) {
      return fail(std::string(resolved.status().message()), nullptr);
    }
    local = *resolved;
  }
  asio::error_code ec;
  const std::string laddr = EndpointText(local);
  auto socket = std::make_shared<asio::ip::udp::socket>(io_);
  const char* op = "socket";
  socket->open(local.protocol(), ec);
  if (!ec) {
    op = "setsockopt";
    socket->set_option(asio::socket_base::broadcast(true), ec);
  }
  if (!ec) {
    op = "bind";
    socket->bind(local, ec);
  }
  if (ec) {
    return fail(absl::StrCat("listen udp ", laddr, ": ", op, ": ", util::err::ErrnoText(ec.value())), &laddr);
  }
  // The bound address can differ from the requested one (port 0 gets an ephemeral port); if it
  // cannot be read, the requested one is logged.
  const asio::ip::udp::endpoint bound = socket->local_endpoint(ec);
  {
    absl::MutexLock lock(&mu_);
    socket_ = std::move(socket);
  }
  util::log::InfoLogger.Printf("UDP is initialized: %s", EndpointFields(ec ? local : bound));
  return absl::OkStatus();
}

std::pair<std::vector<ReceivedDatagram>, absl::Status> DefaultUDPHandler::ReceiveMultipleUdpPacket(
    absl::Duration timeout) {
  std::vector<ReceivedDatagram> collected;
  // Preset so that, with no socket open, the loop is skipped and this error is reported.
  absl::Status cause = NotOpenError();
  if (std::shared_ptr<asio::ip::udp::socket> socket = Socket()) {
    // One deadline for the whole collection: each datagram does not extend the wait.
    const absl::Time deadline = absl::Now() + timeout;
    for (;;) {
      absl::StatusOr<ReceivedDatagram> datagram = ReadBefore(*socket, deadline);
      if (!datagram.ok()) {
        cause = datagram.status();
        break;
      }
      collected.push_back(*std::move(datagram));
    }
  }
  // A missed deadline is the normal end, so collected datagrams come back with OK; a timeout of
  // zero or less yields an empty OK result plus the warning.
  if (absl::IsDeadlineExceeded(cause)) {
    util::log::WarningLogger.Printf("Receive multiple UDP packets timeout: %s", DurationText(timeout));
    return {std::move(collected), absl::OkStatus()};
  }
  // Cancellation is returned unwrapped and logged at info level, not as an error.
  if (absl::IsCancelled(cause)) {
    util::log::InfoLogger.Printf("Stop receiving UDP packets: %s", cause.message());
    return {std::move(collected), cause};
  }
  absl::Status err = util::err::Wrap(cause, "Cannot receive multiple UDP packets");
  util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
  return {std::move(collected), err};
}

absl::StatusOr<ReceivedDatagram> DefaultUDPHandler::ReceiveUdpPacket(absl::Duration timeout) {
  absl::StatusOr<ReceivedDatagram> datagram = NotOpenError();
  if (std::shared_ptr<asio::ip::udp::socket> socket = Socket()) {
    datagram = ReadBefore(*socket, absl::Now() + timeout);
  }
  if (!datagram.ok()) {
    // A plain error, whatever the cause: callers report it as a device failure.
    absl::Status err = util::err::WithCode(util::err::Wrap(datagram.status(), "Cannot receive UDP packet"),
                                           absl::StatusCode::kUnknown);
    util::log::ErrorLogger.Printf("%s", util::fmt::V(err));
    return err;
  }
  return datagram;
}

absl::Status DefaultUDPHandler::SendPacket(const asio::ip::udp::endpoint& dest, std::span<const uint8_t> data) {
  absl::Status cause = NotOpenError();
  std::size_t written = 0;
  if (std::shared_ptr<asio::ip::udp::socket> socket = Socket()) {
    asio::error_code ec;
    // written is only logged; a datagram send is not retried for the remainder.
    written = socket->send_to(asio::buffer(data.data(), data.size()), dest, 0, ec);
    cause = ec ? util::err::Error(absl::StrCat("write udp ", LocalText(*socket), "->", EndpointText(dest), ": ",
                                               ec.message()))
               : absl::OkStatus();
  }
  if (!cause.ok()) {
    absl::Status err = util::err::Wrap(cause, "Cannot send UDP packet");
    util::log::WithField("raddr", EndpointText(dest)).Errorf("%s", util::fmt::V(err));
    return err;
  }
  util::log::TraceLogger.Printf("Write UDP %d bytes", written);
  return absl::OkStatus();
}

int DefaultUDPHandler::DrainUdpPackets() {
  std::shared_ptr<asio::ip::udp::socket> socket = Socket();
  if (!socket) {
    return 0;
  }
  // Bounded, so that a peer flooding the port cannot keep a request from
  // ever being sent.
  constexpr int kMaxDrained = 4096;
  int drained = 0;
  // One buffer is reused for every discarded datagram.
  ReceivedDatagram discard;
  int err = 0;
  // TryRead returns false both on EAGAIN (queue empty) and on a real error; either ends the drain
  // silently.
  while (drained < kMaxDrained && TryRead(*socket, discard, err)) {
    ++drained;
    util::log::DebugLogger.Printf("Discard a stale UDP packet of %d bytes from %s", discard.Data.size(),
                                  EndpointText(discard.From));
  }
  return drained;
}

bool DefaultUDPHandler::BeginExchange(absl::Time deadline) {
  absl::MutexLock lock(&exchange_mu_);
  // The wait condition: the socket is free when no exchange holds it.
  auto idle = [](bool* in_exchange) { return !*in_exchange; };
  for (;;) {
    const absl::Time now = absl::Now();
    // Each wait ends at the deadline or after one poll slice, whichever is sooner, so a departed
    // caller is noticed while waiting.
    const absl::Time until = std::min(deadline, now + PollSlice(deadline - now));
    if (exchange_mu_.AwaitWithDeadline(absl::Condition(+idle, &in_exchange_), until)) {
      in_exchange_ = true;
      return true;
    }
    // Only when this slice reached the real deadline is the reservation refused for time.
    if (until >= deadline) {
      return false;
    }
    // CallerGone may run the token's probe, so exchange_mu_ is released meanwhile, letting
    // EndExchange and other waiters proceed; the lock is retaken before the loop re-reads
    // in_exchange_.
    exchange_mu_.Unlock();
    const bool gone = CallerGone();
    exchange_mu_.Lock();
    if (gone) {
      return false;
    }
  }
}

void DefaultUDPHandler::EndExchange() {
  absl::MutexLock lock(&exchange_mu_);
  in_exchange_ = false;
}

std::optional<asio::ip::udp::endpoint> DefaultUDPHandler::LocalEndpoint() const {
  std::shared_ptr<asio::ip::udp::socket> socket = Socket();
  if (!socket) {
    return std::nullopt;
  }
  asio::error_code ec;
  auto ep = socket->local_endpoint(ec);
  if (ec) {
    return std::nullopt;
  }
  return ep;
}

DefaultUDPHandler& GetUDPHandler() {
  // Allocated once and never deleted, so its destructor never runs and the handler stays usable
  // during static destruction.
  static DefaultUDPHandler* const handler = new DefaultUDPHandler();
  return *handler;
}

}  // namespace proto::socket::udp
