// SPDX-License-Identifier: GPL-3.0-or-later
// Checking a 150 MB update package: the updater's file check (read whole, size, Base64 key and
// signature, Ed25519 over the whole file) against `openssl pkeyutl -verify -rawin` of the same
// file with the same key and signature, which also reads the file whole. The key pair and the
// signature are made by openssl; the file's pages are warm for both. The table prints the medians
// and the ratio; the goal is at most 2.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "foundation/crypto.h"
#include "win/updater/update_signature.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr size_t kPackageBytes = 150u * 1000 * 1000;
constexpr int kTableRuns = 5;

struct Fixture {
  std::string folder;
  std::string package;
  std::string privateKey;
  std::string publicKey;
  std::string signatureFile;
  std::string keyText;       // Base64 of the 32 public key bytes
  std::string signatureText; // Base64 of the 64 signature bytes
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fail(const char* what) {
  std::fprintf(stderr, "verify_bench: %s\n", what);
  std::exit(1);
}

void prepare() {
  Fixture& f = fixture();
  f.folder = pm::bench::scratchFolder("pm-verify-bench");
  f.package = f.folder + "/package.zip";
  f.privateKey = f.folder + "/key.pem";
  f.publicKey = f.folder + "/public.pem";
  f.signatureFile = f.folder + "/package.sig";
  {
    std::ofstream out(f.package, std::ios::binary);
    std::string block(1 << 20, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t done = 0; done < kPackageBytes; done += block.size()) {
      for (char& c : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
      }
      out.write(block.data(), std::streamsize(std::min(block.size(), kPackageBytes - done)));
    }
  }
  const std::string der = f.folder + "/public.der";
  if (pm::bench::spawn({"openssl", "genpkey", "-algorithm", "ed25519", "-out", f.privateKey}) != 0 ||
      pm::bench::spawn({"openssl", "pkey", "-in", f.privateKey, "-pubout", "-out", f.publicKey}) != 0 ||
      pm::bench::spawn({"openssl", "pkey", "-in", f.privateKey, "-pubout", "-outform", "DER", "-out", der}) !=
          0 ||
      pm::bench::spawn({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", f.privateKey, "-in", f.package,
                        "-out", f.signatureFile}) != 0) {
    fail("openssl could not make the key and signature");
  }
  const std::string derBytes = readAll(der), signature = readAll(f.signatureFile);
  if (derBytes.size() < 32 || signature.size() != 64) fail("unexpected key or signature size");
  f.keyText = pm::crypto::base64Encode(derBytes.substr(derBytes.size() - 32)); // the key ends the DER form
  f.signatureText = pm::crypto::base64Encode(signature);
  (void)readAll(f.package); // warm the page cache
}

double oursMs() {
  const Fixture& f = fixture();
  const auto start = std::chrono::steady_clock::now();
  const vxupdate::VerifyResult r =
      vxupdate::verify_file(f.package, kPackageBytes, f.signatureText, f.keyText);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (r.code != vxupdate::VerifyCode::ok) fail(r.detail.c_str());
  return ms;
}

double opensslMs() {
  const Fixture& f = fixture();
  const auto start = std::chrono::steady_clock::now();
  const int status = pm::bench::spawn({"openssl", "pkeyutl", "-verify", "-rawin", "-pubin", "-inkey",
                                       f.publicKey, "-in", f.package, "-sigfile", f.signatureFile});
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) fail("openssl did not verify the signature");
  return ms;
}

void BM_VerifyFile(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(oursMs() / 1000.0);
}
BENCHMARK(BM_VerifyFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OpensslVerify(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(opensslMs() / 1000.0);
}
BENCHMARK(BM_OpensslVerify)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void printTable() {
  std::vector<double> ours, openssl;
  for (int i = 0; i < kTableRuns; ++i) {
    ours.push_back(oursMs());
    openssl.push_back(opensslMs());
  }
  const double a = pm::bench::median(ours), b = pm::bench::median(openssl);
  std::printf("\nEd25519 check of a %.0f MB package, median of %d runs\n", kPackageBytes / 1e6, kTableRuns);
  std::printf("  verify_file                 %9.1f ms\n", a);
  std::printf("  openssl pkeyutl -verify     %9.1f ms\n", b);
  pm::bench::goalAtMost("package check / openssl pkeyutl -verify", a / b, 2);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
