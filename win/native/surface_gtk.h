// SPDX-License-Identifier: GPL-3.0-or-later
// Internal to the surface's files: the GTK callbacks of a surface's widgets, which reach the
// surface's private parts. UI thread only.
#pragma once

#include "win/native/surface.h"

#include <gtk/gtk.h>

namespace pm::ui {

struct Surface::Gtk {
  // The drawing area.
  static gboolean onAreaDraw(GtkWidget* area, cairo_t* cr, gpointer surface);
  static void onAreaAllocate(GtkWidget* area, GdkRectangle* allocation, gpointer surface);
  static gboolean onButtonPress(GtkWidget* area, GdkEventButton* ev, gpointer surface);
  static gboolean onButtonRelease(GtkWidget* area, GdkEventButton* ev, gpointer surface);
  static gboolean onMotion(GtkWidget* area, GdkEventMotion* ev, gpointer surface);
  static gboolean onLeave(GtkWidget* area, GdkEventCrossing* ev, gpointer surface);
  static gboolean onScroll(GtkWidget* area, GdkEventScroll* ev, gpointer surface);
  static gboolean onGrabBroken(GtkWidget* area, GdkEvent* ev, gpointer surface);
  static gboolean onFocusChange(GtkWidget* area, GdkEvent* ev, gpointer surface);
  static void onStyleUpdated(GtkWidget* area, gpointer surface);
  static void onScaleChanged(GObject* area, GParamSpec* spec, gpointer surface);
  // The overlay: where its children (child surfaces, text fields) lie.
  static gboolean onChildPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation,
                                  gpointer surface);
  // The top-level window.
  static gboolean onWindowDelete(GtkWidget* window, GdkEvent* ev, gpointer surface);
  static void onActiveChanged(GObject* window, GParamSpec* spec, gpointer surface);
  static gboolean onWindowKey(GtkWidget* window, GdkEventKey* ev, gpointer surface);
  // Sources of the main loop.
  static gboolean runAfterPaint(gpointer surface);
  static gboolean runDeactivation(gpointer surface);
  static gboolean runTimer(gpointer surface);
  // Text fields.
  static void onEntryChanged(GtkEditable* entry, gpointer surface);
  static void onBufferChanged(GtkTextBuffer* buffer, gpointer input);
};

} // namespace pm::ui
