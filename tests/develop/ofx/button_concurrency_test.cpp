// SPDX-License-Identifier: GPL-3.0-or-later
// A button pressed on the main thread while the settings window's thread scans: the press finds
// and uses its plug-in under one hold of the host lock, so the scan cannot free the entry between.
#include "develop/ofx/live_instance.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/develop/ofx/ofx_bundles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace ofx_button_concurrency_test {

using namespace ofxtest;

class OfxButtonConcurrencyTest : public OfxSandboxTest {};

TEST_F(OfxButtonConcurrencyTest, APressWhileAnotherThreadScansUsesALiveEntry) {
  layProbe("pressed", filterPlugin("org.pressed"));
  ns::registerMainThread();
  jwofx::scanPlugins();
  std::atomic<bool> stop{false};
  std::atomic<int> scans{0};
  std::thread scanner([&] {
    while (!stop.load()) {
      jwofx::scanPlugins();
      scans.fetch_add(1);
    }
  });
  int answered = 0;
  for (int i = 0; i < 200 || scans.load() < 20; ++i) {
    const std::string error = jwofx::pressButton("go", "org.pressed");
    // Between a scan's clearing and its listing the plug-in may be missing; never anything else.
    if (error.empty())
      ++answered;
    else
      EXPECT_EQ(error, "plugin 'org.pressed' not found");
  }
  stop = true;
  scanner.join();
  EXPECT_GT(answered, 0);
}

} // namespace ofx_button_concurrency_test
