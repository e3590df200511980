// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's Presets tab on the editor stage drawn off-screen: the tiles' layout, the hover
// preview and its delayed end, applying and the double click into the develop controls, the
// Amount slider, headers, stars and the favourites menu, press by id, the preview pictures asked
// for once, failed and pending, scrolling, and a golden image of the tab.
#include "editor/panels/inspector.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/presets_tab.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/folders.h"
#include "tests/editor/editor_stage_support.h"
#include "tests/support/png_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace presets_gui {

// A stage host that records the preset slots it is called on, one line each.
class PresetHost : public stage_test::RecordingHost {
public:
  std::vector<std::string> presetCalls;
  std::vector<std::string> previews; // the keys asked for, in order

  void editorApplyPreset(const std::string& id) override { presetCalls.push_back("apply " + id); }
  void editorSetPresetAmount_commit(double amount, bool commit) override {
    char line[64];
    std::snprintf(line, sizeof line, "amount %g %s", amount, commit ? "commit" : "live");
    presetCalls.push_back(line);
  }
  void editorTogglePresetSection(const std::string& key) override { presetCalls.push_back("section " + key); }
  void editorHoverPreset(const std::optional<std::string>& id) override {
    presetCalls.push_back("hover " + id.value_or("(none)"));
  }
  void editorTogglePresetFavorite(const std::string& id) override { presetCalls.push_back("favorite " + id); }
  void editorPresetMenu_at(const std::string& id, NUIPoint p) override {
    char line[64];
    std::snprintf(line, sizeof line, " %g %g", p.x, p.y);
    presetCalls.push_back("menu " + id + line);
  }
  void editorPresetActions_at(NUIPoint p) override {
    char line[64];
    std::snprintf(line, sizeof line, "actions %g %g", p.x, p.y);
    presetCalls.push_back(line);
  }
  void editorWantsPresetPreview(const std::string& key) override { previews.push_back(key); }
};

PMEditorPresetRow resetRow(bool enabled = true) {
  PMEditorPresetRow r;
  r.isReset = true;
  r.enabled = enabled;
  r.title = "Reset";
  r.id = "reset";
  return r;
}

PMEditorPresetRow header(const std::string& key, const std::string& title, bool open = true) {
  PMEditorPresetRow r;
  r.isHeader = true;
  r.expanded = open;
  r.title = title;
  r.id = key;
  return r;
}

PMEditorPresetRow tile(const std::string& name, const std::string& key = "k1") {
  PMEditorPresetRow r;
  r.title = name;
  r.id = "/presets/" + name + ".json";
  r.previewKey = "preset|" + r.id + "|" + key;
  return r;
}

std::vector<PMEditorPresetRow> nineTiles() {
  std::vector<PMEditorPresetRow> rows = {resetRow(), header("user", "USER PRESETS")};
  for (int i = 1; i <= 9; ++i) rows.push_back(tile("P" + std::to_string(i)));
  rows.push_back(header("recent", "RECENT", false));
  return rows;
}

// An editor stage on the headless driver whose inspector content is 300 points wide, showing the
// Presets tab of a snapshot the test fills.
struct Scene {
  PresetHost host;
  PMEditorWindowStage stage{&host};
  pm::test::HeadlessStage driver{1000, 700, 1.0};

  // The accent colour the goldens and colour checks assume, put back afterwards.
  const uint64_t savedAccent =
      nui::accentColors.exchange(uint64_t(198) | uint64_t(102) << 8 | uint64_t(51) << 16 |
                                 uint64_t(255) << 32 | uint64_t(255) << 40 | uint64_t(255) << 48);

