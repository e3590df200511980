// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes a synthetic 24-megapixel DNG at full and half size and sets the times against LibRaw on
// the same file in the same run: the full decode against dcraw_emu's whole develop to an sRGB
// TIFF, the half decode against LibRaw's bare unpack (the part of every decode no thread of ours
// can shorten), and the peak resident memory of a full decode against one float RGB picture.
// The bridge decodes in its RAW helper process: the same decodes run in this process too, as the
// helper runs them, so the helper's cost shows beside them; and `pmtool preview --size 256` of
// the file is timed, with the pmtool of another build beside it when --compare-pmtool=DIR names
// that build's program folder (the tree before a change, say).
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "fennic_ffi/decode_core.h"
#include "fennic_ffi/fennic_ffi.h"

#include <benchmark/benchmark.h>
#include <libraw/libraw.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000; // 24 megapixels
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;
constexpr const char* kPeakRssFlag = "--peak-rss-child";
int g_rounds = 10; // rounds of interleaved measurements; --rounds=N changes it

enum Slot {
  kFull,
  kHalf,
  kFullHere,
  kHalfHere,
  kUnpack,
  kUnpackFile,
  kDcrawEmu,
  kDcrawEmuHalf,
  kPreview,
  kPreviewCompared,
  kSlots
};
const char* const kSlotNames[kSlots] = {"full decode",
                                        "half decode",
                                        "full decode in process",
                                        "half decode in process",
                                        "LibRaw mapped+unpack",
                                        "LibRaw open_file+unpack",
                                        "dcraw_emu -T -o 1 -w",
                                        "dcraw_emu -h -T -o 1 -w",
                                        "pmtool preview --size 256",
                                        "the other pmtool preview"};

std::string g_dng;
std::string g_comparePmtool;         // the other build's program folder, empty when none
std::vector<double> g_times[kSlots]; // seconds of every timed run

using pm::bench::median;

std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string binDir() {
  const std::string self = selfPath();
  return self.empty() ? "." : self.substr(0, self.find_last_of('/'));
}

using pm::bench::spawn;

// A "Vm...:" line of /proc/self/status in kilobytes, 0 when missing.
long statusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  return 0;
}

