// The libFuzzer entry: runs the target named by the FUZZ_TARGET environment
// variable. Without it, lists the registered targets and exits.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_target.h"

namespace {

fuzz::TargetFn selected = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  const char* name = std::getenv("FUZZ_TARGET");
  for (const fuzz::Target& t : fuzz::Targets()) {
    if (name == nullptr) {
      std::printf("%s\n", t.name.c_str());
    } else if (t.name == std::string_view(name)) {
      selected = t.fn;
    }
  }
  if (selected == nullptr) {
    if (name != nullptr) {
      std::fprintf(stderr, "unknown fuzz target %s\n", name);
    }
    std::exit(name == nullptr ? 0 : 2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  selected(fuzz::Input(data, size));
  return 0;
}
