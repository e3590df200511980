// SPDX-License-Identifier: GPL-3.0-or-later
// Staging a 150 MB update package from a loopback server: the updater's whole staging run
// (download into the updates folder, size and Ed25519 check, extraction, the version note of the
// new executable) against the same three steps done by standard tools on the same package: curl
// downloads it, `openssl pkeyutl -verify -rawin` checks the signature and python3's zipfile
// extracts it. The server is python3's http.server on 127.0.0.1. One run of each; the table
// prints both times and the ratio; the goal is at most 1.5.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_spawn.h"
#include "foundation/build_info.h"
#include "foundation/crypto.h"
#include "win/updater/update_check.h"
#include "win/updater/update_folders.h"
#include "win/updater/update_stage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// Decimal megabytes, not a multiple of the 1 MiB block that prepare() writes: 143 full blocks make
// 149,946,368 bytes, so the 144th write is cut to the last 53,632.
constexpr size_t kPayloadBytes = 150u * 1000 * 1000;

// Filled once by prepare() and then only read by the two measurements. A server of -1 means there
// is no child process to stop.
struct Fixture {
  std::string folder, served, package, privateKey, publicKey, signatureFile, url;
  std::string keyText, signatureText;
  uint64_t length = 0;
  pid_t server = -1;
};

// The first call comes from prepare(), before it registers stopServer() with atexit. Exit work
// runs in reverse order, so the fixture still exists when stopServer() reads the process id from
// it.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Does not return, and callers rely on that. It leaves through std::exit, so a failure after the
// server has started still runs stopServer().
void fail(const char* what) {
  std::fprintf(stderr, "stage_bench: %s\n", what);
  std::exit(1);
}

// A file that cannot be opened gives an empty string, not an error; prepare() catches that for the
// key and signature through its size checks.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binds to port 0, for which the kernel picks a free port, and reads the choice back with
// getsockname. The socket never listens and is closed before returning, so that http.server can
// bind the same number.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    fail("no free port");
  const int port = ntohs(address.sin_port);
  ::close(fd);
  // Already in host byte order through ntohs, ready to be printed into the argument list and the
  // URL.
  return port;
}

void stopServer() {
  if (fixture().server > 0) {
    ::kill(fixture().server, SIGTERM);
    ::waitpid(fixture().server, nullptr, 0);
    // The child has been reaped, so its id may be reused by the system; -1 makes a second call do
    // nothing.
    fixture().server = -1;
  }
}