  bool start(std::vector<PMEditorPresetRow> rows, bool photo = true) {
    if (!driver.ok()) return false;
    stage.context().inspectorWidth = 312;
    driver.setStage(&stage);
    setRows(std::move(rows), photo);
    pme::panels(ctx()).inspectorTab = 2;
    ctx().inspectorTab = 2;
    return driver.frame();
  }
  ~Scene() {
    if (driver.ok()) stage.releaseTextures(&driver.view());
    driver.setStage(nullptr);
    nui::accentColors = savedAccent;
  }
  void setRows(std::vector<PMEditorPresetRow> rows, bool photo = true) {
    auto s = std::make_shared<PMEditorSnapshot>();
    s->hasPhoto = photo;
    s->fileName = photo ? "a.jpg" : "";
    s->slotValues.assign(101, 0.0);
    s->presetRows = std::move(rows);
    stage.setSnapshot(s);
  }
  pme::EdCtx& ctx() { return stage.context(); }
  nui::Rect R() { return pme::inspectorContentRect(ctx()); }
  const nui::Node* node(const std::string& id) {
    for (const nui::Node& n : *stage.accessibleNodes(&driver.view()))
      if (n.id == id) return &n;
    return nullptr;
  }
  // The centre of a tile's node (its row index in the snapshot).
  NUIPoint tileCentre(int row) {
    const nui::Node* n = node("editor.presets.preset#" + std::to_string(row));
    EXPECT_TRUE(n) << "no tile node for row " << row;
    if (!n) return {0, 0};
    return {n->rect.x + n->rect.w / 2, n->rect.y + n->rect.h / 3};
  }
  void hover(NUIPoint p) {
    driver.mouseMoved(p.x, p.y);
    driver.frame();
  }
  const unsigned char* pixel(float x, float y) {
    pixels_ = driver.pixels();
    return pixels_.data() + (size_t(y) * size_t(driver.pixelWidth()) + size_t(x)) * 4;
  }
  std::vector<unsigned char> pixels_;
};

#define START_OR_SKIP(scene, rows)                                                                           \
  if (!(scene).start(rows)) GTEST_SKIP() << "no off-screen GL: " << (scene).driver.error()

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> px(size_t(w * h * 4));
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  return px;
}

std::string numbers(double x, double y) {
  char line[64];
  std::snprintf(line, sizeof line, "%g %g", x, y);
  return line;
}

bool near(const unsigned char* px, int r, int g, int b, int tolerance = 6) {
  return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance &&
         std::abs(px[2] - b) <= tolerance;
}

TEST(PresetsTab, NineTilesLayOutFourFourOneAndAHeaderBelowThePartialLine) {
  Scene s;
  START_OR_SKIP(s, nineTiles());
  const nui::Rect R = s.R();
  ASSERT_FLOAT_EQ(R.w, 300);
  const float listTop = R.y + 4 + 26 + 24 + 6;
  const float b = 69.25f; // (300 - 23) / 4
  const nui::Node* user = s.node("editor.presets.section#user");
  ASSERT_TRUE(user);
  EXPECT_FLOAT_EQ(user->rect.y, listTop);
  EXPECT_FLOAT_EQ(user->rect.h, 30);
  EXPECT_TRUE(user->on);
  for (int i = 0; i < 9; ++i) {
    const nui::Node* n = s.node("editor.presets.preset#" + std::to_string(i + 2));
    ASSERT_TRUE(n) << i;
    EXPECT_EQ(n->name, "P" + std::to_string(i + 1));
    EXPECT_NEAR(n->rect.x, R.x + 10 + (i % 4) * (b + 1), 1e-3) << i;
    EXPECT_NEAR(n->rect.y, listTop + 30 + 2 + (i / 4) * (b + 1), 1e-3) << i;
    EXPECT_NEAR(n->rect.w, b, 1e-4);
  }
  // Four tiles fill a line from x + 10 to x + 290.
  const nui::Node* fourth = s.node("editor.presets.preset#5");
  EXPECT_NEAR(fourth->rect.x + fourth->rect.w, R.x + 290, 1e-3);
  // The header after the single tile of the third line starts below that line.
  const nui::Node* recent = s.node("editor.presets.section#recent");
  ASSERT_TRUE(recent);
  EXPECT_NEAR(recent->rect.y, listTop + 30 + 3 * (b + 1), 1e-3);
  EXPECT_FALSE(recent->on);
  EXPECT_NEAR(pme::panels(s.ctx()).inspectorContentHeight, 30 + 3 * (b + 1) + 30 + 8, 1e-3);
  // The fixed rows' nodes.
  const nui::Node* reset = s.node("editor.presets.reset");
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->rect.x, R.x + 10);
  EXPECT_EQ(reset->rect.w, 138); // floor((300 - 24) / 2)
  const nui::Node* menu = s.node("editor.presets.menu");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->role, nui::RolePopup);
  EXPECT_EQ(menu->rect.x, R.x + 10 + 138 + 4);
  EXPECT_EQ(menu->rect.x + menu->rect.w, R.x + 290);
  const nui::Node* amount = s.node("editor.presets.amount");
  ASSERT_TRUE(amount);
  EXPECT_EQ(amount->role, nui::RoleSlider);
  EXPECT_EQ(amount->valueText, "100");
  EXPECT_EQ(amount->rect.y, R.y + 30);
}

