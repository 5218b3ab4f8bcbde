#pragma once

// The set-up shared by the upload benchmarks. Their baseline is
// BareWriteSeconds (support/bench/loopback.h); memory figures and sizes from
// the environment come from support/bench/process.h.

namespace test_support::bench {

// PrepareProcess, no logging, no keep-alives and a ten-minute upload time-out
// (a whole upload shares the machine).
void PrepareUploadBench();

}  // namespace test_support::bench
