// SPDX-License-Identifier: GPL-3.0-or-later
// Plain-text labels and buttons, secondary text, tinted symbols and theme colours over GTK.
#include "win/native/native_widgets.h"

#include "win/stage/fonts/stage_fonts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pm::ui {
namespace {

// The informative text's size against the message's (12 against 13 pixels).
constexpr double kSecondaryScale = 12.0 / 13.0;

// The label's own list belongs to GTK, so the attribute goes into a copy and earlier attributes
// survive: setLabelWeight followed by makeSecondary keeps the weight. The insert takes over the
// attribute, and the label holds its own reference to the list, so ours is dropped at the end.
void addAttribute(GtkWidget* label, PangoAttribute* attribute) {
  PangoAttrList* list = gtk_label_get_attributes(GTK_LABEL(label));
  list = list ? pango_attr_list_copy(list) : pango_attr_list_new();
  pango_attr_list_insert(list, attribute);
  gtk_label_set_attributes(GTK_LABEL(label), list);
  pango_attr_list_unref(list);
}

// Rounds to the nearest byte, so 0.5 gives 127.5 and then 128. The clamp keeps 1.2 at 255 instead
// of letting it wrap.
uint8_t channel(double v) {
  return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

} // namespace

GtkWidget* plainLabel(const std::string& text) {
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

GtkWidget* plainButton(const std::string& title) {
  GtkWidget* button = gtk_button_new_with_label(title.c_str());
  gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  return button;
}

GtkWidget* plainCheckButton(const std::string& title) {
  GtkWidget* box = gtk_check_button_new_with_label(title.c_str());
  gtk_button_set_use_underline(GTK_BUTTON(box), FALSE);
  if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(box))) {
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // With a natural width of about one character the title wraps at whatever width the parent
    // gives, instead of asking for its full length; hexpand lets it take that width.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    gtk_widget_set_hexpand(label, TRUE);
  }
  return box;
}

void setLabelWeight(GtkWidget* label, PangoWeight weight) {
  addAttribute(label, pango_attr_weight_new(weight));
}

void makeSecondary(GtkWidget* label) {
  addAttribute(label, pango_attr_scale_new(kSecondaryScale));
  gtk_style_context_add_class(gtk_widget_get_style_context(label), GTK_STYLE_CLASS_DIM_LABEL);
}

GtkWidget* symbolImage(const char* name, int size, Color color, int scale) {
  const int pixels = size * scale;
  std::vector<unsigned char> alpha;
  if (!name || !pm::stage::rasterizeIcon(name, pixels, alpha)) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  // Cairo returns a surface object even on failure, so the status has to be asked.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Cairo keeps colours multiplied by their alpha.
  auto premultiplied = [](uint8_t c, uint8_t a) { return uint32_t((c * a + 127) / 255); };
  for (int y = 0; y < pixels; ++y) {
    // Rows are stride bytes apart, while alpha is packed with no gap between rows.
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < pixels; ++x) {
      const uint8_t a = alpha[size_t(y) * size_t(pixels) + size_t(x)];
      // One native-endian 32-bit value with alpha on top. Red 200 at alpha 128 is stored as (25600
      // + 127) / 255 = 100.
      row[x] = uint32_t(a) << 24 | premultiplied(color.red, a) << 16 | premultiplied(color.green, a) << 8 |
               premultiplied(color.blue, a);
    }
  }
  cairo_surface_mark_dirty(surface);
  // A symbol of size 16 at scale 2 has 32 pixels a side and still takes 16 logical pixels.
  cairo_surface_set_device_scale(surface, scale, scale);
  GtkWidget* image = gtk_image_new_from_surface(surface);
  cairo_surface_destroy(surface);
  return image;
}

Color themeColor(const char* name, Color fallback) {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) return fallback;
  // A context on a bare window path can look up the theme's colours without a real widget. An
  // unknown name leaves the fallback, and the colour's alpha is dropped.
  GtkStyleContext* context = gtk_style_context_new();
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_style_context_set_path(context, path);
  gtk_style_context_set_screen(context, screen);
  GdkRGBA rgba;
  Color out = fallback;
  if (gtk_style_context_lookup_color(context, name, &rgba))
    out = {channel(rgba.red), channel(rgba.green), channel(rgba.blue)};
  gtk_widget_path_unref(path);
  g_object_unref(context);
  return out;
}

} // namespace pm::ui
