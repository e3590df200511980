// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's controller: the stored tab, the tabs' start and stop order, the coalesced
// rebuild, the record, image keys, menus and the space map's calls, with recording tabs.
#include "browser/controllers/inspector_controller.h"
#include "foundation/log.h"
#include "tests/browser/controllers/german_table.h"
#include "tests/browser/controllers/panels_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using pm::browser::NanoInspectorController;
using pm::browser::inspector::NanoInspectorDoc;
using pm::browser::inspector::NanoInspectorSpaceMapTab;
using pm::browser::inspector::NanoInspectorTab;
using Log = std::vector<std::string>;

PMNanoInspectorLine docLine(const std::string& id, const std::string& title) {
  PMNanoInspectorLine l;
  l.type = 3;
  l.id = id;
  l.title = title;
  return l;
}

// What a recording tab shows and how it was driven.
struct InspectorTabScript {
  // Copied into the document on every build, so a test can change it between builds and see the
  // effect only after the next one.
  NanoInspectorDoc content;
  std::string badge;
  int builds = 0;
  // The callback received in start(); calling it plays the part of a tab whose content has
  // changed.
  std::function<void()> changed;
};

// The log and the script are held by reference and must outlive the tab. In the fixture the
// scripts sit in a std::map, whose elements keep their address when more kinds are added.
class RecordingInspectorTab : public NanoInspectorTab {
public:
  RecordingInspectorTab(int kind, Log& log, InspectorTabScript& script)
      : kind_(kind), log_(log), script_(script) {}
  void start(std::function<void()> changed) override {
    log_.push_back("start " + std::to_string(kind_));
    script_.changed = std::move(changed);
  }
  void stop() override {
    log_.push_back("stop " + std::to_string(kind_));
    // Dropping the callback keeps a test from reporting changes on behalf of a stopped tab.
    script_.changed = nullptr;
  }
  void build(NanoInspectorDoc& doc) override {
    ++script_.builds;
    doc = script_.content;
  }
  std::string badgeText() override { return script_.badge; }
  void event(int change, const std::string& path) override {
    log_.push_back("event " + std::to_string(kind_) + " " + std::to_string(change) + " " + path);
  }

private:
  int kind_;
  Log& log_;
  InspectorTabScript& script_;
};

// Stands in for kind 7, the tab that also receives the space map's calls. Each call is logged with
// its arguments, and thumbnail requests are kept open until the test answers them.
class RecordingSpaceMapTab : public NanoInspectorSpaceMapTab {
public:
  RecordingSpaceMapTab(Log& log, InspectorTabScript& script) : log_(log), script_(script) {}
  // Key and completion of each request in order of arrival. The test calls the completion itself,
  // so it decides when a picture arrives and with what bytes and size.
  std::vector<std::pair<std::string, ThumbnailDone>> thumbnails;
  // Returned as a copy on each menu() call, so the test must fill it in before asking for a menu.
  NanoInspectorDoc::Menu menuToShow;

  void start(std::function<void()> changed) override {
    log_.push_back("start 7");
    script_.changed = std::move(changed);
  }
  void stop() override { log_.push_back("stop 7"); }
  void build(NanoInspectorDoc& doc) override {
    ++script_.builds;
    doc = script_.content;
  }
  void select(const std::string& path) override { log_.push_back("select " + path); }
  void open(const std::string& path) override { log_.push_back("open " + path); }
  NanoInspectorDoc::Menu menu(const std::string& path, bool folder) override {
    log_.push_back("menu " + path + (folder ? " folder" : " file"));
    return menuToShow;
  }
  void thumbnail(const std::string& key, ThumbnailDone done) override {
    log_.push_back("thumbnail " + key);
    thumbnails.emplace_back(key, std::move(done));
  }

private:
  Log& log_;
  InspectorTabScript& script_;
};

