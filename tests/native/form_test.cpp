// SPDX-License-Identifier: GPL-3.0-or-later
// Form layout and controls painted without a window: slider texts, drags and reset, the choice's
// width cap, section spacing, the content height, text field boxes and a value that is not a
// number.
#include "win/native/form.h"

#include "tests/native/test_surface.h"
#include "win/native/surface.h"
#include "win/shell/keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pm::ui;

// Paints forms into a cairo image in memory and checks them two ways: by the hit regions the
// surface recorded and by single pixels. A test sets builder, calls paint(), then finds a control
// with region() or reads a colour with pixel(). Handlers found on a region are called directly, in
// place of a mouse. The surface keeps its scroll and focus between paints, so a test can change
// one thing and paint again. A region pointer points into the surface's own list, so the tests
// look it up afresh after a paint.
struct FormPage : ::testing::Test {
  Surface s;
  cairo_surface_t* image = nullptr;
  cairo_t* cr = nullptr;
  std::function<void(Form&)> builder;
  void SetUp() override { pm::test::pinNativeFonts(); }
  void TearDown() override {
    if (cr) cairo_destroy(cr);
    if (image) cairo_surface_destroy(image);
  }
  void paint(int w = 480, int h = 600, float scale = 1) {
    // The image is replaced only when the size changes; otherwise the next paint draws over the
    // old pixels. The context belongs to one image, so both are replaced together.
    if (!image || cairo_image_surface_get_width(image) != w || cairo_image_surface_get_height(image) != h) {
      if (cr) cairo_destroy(cr);
      if (image) cairo_surface_destroy(image);
      image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cr = cairo_create(image);
    }
    // The lambda reads builder when it draws, so a test may assign a new builder between two
    // paints. What a builder captures by reference must live until the last paint that uses it.
    s.onDraw = [this](Ui& ui) { runForm(ui, builder); };
    s.paintOffscreen(cr, w, h, scale);
  }
  const HitRegion* region(int role, const std::string& name) const {
    // The first match wins, and null means that the control recorded no region, which some tests
    // expect.
    for (const HitRegion& r : s.regions)
      if (r.node.role == role && r.node.name == name) return &r;
    return nullptr;
  }
  COLORREF pixel(int x, int y) {
    // Cairo may hold back drawing; the flush makes the image's memory current before it is read
    // directly.
    cairo_surface_flush(image);
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    // ARGB32 holds one pixel in a native 32-bit word with alpha in the top byte, so the shifts
    // work in either byte order. Alpha is dropped, and the stride counted in bytes steps over any
    // row padding.
    const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
    return rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
};

// Decimals outside 0 to 6 are clamped: 9 gives the text of 6, where 0.123456789 rounds to
// 0.123457, and -1 gives that of 0.
TEST_F(FormPage, SliderTextsKeepTheirDecimalsWithinZeroToSix) {
  const std::pair<int, const char*> cases[] = {{9, "0.123457"}, {-1, "0"}, {2, "0.12"}, {6, "0.123457"}};
  for (const auto& [decimals, text] : cases) {
    // The init-capture copies the value, because C++17 does not let a lambda capture a structured
    // binding by name.
    builder = [decimals = decimals](Form& f) {
      f.slider(
          "Amount", 0.123456789, 0, 1, [](double) {}, false, 0, decimals);
    };
    paint();
    const HitRegion* r = region(pm::uia::kRoleSlider, "Amount");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->node.valueText, text) << decimals;
  }
}

TEST_F(FormPage, DragsPastTheEndsGiveExactlyTheBounds) {
  std::vector<double> values;
  builder = [&](Form& f) {
    f.slider(
        "Mix", 0.2, 0.1, 0.3, [&](double v) { values.push_back(v); }, false, 0, 2, "mix");
  };
  paint();
  const HitRegion* r = region(pm::uia::kRoleSlider, "Mix");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->key, "slider:mix");
  ASSERT_TRUE(r->drag);
  EXPECT_FALSE(r->press);
  // The track is inset by 8 at both ends of the region. Positions on an end and far past it must
  // give the same value.
  r->drag({-1000, 10});
  r->drag({r->rect.left + 8, 10}); // the track's start
  r->drag({10000, 10});
  r->drag({r->rect.right - 8, 10}); // its end
  ASSERT_EQ(values.size(), 4u);
  // EXPECT_EQ compares doubles exactly, so a bound computed as minimum plus span and off by one
  // rounding step would fail here.
  EXPECT_EQ(values[0], 0.1);
  EXPECT_EQ(values[1], 0.1);
  EXPECT_EQ(values[2], 0.3);
  EXPECT_EQ(values[3], 0.3);
  // Keyboard and accessibility set values through the node.
  ASSERT_TRUE(r->node.setValue);
  EXPECT_TRUE(r->node.hasRange);
  EXPECT_DOUBLE_EQ(r->node.minimum, 0.1);
  EXPECT_DOUBLE_EQ(r->node.maximum, 0.3);
}

