// SPDX-License-Identifier: GPL-3.0-or-later
// Cells turning in quarter turns: the eased angle, queued steps, turns that cancel out, and the
// hand-over to re-rendered pixels.
#include "browser/grid/grid_rotation.h"

#include "tests/browser/grid/grid_fakes.h"

#include <thread>

namespace grid_rotation_test {

// Each test notes a turn, moves the fake clock with queue->advance, and reads back the angle, the
// record in rotations and the timer. Pixels arrive through install, which only writes the store,
// so a test that wants the record to notice them has to call reconcileRotation itself.
class GridRotation : public pm::test::GridTest {
protected:
  const std::string path = "/p/a.jpg";

  void SetUp() override {
    pm::test::GridTest::SetUp();
    if (IsSkipped()) return;
    show(1200, 800, {pm::test::gridItem("a.jpg")});
  }
  // The angle in degrees of the old pixels (an entry installed before the note).
  double oldDegrees() { return 90.0 * grid->rotationAngleFor(path, "", false, 0, pmg::now()); }
  // Writes an uploaded store entry for the level, as an install would.
  void install(int64_t level, const std::string& transform, bool hasTransform) {
    // Store keys are the path, '#' and the level, such as "/p/a.jpg#512", the same form
    // reconcileRotation takes.
    auto& e = grid->store[path + "#" + std::to_string(level)];
    e.uploaded = true;
    e.stale = false;
    // The rising number places an install before or after a noted turn, which is the only way to
    // tell old pixels from new when there is no transform.
    e.sequence = ++grid->installSequence;
    e.transform = transform;
    e.hasTransform = hasTransform;
  }
};

TEST_F(GridRotation, OneQuarterTurnEasesOut) {
  grid->noteRotationForURL_quarterTurns(path, 1);
  ASSERT_TRUE(grid->rotationTimer);
  EXPECT_EQ(oldDegrees(), 0);
  // Half of a 0.28 s step with a cubic ease-out: 1 - 0.5³ = 0.875, and 0.875 × 90 = 78.75 degrees.
  queue->advance(0.14);
  EXPECT_NEAR(oldDegrees(), 78.75, 1e-3);
  queue->advance(0.2);
  EXPECT_NEAR(oldDegrees(), 90, 1e-6);
  queue->advance(0.1);
  EXPECT_FALSE(grid->rotationTimer) << "the timer stops at the first tick without a running step";
  EXPECT_EQ(grid->rotations.count(path), 1u) << "waits for pixels that contain the turn";
  EXPECT_NEAR(oldDegrees(), 90, 1e-6);
}

TEST_F(GridRotation, NotesWhileTurningQueueUp) {
  grid->noteRotationForURL_quarterTurns(path, 1);
  // The limit of 3 s ends the loop below even if the timer never stops.
  const double start = grid->rotations[path].startTime, end = driver->now + 3;
  queue->advance(0.05);
  grid->noteRotationForURL_quarterTurns(path, 1);
  queue->advance(0.05);
  grid->noteRotationForURL_quarterTurns(path, 1);
  ASSERT_EQ(grid->rotations[path].queuedTurns.size(), 2u);
  std::vector<double> starts{start};
  double lastStart = start;
  while (grid->rotationTimer && driver->now < end) {
    queue->advance(1.0 / 240);
    // Only a start time above 0 that differs from the last one counts as a new step, so each step
    // is recorded once.
    if (grid->rotations[path].startTime != lastStart && grid->rotations[path].startTime > 0) {
      lastStart = grid->rotations[path].startTime;
      starts.push_back(lastStart);
    }
  }
  ASSERT_EQ(starts.size(), 3u);
  // The starts lie about 0.033 s further apart than the 0.28 s a step lasts.
  for (size_t i = 1; i < starts.size(); i++) EXPECT_NEAR(starts[i] - starts[i - 1], 0.3133, 0.01);
  EXPECT_NEAR(oldDegrees(), 270, 1e-6);
}

TEST_F(GridRotation, TurnsThatCancelEndTheRecord) {
  grid->noteRotationForURL_quarterTurns(path, 1);
  queue->advance(0.05);
  grid->noteRotationForURL_quarterTurns(path, -1);
  // At 0.35 s the first step is over and the queued one is on its way back, so the angle is still
  // above 0.
  queue->advance(0.3);
  EXPECT_GT(oldDegrees(), 0) << "turning back";
  queue->advance(0.5);
  // The turns sum to 0, so the old pixels are right again and the record goes without any install.
  EXPECT_EQ(grid->rotations.count(path), 0u);
  EXPECT_FALSE(grid->rotationTimer);
  EXPECT_EQ(oldDegrees(), 0);
}

TEST_F(GridRotation, NothingForZeroTurnsOrNoPath) {
  grid->noteRotationForURL_quarterTurns(path, 0);
  grid->noteRotationForURL_quarterTurns("", 1);
  EXPECT_TRUE(grid->rotations.empty());
  EXPECT_FALSE(grid->rotationTimer);
  // Four turns sum to a whole one: the record goes once the steps end.
  for (int i = 0; i < 4; i++) grid->noteRotationForURL_quarterTurns(path, 1);
  // The fourth step starts near 0.94 s and ends near 1.22 s; the clock is now at about 1.23 s,
  // just before the record is dropped at 360 degrees.
  queue->advance(3 * 0.3134 + 0.29); // the fourth step has ended
  EXPECT_NEAR(oldDegrees(), 360, 1e-6);
  queue->advance(0.1);
  EXPECT_TRUE(grid->rotations.empty());
  EXPECT_EQ(oldDegrees(), 0);
}

TEST_F(GridRotation, OffTheUiThreadItHopsOver) {
  // Joining first means the call has returned before the map is read, so an empty map shows that
  // the note was only posted; pump then runs it.
  std::thread([&] { grid->noteRotationForURL_quarterTurns(path, 1); }).join();
  EXPECT_TRUE(grid->rotations.empty());
  queue->pump();
  EXPECT_EQ(grid->rotations.count(path), 1u);
}

TEST_F(GridRotation, CurrentStatePixelsAfterTheStep) {
  install(512, "state-a", true);
  grid->noteRotationForURL_quarterTurns(path, 1);
  // The stored entry had a transform, so the record tells old pixels from new by that string, not
  // by install order.
  ASSERT_TRUE(grid->rotations[path].hasTransform);
  queue->advance(0.5);
  install(512, "state-b", true);
  const double now = pmg::now();
  EXPECT_NEAR(90 * grid->rotationAngleFor(path, "state-a", true, 0, now), 90, 1e-6) << "old pixels turned";
  grid->reconcileRotation(path + "#512", true, now);
  EXPECT_EQ(grid->rotations.count(path), 0u);
  EXPECT_EQ(grid->rotationAngleFor(path, "state-b", true, grid->installSequence, now), 0);
}

TEST_F(GridRotation, CurrentStatePixelsDuringTheStepShiftTheAngles) {
  install(512, "state-a", true);
  install(256, "state-a", true);
  grid->store[path + "#512"].stale = grid->store[path + "#256"].stale = true; // newer pixels are coming
  grid->noteRotationForURL_quarterTurns(path, 1);
  queue->advance(0.14);
  // Installing clears the stale mark on 512 only; 256 stays stale and still holds "state-a".
  install(512, "state-b", true);
  const double now = pmg::now();
  const std::vector<std::string> gone = grid->reconcileRotation(path + "#512", true, now);
  ASSERT_EQ(grid->rotations.count(path), 1u);
  const pmg::RotationState& r = grid->rotations[path];
  // The new pixels already contain the quarter turn, so one turn comes off everything: 1 becomes
  // 0, and the step from 0 to 1 becomes -1 to 0. At 78.75 degrees the new pixels are drawn at
  // -11.25, which looks the same on screen.
  EXPECT_EQ(r.turns, 0);
  EXPECT_FLOAT_EQ(r.fromAngle, -1);
  EXPECT_FLOAT_EQ(r.toAngle, 0);
  EXPECT_NEAR(90 * grid->rotationAngleFor(path, "state-b", true, 0, now), -90 + 78.75, 1e-3)
      << "the new pixels continue the turn from where the old ones were";
  EXPECT_EQ(gone, std::vector<std::string>{path + "#256"}) << "the stale sibling goes";
  // The shifted step ends with 0 turns left, so the record goes by itself.
  queue->advance(0.3);
  EXPECT_EQ(grid->rotations.count(path), 0u);
}

// Without transforms each level is judged by its own install number, so the record must last until
// both levels have been installed after the note.
TEST_F(GridRotation, WithoutRenderStateNewPixelsAreTheLaterInstalls) {
  install(256, "", false);
  install(512, "", false);
  grid->noteRotationForURL_quarterTurns(path, 1);
  queue->advance(0.5);
  install(512, "", false);
  grid->reconcileRotation(path + "#512", false, pmg::now());
  EXPECT_EQ(grid->rotations.count(path), 1u) << "the 256 level was installed before the note";
  EXPECT_NEAR(90 * grid->rotationAngleFor(path, "", false, grid->store[path + "#256"].sequence, pmg::now()), 90,
              1e-6);
  EXPECT_EQ(grid->rotationAngleFor(path, "", false, grid->store[path + "#512"].sequence, pmg::now()), 0);
  install(256, "", false);
  grid->reconcileRotation(path + "#256", false, pmg::now());
  EXPECT_EQ(grid->rotations.count(path), 0u);
}

} // namespace grid_rotation_test