// Tests fill scripts, preferences and language as needed and then call make(), which builds the
// controller on an off-screen stage. From there they drive it directly, through the services'
// queue or through drawn frames, and read the outcome from the record, the log and the preference
// writes.
class InspectorControllerTest : public ::testing::Test {
protected:
  FakePanelServices services;
  PanelStage driven;
  Log log;
  std::map<int, InspectorTabScript> scripts;
  RecordingSpaceMapTab* spaceMap = nullptr;
  std::unique_ptr<NanoInspectorController> controller;
  std::vector<std::string> copied;

  void SetUp() override {
    if (!driven.make()) GTEST_SKIP() << "no off-screen GL";
    // The hook table is shared beyond this fixture and the lambda captures this, so TearDown has
    // to take it out again.
    pmg::hooks().copyText = [this](const std::string& text) { copied.push_back(text); };
  }
  void TearDown() override {
    // The controller goes first, while the stage, the services, the log and the scripts that it
    // and its tabs use are still alive.
    controller.reset();
    pmg::hooks().copyText = nullptr;
  }
  void make() {
    // Indexing creates an entry for each known kind but leaves alone what a test has already put
    // there, which is why scripts may be filled before make().
    for (const auto& info : NanoInspectorController::tabTable()) scripts[info.kind];
    controller = std::make_unique<NanoInspectorController>(driven.stage.get(), [this](int kind) {
      if (kind == 7) {
        auto tab = std::make_unique<RecordingSpaceMapTab>(log, scripts[7]);
        // The controller owns the tab; this pointer is only for the test's use and dangles once
        // the controller is reset.
        spaceMap = tab.get();
        return std::unique_ptr<NanoInspectorTab>(std::move(tab));
      }
      return std::unique_ptr<NanoInspectorTab>(
          std::make_unique<RecordingInspectorTab>(kind, log, scripts[kind]));
    });
  }
  std::shared_ptr<const PMNanoInspector> record() { return driven.ctx().inspector; }
  // Sums over all kinds, so a build of the wrong tab is noticed as well.
  int builds() {
    int n = 0;
    for (const auto& [kind, s] : scripts) n += s.builds;
    return n;
  }
  // Whether the call refreshed the record.
  bool refreshes(const std::function<void()>& call) {
    // Compares which record is published, not what it says: a refresh with equal content still
    // counts. Holding the old record keeps its address from being reused for the new one, which
    // would make the two look the same.
    const auto before = record();
    call();
    return record() != before;
  }
  FakeOverlayHost& overlay() { return driven.overlay(); }
};

// Kinds 0 to 8 are accepted; a missing value, 9, -1 and 1 << 40, which does not fit an int, all
// give tab 0. The fallback stays in memory: nothing is written back to the preferences.
TEST_F(InspectorControllerTest, StoredTabKinds) {
  struct Case {
    std::optional<int64_t> stored;
    int selected;
  } cases[] = {{std::nullopt, 0}, {9, 0}, {-1, 0}, {7, 7}, {3, 3}, {8, 8}, {int64_t(1) << 40, 0}};
  for (const Case& c : cases) {
    services.integers.clear();
    if (c.stored) services.integers["selectedLogTab"] = *c.stored;
    make();
    EXPECT_EQ(controller->selectedTab(), c.selected);
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->currentTab, c.selected);
    // The old controller is destroyed before the next make(), so two of them never share the
    // stage.
    controller.reset();
  }
  EXPECT_TRUE(services.prefWrites.empty());
  EXPECT_TRUE(log.empty()); // closed: no tab was started
}

