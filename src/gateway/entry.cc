#include "gateway/entry.h"

#include "util/log/log.h"

namespace gateway {

int Main(int argc, char** argv) {
  util::log::InfoLogger.Printf("%s is starting...", "Ruvo Device Gateway V1.6.0");
  return 0;
}

}  // namespace gateway
