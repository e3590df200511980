// SPDX-License-Identifier: GPL-3.0-or-later
// The test page of the native toolkit's tests and what they pin.
#include "tests/native/test_surface.h"

#include "tests/shell/shell_test_support.h"
#include "tests/support/test_support.h"
#include "win/native/ui_services.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace pm::test {
namespace {

// Answers a window's scale with GTK's whole-number scale factor, and with 0 for a null handle or
// an object that is no widget. The type check reads the object itself, so a handle that is not
// null must point to a live GObject.
struct GtkScaleShell : NullShell {
  double scaleOf(void* window) override {
    return window && GTK_IS_WIDGET(window) ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 0;
  }
};

} // namespace

void pinNativeFonts() {
  // The final 1 replaces a value inherited from the environment, so the fonts set up on the
  // machine do not decide the measured text heights.
  setenv("FONTCONFIG_FILE", dataPath("native/fonts.conf").c_str(), 1);
}

std::string makeSquareIconFolder() {
  const std::string folder = makeTempDir("icons");
  // The rectangle reaches every edge of the view box, so the box of drawn pixels shows exactly the
  // padding an icon gets: in a 20-pixel square with 2 of padding, pixels 2 to 18 are filled.
  writeFile(folder + "/square.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                                    "viewBox=\"0 0 24 24\"><rect width=\"24\" height=\"24\" "
                                    "fill=\"currentColor\"/></svg>\n");
  return folder;
}

void useGtkScales() {
  // Built on the first call and never deleted, so each later call passes the same pointer, which
  // stays valid until the process ends.
  static GtkScaleShell* shell = new GtkScaleShell; // the process keeps its first shell
  pm::app::setShell(shell);
}

std::vector<unsigned char> windowPixels(void* window, int scale, int& w, int& h) {
  GtkWidget* widget = GTK_WIDGET(window);
  // The allocation is in logical units: a widget 300 wide at scale 2 gives 600 pixels. It must
  // have been laid out before this call.
  w = gtk_widget_get_allocated_width(widget) * scale;
  h = gtk_widget_get_allocated_height(widget) * scale;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  // GTK goes on drawing in logical units while cairo fills device pixels. Without this, a drawing
  // at scale 2 would cover only the top left quarter.
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  // Pending drawing has to reach the memory before it is read directly.
  cairo_surface_flush(surface);
  std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo may pad its rows, so the source is stepped by stride while the result is packed at w * 4
  // bytes a row.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // ARGB32 is one word in the machine's byte order with alpha on top, so shifts work on either
      // order: 0xFF0A141E gives 10, 20, 30.
      const uint32_t p =
          *reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride) + size_t(x) * 4);
      unsigned char* o = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      o[0] = (p >> 16) & 0xFF;
      o[1] = (p >> 8) & 0xFF;
      o[2] = p & 0xFF;
      o[3] = 0xFF; // a top-level window is opaque
    }
  // The surface owns the memory behind data, so it goes only after the copy.
  cairo_surface_destroy(surface);
  return rgba;
}

// Describes the form from the fields on each call, so what a callback changed shows at the next
// build. The callbacks hold a pointer to this page, which must not move or go away while they can
// still run.
void TestPage::build(pm::ui::Form& f) {
  using namespace pm::ui;
  f.section("Appearance");
  f.slider(
      "Exposure", exposure, -1, 1,
      [this](double v) {
        exposure = v;
        log.push_back("exposure " + sliderText(v, 2));
      },
      true, 0, 2, "exposure");
  f.slider(
      "Quality", quality, 0, 100,
      [this](double v) {
        quality = v;
        log.push_back("quality " + sliderText(v, 0));
      },
      false, 0, 0, "quality");
  f.toggle("Show hidden files", "Files whose names begin with a dot", hidden, true, [this](bool on) {
    hidden = on;
    log.push_back(on ? "hidden on" : "hidden off");
  });
  std::vector<MenuEntry> themes(3);
  themes[0].label = "System";
  themes[0].help = "Follow the desktop";
  themes[1].label = "Dark & quiet";
  themes[1].help = "Always dark";
  themes[2].label = "Light";
  // The index given here picks the label at the next build, so theme must stay within 0 to 2.
  f.choice("Theme", "", themes[size_t(theme)].label, themes, true, [this](int i) {
    theme = i;
    log.push_back("theme " + std::to_string(i));
  });
  f.radio({"Small", "Medium", "Large"}, size, [this](int i) {
    size = i;
    log.push_back("size " + std::to_string(i));
  });
  f.section("Folder");
  f.textField("name", "Name", name, "Folder name", [this](const std::string& text) {
    name = text;
    log.push_back("name " + text);
  });
  // Typing here changes only the field; unlike the name, it adds no line to the log.
  f.textField("search", "", search, "Search", [this](const std::string& text) { search = text; });
  // The row is taken while measuring too, so its height counts; only the drawing and the edit
  // field are left out then. At scale 1 the box is 84 - 12 = 72 high and the text area 64.
  const RECT notesRow = f.row(f.S(84));
  if (!f.measuring) {
    const RECT box{notesRow.left, notesRow.top + f.S(6), notesRow.right, notesRow.bottom - f.S(6)};
    f.ui->fillRoundedRect(box, 5, palette::field.resolve(), true, palette::line.resolve());
    f.ui->nativeEdit(
        "notes", {box.left + f.S(8), box.top + f.S(4), box.right - f.S(8), box.bottom - f.S(4)}, notes, "",
        [this](const std::string& text) { notes = text; }, edit::multiLine, "Notes");
  }
  f.disclosure("Advanced", advanced, 0, [this] {
    advanced = !advanced;
    log.push_back(advanced ? "advanced open" : "advanced closed");
  });
  if (advanced) {
    f.valueRow(
        "Cache", "Thumbnails on disk", formatBytes(123456789), false, [this] { log.push_back("clear"); },
        "Clear");
    f.infoRow("info.circle", palette::accent.resolve(), "Library", "/home/photos/2024/Coast/Selected",
              "12 items");
    f.note("Changes are applied immediately.", palette::secondaryText.resolve());
  }
  for (int i = 0; i < fillerRows; ++i) f.valueRow("Row " + std::to_string(i + 1), "", "value", true);
  // The last button has an empty callback, so no log line can come from it.
  f.buttons({{"Cancel", true, [this] { log.push_back("cancel"); }, false},
             {"OK", true, [this] { log.push_back("ok"); }, true},
             {"Later", false, {}, false}},
            "Saved");
}

void TestPage::draw(pm::ui::Ui& ui) {
  pm::ui::runForm(ui, [this](pm::ui::Form& f) { build(f); });
}

// Replaces the surface's three handlers with ones that point to this page, so the page must
// outlive their use.
void TestPage::attach(pm::ui::Surface& surface) {
  surface.onDraw = [this](pm::ui::Ui& ui) { draw(ui); };
  surface.onKey = [this](unsigned vk, bool) {
    keys.push_back(vk);
    // Each key is recorded but reported as not taken.
    return false;
  };
  surface.onCommit = [this](const std::string& key) { log.push_back("commit " + key); };
}

int regionOf(pm::ui::Surface& surface, const std::string& automationId) {
  return surface.findNode(automationId);
}

} // namespace pm::test
