// SPDX-License-Identifier: GPL-3.0-or-later
// A surface painted without a window (cairo image): automation ids, hit testing, the order of
// the focus entries, keyboard navigation, scrolling and the scroll bar's drag.
#include "win/native/surface.h"

#include "tests/native/test_surface.h"
#include "win/shell/keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace pm::ui;
using pm::uia::Node;
namespace vk = pm::keys::vk;

// Paints a surface into an image of its own.
struct Offscreen {
  cairo_surface_t* image;
  cairo_t* cr;
  Offscreen(int w, int h)
      : image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(image)) {}
  ~Offscreen() {
    cairo_destroy(cr);
    cairo_surface_destroy(image);
  }
  void paint(Surface& s, float scale = 1) {
    s.paintOffscreen(cr, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image), scale);
  }
};

TEST(SurfaceIds, RolesPrefixesRepeatsAndLongNames) {
  pm::test::pinNativeFonts();
  Surface s;
  const std::string long81(81, 'n');
  const std::string accented = std::string(79, 'a') + "\xc3\xa9"; // the 80th byte is inside "é"
  s.onDraw = [&](Ui& ui) {
    ui.addRegion({0, 0, 10, 10}, Node(pm::uia::kRoleButton, "OK"), [] {});
    ui.addRegion({20, 0, 30, 10}, Node(pm::uia::kRoleButton, "OK"), [] {});
    ui.addPassiveNode({0, 20, 10, 30}, Node(0, "decoration"));
    ui.addRegion({0, 40, 10, 50}, Node(pm::uia::kRoleButton, long81), [] {});
    ui.addRegion({0, 60, 10, 70}, Node(pm::uia::kRoleSlider, "Exposure"), {}, "slider:exposure",
                 [](POINT) {});
    ui.addPassiveNode({0, 80, 10, 90}, Node(17, "Photos"));
    ui.addPassiveNode({0, 80, 10, 90}, Node(10, "Advanced"));
    ui.addPassiveNode({0, 80, 10, 90}, Node(11, "More"));
    ui.addPassiveNode({0, 80, 10, 90}, Node(15, "Area"));
    ui.addPassiveNode({0, 80, 10, 90}, Node(16, "IMG_0001.CR3"));
    ui.addNode({0, 80, 10, 90}, accented, pm::uia::kRoleText);
    ui.addNode({0, 80, 10, 90}, "", pm::uia::kRoleText);                         // nothing for an empty name
    ui.addRegion({500, 500, 510, 510}, Node(pm::uia::kRoleButton, "OK"), [] {}); // outside the client area
  };
  Offscreen o(200, 200);
  o.paint(s);
  const std::vector<std::string> expected = {"button:OK",
                                             "button:OK#2",
                                             "",
                                             "button:" + std::string(80, 'n'),
                                             "slider:exposure",
                                             ":Photos",
                                             "group:Advanced",
                                             "menu:More",
                                             "region:Area",
                                             "cell:IMG_0001.CR3",
                                             "text:" + std::string(79, 'a'),
                                             "button:OK#3"};
  EXPECT_EQ(s.automationIds(), expected);
  EXPECT_EQ(s.findNode("button:OK#2"), 1);
  EXPECT_EQ(s.findNode(""), -1);
  EXPECT_EQ(s.findNode("button:Cancel"), -1);

  std::vector<pm::uia::ElementInfo> nodes;
  s.nodes(nodes);
  ASSERT_EQ(nodes.size(), expected.size() - 1); // role 0 is not published
  EXPECT_EQ(nodes[0].id, "button:OK");
  EXPECT_TRUE(nodes[0].invokable && nodes[0].focusable && !nodes[0].offscreen);
  EXPECT_EQ(nodes[3].id, "slider:exposure");
  EXPECT_FALSE(nodes[3].invokable);
  EXPECT_FALSE(nodes[3].focusable); // a drag alone is no keyboard control
  EXPECT_FALSE(nodes[4].focusable); // passive
  EXPECT_TRUE(nodes.back().offscreen);
}

TEST(SurfaceHits, TheLastNonPassiveRegionWins) {
  Surface s;
  s.onDraw = [](Ui& ui) {
    ui.addRegion({0, 0, 100, 100}, Node(pm::uia::kRoleButton, "under"), [] {});
    ui.addRegion({20, 20, 60, 60}, Node(pm::uia::kRoleButton, "over"), [] {});
    ui.addPassiveNode({0, 0, 100, 100}, Node(pm::uia::kRoleText, "label on top"));
  };
  Offscreen o(120, 120);
  o.paint(s);
  EXPECT_EQ(s.hitTest({30, 30}), 1);
  EXPECT_EQ(s.hitTest({10, 10}), 0);
  EXPECT_EQ(s.hitTest({60, 60}), 0); // right and bottom edges lie outside
  EXPECT_EQ(s.hitTest({110, 10}), -1);
}

