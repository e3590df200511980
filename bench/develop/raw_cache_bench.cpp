// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode cache on a 24-megapixel decode: the float-to-half conversion of a store (Highway
// kernel in 2^18-sample chunks) against its scalar reference and against a plain parallel copy of
// the same bytes (the memory bound), the file write, and a load (a cache hit) against libdeflate's
// inflate of the same payload alone, the floor of any load.
#include "bench/bench_timing.h"
#include "develop/bands.h"
#include "develop/decoded_records.h"
#include "develop/raw_cache.h"
#include "develop/raw_cache_halves.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace dv = pm::develop;

// Times the stages of a cache store and a cache load on one synthetic picture, then prints their
// medians and ratios. main builds the picture and stores it once before any benchmark is
// registered, because the load and the inflate need that file. The benchmarks share the picture,
// the record that points at it and the file's compressed body through globals, and each adds its
// wall times to its own list in g_ms, which main reads after the run.
constexpr int32_t kW = 6000, kH = 4000; // 24 megapixels
// 6000 * 4000 * 3 = 72,000,000 samples: 288 MB as floats, 144 MB as halves.
constexpr size_t kSamples = size_t(kW) * kH * 3;

std::vector<float> g_pixels;
// Borrows its pixels from g_pixels, so that vector must not be resized while the record is in use.
FennicImage g_record{};
std::string g_folder;
std::string g_cacheFile;
std::vector<uint8_t> g_payload; // the written file's raw DEFLATE body
// Indexes both g_ms and kNames, so a new entry needs its name at the same position; kTimings stays
// last as the count.
enum Timing { kKernel, kScalar, kCopyBound, kStore, kLoad, kInflate, kDeflate, kTimings };
std::vector<double> g_ms[kTimings];
const char* const kNames[kTimings] = {"halves (kernel, chunked)", "halves (scalar, one thread)",
                                      "copy bound (chunked)",     "store + write",
                                      "load (cache hit)",         "inflate alone",
                                      "deflate alone (level 1)"};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A linear camera picture: smooth gradients with sensor-like noise from a hash.
void makePicture() {
  g_pixels.resize(kSamples);
  dv::runParallel(size_t(kH), [](size_t y) {
    // The seed depends on the row alone, so the picture is the same however the rows are spread
    // over threads. The + 1 keeps row 0 from starting at zero, a state xorshift never leaves.
    uint32_t s = uint32_t(y) * 2654435761u + 1u;
    float* row = g_pixels.data() + y * size_t(kW) * 3;
    for (int32_t x = 0; x < kW; ++x) {
      s ^= s << 13, s ^= s >> 17, s ^= s << 5;
      // The low 16 bits give noise from -0.5 up to just under 0.5.
      const float n = float(s & 0xFFFF) / 65536.0f - 0.5f;
      // Brightness rises towards the bottom right, from 0.02 to about 0.52. At x = 3000 in the
      // last row it is 0.02 + 0.5 * 0.5 * 1 = 0.27, so before noise red is 0.486, green 0.27 and
      // blue 0.162. Every sample stays between 0 and 1.
      const float base = 0.02f + 0.5f * float(x) / float(kW) * float(y + 1) / float(kH);
      row[x * 3 + 0] = base * 1.8f + 0.004f * n;
      row[x * 3 + 1] = base + 0.003f * n;
      row[x * 3 + 2] = base * 0.6f - 0.004f * n;
    }
  });
  g_record.width = kW;
  g_record.height = kH;
  g_record.channels = 3;
  g_record.pixels = g_pixels.data();
  g_record.iso = 3200;
  std::strcpy(g_record.make, "Bench");
  std::strcpy(g_record.model, "Noisy 24");
}

void BM_HalvesKernel(benchmark::State& state) {
  // Allocated and zeroed before the loop, so the timed passes don't pay for the first touch of its
  // pages.
  std::vector<uint16_t> out(kSamples);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dv::JWRawCacheHalvesFromFloats(g_pixels.data(), out.data(), kSamples, false);
    g_ms[kKernel].push_back(msSince(t0));
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_HalvesScalar(benchmark::State& state) {
  std::vector<uint16_t> out(kSamples);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kSamples; ++i) out[i] = dv::JWRawCacheHalfFromFloat(g_pixels[i], false);
    g_ms[kScalar].push_back(msSince(t0));
    benchmark::DoNotOptimize(out.data());
  }
}

// Reads the floats and writes as many bytes as the halves take, in the same chunks.
void BM_CopyBound(benchmark::State& state) {
  std::vector<uint16_t> out(kSamples);
  // Rounds up so that a partial last chunk counts: with 262,144 samples a chunk, 72,000,000
  // samples make 275 chunks, the last of 172,544.
  const size_t chunks = (kSamples + dv::kRawCacheChunkSamples - 1) / dv::kRawCacheChunkSamples;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dv::runParallel(chunks, [&](size_t c) {
      const size_t first = c * dv::kRawCacheChunkSamples;
      const size_t n = std::min(dv::kRawCacheChunkSamples, kSamples - first);
      const float* in = g_pixels.data() + first;
      uint16_t* o = out.data() + first;
      for (size_t i = 0; i < n; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, in + i, sizeof bits);
        // Keeps the upper 16 bits, which is no half conversion: 1.0f (0x3F800000) gives 0x3F80,
        // where the half is 0x3C00. It just moves the same number of bytes with almost no
        // arithmetic.
        o[i] = uint16_t(bits >> 16);
      }
    });
    g_ms[kCopyBound].push_back(msSince(t0));
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_StoreAndWrite(benchmark::State& state) {
  for (auto _ : state) {
    ::unlink(g_cacheFile.c_str());
    // The clock starts after the unlink, so each pass writes a new file and the removal isn't
    // counted.
    const auto t0 = std::chrono::steady_clock::now();
    dv::JWRawCacheStoreAsync(g_cacheFile, &g_record, 0);
    // The store returns before its file is written; without this wait inside the timed span, the
    // write would be missing from the result.
    dv::JWRawCacheWaitForWrites();
    g_ms[kStore].push_back(msSince(t0));
  }
}