// The German table is in place before make(), so the very first record already has to carry the
// translated title.
TEST_F(InspectorControllerTest, RecordWhileClosedAndOpen) {
  GermanForTest german;
  scripts[6].content.lines = {docLine("a", "first"), docLine("b", "second")};
  scripts[6].badge = "12";
  services.integers["selectedLogTab"] = 6;
  make();
  auto r = record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "INSPEKTOR");
  EXPECT_TRUE(r->lines.empty());
  EXPECT_TRUE(r->summary.empty());
  EXPECT_EQ(builds(), 0); // closed: the tab's content is not built
  // The strip's order is not the order of the kinds: kind 8 is second and kind 7 last. A tab's id
  // is its kind, which is also the number that gets stored and selected.
  const std::vector<std::tuple<int, std::string, std::string>> expected = {
      {0, "internaldrive", "Cache"},
      {8, "photo.stack", "Thumbnails"},
      {1, "camera.aperture", "EXIF"},
      {4, "icloud", "iCloud"},
      {5, "globe", "Publish"},
      {2, "list.bullet.rectangle", "XMP Ops"},
      {3, "doc.text", "XMP Data"},
      {6, "magnifyingglass.circle", "Search Index"},
      {7, "rectangle.3.group", "Platzkarte"}};
  ASSERT_EQ(r->tabs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r->tabs[i].id, std::get<0>(expected[i]));
    EXPECT_EQ(r->tabs[i].symbol, std::get<1>(expected[i]));
    EXPECT_EQ(r->tabs[i].title, std::get<2>(expected[i]));
  }

  // Opening builds the content at once: the new record is there without a turn of the queue. The
  // summary comes from the tab's badge text.
  controller->setOpen(true);
  r = record();
  ASSERT_EQ(r->lines.size(), 2u);
  EXPECT_EQ(r->lines[1].title, "second");
  EXPECT_EQ(r->summary, "12");
  EXPECT_EQ(r->currentTab, 6);
  // The record holds copies: a later change of the tab's content leaves it alone.
  scripts[6].content.lines.clear();
  EXPECT_EQ(r->lines.size(), 2u);
  ASSERT_TRUE(driven.driver->frame());
}

// The selected kind and the started tab are separate things: a choice made while closed is only
// remembered, and opening then starts that tab.
TEST_F(InspectorControllerTest, StartAndStopOrder) {
  make();
  // Closed: the choice is stored and shown, no tab starts.
  EXPECT_TRUE(refreshes([&] { controller->inspectorSelectTab(3); }));
  EXPECT_EQ(services.prefWrites, (std::vector<std::string>{"selectedLogTab=3"}));
  EXPECT_EQ(record()->currentTab, 3);
  // Choosing the current tab again or a kind outside 0 to 8 is ignored altogether, with neither a
  // new record nor a write.
  EXPECT_FALSE(refreshes([&] { controller->inspectorSelectTab(3); }));
  EXPECT_FALSE(refreshes([&] { controller->inspectorSelectTab(9); }));
  EXPECT_FALSE(refreshes([&] { controller->inspectorSelectTab(-1); }));
  EXPECT_EQ(services.prefWrites.size(), 1u);
  EXPECT_TRUE(log.empty());

  controller->setOpen(true);
  controller->setOpen(true); // no change
  controller->setOpen(false);
  controller->setOpen(true);
  controller->inspectorSelectTab(8);
  controller->inspectorSelectTab(7);
  controller->setOpen(false);
  // Each start is matched by a stop before the next start, also on a switch: going from 3 to 8
  // gives "stop 3" and then "start 8". The repeated setOpen(true) adds no second "start 3".
  EXPECT_EQ(log, (Log{"start 3", "stop 3", "start 3", "stop 3", "start 8", "stop 8", "start 7", "stop 7"}));
  // Only choosing a tab writes the preference; opening and closing do not.
  EXPECT_EQ(services.prefWrites,
            (std::vector<std::string>{"selectedLogTab=3", "selectedLogTab=8", "selectedLogTab=7"}));
}