TEST(PresetsTab, HoverPreviewMovesBetweenTilesAndEndsAQuarterSecondAfterLeaving) {
  Scene s;
  START_OR_SKIP(s, nineTiles());
  s.hover(s.tileCentre(2));
  s.hover(s.tileCentre(3));
  // Gaps, headers and the margin around the tab (here over the masks strip) keep the preview.
  const nui::Rect a = s.node("editor.presets.preset#2")->rect;
  s.hover({a.x + a.w + 0.5f, a.y + 10});
  s.hover({s.R().x + 20, s.node("editor.presets.section#user")->rect.y + 10});
  s.hover({s.R().x - 6, a.y + 10});
  EXPECT_EQ(s.host.presetCalls,
            (std::vector<std::string>{"hover " + nineTiles()[2].id, "hover " + nineTiles()[3].id}));
  // Out over the masks strip: no end at once, frames keep coming until the delay is over.
  s.hover({s.R().x - 30, a.y + 10});
  EXPECT_TRUE(s.ctx().animating);
  s.driver.advance(0.2);
  s.driver.frame();
  EXPECT_EQ(s.host.presetCalls.size(), 2u);
  EXPECT_TRUE(s.ctx().animating);
  s.driver.advance(0.06);
  s.driver.frame();
  ASSERT_EQ(s.host.presetCalls.size(), 3u);
  EXPECT_EQ(s.host.presetCalls.back(), "hover ");
  s.driver.advance(1);
  s.driver.frame();
  EXPECT_EQ(s.host.presetCalls.size(), 3u);
}

TEST(PresetsTab, HoverPreviewEndsWhenTheStageIsLeftOrAnotherTabShows) {
  Scene s;
  START_OR_SKIP(s, nineTiles());
  s.hover(s.tileCentre(4));
  s.driver.mouseExited(); // the pointer left the window while over the tab
  s.driver.frame();
  s.driver.advance(0.3);
  s.driver.frame();
  EXPECT_EQ(s.host.presetCalls.back(), "hover ");
  s.host.presetCalls.clear();
  s.hover(s.tileCentre(4));
  const nui::Rect tabs = pme::inspectorTabsRect(s.ctx());
  s.driver.click(tabs.x + tabs.w / 8, tabs.y + tabs.h / 2); // the Develop tab
  s.driver.frame();
  EXPECT_EQ(s.host.presetCalls, (std::vector<std::string>{"hover " + nineTiles()[4].id, "hover "}));
  EXPECT_EQ(pme::panels(s.ctx()).inspectorTab, 0);
}

