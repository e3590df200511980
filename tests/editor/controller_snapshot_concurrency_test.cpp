// SPDX-License-Identifier: GPL-3.0-or-later
// The snapshot's photo facts: computed on the facts queue while the editor goes on, shown on a
// later snapshot, never those of a photo switched away from.
#include "editor/photo_facts.h"
#include "tests/editor/controller_test_support.h"

#include <condition_variable>

namespace {

using namespace controller_test;

// A fact source that names the photo, counts its calls and can be held per photo.
class FactSource {
public:
  // The installed function captures this, so the source has to outlive every call made through it;
  // the fixture's TearDown drains the queue for that reason.
  void install() {
    pm::editor::detail::ControllerServices s;
    s.photoFactRows = [this](const std::string& photo) {
      std::unique_lock<std::mutex> hold(lock_);
      // Recorded before the wait, so a call that is being held already counts for waitUntilAsked.
      asked_.push_back(photo);
      changed_.notify_all();
      // Waiting gives up lock_, which lets the test thread call hold, release and asked while this
      // call is blocked.
      changed_.wait(hold, [&] { return !held_.count(photo); });
      return std::vector<PMEditorMetadataFact>{{"Name", pm::path::lastComponent(photo)},
                                               {"Dimensions", "4 × 2"}};
    };
    pm::editor::detail::installControllerServices(std::move(s));
  }
  void hold(const std::string& photo) {
    std::lock_guard<std::mutex> g(lock_);
    held_.insert(photo);
  }
  void release(const std::string& photo) {
    std::lock_guard<std::mutex> g(lock_);
    held_.erase(photo);
    changed_.notify_all();
  }
  // Counts calls, not distinct photos, and blocks without a timeout. The result is always true and
  // only lets the wait sit inside ASSERT_TRUE.
  bool waitUntilAsked(size_t n) {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [&] { return asked_.size() >= n; });
    return true;
  }
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> g(lock_);
    return asked_;
  }

private:
  std::mutex lock_;
  // Shared by two kinds of waiter, held calls and waitUntilAsked, hence notify_all: notify_one
  // could wake the one whose condition is still false.
  std::condition_variable changed_;
  std::set<std::string> held_;
  std::vector<std::string> asked_;
};

class FactsTest : public ControllerTest {
protected:
  FactSource facts;
  void SetUp() override {
    ControllerTest::SetUp();
    facts.install();
  }
  // Both photos are released first, since a call still held would keep the queue from going idle.
  // Erasing a photo that isn't held does nothing, so this suits tests that never hold one.
  void TearDown() override {
    facts.release(kA);
    facts.release(kB);
    pm::editor::factsQueue().waitUntilIdle();
    ControllerTest::TearDown();
  }
  // The order matters: the jobs must have finished before settle can deliver their answers.
  void finishFacts() {
    pm::editor::factsQueue().waitUntilIdle();
    settle();
  }
  static std::vector<std::string> shown(const PMEditorSnapshot& s) {
    std::vector<std::string> out;
    for (const PMEditorMetadataFact& f : s.metadataFacts) out.push_back(f.label + "=" + f.value);
    return out;
  }
};

TEST_F(FactsTest, FactsAppearOnALaterSnapshotAndAreAskedOncePerPhoto) {
  controller->openPhoto(kA);
  EXPECT_TRUE(shown(*controller->snapshot()).empty()) << "the first snapshot of a photo has none";
  const int snapshots = stage->snapshots;
  finishFacts();
  EXPECT_GT(stage->snapshots, snapshots) << "the stage gets a fresh snapshot with them";
  ASSERT_NE(stage->lastSnapshot, nullptr);
  const std::vector<std::string> expected{"Name=a.jpg", "Dimensions=4 × 2"};
  EXPECT_EQ(shown(*stage->lastSnapshot), expected);
  EXPECT_EQ(shown(*controller->snapshot()), expected);
  // An edit to the open photo must keep the facts and not cause a second call, so asked() still
  // holds kA alone.
  edit("cr.adj.0", 1);
  finishFacts();
  EXPECT_EQ(shown(*controller->snapshot()), expected);
  EXPECT_EQ(facts.asked(), std::vector<std::string>{kA});
}

TEST_F(FactsTest, TheFactsOfAPhotoSwitchedAwayFromNeverAppear) {
  // Held before anything is opened, so neither answer can arrive ahead of the switch.
  facts.hold(kA);
  facts.hold(kB);
  controller->openPhoto(kA);
  controller->snapshot();
  ASSERT_TRUE(facts.waitUntilAsked(1));
  controller->openPhoto(kB); // while A's facts are being computed
  controller->snapshot();
  settle();
  // A's answer comes back alone (B's job has started and waits): it is dropped.
  facts.release(kA);
  ASSERT_TRUE(facts.waitUntilAsked(2));
  // Taken while B is still blocked, so any increase after settle could only come from A's answer.
  const int snapshots = stage->snapshots;
  // A's answer is posted from another thread, so the test polls for it; settling too early would
  // pass without having tested the drop.
  ASSERT_TRUE(pm::test::eventually([&] { return queue->postedCount() != 0; }));
  settle();
  EXPECT_TRUE(controller->factsRows.empty());
  EXPECT_EQ(stage->snapshots, snapshots) << "no fresh snapshot for a dropped answer";
  EXPECT_TRUE(shown(*controller->snapshot()).empty());
  facts.release(kB);
  finishFacts();
  EXPECT_EQ(shown(*controller->snapshot()), (std::vector<std::string>{"Name=b.jpg", "Dimensions=4 × 2"}));
  EXPECT_EQ(shown(*stage->lastSnapshot), (std::vector<std::string>{"Name=b.jpg", "Dimensions=4 × 2"}));
  EXPECT_EQ(facts.asked(), (std::vector<std::string>{kA, kB}));
  // Quick switches back and forth: only the open photo's facts ever show.
  for (int round = 0; round < 20; ++round) {
    // Even rounds open A and odd ones B; the last, round 19, leaves B open, hence b.jpg at the
    // end.
    const std::string& photo = round % 2 ? kB : kA;
    controller->openPhoto(photo);
    queue->pump();
    const std::shared_ptr<const PMEditorSnapshot> s = controller->snapshot();
    // The facts may not have arrived yet, and an empty list passes; only a name from the other
    // photo fails.
    for (const PMEditorMetadataFact& f : s->metadataFacts)
      if (f.label == "Name") {
        EXPECT_EQ(f.value, pm::path::lastComponent(photo)) << round;
      }
  }
  finishFacts();
  EXPECT_EQ(shown(*controller->snapshot()).front(), "Name=b.jpg");
}

} // namespace