// Ten changes 7 ms apart take 70 ms and cause no build; by 85 ms there is exactly one. The single
// delayed post shows that the first change sets the timer and later ones join it. A timer
// restarted by each change would need ten posts and could be put off for as long as changes keep
// coming.
TEST_F(InspectorControllerTest, TabChangesCoalesceIntoOneRefresh) {
  make();
  controller->setOpen(true);
  InspectorTabScript& cache = scripts[0];
  ASSERT_TRUE(cache.changed);
  const int before = cache.builds;
  for (int i = 0; i < 10; ++i) {
    cache.changed();
    services.queue.advance(0.007);
  }
  EXPECT_EQ(cache.builds, before);
  services.queue.advance(0.015);
  EXPECT_EQ(cache.builds, before + 1);
  // No second build is left waiting after the burst.
  services.queue.advance(1);
  EXPECT_EQ(cache.builds, before + 1);
  EXPECT_EQ(services.queue.delayedPosts, 1);
}

// Changes emitted while the panel is closed, before or after, reach no tab and are not replayed on
// opening. The entry "event 0 2 " ends in a blank because that change has no path.
TEST_F(InspectorControllerTest, ModelChangesReachOnlyTheActiveTab) {
  make();
  services.emit(19, "/p/a.jpg");
  EXPECT_TRUE(log.empty());
  controller->setOpen(true);
  services.emit(19, "/p/a.jpg");
  services.emit(2);
  controller->setOpen(false);
  services.emit(3);
  EXPECT_EQ(log, (Log{"start 0", "event 0 19 /p/a.jpg", "event 0 2 ", "stop 0"}));
}

TEST_F(InspectorControllerTest, LanguageChangeRebuildsOnALaterTurn) {
  make();
  ASSERT_EQ(services.languageListeners.size(), 1u);
  // Set after make(), so the existing record was built without it. The notification itself must
  // leave that record in place; the new title appears only when the queue runs.
  GermanForTest german;
  EXPECT_FALSE(refreshes([&] { services.languageChanged(); }));
  EXPECT_TRUE(refreshes([&] { services.queue.run(); }));
  EXPECT_EQ(record()->title, "INSPEKTOR");
}

// The panel is never opened here: the space map tab exists from construction on and answers
// picture requests even while closed.
TEST_F(InspectorControllerTest, ImageKeys) {
  make();
  pm::PMCtx& ctx = driven.ctx();
  controller->inspectorWantsImage("sm|/photos/a b.jpg");
  controller->inspectorWantsImage("sm|/photos/empty.jpg");
  controller->inspectorWantsImage("sm|/photos/zero.jpg");
  // Only the first "sm|" is taken off, so a path that itself begins with "sm|" arrives whole.
  controller->inspectorWantsImage("sm|sm|nested");
  ASSERT_EQ(spaceMap->thumbnails.size(), 4u);
  EXPECT_EQ(spaceMap->thumbnails[0].first, "/photos/a b.jpg");
  EXPECT_EQ(spaceMap->thumbnails[3].first, "sm|nested");

  // A picture needs four bytes per pixel, here 2 * 3 * 4 = 24. Empty bytes or a zero width are
  // recorded as a failure instead. Both results are filed under the full key with its "sm|",
  // although the tab was asked without it.
  spaceMap->thumbnails[0].second(std::vector<unsigned char>(2 * 3 * 4, 200), 2, 3);
  spaceMap->thumbnails[1].second({}, 2, 3);
  spaceMap->thumbnails[2].second(std::vector<unsigned char>(16, 1), 0, 4);
  ASSERT_TRUE(ctx.images.entries.count("sm|/photos/a b.jpg"));
  EXPECT_EQ(ctx.images.entries.at("sm|/photos/a b.jpg").width, 2);
  EXPECT_TRUE(ctx.failedImages.count("sm|/photos/empty.jpg"));
  EXPECT_TRUE(ctx.failedImages.count("sm|/photos/zero.jpg"));

  // Any other key has no picture, answered on a later turn.
  controller->inspectorWantsImage("face|x");
  // Without the bar this is not a space map key, so the tab is not asked.
  controller->inspectorWantsImage("sm");
  EXPECT_FALSE(ctx.failedImages.count("face|x"));
  EXPECT_EQ(services.queue.pendingPosts(), 2u);
  services.queue.run();
  EXPECT_TRUE(ctx.failedImages.count("face|x"));
  EXPECT_TRUE(ctx.failedImages.count("sm"));
  EXPECT_EQ(spaceMap->thumbnails.size(), 4u);

  // The tab's picture-changed callback makes the stage ask again.
  ASSERT_TRUE(spaceMap->pictureChanged);
  spaceMap->pictureChanged("sm|/photos/a b.jpg");
  // The mark of a failed picture is dropped as well as a loaded picture, so a thumbnail that had
  // no bytes can be requested again.
  spaceMap->pictureChanged("sm|/photos/empty.jpg");
  EXPECT_FALSE(ctx.images.entries.count("sm|/photos/a b.jpg"));
  EXPECT_FALSE(ctx.failedImages.count("sm|/photos/empty.jpg"));
}

