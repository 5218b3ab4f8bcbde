#pragma once

namespace test_support::bench {

// Readies a benchmark process that holds thousands of sockets: raises the
// descriptor limit to its maximum and, as the gateway's main does, turns
// Abseil's run-time lock-order check off (a global lock on every mutex
// operation would measure the check, not the gateway).
void PrepareProcess();

}  // namespace test_support::bench
