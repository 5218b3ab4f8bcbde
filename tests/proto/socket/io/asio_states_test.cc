// Asio's socket states come from their own pool (asio_impl.cc): an Asio that
// no longer calls the specialised allocation fails here, not only in the
// slow memory tests.

#include "proto/socket/io/asio_states.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "asio/io_context.hpp"
#include "asio/ip/tcp.hpp"

namespace proto::socket::io {
namespace asio_states_test {

TEST(AsioStatesTest, SocketsTakeTheirStatesFromThePoolAndGiveThemBack) {
  constexpr size_t kSockets = 20;
  const size_t before = AsioSocketStatesInUse();
  {
    // A reactor of its own, whose pool of states starts empty.
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> sockets;
    for (size_t i = 0; i < kSockets; ++i) {
      sockets.push_back(std::make_unique<asio::ip::tcp::socket>(io));
      sockets.back()->open(asio::ip::tcp::v4());
    }
    EXPECT_GE(AsioSocketStatesInUse(), before + kSockets);
    sockets.clear();
  }
  // The reactor gave every state back as it went.
  EXPECT_EQ(AsioSocketStatesInUse(), before);
}

}  // namespace asio_states_test
}  // namespace proto::socket::io