void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    FennicImage* record = dv::JWRawCacheLoad(g_cacheFile, 0);
    g_ms[kLoad].push_back(msSince(t0));
    if (!record) state.SkipWithError("the load failed");
    // The loaded record is the caller's to release, here outside the timed span.
    dv::JWReleaseClassicRecord(record);
  }
}

void BM_InflateAlone(benchmark::State& state) {
  std::vector<uint8_t> out(kSamples * 2);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    size_t produced = 0;
    const auto r = libdeflate_deflate_decompress(d, g_payload.data(), g_payload.size(), out.data(),
                                                 out.size(), &produced);
    g_ms[kInflate].push_back(msSince(t0));
    // Given a place for the produced size, libdeflate reports success even when the output falls
    // short, so the size is checked as well.
    if (r != LIBDEFLATE_SUCCESS || produced != out.size()) state.SkipWithError("the inflate failed");
  }
  libdeflate_free_decompressor(d);
}

// The write job's compression of the same halves, without the file.
void BM_DeflateAlone(benchmark::State& state) {
  std::vector<uint16_t> halves(kSamples);
  dv::JWRawCacheHalvesFromFloats(g_pixels.data(), halves.data(), kSamples, false);
  // Leaves room for data that doesn't shrink: 144,000,000 bytes plus 720,000 plus 65,536.
  std::vector<uint8_t> out(kSamples * 2 + kSamples * 2 / 1000 * 5 + 65536);
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const size_t n = libdeflate_deflate_compress(c, halves.data(), kSamples * 2, out.data(), out.size());
    g_ms[kDeflate].push_back(msSince(t0));
    // libdeflate returns 0 when the result doesn't fit the output buffer.
    if (n == 0) state.SkipWithError("the deflate failed");
  }
  libdeflate_free_compressor(c);
}

using pm::bench::median;

// Runs at exit, also when main returns early after registering it. The file goes first, since
// rmdir removes only an empty folder.
void removeFolder() {
  if (!g_cacheFile.empty()) ::unlink(g_cacheFile.c_str());
  if (!g_folder.empty()) ::rmdir(g_folder.c_str());
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  makePicture();
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/pm-raw-cache-bench-XXXXXX";
  if (!::mkdtemp(folder)) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }
  g_folder = folder;
  g_cacheFile = g_folder + "/bench.f.rawf16";
  std::atexit(removeFolder);

  // One store before anything is timed: the loads read its file from the start.
  dv::JWRawCacheStoreAsync(g_cacheFile, &g_record, 0);
  // Reading before the write has finished could find no file or part of one.
  dv::JWRawCacheWaitForWrites();
  std::ifstream file(g_cacheFile, std::ios::binary);
  g_payload.assign(std::istreambuf_iterator<char>(file), {});
  // A file that could not be opened leaves the payload empty and ends here too. Past this check
  // the 200 bytes ahead of the DEFLATE body can be erased within bounds.
  if (g_payload.size() <= 200) {
    std::fprintf(stderr, "no cache file was written\n");
    return 1;
  }
  g_payload.erase(g_payload.begin(), g_payload.begin() + 200);

  // The fixed iteration count sets how many samples each median gets. Wall time is reported
  // because part of the work runs on other threads.
  const auto reg = [](const char* name, void (*fn)(benchmark::State&), int iterations) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations);
  };
  reg("BM_HalvesKernel", BM_HalvesKernel, 5);
  reg("BM_HalvesScalar", BM_HalvesScalar, 2);
  reg("BM_CopyBound", BM_CopyBound, 5);
  reg("BM_DeflateAlone", BM_DeflateAlone, 2);
  reg("BM_StoreAndWrite", BM_StoreAndWrite, 2);
  reg("BM_Load", BM_Load, 5);
  reg("BM_InflateAlone", BM_InflateAlone, 5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-30s %10s\n", "24 MP decode cache", "median ms");
  for (int i = 0; i < kTimings; ++i) std::printf("%-30s %10.1f\n", kNames[i], median(g_ms[i]));
  // Adds back the 200 bytes erased from the payload to give the size on disk; MB here means 10^6
  // bytes, so the halves are 144.0 MB.
  std::printf("file: %.1f MB (halves %.1f MB)\n", double(g_payload.size() + 200) / 1e6,
              double(kSamples * 2) / 1e6);
  // Gives 0 instead of dividing when the second median isn't positive.
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  // Below 1 the kernel is faster: 0.1 means a tenth of the scalar time.
  std::printf("kernel over scalar: %.3f\n", ratio(median(g_ms[kKernel]), median(g_ms[kScalar])));
  std::printf("kernel over the copy bound: %.2f\n", ratio(median(g_ms[kKernel]), median(g_ms[kCopyBound])));
  std::printf("load over inflate alone (floor): %.2f\n", ratio(median(g_ms[kLoad]), median(g_ms[kInflate])));
  return 0;
}