TEST(SurfaceFocus, EditsTakeTheirPlaceInReadingOrder) {
  Surface s;
  s.onDraw = [](Ui& ui) {
    ui.addRegion({0, 0, 100, 20}, Node(pm::uia::kRoleButton, "first"), [] {});
    ui.addPassiveNode({0, 25, 100, 28}, Node(pm::uia::kRoleText, "caption"));
    ui.addRegion({0, 60, 100, 80}, Node(pm::uia::kRoleButton, "second"), [] {});
    ui.addRegion({0, 90, 100, 95}, Node(pm::uia::kRoleButton, "drag only"), {}, "knob", [](POINT) {});
  };
  Offscreen o(300, 200);
  o.paint(s);
  // Fields as a paint of a window leaves them (their widgets stand in as markers here).
  int markers[3];
  auto field = [&](const char* key, RECT r, int i) {
    NativeEdit& e = s.edits[key];
    e.rect = r;
    e.input = &markers[i];
  };
  field("right of first", {120, 0, 200, 20}, 0);
  field("below first", {0, 30, 100, 50}, 1);
  field("last", {0, 100, 100, 120}, 2);
  s.edits["no widget"].rect = {0, 0, 5, 5}; // not made yet: not focusable
  const std::vector<FocusEntry> entries = s.focusables();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].region, 0);
  EXPECT_EQ(entries[1].edit, &markers[0]);
  EXPECT_EQ(entries[2].edit, &markers[1]);
  EXPECT_EQ(entries[3].region, 2);
  EXPECT_EQ(entries[4].edit, &markers[2]);
  EXPECT_EQ(entries[4].region, -1);
  EXPECT_EQ(entries[4].rect, (RECT{0, 100, 100, 120}));
  s.edits.clear();
}

struct Navigation : ::testing::Test {
  Surface s;
  Offscreen o{300, 200};
  std::vector<std::string> calls;
  double value = 0;
  double minimum = 0, maximum = 1;
  void SetUp() override {
    s.onDraw = [this](Ui& ui) {
      ui.addRegion({0, 0, 100, 20}, Node(pm::uia::kRoleButton, "A"), [this] { calls.push_back("press A"); });
      Node slider(pm::uia::kRoleSlider, "S");
      slider.hasRange = true;
      slider.value = value;
      slider.minimum = minimum;
      slider.maximum = maximum;
      slider.setValue = [this](double v) {
        value = v;
        calls.push_back("set " + std::to_string(v));
      };
      ui.addRegion({0, 30, 100, 50}, slider, {}, "slider:S", [](POINT) {});
      ui.addRegion({0, 60, 100, 80}, Node(pm::uia::kRoleButton, "B"), [this] { calls.push_back("press B"); });
    };
    o.paint(s);
  }
  int focused() const { return s.focusVisible ? s.focusIndex : -1; }
  bool key(int k, bool shift = false) {
    const bool handled = s.navigate(unsigned(k), shift, nullptr);
    o.paint(s);
    return handled;
  }
};

TEST_F(Navigation, TabWrapsAndShiftTabFromNothingTakesTheLast) {
  EXPECT_FALSE(key(vk::right)); // no ring yet
  EXPECT_FALSE(key(vk::enter));
  EXPECT_TRUE(key(vk::tab));
  EXPECT_EQ(focused(), 0);
  EXPECT_EQ(s.focusSurface, &s);
  key(vk::tab);
  key(vk::tab);
  EXPECT_EQ(focused(), 2);
  key(vk::tab);
  EXPECT_EQ(focused(), 0);
  key(vk::tab, true);
  EXPECT_EQ(focused(), 2);

  s.focusVisible = false; // a click hides the ring
  EXPECT_TRUE(key(vk::tab, true));
  EXPECT_EQ(focused(), 2);
  EXPECT_TRUE(key(vk::space));
  key(vk::tab);
  EXPECT_TRUE(key(vk::enter));
  EXPECT_EQ(calls, (std::vector<std::string>{"press B", "press A"}));
  // Keys from a text field never step values or press.
  int marker = 0;
  EXPECT_FALSE(s.navigate(unsigned(vk::right), false, &marker));
  EXPECT_FALSE(s.navigate(unsigned(vk::escape), false, nullptr));
}

