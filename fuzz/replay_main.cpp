// Replays fuzz targets' corpora in ordinary builds: `fuzzreplay NAME
// [file-or-folder...]` feeds every file named on the command line, or found
// (recursively) in a named folder, once to target NAME.  A missing corpus
// folder is not an error.  Every target is linked in, its entry point named
// RavFuzzEntry_NAME (fuzz/CMakeLists.txt), so one program serves them all.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#define RAV_FUZZ_TARGET(name) extern "C" int RavFuzzEntry_##name(const uint8_t* data, size_t size);
#include "rav_fuzz_targets.inc"
#undef RAV_FUZZ_TARGET

namespace {

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;
  FuzzEntry entry;
};

const FuzzTarget kFuzzTargets[] = {
#define RAV_FUZZ_TARGET(name) {#name, &RavFuzzEntry_##name},
#include "rav_fuzz_targets.inc"
#undef RAV_FUZZ_TARGET
};

void RunFile(FuzzEntry entry, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  entry(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  FuzzEntry entry = nullptr;
  for (const FuzzTarget& t : kFuzzTargets) {
    if (argc > 1 && std::strcmp(argv[1], t.name) == 0) entry = t.entry;
  }
  if (entry == nullptr) {
    std::fprintf(stderr, "usage: fuzzreplay TARGET [file-or-folder...]; targets:\n");
    for (const FuzzTarget& t : kFuzzTargets) std::fprintf(stderr, "  %s\n", t.name);
    return 2;
  }
  size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& item : std::filesystem::recursive_directory_iterator(p)) {
        if (item.is_regular_file()) {
          RunFile(entry, item.path());
          ++count;
        }
      }
    } else if (std::filesystem::is_regular_file(p, ec)) {
      RunFile(entry, p);
      ++count;
    }
  }
  // An empty input is always worth one run.
  entry(nullptr, 0);
  std::printf("replayed %zu inputs\n", count);
  return 0;
}
