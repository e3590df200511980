// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's RAW decode of bench_develop's 24-megapixel noisy DNG, with the decode cache
// off and hot-pixel repair on as in the program: the full decode against `dcraw_emu -T` (its
// default full develop to TIFF, a child process) of the same file, the half-size decode against
// LibRaw's bare read (libraw_open_file + libraw_unpack, timed in pairs with it), the bridge, the
// repair and the cache store apart, and a cache hit against the fresh decode and against its floor:
// libdeflate's inflate of the picture's half floats alone.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/develop/develop_fixture.h"
#include "develop/float_half.h"
#include "develop/raw_cache.h"
#include "develop/raw_decode.h"
#include "develop/raw_engine_switches.h"
#include "raw/fennic_binding.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <libraw/libraw.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace dv = pm::develop;

constexpr int kRuns = 3;

std::string g_dng, g_binDir, g_scratch;

// bench_develop's fixture.
bool makeFixture() {
  g_dng = g_scratch + "/develop_24mp.dng";
  return pm::bench::spawn(pm::bench::developFixtureCommand(g_binDir, g_dng)) == 0;
}

void decodeOnce(bool half) {
  FennicImage* r = dv::JWRawDecode(g_dng, half);
  if (!r) std::fprintf(stderr, "the decode failed\n");
  dv::JWRawImageRelease(r);
}

void BM_RawDecodeFull(benchmark::State& state) {
  for (auto _ : state) decodeOnce(false);
}
void BM_RawDecodeHalf(benchmark::State& state) {
  for (auto _ : state) decodeOnce(true);
}

void libRawUnpackOnce() {
  libraw_data_t* raw = libraw_init(0);
  if (libraw_open_file(raw, g_dng.c_str()) != LIBRAW_SUCCESS || libraw_unpack(raw) != LIBRAW_SUCCESS)
    std::fprintf(stderr, "LibRaw could not read the fixture\n");
  libraw_close(raw);
}

// The half decode and LibRaw's bare read in pairs, one right after the other (which goes first
// alternates), so that both see the machine alike: LibRaw's read alone swings by a factor of two
// between runs minutes apart. The medians of each and the median of the pairs' ratios.
struct PairedTimes {
  double half = 0, unpack = 0, ratio = 0;
};

PairedTimes halfAgainstUnpack() {
  constexpr int kPairs = 7;
  std::vector<double> half, unpack, ratio;
  for (int i = 0; i < kPairs; ++i) {
    const auto timed = [](auto&& run) {
      const auto start = std::chrono::steady_clock::now();
      run();
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double h = 0, u = 0;
    if (i % 2 == 0) {
      h = timed([] { decodeOnce(true); });
      u = timed(libRawUnpackOnce);
    } else {
      u = timed(libRawUnpackOnce);
      h = timed([] { decodeOnce(true); });
    }
    half.push_back(h), unpack.push_back(u), ratio.push_back(u > 0 ? h / u : 0);
  }
  return {pm::bench::median(half), pm::bench::median(unpack), pm::bench::median(ratio)};
}

double dcrawEmuMs(bool* ran) {
  *ran = pm::bench::spawn({"dcraw_emu", "-T", g_dng}, "/dev/null", true) == 0; // warm-up
  if (!*ran) return 0;
  return pm::bench::medianMs(kRuns, [] { pm::bench::spawn({"dcraw_emu", "-T", g_dng}, "/dev/null", true); });
}

// The half floats of a full decode, compressed as the cache stores them; the time of inflating them.
double inflateFloorMs(double* ratio) {
  FennicImage* r = dv::JWRawDecode(g_dng, false);
  if (!r) return 0;
  const size_t n = size_t(r->width) * size_t(r->height) * 3;
  std::vector<uint16_t> halves(n);
  for (size_t i = 0; i < n; ++i) halves[i] = dv::floatToHalf(r->pixels[i]);
  dv::JWRawImageRelease(r);
  const size_t raw = n * 2;
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(c, raw));
  packed.resize(libdeflate_deflate_compress(c, halves.data(), raw, packed.data(), packed.size()));
  libdeflate_free_compressor(c);
  *ratio = double(packed.size()) / double(raw);
  std::vector<uint8_t> out(raw);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  const double ms = pm::bench::medianMs(kRuns, [&] {
    size_t made = 0;
    if (libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), raw, &made) !=
        LIBDEFLATE_SUCCESS)
      std::fprintf(stderr, "inflate failed\n");
  });
  libdeflate_free_decompressor(d);
  return ms;
}

} // namespace

