// SPDX-License-Identifier: GPL-3.0-or-later
// The steady clock and the orientation-turn slots.
#include "cache/background_stand_ins.h"
#include "tests/cache/cache_test_support.h"

#include <gtest/gtest.h>

namespace {

namespace cachetest = pm::cache::test;

TEST(BackgroundStandIns, OrientationTurnSlotsAndClock) {
  vxlib::imageio::OrientationTransform turned{true, 3};
  EXPECT_TRUE(vxlib::imageio::isIdentityTransform(pm::cache::sidecarTurnFrom("/p/a.jpg", turned)));
  EXPECT_TRUE(vxlib::imageio::isIdentityTransform(pm::cache::sidecarTurnFromFile("/p/a.jpg")));
  EXPECT_NE(cachetest::logText().find("stand-in: sidecarTurnFrom"), std::string::npos);
  pm::cache::OrientationTurnSlots slots;
  slots.sidecarTurnFrom = [](const std::string&, const pm::cache::OrientationTurn& from) {
    return pm::cache::OrientationTurn{!from.mirrored, (from.quarterTurns + 1) % 4};
  };
  slots.sidecarTurnFromFile = [](const std::string&) { return vxlib::imageio::transformOfOrientation(6); };
  pm::cache::installOrientationTurns(slots);
  EXPECT_EQ(pm::cache::sidecarTurnFrom("/p/a.jpg", turned), (pm::cache::OrientationTurn{false, 0}));
  EXPECT_EQ(pm::cache::sidecarTurnFromFile("/p/a.jpg"), (pm::cache::OrientationTurn{false, 1}));
  pm::cache::installOrientationTurns({});
  EXPECT_TRUE(vxlib::imageio::isIdentityTransform(pm::cache::sidecarTurnFromFile("/p/a.jpg")));

  double a = pm::cache::monotonicSeconds();
  double b = pm::cache::monotonicSeconds();
  EXPECT_LE(a, b);
}

} // namespace
