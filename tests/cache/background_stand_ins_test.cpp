// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor stand-in, the steady clock, the orientation-turn slots.
#include "cache/background_stand_ins.h"
#include "tests/cache/cache_test_support.h"

#include <gtest/gtest.h>

namespace {

namespace cachetest = pm::cache::test;

TEST(BackgroundStandIns, MonitorWatchesNothing) {
  auto& monitor = pm::cache::FileMonitor::shared();
  int calls = 0;
  monitor.addClient("MultiResolutionCache", [&](const std::string&) { ++calls; });
  monitor.addClient("MultiResolutionCache", [&](const std::string&) { calls += 2; });
  monitor.addClient("Other", nullptr);
  EXPECT_EQ(monitor.clientNames(), (std::vector<std::string>{"MultiResolutionCache", "Other"}));
  EXPECT_FALSE(monitor.watchFile("/tmp/x.jpg"));
  monitor.unwatchFolder("/tmp");
  monitor.removeClient("Other");
  // Removing a name that was not added leaves the list as it was.
  monitor.removeClient("absent");
  monitor.stopAll();
  EXPECT_EQ(monitor.clientNames(), (std::vector<std::string>{"MultiResolutionCache"}));
  // The two callbacks would add 1 and 2, so zero shows that neither ran.
  EXPECT_EQ(calls, 0);
  EXPECT_NE(cachetest::logText().find("stand-in: FileMonitor::watchFile"), std::string::npos);
}

TEST(BackgroundStandIns, OrientationTurnSlotsAndClock) {
  vxlib::imageio::OrientationTransform turned{true, 3};
  EXPECT_TRUE(vxlib::imageio::isIdentityTransform(pm::cache::sidecarTurnFrom("/p/a.jpg", turned)));
  EXPECT_TRUE(vxlib::imageio::isIdentityTransform(pm::cache::sidecarTurnFromFile("/p/a.jpg")));
  EXPECT_NE(cachetest::logText().find("stand-in: sidecarTurnFrom"), std::string::npos);
  pm::cache::OrientationTurnSlots slots;
  // Mirrored with 3 quarter turns goes in; the flag flips and (3 + 1) % 4 gives 0, so {false, 0}
  // comes out.
  slots.sidecarTurnFrom = [](const std::string&, const pm::cache::OrientationTurn& from) {
    return pm::cache::OrientationTurn{!from.mirrored, (from.quarterTurns + 1) % 4};
  };
  slots.sidecarTurnFromFile = [](const std::string&) { return vxlib::imageio::transformOfOrientation(6); };
  pm::cache::installOrientationTurns(slots);
  EXPECT_EQ(pm::cache::sidecarTurnFrom("/p/a.jpg", turned), (pm::cache::OrientationTurn{false, 0}));
  EXPECT_EQ(pm::cache::sidecarTurnFromFile("/p/a.jpg"), (pm::cache::OrientationTurn{false, 1}));
  // Empty slots bring the identity answers back; without this the lambdas above would stay in
  // force for later tests.
  pm::cache::installOrientationTurns({});
  EXPECT_TRUE(vxlib::imageio::isIdentityTransform(pm::cache::sidecarTurnFromFile("/p/a.jpg")));

  double a = pm::cache::monotonicSeconds();
  double b = pm::cache::monotonicSeconds();
  // Two readings in a row may be equal, so only going backwards fails.
  EXPECT_LE(a, b);
}

} // namespace
