#pragma once

// Whether the calling thread is a device I/O thread, without the event loop's
// headers (for code that must refuse to block there).

namespace proto::socket::io {

// True on a thread of any IoPool: code that would block there must not run.
bool InIoThread();

}  // namespace proto::socket::io
