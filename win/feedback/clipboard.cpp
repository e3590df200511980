// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard's pictures, files and text through GTK.
#include "win/feedback/clipboard.h"

#include "foundation/imageio/image.h"
#include "win/feedback/attachments.h"
#include "win/shell/uri_list.h"

#include <gtk/gtk.h>

#include <cstring>

namespace pm::feedback {

namespace {

// Asks the default display's clipboard for a picture, files or text and hands back plain values,
// so callers never hold GTK objects. Without a display there is no clipboard, and the public
// functions then answer false or an empty list. GTK's wait calls run the main loop until the owner
// answers, so other events may be handled before they return. clipboardToPng prefers PNG bytes
// from the owner and otherwise goes through imageOf and encodePng.
GtkClipboard* clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

// The pixbuf as straight-alpha RGBA rows.
vxlib::imageio::Image imageOf(GdkPixbuf* pixbuf) {
  vxlib::imageio::Image image;
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Only 8-bit pixels of 3 or 4 channels are taken; for others the image returns without pixels,
  // which clipboardToPng tests for.
  if (w <= 0 || h <= 0 || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
    return image;
  // Source rows may be padded, so each starts at a multiple of the stride, while the output is
  // packed: 101 RGB pixels take 303 bytes, perhaps in a row of 304, and become 404.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  image.width = w;
  image.height = h;
  image.rowBytes = uint64_t(w) * 4;
  image.hasAlpha = channels == 4;
  image.pixels.resize(size_t(image.rowBytes) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const guint8* row = src + size_t(y) * size_t(stride);
    uint8_t* out = image.pixels.data() + size_t(y) * size_t(image.rowBytes);
    for (int x = 0; x < w; ++x) {
      out[4 * x] = row[channels * x];
      out[4 * x + 1] = row[channels * x + 1];
      out[4 * x + 2] = row[channels * x + 2];
      // Three-channel rows have no alpha byte to read; 255 makes the pixel opaque.
      out[4 * x + 3] = channels == 4 ? row[4 * x + 3] : 255;
    }
  }
  return image;
}

} // namespace

bool clipboardHasImage() {
  GtkClipboard* cb = clipboard();
  return cb && gtk_clipboard_wait_is_image_available(cb);
}

bool clipboardHasText() {
  GtkClipboard* cb = clipboard();
  return cb && gtk_clipboard_wait_is_text_available(cb);
}

std::vector<std::string> clipboardFiles() {
  GtkClipboard* cb = clipboard();
  if (!cb) return {};
  // The file manager's own list ("copy" or "cut", then one URI a line), else a plain URI list.
  for (const char* target : {"x-special/gnome-copied-files", "text/uri-list"}) {
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(target, FALSE));
    if (!data) continue;
    const guchar* bytes = gtk_selection_data_get_data(data);
    const int length = gtk_selection_data_get_length(data);
    std::vector<std::string> paths;
    if (bytes && length > 0)
      paths =
          pm::stage::pathsFromUriList(std::string_view(reinterpret_cast<const char*>(bytes), size_t(length)));
    // The paths are strings of their own, so the selection can be freed before they are returned.
    gtk_selection_data_free(data);
    // A target that yields no paths does not end the search; the next one is tried.
    if (!paths.empty()) return paths;
  }
  return {};
}

bool clipboardToPng(void*, std::string* png, std::string* error) {
  png->clear();
  if (error) error->clear();
  // Returns with error empty, which tells "no picture" apart from the failures below.
  if (!clipboardHasImage()) return false;
  GtkClipboard* cb = clipboard();
  // A PNG on offer is taken as it is; any other picture is decoded and encoded as PNG.
  if (GtkSelectionData* data =
          cb ? gtk_clipboard_wait_for_contents(cb, gdk_atom_intern("image/png", FALSE)) : nullptr) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    const int length = gtk_selection_data_get_length(data);
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    // The target's name alone does not prove a PNG, so the 8 signature bytes are compared and
    // something must follow them. On a mismatch the picture is fetched as a pixbuf instead.
    const bool isPng = bytes && length > 8 && std::memcmp(bytes, kSignature, 8) == 0;
    if (isPng) png->assign(reinterpret_cast<const char*>(bytes), size_t(length));
    gtk_selection_data_free(data);
    if (isPng) return true;
  }
  GdkPixbuf* pixbuf = cb ? gtk_clipboard_wait_for_image(cb) : nullptr;
  // A picture was announced a moment ago but was not delivered, so this counts as an error, not as
  // an empty clipboard.
  if (!pixbuf) {
    if (error) *error = "the clipboard is busy";
    return false;
  }
  const vxlib::imageio::Image image = imageOf(pixbuf);
  // imageOf has copied the pixels, so the pixbuf is released before the checks that may return
  // early.
  g_object_unref(pixbuf);
  if (image.pixels.empty()) {
    if (error) *error = "the image on the clipboard could not be read";
    return false;
  }
  // No limit is passed, so encodePng applies no byte limit here.
  if (!encodePng(image, png)) {
    if (error) *error = "the image on the clipboard could not be encoded as PNG";
    return false;
  }
  return true;
}

} // namespace pm::feedback
