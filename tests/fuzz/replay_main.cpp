// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a fuzz target over its saved inputs when the program is not built with libFuzzer.
//
//   pm_fuzz_replay TARGET INPUT...
//
// TARGET names one of the fuzz targets this program holds (tests/fuzz/*.cmake); the inputs are
// files or folders (every regular file inside, in name order). Each input goes once through the
// target's LLVMFuzzerTestOneInput; a crash or sanitizer report fails the run. The files a target
// writes go below a TMPDIR of the run's own, removed when the run ends.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay_targets.h"

namespace fuzz_replay_detail {

// Fills the stack below the caller with a pattern before each input. A local that the code under
// test reads before anything set it then holds 0xA5A5... (no enumerator, size or flag has that
// value), so UndefinedBehaviorSanitizer or the target's checks see the fault on every replay
// instead of whatever an earlier input happened to leave there.
__attribute__((noinline)) void paintStack() {
  volatile unsigned char area[256 * 1024];
  for (size_t i = 0; i < sizeof area; ++i) area[i] = 0xA5;
}

// A scratch folder below TMPDIR (or /tmp) that becomes TMPDIR for the run; removed with it.
class Scratch {
public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/pm_fuzz_replay.XXXXXX";
    if (!mkdtemp(folder.data())) return; // the targets then write where TMPDIR says
    dir_ = folder;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

private:
  std::filesystem::path dir_;
};

} // namespace fuzz_replay_detail

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using fuzz_replay_detail::kTargetCount;
  using fuzz_replay_detail::kTargets;
  const fuzz_replay_detail::Target* target = nullptr;
  for (size_t t = 0; argc > 1 && t < kTargetCount; ++t)
    if (std::string(argv[1]) == kTargets[t].name) target = &kTargets[t];
  if (!target) {
    std::fprintf(stderr, "usage: %s TARGET INPUT...\ntargets:", argv[0]);
    for (size_t t = 0; t < kTargetCount; ++t) std::fprintf(stderr, " %s", kTargets[t].name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    if (fs::is_directory(argv[i], ec)) {
      for (const auto& entry : fs::directory_iterator(argv[i], ec)) {
        if (entry.is_regular_file(ec)) inputs.push_back(entry.path());
      }
    } else {
      inputs.emplace_back(argv[i]);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  const fuzz_replay_detail::Scratch scratch;
  if (inputs.empty()) {
    std::fprintf(stderr, "replay: no inputs\n");
    return 1;
  }
  for (const auto& path : inputs) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    fuzz_replay_detail::paintStack();
    target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replay: %zu inputs through %s\n", inputs.size(), target->name);
  return 0;
}