TEST_F(FormPage, ResetOnlyBeyondFourThousandths) {
  struct Case {
    double value;
    // The limit counts on both sides of zero and includes 0.004 itself. NaN counts as changed, so
    // a broken value can still be reset.
    bool enabled;
  } cases[] = {{0.004, false}, {-0.004, false}, {0.0041, true}, {-0.5, true}, {std::nan(""), true}};
  for (const Case& c : cases) {
    std::vector<double> values;
    builder = [&](Form& f) {
      f.slider(
          "Exposure", c.value, -1, 1, [&](double v) { values.push_back(v); }, true, 0, 2, "exposure");
    };
    paint();
    const HitRegion* reset = region(pm::uia::kRoleButton, "Reset: Exposure");
    ASSERT_NE(reset, nullptr) << c.value;
    EXPECT_EQ(reset->node.enabled, c.enabled) << c.value;
    // A disabled reset button keeps its region but is passive, so its place in the form is still
    // reported.
    EXPECT_EQ(reset->passive, !c.enabled) << c.value;
    if (c.enabled) {
      reset->press();
      EXPECT_EQ(values, (std::vector<double>{0})) << c.value;
    }
  }
  // No reset button without showReset, or for a disabled slider.
  builder = [](Form& f) {
    f.slider(
        "A", 0.5, 0, 1, [](double) {}, false, 0, 2);
    f.slider(
        "B", 0.5, 0, 1, [](double) {}, true, 0, 2, {}, false);
  };
  paint();
  EXPECT_EQ(region(pm::uia::kRoleButton, "Reset: A"), nullptr);
  EXPECT_EQ(region(pm::uia::kRoleButton, "Reset: B"), nullptr);
  // A disabled slider is still listed with its name, but without a setter accessibility cannot
  // change it.
  const HitRegion* disabled = region(pm::uia::kRoleSlider, "B");
  ASSERT_NE(disabled, nullptr);
  EXPECT_TRUE(disabled->passive);
  EXPECT_FALSE(disabled->node.enabled);
  EXPECT_FALSE(disabled->node.setValue);
}

TEST_F(FormPage, AChoiceButtonIsAtMostTwoHundredThirtyWide) {
  for (float scale : {1.0f, 2.0f}) {
    builder = [](Form& f) {
      f.choice("Long", "", "A value text far longer than any choice button can show on one line", {{"x"}},
               true, [](int) {});
      f.choice("Short", "", "Dark", {{"Dark"}}, true, [](int) {});
    };
    // The image widens with the scale, so the page stays 480 logical pixels wide and only the cap
    // is under test.
    paint(int(480 * scale), 600, scale);
    const HitRegion* wide = region(pm::uia::kRoleComboBox, "Long");
    const HitRegion* narrow = region(pm::uia::kRoleComboBox, "Short");
    ASSERT_TRUE(wide && narrow);
    // The cap scales and rounds like other lengths: 230 at scale 1, 460 at scale 2.
    EXPECT_EQ(wide->rect.width(), int(230 * scale + 0.5f)) << scale;
    EXPECT_LT(narrow->rect.width(), int(100 * scale)) << scale;
    EXPECT_GT(narrow->rect.width(), int(38 * scale)) << scale;
    EXPECT_EQ(narrow->node.valueText, "Dark");
  }
}