TEST(PresetsTab, TileWithoutIdHasNoStarNoApplyAndNoHoverPreview) {
  std::vector<PMEditorPresetRow> rows = {header("user", "USER PRESETS"), tile("Good"), tile("Broken")};
  rows[1].previewKey.clear();
  rows[2].id.clear();
  rows[2].previewKey.clear();
  Scene s;
  START_OR_SKIP(s, rows);
  auto starBoxPixel = [&](int row) {
    const nui::Rect t = s.node("editor.presets.preset#" + std::to_string(row))->rect;
    return s.pixel(t.x + t.w - 13, t.y + 4.5f);
  };
  s.hover(s.tileCentre(1));
  EXPECT_TRUE(near(starBoxPixel(1), 30, 33, 38)) << "the star's box on a hovered tile";
  s.hover(s.tileCentre(2));
  EXPECT_TRUE(near(starBoxPixel(2), 16, 18, 21)) << "no star box on a tile without id";
  s.driver.click(s.tileCentre(2).x, s.tileCentre(2).y);
  const nui::Rect t = s.node("editor.presets.preset#2")->rect;
  s.driver.click(t.x + t.w - 10, t.y + 10); // where its star would be
  s.driver.rightMouseDown(s.tileCentre(2).x, s.tileCentre(2).y);
  s.driver.frame();
  // Only the first tile's hover preview was asked for; the second was neither previewed, applied,
  // starred nor offered a menu. The hover went on from the first tile, so its preview holds.
  EXPECT_EQ(s.host.presetCalls, (std::vector<std::string>{"hover " + rows[1].id}));
}

TEST(PresetsTab, ClicksOnTilesStarsHeadersAndTheControlRow) {
  Scene s;
  std::vector<PMEditorPresetRow> rows = nineTiles();
  rows[3].favorite = true;
  START_OR_SKIP(s, rows);
  const nui::Rect t = s.node("editor.presets.preset#3")->rect;
  const nui::Rect h = s.node("editor.presets.section#user")->rect;
  const nui::Rect reset = s.node("editor.presets.reset")->rect;
  const nui::Rect menu = s.node("editor.presets.menu")->rect;
  s.driver.click(s.tileCentre(2).x, s.tileCentre(2).y);
  s.driver.click(t.x + t.w - 10, t.y + 10); // the star: the favourite flips, nothing is applied
  s.driver.mouseDown(h.x + 50, h.y + 15, 1);
  s.driver.mouseUp(h.x + 50, h.y + 15);
  s.driver.mouseDown(h.x + 50, h.y + 15, 2); // a header toggles at every click
  s.driver.mouseUp(h.x + 50, h.y + 15);
  s.driver.click(reset.x + 5, reset.y + 5);
  s.driver.click(menu.x + 5, menu.y + 5);
  s.driver.rightMouseDown(t.x + 10, t.y + 10);
  s.driver.rightMouseDown(h.x + 10, h.y + 10); // no menu for a header
  const std::string a = rows[2].id, b = rows[3].id;
  EXPECT_EQ(s.host.presetCalls,
            (std::vector<std::string>{"apply " + a, "favorite " + b, "section user", "section user",
                                      "apply reset", "actions " + numbers(menu.x, reset.y + 24),
                                      "menu " + b + " " + numbers(t.x + 10, t.y + 10)}));
  // A disabled Reset row does nothing.
  rows[0].enabled = false;
  s.setRows(rows);
  s.driver.frame();
  s.host.presetCalls.clear();
  s.driver.click(reset.x + 5, reset.y + 5);
  EXPECT_TRUE(s.host.presetCalls.empty());
  EXPECT_FALSE(s.node("editor.presets.reset")->enabled);
}

TEST(PresetsTab, DoubleClickAppliesOnceAndOpensTheDevelopTabAtBasic) {
  Scene s;
  START_OR_SKIP(s, nineTiles());
  s.hover(s.tileCentre(6));
  const NUIPoint p = s.tileCentre(6);
  s.driver.mouseDown(p.x, p.y, 1);
  s.driver.mouseUp(p.x, p.y);
  s.driver.mouseDown(p.x, p.y, 2);
  s.driver.mouseUp(p.x, p.y);
  const std::string id = nineTiles()[6].id;
  EXPECT_EQ(s.host.presetCalls, (std::vector<std::string>{"hover " + id, "apply " + id, "hover "}));
  EXPECT_EQ(pme::panels(s.ctx()).inspectorTab, 0);
  EXPECT_GT(pme::panels(s.ctx()).inspectorScroll, 0);
  s.driver.frame();
  const nui::Node* basic = s.node("editor.develop.basic");
  ASSERT_TRUE(basic);
  EXPECT_NEAR(basic->rect.y, s.R().y, 0.01);
}

