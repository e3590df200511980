// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/window/system_beep.h"

#include <gtk/gtk.h>

namespace pm::app {

// Asks GDK for the default display on every call and keeps no pointer.
void systemBeep() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
}

} // namespace pm::app
