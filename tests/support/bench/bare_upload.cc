#include "support/bench/bare_upload.h"

#include <chrono>

#include "proto/config/config.h"
#include "proto/socket/io/io_pool.h"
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

absl::StatusOr<std::vector<std::unique_ptr<simdev::SimDevice>>> ConnectUploadDevices(linktest::LinkGraph& graph,
                                                                                     size_t per_link,
                                                                                     uint32_t first_id) {
  static auto* device_pool = new proto::socket::io::IoPool(kUploadReaderThreads);
  std::vector<std::unique_ptr<simdev::SimDevice>> devices;
  for (size_t i = 0; i < 2 * per_link; ++i) {
    simdev::Options o;
    o.id = first_id + static_cast<uint32_t>(i);
    o.tls = i >= per_link;
    o.max_packet_size = kUploadFragment;
    o.record = false;
    o.io_timeout_ms = 600000;
    auto d = graph.ConnectDevice(o, std::chrono::seconds(30), device_pool);
    if (!d.ok()) {
      return d.status();
    }
    devices.push_back(std::move(*d));
  }
  return devices;
}

}  // namespace test_support::bench
