#pragma once

// Asio keeps one state object for every socket registered with a reactor;
// asio_impl.cc makes them come from a pool of their own.

#include <cstddef>

namespace proto::socket::io {

// Socket states taken from that pool and not given back: every socket open
// on some io_context, and the states Asio keeps for reuse until its
// io_context goes.
size_t AsioSocketStatesInUse();

}  // namespace proto::socket::io
