// SPDX-License-Identifier: GPL-3.0-or-later
// Fills the MCP core tools' window slots from GTK and the stage window, and the tools' selection
// source from the grid coordinator and the selection memory.
#include "win/app/mcp_wiring.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/services/browser_services.h"
#include "mcp/app_description.h"
#include "mcp/args.h"
#include "mcp/core_tools.h"
#include "model/selection_memory.h"
#include "nui/pmg_runtime.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/window/main_stage_commands.h"
#include "win/window/stage_window.h"

#include <gtk/gtk.h>

namespace pm::app {

namespace {

// The class half of WM_CLASS: GDK gives every window of the program the program's class.
std::string windowClassOf(GtkWindow*) {
  // GDK may have no program class set; building a std::string from that null pointer would be
  // undefined, so it becomes an empty string.
  const char* cls = gdk_get_program_class();
  return cls ? cls : "";
}

// Builds a fresh snapshot on each call by walking GTK's toplevels and leaving out hidden ones. It
// calls GTK directly, so it belongs on the thread that runs the GTK main loop.
std::vector<pm::mcp::WindowFacts> visibleWindows() {
  std::vector<pm::mcp::WindowFacts> out;
  // Stays null without a shell; no listed window is then marked as main, since w is never null.
  void* main = pm::app::shell() ? pm::app::shell()->nativeWindow() : nullptr;
  GList* list = gtk_window_list_toplevels();
  for (GList* l = list; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(w))) continue;
    pm::mcp::WindowFacts f;
    const char* title = gtk_window_get_title(w);
    f.title = title ? title : "";
    f.key = gtk_window_is_active(w);
    f.main = static_cast<void*>(w) == main;
    f.windowClass = windowClassOf(w);
    out.push_back(std::move(f));
  }
  // Frees only the list's links: the windows in it still belong to GTK and must not be
  // unreferenced here.
  g_list_free(list);
  return out;
}

} // namespace

// The hooks capture nothing and look up the shell, stage, grid and browser when called, so they
// follow later changes. Only the shell's name is read once, here.
void installMcpWiring() {
  if (pm::app::shell()) pm::mcp::setShellName(pm::app::shell()->name());
  pm::mcp::CoreWindowHooks hooks;
  hooks.windows = visibleWindows;
  hooks.canTakeKeys = [] { return pm::stage::currentStage() != nullptr; };
  hooks.pressKey = [](int32_t key) { return pm::stage::pressKey(key); };
  hooks.pressKeyBeforeCommands = [](int32_t key, bool ctrl, bool alt, bool shift) {
    // Ctrl travels as the command flag: ctrl with shift gives kFlagCommand | kFlagShift, and no
    // modifier gives 0.
    const uint64_t flags =
        (ctrl ? pmg::kFlagCommand : 0) | (alt ? pmg::kFlagAlt : 0) | (shift ? pmg::kFlagShift : 0);
    return pm::stage::pressKeyBeforeCommands(key, flags);
  };
  hooks.dynamicItems = [](const std::string& id) {
    std::vector<pm::mcp::DynamicMenuItem> items;
    if (id != "dyn:presets") return items;
    for (const pm::app::MenuItem& m : pm::stage::presetMenuItems()) {
      if (m.separator) continue;
      // An item whose tag is 0 or less is still listed, but as disabled, even when its own enabled
      // flag is set.
      items.push_back({m.title, m.enabled && m.tag > 0, m.toolTip});
    }
    return items;
  };
  pm::mcp::setCoreWindowHooks(std::move(hooks));

  // Path-less tool calls act on what the grid's commands would act on.
  pm::mcp::SelectionSource selection;
  selection.commandTargets = [] {
    pm::browser::GridCoordinator* grid = pm::browser::GridCoordinator::shared();
    return grid && pm::browser::isRunning() ? grid->commandTargets() : std::vector<std::string>();
  };
  // No memory, a browser that is not running and no remembered image all give the same empty
  // string.
  selection.rememberedImage = [] {
    const pm::model::SelectionMemory* memory = pm::browser::services().selectionMemory;
    return memory && pm::browser::isRunning() ? memory->selectedImage().value_or(std::string())
                                              : std::string();
  };
  selection.browserRunning = [] { return pm::browser::isRunning(); };
  pm::mcp::setSelectionSource(std::move(selection));
}

} // namespace pm::app
