#include "support/bench/loopback.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test_support::bench {

LoopbackPairs::LoopbackPairs(int n, bool blocking_near) : near(n, -1), far(n, -1) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 4096) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listener);
    return;
  }
  const int one = 1;
  for (int i = 0; i < n; ++i) {
    near[i] = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(near[i], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      break;
    }
    far[i] = ::accept(listener, nullptr, nullptr);
    for (int fd : {near[i], far[i]}) {
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ::fcntl(far[i], F_SETFL, O_NONBLOCK);
    if (!blocking_near) {
      ::fcntl(near[i], F_SETFL, O_NONBLOCK);
    }
  }
  ::close(listener);
}

LoopbackPairs::~LoopbackPairs() {
  for (const std::vector<int>* fds : {&near, &far}) {
    for (int fd : *fds) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
}

int EpollShare(const std::vector<int>& fds, int t, int threads) {
  const int ep = ::epoll_create1(0);
  for (size_t i = static_cast<size_t>(t); i < fds.size(); i += static_cast<size_t>(threads)) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = static_cast<uint32_t>(i);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &e);
  }
  return ep;
}

}  // namespace test_support::bench