TEST_F(InspectorControllerTest, ActionsRunOnceAndRefresh) {
  int ran = 0;
  scripts[0].content.actions["go"] = [&] { ++ran; };
  // An empty std::function throws when called, so a registered but empty action has to be treated
  // like an unknown one.
  scripts[0].content.actions["empty"] = nullptr;
  // An action may rebuild the document that holds it.
  scripts[0].content.actions["rebuild"] = [&] {
    ++ran;
    controller->refresh();
    controller->refresh();
  };
  make();
  EXPECT_FALSE(refreshes([&] { controller->inspectorPress("go"); })); // closed: no document content
  controller->setOpen(true);
  EXPECT_FALSE(refreshes([&] { controller->inspectorPress("nosuch"); }));
  EXPECT_FALSE(refreshes([&] { controller->inspectorPress("empty"); }));
  EXPECT_TRUE(refreshes([&] { controller->inspectorPress("go"); }));
  EXPECT_TRUE(refreshes([&] { controller->inspectorPress("rebuild"); }));
  // One run for "go" and one for "rebuild"; the press made while the panel was closed did not
  // count.
  EXPECT_EQ(ran, 2);
}

// An unknown key and a key with blank text are treated alike: no menu appears. An empty menuAnswer
// stands for a menu closed without a choice, so nothing is copied then.
TEST_F(InspectorControllerTest, CopyMenu) {
  GermanForTest german;
  scripts[0].content.copyTexts = {{"path", "/photos/a.jpg"}, {"blank", ""}};
  make();
  controller->setOpen(true);
  const int built = builds();
  controller->inspectorContextMenu("blank", {5, 5});
  controller->inspectorContextMenu("nosuch", {5, 5});
  EXPECT_TRUE(overlay().menus.empty());

  overlay().menuAnswer = "";
  controller->inspectorContextMenu("path", {5, 5});
  ASSERT_EQ(overlay().menus.size(), 1u);
  ASSERT_EQ(overlay().menus[0].size(), 1u);
  EXPECT_EQ(overlay().menus[0][0].title, "Kopieren");
  EXPECT_EQ(overlay().menus[0][0].id, "copy");
  EXPECT_TRUE(copied.empty());
  overlay().menuAnswer = "copy";
  controller->inspectorContextMenu("path", {5, 5});
  EXPECT_EQ(copied, (std::vector<std::string>{"/photos/a.jpg"}));
  // Copying changes nothing in the panel, so unlike the line menus below it does not rebuild.
  EXPECT_EQ(builds(), built); // no refresh
}

