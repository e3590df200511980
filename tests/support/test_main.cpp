// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry that gives every test process a fresh, private environment.
//
// Each test case runs in its own process (gtest_discover_tests), so per process is per
// test: new XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR (0700) and
// TMPDIR below one sandbox folder, LC_ALL=C.UTF-8, TZ=UTC, GSETTINGS_BACKEND=memory, and the
// network switched off (PM_NETWORK_OFF=1; a test of the loopback server clears it).
// The sandbox is removed at exit unless PM_TEST_KEEP=1.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace pm::test {
std::string& sandboxStorage();
}

namespace {

void setupSandbox() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pmtest.XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  pm::test::sandboxStorage() = tmpl;
  auto sub = [&](const char* name, const char* var) {
    std::string p = tmpl + "/" + name;
    mkdir(p.c_str(), 0700);
    chmod(p.c_str(), 0700);
    setenv(var, p.c_str(), 1);
  };
  sub("data", "XDG_DATA_HOME");
  sub("config", "XDG_CONFIG_HOME");
  sub("cache", "XDG_CACHE_HOME");
  sub("runtime", "XDG_RUNTIME_DIR");
  sub("tmp", "TMPDIR");
  sub("home", "HOME");
  setenv("LC_ALL", "C.UTF-8", 1);
  setenv("TZ", "UTC", 1);
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("LP_NATIVE_VECTOR_WIDTH", "128", 1);
  // llvmpipe rasterises on the drawing thread: no pool of rasteriser threads per test process
  // (cheaper on a small machine).
  setenv("LP_NUM_THREADS", "0", 1);
  // llvmpipe keeps the shaders it compiled in one cache beside the build that every test
  // process shares: compiling them again with LLVM in each process cost about a second of CPU.
  setenv("MESA_SHADER_CACHE_DIR", PM_BINARY_DIR "/mesa-shader-cache", 1);
  // Programs that tests start run without a window unless the test asks for one.
  setenv("PM_DEV_HEADLESS", "1", 1);
  // No test reaches the network: only tests/support/loopback_server.h's server, with this cleared.
  setenv("PM_NETWORK_OFF", "1", 1);
  unsetenv("LANGUAGE");
  unsetenv("PM_DEV_LOG_STDERR");
  tzset();
  std::setlocale(LC_ALL, "C.UTF-8");
}

void removeSandbox() {
  const char* keep = std::getenv("PM_TEST_KEEP");
  if (keep && std::string(keep) == "1") return;
  std::error_code ec;
  std::filesystem::remove_all(pm::test::sandboxStorage(), ec);
}

} // namespace

int main(int argc, char** argv) {
  setupSandbox();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  removeSandbox();
  return rc;
}
