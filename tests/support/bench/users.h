#pragma once

// The users the user benchmarks enrol.

#include <cstddef>

#include "orvelin/service/user/user.pb.h"

namespace test_support::bench {

// User `i`: ID "user-<i>", a name, a 32-byte PIN, 2 CSN cards of 8 bytes and
// 2 fingers of two 384-byte templates each (about 2 KB encoded).
ruvo::user::UserInfo BenchUser(size_t i);

}  // namespace test_support::bench