// A menu that was shown is followed by a refresh even when it is dismissed, but choose runs only
// for a picked item. A menu without items is neither shown nor followed by a refresh.
TEST_F(InspectorControllerTest, LineMenus) {
  std::vector<std::string> chosen;
  scripts[0].content.menus["none"] = [] { return NanoInspectorDoc::Menu{}; };
  scripts[0].content.menus["m"] = [&] {
    NanoInspectorDoc::Menu menu;
    PMMenuItem a;
    a.title = "Reveal";
    a.id = "reveal";
    menu.items = {a};
    menu.choose = [&](const std::string& id) { chosen.push_back(id); };
    return menu;
  };
  make();
  controller->setOpen(true);
  EXPECT_FALSE(refreshes([&] { controller->inspectorOpenMenu("none", {10, 20, 100, 16}); }));
  EXPECT_FALSE(refreshes([&] { controller->inspectorOpenMenu("nosuch", {10, 20, 100, 16}); }));
  EXPECT_TRUE(overlay().menus.empty());
  overlay().menuAnswer = "";
  EXPECT_TRUE(refreshes([&] { controller->inspectorOpenMenu("m", {10, 20, 100, 16}); })); // dismissed
  EXPECT_TRUE(chosen.empty());
  overlay().menuAnswer = "reveal";
  EXPECT_TRUE(refreshes([&] { controller->inspectorOpenMenu("m", {10, 20, 100, 16}); }));
  EXPECT_EQ(chosen, (std::vector<std::string>{"reveal"}));
  EXPECT_EQ(overlay().menus.size(), 2u);
}

// Still closed, so the log holds no "start": these calls go to the space map tab whether or not it
// is active. Selecting and the context menu publish a new record, while opening a folder does not.
TEST_F(InspectorControllerTest, SpaceMapCalls) {
  make();
  std::vector<std::string> chosen;
  PMMenuItem item;
  item.title = "Copy Path";
  item.id = "copyPath";
  spaceMap->menuToShow.items = {item};
  spaceMap->menuToShow.choose = [&](const std::string& id) { chosen.push_back(id); };

  EXPECT_TRUE(refreshes([&] { controller->inspectorSpaceMapPress("/s/2024"); }));
  EXPECT_FALSE(refreshes([&] { controller->inspectorSpaceMapOpen("/s/2024"); }));
  overlay().menuAnswer = "copyPath";
  EXPECT_TRUE(refreshes([&] { controller->inspectorSpaceMapContextMenu("/s/2024/a.jpg", false, {3, 4}); }));
  overlay().menuAnswer = "";
  EXPECT_TRUE(refreshes([&] { controller->inspectorSpaceMapContextMenu("/s", true, {3, 4}); }));
  // The second menu was dismissed, so choose ran for the first one only.
  EXPECT_EQ(chosen, (std::vector<std::string>{"copyPath"}));
  EXPECT_EQ(overlay().menus.size(), 2u);
  // A menu without items is not shown, and the panel is still rebuilt.
  spaceMap->menuToShow = {};
  EXPECT_TRUE(refreshes([&] { controller->inspectorSpaceMapContextMenu("/t", true, {3, 4}); }));
  EXPECT_EQ(overlay().menus.size(), 2u);
  EXPECT_EQ(log, (Log{"select /s/2024", "open /s/2024", "menu /s/2024/a.jpg file", "menu /s folder",
                      "menu /t folder"}));
}

// Through the drawn panel: a click on a tab of the strip, and a picture a drawn line asks for.
TEST_F(InspectorControllerTest, DrivenTabClickAndPictureRequest) {
  PMNanoInspectorLine picture = docLine("cell", "2024");
  picture.type = 5;
  picture.imageKey = "sm|/s/2024";
  picture.imageSize = 32;
  scripts[7].content.lines = {picture};
  make();
  controller->setOpen(true);
  ASSERT_TRUE(driven.driver->frame());
  const InspectorLayoutItem* spaceMapTab = nullptr;
  // The index is the position in the strip, not the kind: kind 7 is the ninth and last tab, hence
  // index 8.
  for (const InspectorLayoutItem& item : driven.ctx().inspectorState.items)
    if (item.kind == InspectorItemTab && item.index == 8) spaceMapTab = &item;
  ASSERT_TRUE(spaceMapTab);
  const nui::Rect r = spaceMapTab->rect;
  driven.driver->click(r.x + r.w / 2, r.y + r.h / 2);
  EXPECT_EQ(controller->selectedTab(), 7);
  EXPECT_EQ(services.prefWrites, (std::vector<std::string>{"selectedLogTab=7"}));

  // The request comes from drawing the line with the image key, so frames have to be drawn before
  // the tab can have been asked.
  ASSERT_TRUE(driven.driver->frame());
  ASSERT_TRUE(driven.driver->frame());
  ASSERT_EQ(spaceMap->thumbnails.size(), 1u);
  EXPECT_EQ(spaceMap->thumbnails[0].first, "/s/2024");
  // A full 4 by 4 picture of 64 bytes. Once it is stored, the next frame draws it and sends no
  // further request.
  spaceMap->thumbnails[0].second(std::vector<unsigned char>(4 * 4 * 4, 255), 4, 4);
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_EQ(spaceMap->thumbnails.size(), 1u); // answered: not asked again
  EXPECT_EQ(log, (Log{"start 0", "stop 0", "start 7", "thumbnail /s/2024"}));
}

