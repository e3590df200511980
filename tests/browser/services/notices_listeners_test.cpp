// SPDX-License-Identifier: GPL-3.0-or-later
// Model-change listeners: which kinds reach which listener, the one coalesced cache-activity
// notice, registration during a notice, and nothing once the services stop.
#include "tests/browser/services/notices_fixture.h"

#include <utility>

namespace pm::browser::testing {
namespace {

using Heard = std::vector<std::pair<Change, std::string>>;

// Checks who hears a model-change notice and in which order, with one path listener and one plain
// listener registered beforehand. Listeners are called within notifyObservers itself, while the
// activity notice that follows the cache kinds 18 to 22 waits on the fake UI thread until
// runTasks. The tests therefore compare what was heard at once and what is still pending
// separately. The base SetUp has to run first, since it empties the listener list and sets the
// next id back to 1.
class Listeners : public NoticesTest {
protected:
  void SetUp() override {
    NoticesTest::SetUp();
    pathId =
        detail::addPathObserver([this](Change c, const std::string& p) { pathHeard.emplace_back(c, p); });
    plainId = detail::addObserver([this](Change c) { plainHeard.push_back(c); });
  }
  int pathId = 0, plainId = 0;
  Heard pathHeard;
  std::vector<Change> plainHeard;
};

TEST_F(Listeners, TenCacheNoticesReachOnlyThePathListenerAndMakeOneActivityNotice) {
  // The remainder walks through the kinds 18 to 22 twice: i = 7 gives kind 20 for IMG_7.jpg.
  for (int i = 0; i < 10; ++i) notifyObservers(18 + i % 5, "/photos/IMG_" + std::to_string(i) + ".jpg");
  ASSERT_EQ(pathHeard.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(pathHeard[i].first, 18 + i % 5);
    EXPECT_EQ(pathHeard[i].second, "/photos/IMG_" + std::to_string(i) + ".jpg");
  }
  EXPECT_TRUE(plainHeard.empty()) << "cache kinds reach only listeners that asked for them";
  EXPECT_EQ(ui.pendingTasks(), 1u) << "one activity task per burst";

  pathHeard.clear();
  EXPECT_EQ(ui.runTasks(), 1);
  // The activity notice is kind 25 with an empty path, and unlike the cache kinds it reaches the
  // plain listener too.
  EXPECT_EQ(pathHeard, (Heard{{25, ""}}));
  EXPECT_EQ(plainHeard, std::vector<Change>{25});

  // The burst is over: the next cache notice queues a new activity task.
  notifyObservers(19, "/photos/x.jpg");
  EXPECT_EQ(ui.pendingTasks(), 1u);
}

TEST_F(Listeners, OtherKindsReachBothListenersInRegistrationOrder) {
  std::vector<std::string> order;
  detail::addObserver([&](Change c) { order.push_back("second " + std::to_string(c)); });
  detail::addPathObserver(
      [&](Change c, const std::string&) { order.push_back("third " + std::to_string(c)); });
  const struct {
    Change kind;
    std::string path;
  } cases[] = {{0, ""}, {16, ""}, {17, ""}, {23, "/p/a.jpg"}, {24, "/p/b.jpg"}, {26, ""}};
  for (const auto& c : cases) {
    pathHeard.clear();
    plainHeard.clear();
    order.clear();
    notifyObservers(c.kind, c.path);
    EXPECT_EQ(pathHeard, (Heard{{c.kind, c.path}})) << c.kind;
    EXPECT_EQ(plainHeard, std::vector<Change>{c.kind}) << c.kind;
    // Plain and path listeners share one order: the plain one added first is called first.
    EXPECT_EQ(order, (std::vector<std::string>{"second " + std::to_string(c.kind),
                                               "third " + std::to_string(c.kind)}));
  }
  EXPECT_EQ(ui.pendingTasks(), 0u) << "only cache kinds queue the activity notice";
}

TEST_F(Listeners, IdsGrowFromOneAndAnEmptyFunctionRegistersNothing) {
  EXPECT_EQ(pathId, 1);
  EXPECT_EQ(plainId, 2);
  // An id of 0 means that nothing was registered. A refused registration uses up no id, so the
  // next real one gets 3.
  EXPECT_EQ(detail::addObserver({}), 0);
  EXPECT_EQ(detail::addPathObserver({}), 0);
  EXPECT_EQ(services().listeners->size(), 2u);
  EXPECT_EQ(detail::addObserver([](Change) {}), 3);
}

TEST_F(Listeners, ARegistrationDuringANoticeHearsOnlyLaterNotices) {
  Heard lateHeard;
  bool registered = false;
  detail::addObserver([&](Change) {
    // Without this guard each further notice would add one more path listener.
    if (registered) return;
    registered = true;
    detail::addPathObserver([&](Change c, const std::string& p) { lateHeard.emplace_back(c, p); });
  });
  notifyObservers(17, "");
  EXPECT_TRUE(lateHeard.empty());
  notifyObservers(23, "/p/a.jpg");
  EXPECT_EQ(lateHeard, (Heard{{23, "/p/a.jpg"}}));
}

TEST_F(Listeners, AListenerWhoseFlagIsDownIsSkipped) {
  (*services().listeners)[0].alive->store(false);
  notifyObservers(23, "/p/a.jpg");
  EXPECT_TRUE(pathHeard.empty());
  EXPECT_EQ(plainHeard, std::vector<Change>{23});
}

TEST_F(Listeners, NothingIsHeardOnceStoppingNorAfterTheListIsEmptied) {
  notifyObservers(18, "/p/a.jpg");
  ASSERT_EQ(ui.pendingTasks(), 1u);
  // The flag goes up with an activity task already queued: new notices end at the call, and the
  // queued task still runs but tells nobody.
  services().stopping.store(true);
  notifyObservers(23, "/p/a.jpg");
  queueCacheActivity();
  ui.runTasks(); // the activity task queued before the stop
  EXPECT_EQ(pathHeard, (Heard{{18, "/p/a.jpg"}}));
  EXPECT_TRUE(plainHeard.empty());

  // With the flag down again, only the emptied list can keep the listeners silent; the one entry
  // left is the notice of kind 18.
  services().stopping.store(false);
  detail::clearListeners();
  notifyObservers(23, "/p/a.jpg");
  EXPECT_EQ(pathHeard.size(), 1u);
}

} // namespace
} // namespace pm::browser::testing
