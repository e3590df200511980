// SPDX-License-Identifier: GPL-3.0-or-later
// Icons of the desktop's icon theme through GTK.
#include "win/window/theme_icons.h"

#include <gtk/gtk.h>

namespace pm::window {

// Loads a named icon from GTK's default icon theme and copies it into a packed RGBA image that no
// longer depends on the pixbuf, returning null at the first step that fails.
std::shared_ptr<const vxlib::imageio::Image> themeIconImage(const std::string& name, int size) {
  if (size <= 0 || !gdk_screen_get_default()) return nullptr;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return nullptr;
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gtk_icon_theme_load_icon(theme, name.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE, &error);
  if (error) g_error_free(error);
  if (!pixbuf) return nullptr;
  std::shared_ptr<vxlib::imageio::Image> image;
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Other pixel layouts leave image null, and the pixbuf is still released below.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && (channels == 3 || channels == 4) && w > 0 && h > 0) {
    image = std::make_shared<vxlib::imageio::Image>();
    image->width = w;
    image->height = h;
    image->rowBytes = uint64_t(w) * 4;
    image->hasAlpha = channels == 4;
    image->pixels.resize(size_t(w) * size_t(h) * 4);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    const size_t stride = size_t(gdk_pixbuf_get_rowstride(pixbuf));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Source rows may be padded, so they are stepped by stride; the target is packed. With w
        // 10 and 3 channels a row holds 30 bytes, its stride may be 32, and the image row takes
        // 40.
        const guchar* p = data + size_t(y) * stride + size_t(x) * size_t(channels);
        uint8_t* q = image->pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q[3] = channels == 4 ? p[3] : 255;
      }
  }
  g_object_unref(pixbuf);
  return image;
}

} // namespace pm::window