TEST_F(FormPage, SectionsAreSpacedAndCardsEndWhereTheirRowsDo) {
  for (float scale : {1.0f, 2.0f}) {
    auto S = [scale](int n) { return int(n * scale + 0.5f); };
    builder = [](Form& f) {
      f.section("First");
      f.row(f.S(36));
      f.row(f.S(36));
      f.section("Second");
      f.row(f.S(36));
      f.section("");
      f.row(f.S(36));
    };
    paint(int(480 * scale), int(600 * scale), scale);
    const HitRegion* first = region(pm::uia::kRoleText, "First");
    const HitRegion* second = region(pm::uia::kRoleText, "Second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->rect.top, S(16));
    // Top margin, header and two rows: 16 + 24 + 72 = 112 at scale 1, so the second title starts
    // at 112 + 18 = 130.
    const int firstBottom = S(16) + S(24) + 2 * S(36);
    EXPECT_EQ(second->rect.top, firstBottom + S(18)) << scale;
    // The first card ends at its last row; the gap below it shows the window.
    const int x = S(20) + S(40);
    EXPECT_EQ(pixel(x, firstBottom - S(3)), palette::card.dark) << scale;
    EXPECT_EQ(pixel(x, firstBottom + S(3)), palette::window.dark) << scale;
    // The rows of a card are parted by a line, the first row has none above it.
    const int firstRowTop = S(16) + S(24);
    // The line is the top pixel row of the second row, y 40 + 36 = 76 at scale 1.
    EXPECT_EQ(pixel(x, firstRowTop + S(36)), palette::line.dark) << scale;
    EXPECT_EQ(pixel(x, firstRowTop + 1), palette::card.dark) << scale;
    // The untitled third card follows at the spacing alone.
    const int thirdTop = firstBottom + S(18) + S(24) + S(36) + S(18);
    EXPECT_EQ(pixel(x, thirdTop - S(3)), palette::window.dark) << scale;
    EXPECT_EQ(pixel(x, thirdTop + S(3)), palette::card.dark) << scale;
  }
}

TEST_F(FormPage, ContentHeightDoesNotChangeWithTheScroll) {
  s.scrollable = true;
  builder = [](Form& f) {
    f.section("Rows");
    for (int i = 0; i < 12; ++i) f.row(f.S(36));
  };
  paint(480, 200);
  // Top margin, header, twelve rows and bottom margin: 16 + 24 + 432 + 20 = 492. In a page 200
  // high that leaves 292 to scroll, so a scroll of 50 is kept as it is.
  const int expected = 16 + 24 + 12 * 36 + 20;
  EXPECT_EQ(s.contentHeight, expected);
  s.scroll = 50;
  paint(480, 200);
  EXPECT_EQ(s.scroll, 50);
  EXPECT_EQ(s.contentHeight, expected);
  const HitRegion* title = region(pm::uia::kRoleText, "Rows");
  ASSERT_NE(title, nullptr);
  // The title now starts at -34, above the visible page, yet its region is still recorded.
  EXPECT_EQ(title->rect.top, 16 - 50);
}

TEST_F(FormPage, AFieldWithoutALabelSpansItsRow) {
  // No section is opened, so the rows form a card without a header that starts at the top margin.
  builder = [](Form& f) {
    f.textField("a", "", "", "Search", [](const std::string&) {});
    f.textField("b", "Name", "", "", [](const std::string&) {});
  };
  paint();
  // Row 1 from y 16, row 2 from 58; rows start at x 32; a labelled field at 32 + 150.
  const int middle1 = 16 + 21, middle2 = 58 + 21;
  EXPECT_EQ(pixel(36, middle1), palette::field.dark);
  EXPECT_EQ(pixel(160, middle1), palette::field.dark);
  EXPECT_EQ(pixel(160, middle2), palette::card.dark); // the label's column, beyond its text
  EXPECT_EQ(pixel(32 + 150 + 4, middle2), palette::field.dark);
  EXPECT_EQ(pixel(480 - 32 - 4, middle1), palette::field.dark);
  EXPECT_EQ(pixel(480 - 32 + 4, middle1), palette::card.dark);
}

TEST_F(FormPage, ASliderValueThatIsNotANumberShowsTheMinimum) {
  double value = std::nan("");
  std::vector<double> set;
  builder = [&](Form& f) {
    // The setter also stores what it gets in value, so a later paint would show the new number.
    f.slider(
        "Gain", value, -2, 2, [&](double v) { set.push_back(value = v); }, false, 0, 1);
  };
  paint();
  const HitRegion* r = region(pm::uia::kRoleSlider, "Gain");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->node.value, -2);
  EXPECT_EQ(r->node.valueText, "-2.0");
  // The knob sits at the start of the track: the filled part is empty.
  const int m = 16 + 18;
  const int x0 = 32 + 118 + 8;
  // The track starts at x 158; 12 further on, past the knob, the unfilled colour must show.
  EXPECT_EQ(pixel(x0 + 12, m), palette::face.dark);
  // Keyboard steps go from the minimum; nothing that is not a number reaches the setter.
  s.navigate(unsigned(pm::keys::vk::tab), false, nullptr);
  // Tab moved the focus to the slider; this paint records the regions anew before the next key.
  paint();
  s.navigate(unsigned(pm::keys::vk::pageUp), false, nullptr);
  ASSERT_EQ(set.size(), 1u);
  // Page Up moves by a tenth of the range: -2 + 0.4 = -1.6.
  EXPECT_DOUBLE_EQ(set[0], -1.6);
  // Without an id of its own the slider's key is made from its title. The positions lie before, on
  // and beyond the track.
  for (int x : {-100, 200, 5000}) s.regions[size_t(s.findNode("slider:Gain"))].drag({x, m});
  for (double v : set) EXPECT_TRUE(std::isfinite(v));
  // A range that is not finite draws only the label.
  builder = [](Form& f) { f.slider("Open", 0, -INFINITY, INFINITY, [](double) {}); };
  paint();
  EXPECT_EQ(region(pm::uia::kRoleSlider, "Open"), nullptr);
}

} // namespace
