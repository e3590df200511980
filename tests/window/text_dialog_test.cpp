// SPDX-License-Identifier: GPL-3.0-or-later
// The modal text question on a private display: the initial text is offered selected, Enter
// answers what was typed, Escape answers nothing; the installed service reaches the same dialog.
#include "tests/window/test_display.h"
#include "win/shell/services.h"
#include "win/window/text_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace {

// Once the dialog's window is up, activates it and types the keys (the test's thread waits in
// the dialog's modal loop meanwhile).
void typeIntoDialogLater(const std::string& title, const std::string& keys) {
  const std::string command = "sh -c \"xdotool search --sync --onlyvisible --name '^" + title +
                              "$' windowactivate --sync; sleep 0.3; xdotool key --delay 60 " + keys + "\"";
  g_spawn_command_line_async(command.c_str(), nullptr);
}

// Cancels every dialog still open after the limit, so that keys that went astray fail the test
// instead of hanging it.
struct DialogWatchdog {
  guint source = 0;
  DialogWatchdog() {
    source = g_timeout_add_seconds(
        20,
        [](gpointer) -> gboolean {
          GList* windows = gtk_window_list_toplevels();
          for (GList* l = windows; l; l = l->next)
            if (GTK_IS_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_NONE);
          g_list_free(windows);
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  ~DialogWatchdog() { g_source_remove(source); }
};

TEST(TextDialog, OffersTheTextSelectedAndAnswersEnterOrEscape) {
  if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox, xdotool, xprop or import missing";
  pm::test::TestDisplay display(1024, 768, true);
  ASSERT_TRUE(display.ok()) << display.error();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  DialogWatchdog watchdog;

  struct Case {
    const char* initial;
    const char* keys;
    std::optional<std::string> answer;
  } cases[] = {
      {"IMG_1", "B e a c h Return", "Beach"}, // typing replaces the whole selected text
      {"IMG_1", "End 2 Return", "IMG_12"},    // the text itself is there
      {"IMG_1", "Return", "IMG_1"},           // Enter alone answers it unchanged
      {"IMG_1", "x Escape", std::nullopt},    // Escape answers nothing, whatever was typed
      {"", "Escape", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string title = "Rename File " + std::to_string(++n);
    typeIntoDialogLater(title, c.keys);
    const std::optional<std::string> answer =
        pm::window::runTextDialog(nullptr, {title, "A new name for the photo:", "Rename", "Name", c.initial});
    EXPECT_EQ(answer, c.answer) << c.keys;
  }

  // Through the service the lower layers call.
  pm::services::install(&pm::window::nativeDialogs());
  typeIntoDialogLater("Rename File", "N e w Return");
  EXPECT_EQ(pm::ui::askText("Rename File", "", "Rename", "Name", "Old"), std::optional<std::string>("New"));
  pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
  EXPECT_EQ(pm::ui::askText("Rename File", "", "Rename", "Name", "Old"), std::nullopt) << "the stand-in";
}

} // namespace
