// SPDX-License-Identifier: GPL-3.0-or-later
// One paint of a 60-row settings form at 680 × 528 pixels (both passes of the form: measuring,
// then drawing) against the same texts and shapes drawn directly with Pango and cairo, each text
// laid out once as a hand-written painter would, in one run. Goal: a ratio of at most 1.5.
#include "win/native/form.h"
#include "win/native/surface.h"
#include "win/native/ui_text.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_goal.h"

namespace {

using namespace pm::ui;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 680, kHeight = 528;
constexpr int kSections = 4, kRowsPerSection = 15;
constexpr int kPaints = 300;

struct Model {
  std::vector<double> values = std::vector<double>(kSections * kRowsPerSection);
  std::vector<bool> toggles = std::vector<bool>(kSections * kRowsPerSection);
};

std::string label(int k) {
  static const char* const words[] = {
      "Exposure",   "Show previews of RAW files", "Thumbnail size", "Cache folder",
      "Highlights", "Open folders in a new tab",  "Colour space",   "Library size"};
  return std::string(words[k % 8]) + " " + std::to_string(k + 1);
}
std::string detail(int k) {
  return "Applies to every folder you open from now on (" + std::to_string(k) + ")";
}
std::string value(int k) {
  return k % 8 == 2 ? "Large (1024 pixels)" : k % 8 == 6 ? "Display P3" : "Automatic";
}

void buildForm(Form& f, Model& m) {
  static const char* const titles[] = {"General", "Thumbnails", "Editor", "Storage"};
  for (int s = 0; s < kSections; ++s) {
    f.section(titles[s]);
    for (int i = 0; i < kRowsPerSection; ++i) {
      const int k = s * kRowsPerSection + i;
      switch (k % 4) {
      case 0:
        f.slider(
            label(k), m.values[size_t(k)], -1, 1, [&m, k](double v) { m.values[size_t(k)] = v; }, true, 0, 2);
        break;
      case 1:
        f.toggle(label(k), detail(k), m.toggles[size_t(k)], true,
                 [&m, k](bool on) { m.toggles[size_t(k)] = on; });
        break;
      case 2:
        f.choice(label(k), "", value(k), {{"Automatic"}, {"Large (1024 pixels)"}}, true, [](int) {});
        break;
      default:
        f.valueRow(label(k), detail(k), formatBytes(uint64_t(k) * 123456789), false);
      }
    }
  }
}

// The direct painter: the same geometry and the same texts, each laid out once with Pango (a
// layout per text, measured and then drawn).
struct Direct {
  PangoContext* context;
  cairo_t* cr = nullptr;
  std::vector<PangoLayout*> made; // this paint's layouts
  Direct() {
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, detail::textResolution());
  }
  ~Direct() { g_object_unref(context); }
  void color(COLORREF c) {
    cairo_set_source_rgb(cr, redOf(c) / 255.0, greenOf(c) / 255.0, blueOf(c) / 255.0);
  }
  void rect(int l, int t, int r, int b, COLORREF c) {
    color(c);
    cairo_rectangle(cr, l, t, r - l, b - t);
    cairo_fill(cr);
  }
  void rounded(int l, int t, int r, int b, double radius, COLORREF c, bool outline = false, COLORREF o = 0) {
    addRoundedRectPath(cr, l, t, r - l, b - t, radius);
    color(c);
    cairo_fill(cr);
    if (!outline) return;
    addRoundedRectPath(cr, l + 0.5, t + 0.5, r - l - 1, b - t - 1, radius);
    color(o);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  void circle(int x, int y, int r, COLORREF c) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * M_PI);
    color(c);
    cairo_fill(cr);
  }
  void icon(const char* name, int x, int y, int size, COLORREF c) {
    if (cairo_surface_t* image = iconSurface(name, size, c)) {
      cairo_set_source_surface(cr, image, x, y);
      cairo_rectangle(cr, x, y, size, size);
      cairo_fill(cr);
    }
  }
  // A layout for one text; width -1 for none (wrapped or ellipsised in the width otherwise).
  PangoLayout* make(const std::string& text, int kind, int width, bool ellipsis) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font(kind, 1));
    pango_layout_set_text(layout, text.data(), int(text.size()));
    if (width > 0) {
      pango_layout_set_width(layout, width * PANGO_SCALE);
      if (ellipsis) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    made.push_back(layout);
    return layout;
  }
  static SIZE size(PangoLayout* layout) {
    SIZE s;
    pango_layout_get_pixel_size(layout, &s.cx, &s.cy);
    return s;
  }
  void show(PangoLayout* layout, int x, int y, COLORREF c, const RECT& clip) {
    cairo_save(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.width(), clip.height());
    cairo_clip(cr);
    color(c);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
  // One line, ellipsised at the end (or right-aligned at its own width), centred vertically.
  void line(const std::string& text, int kind, const RECT& r, COLORREF c, bool right = false) {
    PangoLayout* layout = make(text, kind, right ? -1 : r.width(), !right);
    const SIZE s = size(layout);
    show(layout, right ? r.right - s.cx : r.left, r.top + (r.height() - s.cy) / 2, c, r);
  }

  void paint(Model& m) {
    const COLORREF text = palette::text.dark, secondary = palette::secondaryText.dark,
                   face = palette::face.dark;
    rect(0, 0, kWidth, kHeight, palette::window.dark);
    const int left = 20, right = kWidth - 20;
    int y = 16;
    static const char* const titles[] = {"General", "Thumbnails", "Editor", "Storage"};
    for (int s = 0; s < kSections; ++s) {
      if (s) y += 18;
      line(titles[s], 4, {left + 12, y, right, y + 20}, secondary);
      y += 24;
      // The rows' texts that decide their heights are laid out first: the card is drawn before them.
      struct Row {
        int height = 36;
        PangoLayout *label = nullptr, *detail = nullptr, *value = nullptr;
        int labelWidth = 0;
      };
      std::vector<Row> rows(kRowsPerSection);
      for (int i = 0; i < kRowsPerSection; ++i) {
        const int k = s * kRowsPerSection + i;
        Row& row = rows[size_t(i)];
        if (k % 4 == 1) {
          row.labelWidth = right - 24 - 16 - left - 36;
        } else if (k % 4 == 3) {
          row.value = make(formatBytes(uint64_t(k) * 123456789), 3, (right - 24 - left) * 60 / 100, false);
          row.labelWidth = right - 24 - 14 - size(row.value).cx - left;
        } else {
          continue;
        }
        row.label = make(label(k), 0, row.labelWidth, false);
        row.detail = make(detail(k), 5, row.labelWidth, false);
        row.height = std::max(36, size(row.label).cy + size(row.detail).cy + 2 + 16);
      }
      int bottom = y;
      for (const Row& row : rows) bottom += row.height;
      rounded(left, y, right, bottom, 8, palette::card.dark, true, palette::line.dark);
      for (int i = 0; i < kRowsPerSection; ++i) {
        const int k = s * kRowsPerSection + i;
        const Row& row = rows[size_t(i)];
        const RECT r{left + 12, y, right - 12, y + row.height};
        if (i) rect(left + 12, y, right - 1, y + 1, palette::line.dark);
        const int mid = r.top + 18;
        switch (k % 4) {
        case 0: {
          line(label(k), 0, {r.left, r.top, r.left + 118, r.bottom}, text);
          const int x0 = r.left + 126, e = r.right - 26 - 8, x1 = e - 44;
          const double t = std::clamp((m.values[size_t(k)] + 1) / 2, 0.0, 1.0);
          const int knob = x0 + int(t * (x1 - x0) + 0.5);
          rounded(x0, mid - 2, x1, mid + 2, 2, face);
          rounded(x0, mid - 2, knob, mid + 2, 2, palette::accent.dark);
          circle(knob, mid, 7, palette::onAccent.dark);
          line(sliderText(m.values[size_t(k)], 2), 0, {x1 + 8, r.top, e + 8, r.bottom}, text, true);
          icon("arrow.counterclockwise", r.right - 22, mid - 11, 22, palette::secondaryText.dark);
          break;
        }
        case 2: {
          PangoLayout* v = make(value(k), 0, -1, false);
          const int bw = std::min(38 + size(v).cx, 230);
          const int lw = right - 36 - left - bw;
          PangoLayout* l = make(label(k), 0, lw, false);
          show(l, r.left, r.top + (r.height() - size(l).cy) / 2, text,
               {r.left, r.top, r.left + lw, r.bottom});
          const RECT b{r.right - bw, mid - 12, r.right, mid + 12};
          rounded(b.left, b.top, b.right, b.bottom, 6, face);
          line(value(k), 0, {b.left + 10, b.top, b.right - 24, b.bottom}, text);
          icon("chevron.up.chevron.down", b.right - 22, b.top + 3, 18, secondary);
          break;
        }
        default: {
          const SIZE ls = size(row.label), ds = size(row.detail);
          const int total = ls.cy + ds.cy + 2;
          const int top = r.top + (r.height() - total) / 2;
          show(row.label, r.left, top, text, {r.left, top, r.left + row.labelWidth, top + ls.cy});
          show(row.detail, r.left, top + ls.cy + 2, secondary,
               {r.left, top, r.left + row.labelWidth, top + total});
          if (row.value) {
            const SIZE vs = size(row.value);
            show(row.value, r.right - vs.cx, r.top + (r.height() - vs.cy) / 2, secondary, r);
          } else {
            const int st = r.top + (r.height() - 20) / 2;
            rounded(r.right - 36, st, r.right, st + 20, 10,
                    m.toggles[size_t(k)] ? palette::accent.dark : face);
            circle(m.toggles[size_t(k)] ? r.right - 10 : r.right - 26, st + 10, 8, palette::onAccent.dark);
          }
        }
        }
        y += row.height;
      }
    }
    for (PangoLayout* layout : made) g_object_unref(layout);
    made.clear();
  }
};

template <typename F> double millisecondsPerPaint(F&& paint) {
  paint(); // fonts, icons and glyph caches warm
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kPaints; ++i) paint();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kPaints;
}

} // namespace

int main() {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(image);
  Model model;
  for (size_t i = 0; i < model.values.size(); ++i) {
    model.values[i] = std::sin(double(i)) * 0.8;
    model.toggles[i] = i % 3 == 0;
  }
  Surface surface;
  surface.onDraw = [&](Ui& ui) { runForm(ui, [&](Form& f) { buildForm(f, model); }); };
  const double form = millisecondsPerPaint([&] { surface.paintOffscreen(cr, kWidth, kHeight, 1); });
  Direct direct;
  direct.cr = cr;
  const double plain = millisecondsPerPaint([&] { direct.paint(model); });
  std::printf(
      "60-row form at %d x %d: %zu regions; form paint (both passes) %.3f ms, direct pango/cairo %.3f ms\n",
      kWidth, kHeight, surface.regions.size(), form, plain);
  pm::bench::goalAtMost("native form / direct", form / plain, 1.5);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  return 0;
}