TEST(PresetsTab, AmountSliderLiveValuesAndCommits) {
  Scene s;
  START_OR_SKIP(s, nineTiles());
  const nui::Rect R = s.R();
  const float y = R.y + 4 + 26 + 12;
  // The track starts 104 in and is 300 - 178 wide; its knob travels 6 in from either end.
  const float x0 = R.x + 104 + 6, span = 122 - 12;
  auto at = [&](float t) { return x0 + t * span; };
  // Double click: the first click's value live and committed at its release, then 100 at once.
  s.driver.mouseDown(at(0.5f), y, 1);
  s.driver.mouseUp(at(0.5f), y);
  s.driver.mouseDown(at(0.5f), y, 2);
  s.driver.mouseUp(at(0.5f), y);
  EXPECT_EQ(s.host.presetCalls,
            (std::vector<std::string>{"amount 50 live", "amount 50 commit", "amount 100 commit"}));
  EXPECT_EQ(ns::defaults::doubleForKey("NanoEditorPresetAmount"), 100);
  // A drag sends each new value once; the release commits the last. Beyond the track clamps.
  s.host.presetCalls.clear();
  s.driver.mouseDown(at(0.2f), y, 1);
  s.driver.mouseDragged(at(0.2f) + 0.2f, y); // still 20
  s.driver.mouseDragged(at(0.125f), y);      // 12.5 rounds away from zero: 13
  s.driver.mouseDragged(R.x - 50, y);
  s.driver.mouseDragged(R.x - 60, y);
  s.driver.mouseUp(R.x - 60, y);
  EXPECT_EQ(s.host.presetCalls, (std::vector<std::string>{"amount 20 live", "amount 13 live", "amount 0 live",
                                                          "amount 0 commit"}));
  EXPECT_EQ(ns::defaults::doubleForKey("NanoEditorPresetAmount"), 0);
  s.driver.frame();
  EXPECT_EQ(s.node("editor.presets.amount")->valueText, "0");
  // A press on the label, outside the track, changes nothing until its release commits.
  s.host.presetCalls.clear();
  s.driver.click(R.x + 20, y);
  EXPECT_EQ(s.host.presetCalls, (std::vector<std::string>{"amount 0 commit"}));
}

TEST(PresetsTab, PressById) {
  struct Case {
    const char* id;
    std::vector<std::string> calls;
    bool handled;
  };
  std::vector<PMEditorPresetRow> rows = {tile("Zero"), header("user", "USER PRESETS"), tile("Two"),
                                         tile("Three")};
  const std::vector<Case> cases = {
      {"editor.presets.preset#abc", {"apply " + rows[0].id}, true},
      {"editor.presets.preset#  +2", {"apply " + rows[2].id}, true},
      {"editor.presets.preset#3x", {"apply " + rows[3].id}, true},
      {"editor.presets.preset#1", {}, true}, // a header applies nothing
      {"editor.presets.preset#-1", {}, true},
      {"editor.presets.preset#4", {}, true},
      {"editor.presets.preset#99999999999999999999", {}, true},
      {"editor.presets.section#recent", {"section recent"}, true},
      {"editor.presets.reset", {}, true}, // no Reset row here
      {"editor.presets.menu", {"actions 840 118"}, true},
      {"editor.presets.nothing", {}, false},
  };
  Scene s;
  START_OR_SKIP(s, rows);
  for (const Case& c : cases) {
    s.host.presetCalls.clear();
    EXPECT_EQ(s.stage.handlePressNode(c.id).empty(), c.handled) << c.id;
    EXPECT_EQ(s.host.presetCalls, c.calls) << c.id;
  }
  rows.insert(rows.begin(), resetRow());
  s.setRows(rows);
  s.host.presetCalls.clear();
  EXPECT_TRUE(s.stage.handlePressNode("editor.presets.reset").empty());
  EXPECT_TRUE(s.stage.handlePressNode("editor.presets.preset#0").empty()); // the Reset row is no tile
  EXPECT_EQ(s.host.presetCalls, (std::vector<std::string>{"apply reset"}));
  rows[0].enabled = false;
  s.setRows(rows);
  s.host.presetCalls.clear();
  EXPECT_TRUE(s.stage.handlePressNode("editor.presets.reset").empty());
  EXPECT_TRUE(s.host.presetCalls.empty());
}

