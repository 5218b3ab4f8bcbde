// Runs every registered fuzz target once over the seeds its code makes and
// each file of its corpus (tests/fuzz/corpus/<target>/), so that an input
// that once crashed a decoder keeps being tried by every build. A check
// that fails aborts.
//
// Usage: fuzz_replay <corpus dir> [target ...]
//        fuzz_replay --write-seeds <dir>   writes the made seeds as files
//                                          <dir>/<target>/seed-<n>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace fs = std::filesystem;

namespace {

int WriteSeeds(const fs::path& root) {
  for (const fuzz::Target& t : fuzz::Targets()) {
    const std::vector<fuzz::Bytes> seeds = fuzz::MadeSeeds(t);
    fs::create_directories(root / t.name);
    for (size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream out(root / t.name / ("seed-" + std::to_string(i)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // a failing check aborts: show which target ran
  fuzz::QuietLog();
  if (argc == 3 && std::string_view(argv[1]) == "--write-seeds") {
    return WriteSeeds(argv[2]);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus dir> [target ...]\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  const std::set<std::string> only(argv + 2, argv + argc);
  int passed = 0;
  int failed = 0;
  for (const fuzz::Target& t : fuzz::Targets()) {
    if (!only.empty() && !only.count(t.name)) {
      continue;
    }
    const fs::path dir = root / t.name;
    std::vector<fs::path> files;
    if (fs::is_directory(dir)) {
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file()) {
          files.push_back(entry.path());
        }
      }
    }
    std::sort(files.begin(), files.end());
    const std::vector<fuzz::Bytes> seeds = fuzz::MadeSeeds(t);
    for (const fuzz::Bytes& seed : seeds) {
      t.fn(fuzz::Input(seed));
    }
    if (files.empty() && seeds.empty()) {
      std::printf("FAIL %s: no seed inputs in %s\n", t.name.c_str(), dir.c_str());
      ++failed;
      continue;
    }
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      t.fn(fuzz::Input(bytes));
    }
    std::printf("ok %s: %zu files, %zu made seeds\n", t.name.c_str(), files.size(), seeds.size());
    ++passed;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 && passed > 0 ? 0 : 1;
}
