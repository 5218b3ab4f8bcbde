/*
 * Holds the process-wide lists of fuzz targets and seed makers, and joins a target's own seeds
 * with those made under its name. Both lists are heap vectors built on first call and never freed,
 * so callers during static initialization or at exit find them alive.
 */
#include <cstring>
#include <memory>

#include "fuzz/fuzz_target.h"
#include "util/log/log.h"

namespace fuzz {

std::vector<Target>& Targets() {
  static auto* targets = new std::vector<Target>();
  return *targets;
}

std::vector<std::pair<std::string, SeedsFn>>& SeedMakers() {
  static auto* makers = new std::vector<std::pair<std::string, SeedsFn>>();
  return *makers;
}

std::vector<Bytes> MadeSeeds(const Target& target) {
  std::vector<Bytes> seeds;
  if (target.seeds != nullptr) {
    seeds = target.seeds();
  }
  // Every maker whose name matches appends its seeds after the target's own, in registration
  // order, so duplicate names add up rather than replace.
  for (const auto& [name, make] : SeedMakers()) {
    if (name == target.name) {
      for (Bytes& b : make()) {
        seeds.push_back(std::move(b));
      }
    }
  }
  return seeds;
}

std::string ShortName(const char* qualified) {
  const char* last = std::strrchr(qualified, ':');
  // "a::b::c" gives "c"; a name with no colon comes back whole.
  return last == nullptr ? qualified : last + 1;
}

namespace {

class Discard final : public util::log::Writer {
 public:
  // Swallows every write and reports success, so QuietLog sends log text nowhere.
  absl::Status Write(std::string_view) override { return absl::OkStatus(); }
};

}  // namespace

void QuietLog() {
  util::log::SetLogLevel(util::log::kError);
  util::log::SetOutputForTest(std::make_shared<Discard>());
}

}  // namespace fuzz