// The stage is built directly on a host here, without the fixture's PanelStage. The menu calls
// must return before the tab's menu function runs: "menu built" never gets into the log.
TEST(InspectorWithoutView, MenusNeedTheStageView) {
  FakePanelServices services;
  PanelWindowHost host;
  PMNanoWindowStage stage(&host, 300, 300);
  Log log;
  InspectorTabScript script;
  script.content.copyTexts["a"] = "text";
  script.content.menus["a"] = [&] {
    log.push_back("menu built");
    return NanoInspectorDoc::Menu{};
  };
  NanoInspectorController controller(&stage, [&](int kind) -> std::unique_ptr<NanoInspectorTab> {
    // The factory may return null for a kind; the space map calls and picture requests then have
    // to do without that tab.
    if (kind == 7) return nullptr;
    return std::make_unique<RecordingInspectorTab>(kind, log, script);
  });
  controller.setOpen(true);
  controller.inspectorContextMenu("a", {1, 1});
  controller.inspectorOpenMenu("a", {1, 1, 1, 1});
  controller.inspectorSpaceMapContextMenu("/a", true, {1, 1});
  // Without a space map tab a space-map key has no picture either.
  controller.inspectorWantsImage("sm|/a");
  // The request ends like one for an unknown key: a single post that answers on a later turn.
  EXPECT_EQ(services.queue.pendingPosts(), 1u);
  services.queue.run();
  EXPECT_EQ(log, (Log{"start 0"}));
  EXPECT_EQ(stage.context().inspectorHost, &controller);
}

// Without the program's tabs the controller has none, and the default preferences keep the
// chosen tab in the real settings file.
TEST(InspectorWithoutTabs, KeepsTheChosenTabInTheSettingsFile) {
  // No factory is passed to the controller below, so selecting, opening and picture requests all
  // have to work with no tab behind them.
  FakePanelServices services(false);
  PanelWindowHost host;
  PMNanoWindowStage stage(&host, 300, 300);
  {
    NanoInspectorController controller(&stage);
    EXPECT_EQ(controller.selectedTab(), 0);
    controller.setOpen(true);
    controller.inspectorSelectTab(6);
    // The panel is open on tab 6, but with no tab to build it the document stays empty.
    EXPECT_TRUE(controller.doc()->lines.empty());
    controller.inspectorWantsImage("sm|/x");
    services.queue.run();
  }
  // The failure is only expected to be recorded when the stage has a drawing context.
  EXPECT_TRUE(stage.context().failedImages.count("sm|/x") || !stage.context().vg);
  // The choice survives in the settings file.
  NanoInspectorController again(&stage);
  EXPECT_EQ(again.selectedTab(), 6);
  pm::browser::panelServices().setBool("filterPanel.isFilterSectionOpen", false);
  // The default passed in is true, so the false must come from the stored value. The next key is
  // not set here and gives its default.
  EXPECT_FALSE(pm::browser::panelServices().boolForKey("filterPanel.isFilterSectionOpen", true));
  EXPECT_TRUE(pm::browser::panelServices().boolForKey("filterPanel.isCatalogExpanded", true));
}

} // namespace
} // namespace pm::test