TEST(PresetsTab, PreviewsAreAskedOnceFailedOnesWarnPendingOnesShowTheLastPicture) {
  std::vector<PMEditorPresetRow> rows = {header("user", "USER PRESETS"), tile("Red"), tile("Blue")};
  Scene s;
  START_OR_SKIP(s, rows);
  s.driver.frame();
  EXPECT_EQ(s.host.previews, (std::vector<std::string>{rows[1].previewKey, rows[2].previewKey}));
  const std::vector<uint8_t> red = solid(32, 32, 220, 20, 20);
  s.stage.setNamedImage(red.data(), red.size(), 32, 32, rows[1].previewKey);
  s.stage.setNamedImage(nullptr, 0, 0, 0, rows[2].previewKey);
  s.driver.frame();
  const nui::Rect t1 = s.node("editor.presets.preset#1")->rect;
  const nui::Rect t2 = s.node("editor.presets.preset#2")->rect;
  EXPECT_TRUE(near(s.pixel(t1.x + t1.w / 2, t1.y + 10), 220, 20, 20)) << "the delivered preview";
  EXPECT_TRUE(near(s.pixel(t2.x + t2.w / 2, t2.y + 10), 16, 18, 21)) << "no picture for a failed key";
  // The warning: its badge shows above the caption band at the tile's lower left, its symbol in
  // the accent colour under the band's black.
  EXPECT_TRUE(near(s.pixel(t2.x + 10, t2.y + t2.h - 18), 30, 33, 38)) << "the failed tile's badge";
  EXPECT_TRUE(near(s.pixel(t1.x + 10, t1.y + t1.h - 18), 220, 20, 20)) << "no badge on a delivered tile";
  const unsigned char* symbol = s.pixel(t2.x + 7.7f, t2.y + t2.h - 7.6f);
  EXPECT_TRUE(near(symbol, 198 * 105 / 255, 102 * 105 / 255, 51 * 105 / 255, 10)) << "the warning symbol";
  // An edit forms new keys: the red tile keeps its last picture while the new key is pending;
  // the failed key is not asked for again.
  rows[1] = tile("Red", "k2");
  rows[2] = tile("Blue", "k1");
  s.setRows(rows);
  s.driver.frame();
  s.driver.frame();
  EXPECT_EQ(s.host.previews,
            (std::vector<std::string>{"preset|/presets/Red.json|k1", "preset|/presets/Blue.json|k1",
                                      "preset|/presets/Red.json|k2"}));
  EXPECT_TRUE(near(s.pixel(t1.x + t1.w / 2, t1.y + 10), 220, 20, 20)) << "the last preview while pending";
  // A pending key that fails shows the warning and not the earlier picture.
  s.stage.setNamedImage(nullptr, 0, 0, 0, rows[1].previewKey);
  s.driver.frame();
  EXPECT_TRUE(near(s.pixel(t1.x + t1.w / 2, t1.y + 10), 16, 18, 21));
  // A new photo asks for its previews afresh; failed keys stay failed.
  rows[1] = tile("Red", "k3");
  s.setRows(rows);
  s.stage.resetViewState();
  s.host.previews.clear();
  s.driver.frame();
  s.driver.frame();
  EXPECT_EQ(s.host.previews, (std::vector<std::string>{"preset|/presets/Red.json|k3"}));
}

