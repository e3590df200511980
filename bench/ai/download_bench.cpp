// SPDX-License-Identifier: GPL-3.0-or-later
// A model download's transfer: a 64 MB body from a loopback HTTP server through the download
// (written to its partial file, hashed as it is written, synced) against `curl -s -o` of the same
// address, which only writes. The server is python3's http.server on 127.0.0.1, serving the file
// from a scratch folder; both read it from the page cache. The table prints the medians and the
// ratio; the goal is at most 1.3.
#include "ai/model_download.h"
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "foundation/crypto.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace {

// Decimal megabytes, so the body is not a whole number of the 1 MiB blocks prepare writes.
constexpr int64_t kBodyBytes = 64ll * 1000 * 1000;
constexpr int kTableRuns = 3;

// Filled once by prepare and only read by the timed runs.
struct Fixture {
  std::string folder;
  std::string url;
  std::string sha256;
  pid_t server = -1;
};

// prepare calls this before it registers stopServer, so at exit the handler runs while the fixture
// still exists.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// std::exit runs the atexit handlers, so a failure after the server's start still stops it.
void fail(const std::string& what) {
  std::fprintf(stderr, "download_bench: %s\n", what.c_str());
  std::exit(1);
}

// A port on 127.0.0.1 that nothing listens on now.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which makes bind choose a free one; getsockname then tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
    fail("no free port");
  const int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A completed connect is the whole test: no request is sent, and the socket is closed again.
bool accepting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

void stopServer() {
  // The initial -1 must not reach kill, where it would address every process the user may signal.
  // The waitpid after it reaps the child.
  if (fixture().server > 0) {
    ::kill(fixture().server, SIGTERM);
    ::waitpid(fixture().server, nullptr, 0);
  }
}

void prepare() {
  Fixture& f = fixture();
  f.folder = pm::bench::scratchFolder("pm-download-bench");
  {
    // The inner scope closes the stream, so the whole body is flushed before the server can hand
    // it out.
    std::ofstream out(f.folder + "/model.onnx", std::ios::binary);
    pm::crypto::Sha256 hash;
    std::string block(1 << 20, '\0');
    // The xorshift state must not be zero, since it would then stay zero and fill the file with
    // one value.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int64_t done = 0; done < kBodyBytes; done += int64_t(block.size())) {
      for (char& c : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
      }
      // The last block is short: 61 full blocks make 63,963,136 bytes, which leaves 36,864 to
      // write and hash.
      const size_t n = size_t(std::min<int64_t>(int64_t(block.size()), kBodyBytes - done));
      out.write(block.data(), std::streamsize(n));
      hash.update(block.data(), n);
    }
    f.sha256 = hash.finishHex();
  }
  const int port = freePort();
  std::vector<std::string> args = {
      "python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port), "--directory", f.folder};
  std::vector<char*> argv = pm::bench::argvOf(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server's output is discarded, so its request log does not mix with the printed results.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&f.server, argv[0], &actions, nullptr, argv.data(), environ) != 0)
    fail("python3 did not start");
  posix_spawn_file_actions_destroy(&actions);
  // Registered only once there is a child to stop.
  std::atexit(stopServer);
  // Up to 500 tries with 10 ms between them give python about five seconds to start listening.
  for (int i = 0; i < 500 && !accepting(port); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!accepting(port)) fail("the loopback server did not start");
  f.url = "http://127.0.0.1:" + std::to_string(port) + "/model.onnx";
  unsetenv("PM_NETWORK_OFF");
}

double oursMs() {
  const Fixture& f = fixture();
  pm::ai::models::ModelInfo row{"bench",       "model.onnx",     "the bench model", "", "1",
                                f.url.c_str(), f.sha256.c_str(), kBodyBytes,        "", ""};
  // Removed after each run, so the next one does not find a partial file to start from.
  const std::string part = f.folder + "/ours.onnx.part";
  std::string digest, message;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = pm::ai::models::download(row, part, digest, message, nullptr, nullptr);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!ok) fail(message);
  // Compared with the digest prepare took while writing, outside the timed span: a transfer of
  // other bytes must not count as a result.
  if (digest != f.sha256) fail("the digest differs");
  ::unlink(part.c_str());
  return ms;
}

double curlMs() {
  const Fixture& f = fixture();
  const std::string out = f.folder + "/curl.onnx";
  // The clock also covers starting the curl process, not just its transfer.
  const auto start = std::chrono::steady_clock::now();
  const int status = pm::bench::spawn({"curl", "-s", "-o", out, f.url});
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) fail("curl failed");
  ::unlink(out.c_str());
  return ms;
}

void BM_ModelDownload(benchmark::State& state) {
  // The library expects seconds, so 250 ms is passed as 0.25; the digest check and the unlink stay
  // out of the figure.
  for (auto _ : state) state.SetIterationTime(oursMs() / 1000.0);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBodyBytes);
}
// One fixed iteration, as the library would otherwise repeat the transfer until its minimum time
// is reached.
BENCHMARK(BM_ModelDownload)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CurlOutput(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(curlMs() / 1000.0);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBodyBytes);
}
BENCHMARK(BM_CurlOutput)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void printTable() {
  std::vector<double> ours, curl;
  // The two sides alternate, so a slow spell of the machine falls on both.
  for (int i = 0; i < kTableRuns; ++i) {
    ours.push_back(oursMs());
    curl.push_back(curlMs());
  }
  const double a = pm::bench::median(ours), b = pm::bench::median(curl);
  std::printf("\nA %.0f MB body over loopback HTTP, median of %d runs\n", double(kBodyBytes) / 1e6,
              kTableRuns);
  std::printf("  download (write, SHA-256, fsync)   %9.1f ms\n", a);
  std::printf("  curl -s -o                         %9.1f ms\n", b);
  // With medians of 260 ms and 200 ms the ratio is 1.3, just at the limit.
  pm::bench::goalAtMost("model download / curl -s -o", a / b, 1.3);
}

} // namespace

// No cleanup is passed, because stopServer runs at exit.
int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