TEST_F(Navigation, KeysStepAFocusedValue) {
  key(vk::tab);
  key(vk::tab); // the slider
  ASSERT_EQ(focused(), 1);
  EXPECT_TRUE(key(vk::pageUp)); // step 0 is a hundredth of the range: ten of them
  EXPECT_DOUBLE_EQ(value, 0.1);
  key(vk::right);
  EXPECT_DOUBLE_EQ(value, 0.11);
  key(vk::down);
  key(vk::left);
  EXPECT_DOUBLE_EQ(value, 0.09);
  key(vk::end);
  EXPECT_DOUBLE_EQ(value, 1);
  calls.clear();
  EXPECT_TRUE(key(vk::up)); // at the maximum: handled, nothing set
  EXPECT_TRUE(calls.empty());
  key(vk::home);
  EXPECT_DOUBLE_EQ(value, 0);
  key(vk::pageDown);
  EXPECT_DOUBLE_EQ(value, 0);
  // A button takes no value keys.
  key(vk::tab);
  EXPECT_FALSE(key(vk::pageUp));
}

TEST_F(Navigation, AValueThatIsNotANumberStepsFromTheMinimum) {
  key(vk::tab);
  key(vk::tab);
  value = std::nan("");
  o.paint(s);
  key(vk::pageUp);
  EXPECT_DOUBLE_EQ(value, 0.1);
  // An unbounded range would step to infinity: nothing reaches the setter.
  minimum = -std::numeric_limits<double>::infinity();
  maximum = std::numeric_limits<double>::infinity();
  o.paint(s);
  calls.clear();
  EXPECT_TRUE(key(vk::pageUp));
  EXPECT_TRUE(key(vk::end));
  EXPECT_TRUE(calls.empty());
}

TEST(SurfaceScroll, ClampRevealWheelAndTheScrollBarsDrag) {
  Surface s;
  s.scrollable = true;
  int content = 400;
  s.onDraw = [&](Ui& ui) { ui.setContentHeight(content); };
  Offscreen o(200, 100);
  o.paint(s);
  s.scroll = 1000;
  s.clampScroll();
  EXPECT_EQ(s.scroll, 300);
  s.scroll = -5;
  s.clampScroll();
  EXPECT_EQ(s.scroll, 0);

  // Twelve pixels of margin at scale 1.
  s.revealRect({0, 150, 10, 170});
  EXPECT_EQ(s.scroll, 82);
  s.revealRect({0, 5, 10, 20});
  EXPECT_EQ(s.scroll, 75);
  s.revealRect({0, 40, 10, 60}); // already inside
  EXPECT_EQ(s.scroll, 75);

  // The track's drag puts the thumb's middle (28 of 100 pixels) under the pointer.
  s.scroll = 0;
  o.paint(s);
  const HitRegion* bar = nullptr;
  for (const HitRegion& r : s.regions)
    if (r.key == "__scroll") bar = &r;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->rect, (RECT{188, 0, 200, 100}));
  EXPECT_EQ(bar->node.role, 0);
  const std::pair<int, int> drags[] = {{14, 0}, {86, 300}, {50, 150}, {-40, 0}, {400, 300}, {32, 75}};
  for (const auto& [y, scroll] : drags) {
    bar->drag({195, y});
    EXPECT_EQ(s.scroll, scroll) << y;
  }
  EXPECT_TRUE(s.focusables().empty()); // the scroll bar is no focus entry

  // The wheel: 60 pixels a notch at scale 1, 120 at scale 2.
  s.scroll = 100;
  EXPECT_TRUE(s.wheel(1));
  EXPECT_EQ(s.scroll, 40);
  EXPECT_TRUE(s.wheel(-2));
  EXPECT_EQ(s.scroll, 160);
  o.paint(s, 2);
  EXPECT_TRUE(s.wheel(-1));
  EXPECT_EQ(s.scroll, 280);

  // A page that shrinks below the offset is scrolled back by the next paint.
  content = 150;
  o.paint(s);
  EXPECT_EQ(s.scroll, 50);
  content = 80;
  o.paint(s);
  EXPECT_EQ(s.scroll, 0);
  bool barShown = false;
  for (const HitRegion& r : s.regions) barShown |= r.key == "__scroll";
  EXPECT_FALSE(barShown);

  Surface fixed;
  fixed.onDraw = [](Ui& ui) { ui.setContentHeight(1000); };
  o.paint(fixed);
  EXPECT_FALSE(fixed.wheel(1));
  EXPECT_TRUE(fixed.regions.empty());
}

} // namespace