TEST(PresetsTab, ScrollingIsClampedAndOnlyVisibleEntriesHaveNodes) {
  std::vector<PMEditorPresetRow> rows = {resetRow(), header("user", "USER PRESETS")};
  for (int i = 0; i < 60; ++i) rows.push_back(tile("T" + std::to_string(i)));
  Scene s;
  START_OR_SKIP(s, rows);
  const nui::Rect R = s.R();
  const float L = R.y + R.h - (R.y + 60);
  const float content = 30 + 15 * 70.25f + 8;
  EXPECT_NEAR(pme::panels(s.ctx()).inspectorContentHeight, content, 1e-2);
  EXPECT_TRUE(s.node("editor.presets.preset#2"));
  EXPECT_FALSE(s.node("editor.presets.preset#61"));
  s.driver.scroll(R.x + 100, R.y + 200, 0, -100000, true);
  EXPECT_NEAR(pme::panels(s.ctx()).inspectorScroll, content - L, 1e-2);
  s.driver.frame();
  EXPECT_FALSE(s.node("editor.presets.preset#2"));
  EXPECT_FALSE(s.node("editor.presets.section#user"));
  // A tile cut by the list's top has the part in view as its bounds: line 8 (rows 30 to 33) lies at
  // 32 + 7 × 70.25 in the list, 7.25 of it below the scrolled top.
  const float listTop = R.y + 60;
  const nui::Node* cut = s.node("editor.presets.preset#30");
  ASSERT_TRUE(cut);
  EXPECT_NEAR(cut->rect.y, listTop, 1e-2);
  EXPECT_NEAR(cut->rect.h, 32 + 7 * 70.25f + 69.25f - (content - L), 1e-2);
  EXPECT_FALSE(s.node("editor.presets.preset#29"));
  const nui::Node* last = s.node("editor.presets.preset#61");
  ASSERT_TRUE(last);
  // The list ends 8 below the last line, whose 1-point gap lies under the tile.
  EXPECT_NEAR(last->rect.y + last->rect.h + 7, R.y + R.h, 1e-2);
  // A hit test finds the scrolled tile under the pointer.
  s.driver.click(last->rect.x + 20, last->rect.y + 20);
  EXPECT_EQ(s.host.presetCalls.back(), "apply " + rows[61].id);
  s.driver.scroll(R.x + 100, R.y + 200, 0, 100000, true);
  EXPECT_EQ(pme::panels(s.ctx()).inspectorScroll, 0);
}

