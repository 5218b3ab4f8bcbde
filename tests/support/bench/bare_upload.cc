#include "support/bench/bare_upload.h"

#include "proto/config/config.h"
#include "support/bench/process.h"
#include "util/log/log.h"

namespace test_support::bench {

void PrepareUploadBench() {
  PrepareProcess();
  util::log::SetLogLevel(util::log::kNone);
  proto::config::TimeoutConfig t;
  t.SetDefault();
  t.KeepAliveTimeout = 0;
  t.UpgradeCmdTimeout = 600000;
  proto::config::SetTimeoutConfig(t);
}

}  // namespace test_support::bench