int main(int argc, char** argv) {
  g_binDir = pm::bench::selfDir();
  g_scratch = std::filesystem::temp_directory_path().string() + "/pm_raw_decode_bench";
  std::filesystem::create_directories(g_scratch);
  std::string status;
  if (!pm::raw::fennicBridgeStatus(&status)) {
    std::fprintf(stderr, "the RAW bridge library is not available (%s)\n", status.c_str());
    return 1;
  }
  if (!makeFixture()) {
    std::fprintf(stderr, "cannot write the 24-megapixel fixture\n");
    return 1;
  }
  // As in the program: repair on, the bridge engine, no cache.
  dv::JWRawInstallDevelopCoreSwitches();
  dv::JWRawSetHotPixelRepair(true);
  dv::JWRawSetDecoderEngine(dv::kRawEngineBridge);
  dv::JWRawDecodeSetCacheFolder("");
  decodeOnce(false); // warm-up: file cache, the library's threads

  benchmark::RegisterBenchmark("BM_RawDecodeFull", BM_RawDecodeFull)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_RawDecodeHalf", BM_RawDecodeHalf)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double full = pm::bench::medianMs(kRuns, [] { decodeOnce(false); });
  const PairedTimes paired = halfAgainstUnpack();
  const double bridge = pm::bench::medianMs(kRuns, [] {
    FennicImage* r = pm::raw::fennicDecodePath(g_dng, 0);
    pm::raw::fennicFreeImage(r);
  });
  double repair = 0;
  {
    FennicHotPixelStats stats{};
    FennicImage* r = pm::raw::fennicDecodePathEx(g_dng, {0, 1, dv::kHotPixelThreshold}, &stats);
    repair = stats.milliseconds;
    pm::raw::fennicFreeImage(r);
  }
  bool dcrawRan = false;
  const double dcraw = dcrawEmuMs(&dcrawRan);
  double packedRatio = 0;
  const double floor = inflateFloorMs(&packedRatio);

  std::printf("\n24 MP noisy DNG, medians of %d runs (ms), cache off, hot-pixel repair on:\n", kRuns);
  std::printf("  JWRawDecode full %8.0f   half %8.0f\n", full, paired.half);
  std::printf("  bridge full without repair %8.0f   repair stage %8.1f\n", bridge, repair);
  if (dcrawRan)
    std::printf("  dcraw_emu -T %8.0f   full / dcraw_emu %.2f (goal <= 0.8)\n", dcraw, full / dcraw);
  else
    std::printf("  dcraw_emu not run (libraw-bin is missing)\n");
  if (dcrawRan)
    pm::bench::goalAtMost("JWRawDecode full / dcraw_emu", full / dcraw, 0.8);
  else
    pm::bench::goalNotMeasured("JWRawDecode full / dcraw_emu", pm::bench::GoalKind::atMost, 0.8, "libraw-bin missing");
  pm::bench::goalAtMost("JWRawDecode half / LibRaw unpack", paired.ratio, 1.1);
  std::printf(
      "  libraw_open_file + libraw_unpack %8.0f   half / unpack %.2f (goal <= 1.1; median of 7 pairs)\n",
      paired.unpack, paired.ratio);
  // The cache on: one store, then hits; the store's own part (the conversion before it returns).
  const std::string cacheDir = g_scratch + "/cache";
  dv::JWRawDecodeSetCacheFolder(cacheDir);
  decodeOnce(false);
  dv::JWRawCacheWaitForWrites();
  const double hit = pm::bench::medianMs(kRuns, [] { decodeOnce(false); });
  double store = 0;
  {
    FennicImage* r = pm::raw::fennicDecodePath(g_dng, 0);
    const std::string present = dv::JWRawCachePathFor(cacheDir, g_dng, 0); // already written: not rewritten
    store = pm::bench::medianMs(kRuns, [&] { dv::JWRawCacheStoreAsync(present, r, 0); });
    dv::JWRawCacheWaitForWrites();
    pm::raw::fennicFreeImage(r);
  }
  dv::JWRawDecodeSetCacheFolder("");
  std::printf("  store (conversion before it returns) %8.1f\n", store);
  std::printf("  cache hit %8.0f   hit / fresh full %.3f (goal <= 0.25)\n", hit,
              full > 0 ? hit / full : 0.0);
  pm::bench::goalAtMost("RAW cache hit / fresh full decode", full > 0 ? hit / full : NAN, 0.25);
  std::printf(
      "  libdeflate inflate of the half floats alone %8.1f (%.0f%% of the raw size)   hit / inflate %.2f\n",
      floor, packedRatio * 100, floor > 0 ? hit / floor : 0.0);
  std::filesystem::remove_all(g_scratch);
  return 0;
}