TEST(PresetsTab, CaptionsWrapIntoTwoLines) {
  Scene s;
  START_OR_SKIP(s, nineTiles());
  pme::EdCtx& c = s.ctx();
  if (!c.fontsLoaded) GTEST_SKIP() << "no fonts";
  auto w = [&](const char* text) { return c.textWidth(text, 10); };
  struct Case {
    const char* name;
    float width;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"Warm", 10, {"Warm"}}, // a first word too wide stays alone on the first line
      {"Warm Evening Light", w("Warm Evening Light") + 1, {"Warm Evening Light"}},
      {"Warm Evening Light", w("Warm Evening") + 1, {"Warm Evening", "Light"}},
      // The first word that does not fit moves, and every later one with it, even one that would fit.
      {"aa bbbbbbbbbbbb c", w("aa c") + 1, {"aa", "bbbbbbbbbbbb c"}},
      {"Wide Supercalifragilistic x", w("Wide") + 2, {"Wide", "Supercalifragilistic x"}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(pme::presetCaptionLines(c, k.name, k.width), k.lines) << k.name << " in " << k.width;
}

TEST(PresetsTab, EmptyListsSayWhy) {
  Scene s;
  START_OR_SKIP(s, {resetRow()});
  EXPECT_EQ(pme::panels(s.ctx()).inspectorContentHeight, 0);
  EXPECT_TRUE(s.node("editor.presets.reset"));
  EXPECT_FALSE(s.node("editor.presets.section#user"));
  if (!s.ctx().fontsLoaded) GTEST_SKIP() << "no fonts";
  // The line 40 below the list's top: "No presets" with a photo, the longer "No photo selected"
  // without one.
  auto inkedColumns = [&] {
    const nui::Rect R = s.R();
    const int top = int(R.y + 60 + 40 - 8), width = s.driver.pixelWidth();
    const std::vector<unsigned char> px = s.driver.pixels();
    int columns = 0;
    for (int x = int(R.x); x < int(R.x + R.w); ++x) {
      bool inked = false;
      for (int y = top; y < top + 16; ++y)
        inked = inked || !near(px.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, 30, 33, 38, 10);
      columns += inked;
    }
    return columns;
  };
  const int withPhoto = inkedColumns();
  s.setRows({resetRow()}, false);
  s.driver.frame();
  const int withoutPhoto = inkedColumns();
  EXPECT_GT(withPhoto, 20);
  EXPECT_GT(withoutPhoto, withPhoto + 20);
}

TEST(PresetsTab, TabGolden) {
  if (pm::test::readFile(pm::folders::appFonts() + "/nunito-sans/NunitoSans_400Regular.ttf").empty())
    GTEST_SKIP() << "Nunito Sans was not fetched by scripts/setup.sh";
  std::vector<PMEditorPresetRow> rows = {resetRow(false), header("favorites", "FAVORITES")};
  const char* names[] = {"Warm Evening Light",   "Cool",   "A very long preset name that wraps", "Failed",
                         "Mono Contrast Strong", "Pending"};
  for (const char* n : names) rows.push_back(tile(n));
  rows[2].favorite = true;
  rows[3].current = true;
  rows.push_back(header("recent", "RECENT", false));
  rows.push_back(header("user", "USER PRESETS"));
  rows.push_back(tile("Last"));
  Scene s;
  START_OR_SKIP(s, rows);
  // Pictures: two gradients and a solid, one failed key; "Pending" never arrives.
  auto gradient = [](uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(48 * 32 * 4);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) {
        uint8_t* p = &px[size_t(y * 48 + x) * 4];
        p[0] = uint8_t(r * x / 47), p[1] = uint8_t(g * y / 31), p[2] = b, p[3] = 255;
      }
    return px;
  };
  const auto warm = gradient(250, 160, 60), cool = gradient(60, 140, 230),
             grey = solid(40, 40, 120, 120, 120);
  s.stage.setNamedImage(warm.data(), warm.size(), 48, 32, rows[2].previewKey);
  s.stage.setNamedImage(cool.data(), cool.size(), 48, 32, rows[3].previewKey);
  s.stage.setNamedImage(grey.data(), grey.size(), 40, 40, rows[6].previewKey);
  s.stage.setNamedImage(nullptr, 0, 0, 0, rows[5].previewKey);
  s.driver.frame();
  // The favourite's star hovered.
  const nui::Rect t = s.node("editor.presets.preset#2")->rect;
  s.hover({t.x + t.w - 10, t.y + 10});
  ASSERT_EQ(s.ctx().hoveredControlId, "preset.star#2");
  s.driver.frame();
  const nui::Rect& I = s.ctx().frame.inspector;
  const auto all = s.driver.pixels();
  const int ix = int(I.x), iy = int(I.y), iw = int(I.w), ih = 420;
  std::vector<unsigned char> panel;
  for (int y = iy; y < iy + ih; ++y) {
    const auto* row = all.data() + (size_t(y) * size_t(s.driver.pixelWidth()) + size_t(ix)) * 4;
    panel.insert(panel.end(), row, row + size_t(iw) * 4);
  }
  EXPECT_TRUE(pm::test::matchesGolden("editor/presets_tab", iw, ih, panel));
}

} // namespace presets_gui