// The order matters: the package must be complete before it is measured and signed, and the server
// must answer before anything is timed.
void prepare() {
  Fixture& f = fixture();
  f.folder = pm::bench::scratchFolder("pm-stage-bench");
  f.served = f.folder + "/served";
  std::filesystem::create_directories(f.served);
  f.package = f.served + "/update.zip";
  // The package: this program as the new executable (it carries the version note), and 150 MB
  // of noise that does not compress, stored as the release tool stores large assets.
  const std::string payload = f.folder + "/payload.bin";
  {
    // The inner scope closes the stream, so all bytes are flushed before python3 reads the file.
    std::ofstream out(payload, std::ios::binary);
    std::string block(1 << 20, '\0');
    // The seed must not be zero, because shifting and xoring zero gives zero for ever. A fixed
    // seed also gives the same payload on each run.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t done = 0; done < kPayloadBytes; done += block.size()) {
      for (char& c : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
      }
      out.write(block.data(), std::streamsize(std::min(block.size(), kPayloadBytes - done)));
    }
  }
  char self[4096];
  // readlink writes no terminating zero, so the path is later built from the returned length n.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) fail("no path of this program");
  // The first entry is written from a ZipInfo so that its Unix mode can be set by hand: 0o100755
  // in the upper 16 bits marks a regular file with execute permission.
  const std::string script =
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
      "i = zipfile.ZipInfo('plovermark'); i.create_system = 3; i.external_attr = 0o100755 << 16\n"
      "z.writestr(i, open(sys.argv[2], 'rb').read())\nz.write(sys.argv[3], 'share/payload.bin')\nz.close()\n";
  if (pm::bench::spawn({"python3", "-c", script, f.package, std::string(self, size_t(n)), payload}) != 0)
    fail("python3 could not write the package");
  std::filesystem::remove(payload);
  // Taken from the finished zip, because the executable and the zip headers make it larger than
  // kPayloadBytes.
  f.length = std::filesystem::file_size(f.package);
  f.privateKey = f.folder + "/key.pem";
  // The public key is exported twice: PEM for the openssl command in toolsMs(), DER to cut the raw
  // key bytes from.
  f.publicKey = f.folder + "/public.pem";
  f.signatureFile = f.folder + "/package.sig";
  const std::string der = f.folder + "/public.der";
  if (pm::bench::spawn({"openssl", "genpkey", "-algorithm", "ed25519", "-out", f.privateKey}) != 0 ||
      pm::bench::spawn({"openssl", "pkey", "-in", f.privateKey, "-pubout", "-out", f.publicKey}) != 0 ||
      pm::bench::spawn({"openssl", "pkey", "-in", f.privateKey, "-pubout", "-outform", "DER", "-out", der}) !=
          0 ||
      pm::bench::spawn({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", f.privateKey, "-in", f.package,
                        "-out", f.signatureFile}) != 0)
    fail("openssl could not make the key and signature");
  const std::string derBytes = readAll(der), signature = readAll(f.signatureFile);
  if (derBytes.size() < 32 || signature.size() != 64) fail("unexpected key or signature size");
  // The raw key is the tail of the DER form. An Ed25519 public key takes 44 bytes there, so the
  // cut starts at byte 12 and keeps 32.
  f.keyText = pm::crypto::base64Encode(derBytes.substr(derBytes.size() - 32));
  f.signatureText = pm::crypto::base64Encode(signature);

  const int port = freePort();
  const std::string portText = std::to_string(port);
  std::vector<std::string> args{"python3",   "-m",          "http.server", "--bind",
                                "127.0.0.1", "--directory", f.served,      portText};
  std::vector<char*> argv = pm::bench::argvOf(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server logs each request; sending both its streams to /dev/null keeps them out of the
  // printed results.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // posix_spawnp returns an error number instead of -1, and returns without waiting for the server
  // to be ready.
  if (posix_spawnp(&f.server, "python3", &actions, nullptr, argv.data(), environ) != 0)
    fail("no http.server");
  posix_spawn_file_actions_destroy(&actions);
  std::atexit(stopServer);
  f.url = "http://127.0.0.1:" + portText + "/update.zip";
  // Asks for the headers until the server answers, up to 100 times with 50 ms between, so about 5
  // s of pauses. With -f an HTTP error also counts as no answer.
  for (int i = 0; i < 100; ++i) {
    if (pm::bench::spawn({"curl", "-sfI", f.url}) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const std::string data = f.folder + "/data";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("PM_UPDATE_PUBLIC_KEY", f.keyText.c_str(), 1);
  unsetenv("PM_NETWORK_OFF");
  (void)readAll(f.package); // warm the page cache
}

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Clearing the folder and filling the item happen before the clock starts, and the result is
// checked after it stops, so only stage_worker is timed.
double oursMs() {
  const Fixture& f = fixture();
  vxupdate::remove_tree(vxupdate::updates_dir()); // nothing to reuse
  vxupdate::AppcastItem item;
  // The packaged executable is this very program, so the item announces this program's own build
  // number and version.
  item.version = pm::buildNumber();
  item.shortVersionString = pm::shortVersion();
  item.url = f.url;
  item.length = f.length;
  item.edSignature = f.signatureText;
  vxupdate::state().staging = true;
  const auto start = std::chrono::steady_clock::now();
  vxupdate::stage_worker(nullptr, item);
  const double ms = msSince(start);
  std::lock_guard<std::mutex> lock(vxupdate::state().mutex);
  if (!vxupdate::state().stageResult.ok)
    fail((vxupdate::state().stageResult.message + " " + vxupdate::state().stageResult.detail).c_str());
  return ms;
}

// Old outputs are removed before the clock starts. The time includes starting three processes, and
// the signature is checked on the downloaded copy, not on the served file.
double toolsMs() {
  const Fixture& f = fixture();
  const std::string target = f.folder + "/tools.zip", out = f.folder + "/tools-out";
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::filesystem::remove(target, ec);
  const auto start = std::chrono::steady_clock::now();
  if (pm::bench::spawn({"curl", "-sf", "-o", target, f.url}) != 0) fail("curl did not download the package");
  if (pm::bench::spawn({"openssl", "pkeyutl", "-verify", "-rawin", "-pubin", "-inkey", f.publicKey, "-in",
                        target, "-sigfile", f.signatureFile}) != 0)
    fail("openssl did not verify the package");
  if (pm::bench::spawn({"python3", "-c",
                        "import sys, zipfile\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", target,
                        out}) != 0)
    fail("python3 did not extract the package");
  return msSince(start);
}

void BM_StageWorker(benchmark::State& state) {
  // The library expects seconds, so 900 ms is passed as 0.9. Manual time keeps the clearing inside
  // oursMs() out of the result.
  for (auto _ : state) state.SetIterationTime(oursMs() / 1000.0);
}
// A fixed count of one stops the library from repeating the whole staging to reach its minimum
// running time.
BENCHMARK(BM_StageWorker)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CurlOpensslZipfile(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(toolsMs() / 1000.0);
}
BENCHMARK(BM_CurlOpensslZipfile)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void printTable() {
  // Measures both sides afresh instead of reusing the benchmark results. With 1200 ms against 1000
  // ms the ratio is 1.2, within the goal of 1.5.
  const double a = oursMs(), b = toolsMs();
  std::printf("\nStaging a %.0f MB package from 127.0.0.1, one run each\n", double(fixture().length) / 1e6);
  std::printf("  stage_worker                          %9.1f ms\n", a);
  std::printf("  curl + openssl verify + zipfile       %9.1f ms\n", b);
  pm::bench::goalAtMost("update staging / curl + openssl + zipfile", a / b, 1.5);
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, printTable);
}
