// Asio's compiled parts, once for the whole program (every target builds
// with ASIO_SEPARATE_COMPILATION), with the allocation of its socket states
// redirected.
//
// Each epoll reactor keeps the state of every socket it has registered in a
// pool that only grows: a closed socket's state waits there for the next
// socket, and nothing is freed before the reactor goes. Allocated one at a
// time among each connection's other memory, the states of a burst of
// connections end up one to a page across the heap; once the connections
// have gone, each keeps its page from being handed back (17 MiB after 5,000
// devices). Here they come from a SlotPool instead, packed together: the
// pool still grows to the most sockets open at once, 170 bytes each.
//
// This must be the only source that compiles Asio's .ipp files, and it must
// stay out of batched (unity) compilation: the specialisations below have
// to be seen before Asio's reactor code that uses them.

#include "asio/detail/epoll_reactor.hpp"
#include "asio/version.hpp"
#include "proto/socket/io/asio_states.h"
#include "util/mem/slots.h"

// The specialisations below take the place of a function template inside
// Asio's reactor. An Asio that allocates its socket states another way
// would still build and silently lose them; AsioStatesTest shows whether
// they are called. On another version, check that epoll_reactor still
// creates and destroys its descriptor_state objects through
// object_pool_access::create<descriptor_state, bool> and destroy, then
// change the version here.
static_assert(ASIO_VERSION == 102201,
              "Asio is not 1.22.1: check that epoll_reactor still allocates descriptor_state through "
              "object_pool_access::create/destroy (see asio_impl.cc), then update this version");

namespace {

util::mem::SlotPool& DescriptorStates() {
  using State = asio::detail::epoll_reactor::descriptor_state;
  static auto* pool = new util::mem::SlotPool(sizeof(State), alignof(State));
  return *pool;
}

}  // namespace

size_t proto::socket::io::AsioSocketStatesInUse() { return DescriptorStates().in_use(); }

namespace asio::detail {

template <>
epoll_reactor::descriptor_state* object_pool_access::create<epoll_reactor::descriptor_state, bool>(bool locking) {
  return new (DescriptorStates().Take()) epoll_reactor::descriptor_state(locking);
}

template <>
void object_pool_access::destroy<epoll_reactor::descriptor_state>(epoll_reactor::descriptor_state* state) {
  state->~descriptor_state();
  DescriptorStates().Give(state);
}

}  // namespace asio::detail

#include "asio/impl/src.hpp"