// Seconds one run of fn takes; negative when it failed.
template <typename Fn> double timeOnce(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  if (!fn()) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool decodeOnce(uint32_t half) {
  FennicImage* image = fennic_decode_path(g_dng.c_str(), half);
  if (image == nullptr) return false;
  benchmark::DoNotOptimize(image->pixels[0]);
  fennic_free_image(image);
  return true;
}

// The decode as the RAW helper runs it, here in this process (what every decode did before the
// helper): the picture's pages are written once, as the helper's are.
bool decodeHere(bool half) {
  FennicHotPixelStats stats{};
  const auto picture = fennic::decodeCore(g_dng, half, false, 7.0f, stats);
  if (!picture) return false;
  benchmark::DoNotOptimize(picture->pixels.data()[0]);
  return true;
}

// pmtool preview of the file at 256 pixels, from fresh per-user folders (so no RAW decode cache
// answers), as a photographer's first look at the file runs it.
bool previewWith(const std::string& folder) {
  const std::string run = g_dng + ".preview";
  std::filesystem::remove_all(run);
  for (const char* sub : {"/data", "/config", "/cache"}) std::filesystem::create_directories(run + sub);
  setenv("XDG_DATA_HOME", (run + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (run + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (run + "/cache").c_str(), 1);
  const bool ok = spawn({folder + "/pmtool", "preview", g_dng, "--size", "256", "-o", run + "/out.png"}) == 0;
  std::filesystem::remove_all(run);
  return ok;
}

// LibRaw's bare reading of the file as the bridge does it: the file mapped, LibRaw opening and
// unpacking it from memory, nothing developed. The part of every decode no thread of ours shortens.
bool unpackMapped() {
  const int fd = open(g_dng.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  void* map =
      fstat(fd, &st) == 0 ? mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED) return false;
  auto lr = std::make_unique<LibRaw>(0);
  const bool ok =
      lr->open_buffer(map, size_t(st.st_size)) == LIBRAW_SUCCESS && lr->unpack() == LIBRAW_SUCCESS;
  benchmark::DoNotOptimize(lr->imgdata.rawdata.raw_image);
  lr.reset();
  munmap(map, size_t(st.st_size));
  return ok;
}

// The same through LibRaw's own file reading, for comparison.
bool unpackFile() {
  auto lr = std::make_unique<LibRaw>(0);
  const bool ok = lr->open_file(g_dng.c_str()) == LIBRAW_SUCCESS && lr->unpack() == LIBRAW_SUCCESS;
  benchmark::DoNotOptimize(lr->imgdata.rawdata.raw_image);
  return ok;
}

// dcraw_emu's whole develop as a process: unpack, AHD demosaic, sRGB, an 8-bit TIFF written.
bool dcrawEmu() {
  return spawn({"dcraw_emu", "-T", "-o", "1", "-w", g_dng}) == 0;
}

// One iteration is one round of every measurement, so that the machine's changing load falls on
// all of them alike; each round starts one measurement later than the one before, since what ran
// just before (a process that freed a few hundred megabytes, say) changes how fast fresh memory
// comes. The two pmtool previews run one after the other and trade places every round: the
// second of the pair ran some 10 % faster whichever build it was. The ratios come from the
// medians over the rounds.
void BM_Rounds(benchmark::State& state) {
  bool (*const runs[kSlots])() = {[] { return decodeOnce(0); },
                                  [] { return decodeOnce(1); },
                                  [] { return decodeHere(false); },
                                  [] { return decodeHere(true); },
                                  unpackMapped,
                                  unpackFile,
                                  dcrawEmu,
                                  [] {
                                    return spawn({"dcraw_emu", "-h", "-T", "-o", "1", "-w", g_dng}) == 0;
                                  },
                                  [] { return previewWith(binDir()); },
                                  [] { return previewWith(g_comparePmtool); }};
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < kSlots; ++k) {
      int s = (round + k) % kSlots;
      if (round % 2 == 1 && (s == kPreview || s == kPreviewCompared))
        s = s == kPreview ? kPreviewCompared : kPreview;
      if (s == kPreviewCompared && g_comparePmtool.empty()) continue;
      const double t = timeOnce(runs[s]);
      if (t < 0) {
        state.SkipWithError((std::string(kSlotNames[s]) + " failed").c_str());
        return;
      }
      g_times[s].push_back(t);
    }
    ++round;
  }
}

// The child of the memory measurement: one full decode in a fresh process; prints the resident
// size before it and the peak during it, in kilobytes.
int peakRssChild(const char* path) {
  const long before = statusKilobytes("VmRSS:");
  FennicImage* image = fennic_decode_path(path, 0);
  if (image == nullptr) return 1;
  // Every pixel read once, as a caller reads the picture: the helper's pages count here as soon
  // as they are mapped in.
  double sum = 0;
  const size_t floats = size_t(image->width) * size_t(image->height) * 3;
  for (size_t i = 0; i < floats; i += 1024) sum += image->pixels[i];
  benchmark::DoNotOptimize(sum);
  const long peak = statusKilobytes("VmHWM:");
  std::printf("%ld %ld %d %d\n", before, peak, image->width, image->height);
  fennic_free_image(image);
  return 0;
}

// Peak resident memory of a full decode over its resident size before, in bytes; 0 on failure.
double peakRssOfFullDecode(double& picture_bytes) {
  const std::string out = g_dng + ".rss";
  double bytes = 0;
  if (spawn({selfPath(), kPeakRssFlag, g_dng}, out.c_str()) == 0) {
    long before = 0, peak = 0;
    int w = 0, h = 0;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
      if (std::fscanf(f, "%ld %ld %d %d", &before, &peak, &w, &h) == 4) {
        bytes = double(peak - before) * 1024.0;
        picture_bytes = double(w) * double(h) * 3 * sizeof(float);
      }
      std::fclose(f);
    }
  }
  std::remove(out.c_str());
  return bytes;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kPeakRssFlag) == 0) return peakRssChild(argv[2]);
  const char* tmp = std::getenv("TMPDIR");
  g_dng = std::string(tmp && *tmp ? tmp : "/tmp") + "/fennic_bench_24mp_" + std::to_string(getpid()) + ".dng";
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  if (spawn({binDir() + "/mkrawfixture", "--out", g_dng, "--size", size, "--black", "512", "--white", "16383",
             "--fill", "2000,4000,3000", "--noise", "40", "--neutral", "0.5,1,0.7", "--matrix",
             "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6"}) != 0) {
    std::fprintf(stderr, "cannot write the 24-megapixel fixture\n");
    return 1;
  }
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      g_rounds = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strncmp(argv[i], "--compare-pmtool=", 17) == 0)
      g_comparePmtool = argv[i] + 17;
    else
      args.push_back(argv[i]);
  }
  argc = int(args.size());
  argv = args.data();
  benchmark::RegisterBenchmark("BM_Rounds", BM_Rounds)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(g_rounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  double med[kSlots];
  std::printf("\n24 MP DNG, medians of the timed runs:\n");
  for (int s = 0; s < kSlots; ++s) {
    med[s] = median(g_times[s]);
    if (med[s] > 0)
      std::printf("  %-22s %8.1f ms  %6.1f MP/s  (%zu runs)\n", kSlotNames[s], med[s] * 1000,
                  kMegapixels / med[s], g_times[s].size());
  }
  if (med[kFull] > 0 && med[kFullHere] > 0 && med[kHalf] > 0 && med[kHalfHere] > 0)
    std::printf("decode through the RAW helper / in process: full %.2f, half %.2f\n",
                med[kFull] / med[kFullHere], med[kHalf] / med[kHalfHere]);
  if (med[kPreview] > 0 && med[kPreviewCompared] > 0)
    std::printf("pmtool preview --size 256 / the other build's:  %.2f  (goal <= 1.15)\n",
                med[kPreview] / med[kPreviewCompared]);
  if (med[kFull] > 0 && med[kDcrawEmu] > 0)
    std::printf("full decode / dcraw_emu -T -o 1 -w:         %.2f  (goal <= 0.8)\n",
                med[kFull] / med[kDcrawEmu]);
  if (med[kHalf] > 0 && med[kDcrawEmuHalf] > 0)
    std::printf("half decode / dcraw_emu -h -T -o 1 -w:      %.2f  (goal <= 0.8)\n",
                med[kHalf] / med[kDcrawEmuHalf]);
  // LibRaw's unpack by whichever of its two ways of reading was faster in this run.
  const double unpack = std::min(med[kUnpack], med[kUnpackFile]);
  if (med[kHalf] > 0 && unpack > 0)
    std::printf(
        "half decode / LibRaw unpack:                %.2f  (goal <= 1.1; the unpack is %.0f %% of the half "
        "decode, our work after it %.0f ms)\n",
        med[kHalf] / unpack, 100.0 * std::min(unpack / med[kHalf], 1.0), (med[kHalf] - unpack) * 1000);
  double picture = 0;
  const double peak = peakRssOfFullDecode(picture);
  if (peak > 0 && picture > 0)
    std::printf("peak RSS of a full decode / float picture:  %.2f  (goal <= 1.5; %.0f MB over %.0f MB)\n",
                peak / picture, peak / 1e6, picture / 1e6);
  else
    std::printf("peak RSS of a full decode: not measured\n");
  const auto ratioOf = [](double a, double b) { return a > 0 && b > 0 ? a / b : NAN; };
  pm::bench::goalAtMost("pmtool preview --size 256 / the other build's", ratioOf(med[kPreview], med[kPreviewCompared]),
                        1.15);
  pm::bench::goalAtMost("RAW full decode / dcraw_emu", ratioOf(med[kFull], med[kDcrawEmu]), 0.8);
  pm::bench::goalAtMost("RAW half decode / dcraw_emu -h", ratioOf(med[kHalf], med[kDcrawEmuHalf]), 0.8);
  pm::bench::goalAtMost("RAW half decode / LibRaw unpack", ratioOf(med[kHalf], unpack), 1.1);
  pm::bench::goalAtMost("RAW full decode peak RSS / float picture", ratioOf(peak, picture), 1.5);
  std::remove(g_dng.c_str());
  std::remove((g_dng + ".tiff").c_str());
  return 0;
}
