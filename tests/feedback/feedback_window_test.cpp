// SPDX-License-Identifier: GPL-3.0-or-later
// The Feedback window's placement and sizes, and the attachment strip's text (no display needed).
#include "win/feedback/feedback_window.h"

#include <gtest/gtest.h>

namespace {

using pm::ui::RECT;

TEST(FeedbackWindowPlacement, FirstAndStoredRectangles) {
  const RECT owner{100, 50, 1300, 850};
  const RECT work{0, 0, 1920, 1040};
  const std::vector<RECT> monitors{{0, 0, 1920, 1080}};
  const struct {
    const char* stored;
    std::optional<RECT> owner;
    double scale;
    bool positioned;
    RECT expected;
  } cases[] = {
      {"", owner, 1, true, {930, 170, 1260, 630}},
      {"", owner, 2, true, {560, 290, 1220, 1210}},
      {"", std::nullopt, 1, true, {1550, 120, 1880, 580}},
      {"", owner, 1.5, true, {745, 230, 1240, 920}},
      {"10,20,400,500", owner, 1, true, {10, 20, 410, 520}},
      // One pixel on the monitor is enough; the rectangle is used as stored.
      {"1919,1079,400,500", owner, 1, true, {1919, 1079, 2319, 1579}},
      // On a monitor that is gone, or not parsing, or without area: the first placement.
      {"2500,100,400,500", owner, 1, true, {930, 170, 1260, 630}},
      {"10,20,0,500", owner, 1, true, {930, 170, 1260, 630}},
      {"10,20,-5,500", owner, 1, true, {930, 170, 1260, 630}},
      {"10,20,400", owner, 1, true, {930, 170, 1260, 630}},
      {"10,20,400,500,7", owner, 1, true, {930, 170, 1260, 630}},
      {"x,20,400,500", owner, 1, true, {930, 170, 1260, 630}},
      // Where positions are the compositor's, only the size is taken.
      {"10,20,400,500", owner, 1, false, {860, 170, 1260, 670}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected,
              pm::feedback::detail::initialFrame(c.stored, c.owner, c.scale, work, monitors, c.positioned))
        << c.stored << " at " << c.scale;
}

TEST(FeedbackWindowPlacement, MinimumClientSize) {
  EXPECT_EQ((pm::ui::SIZE{300, 380}), pm::feedback::detail::minimumClientSize(1));
  EXPECT_EQ((pm::ui::SIZE{600, 760}), pm::feedback::detail::minimumClientSize(2));
  EXPECT_EQ((pm::ui::SIZE{450, 570}), pm::feedback::detail::minimumClientSize(1.5));
}

} // namespace
