// SPDX-License-Identifier: GPL-3.0-or-later
// The Feedback window on a private display with a window manager: its first placement, keys,
// reopening without the focus, the minimum size, pasting pictures and copied files, drops, and the
// attachment strip.
#include "foundation/imageio/image.h"
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"
#include "win/feedback/attachments.h"
#include "win/feedback/feedback_window.h"
#include "win/feedback/hub.h"
#include "win/shell/preferences.h"
#include "win/shell/shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
namespace detail = pm::feedback::detail;
using pm::feedback::Attachment;

GtkWidget* owner = nullptr;

struct OwnerShell : pm::test::NullShell {
  void* nativeWindow() override { return owner; }
  // As the program's shell: GTK's scale factor of the window.
  double scaleOf(void* window) override {
    return window && GTK_IS_WIDGET(window) ? gtk_widget_get_scale_factor(GTK_WIDGET(window)) : 1;
  }
};

// Runs the main context until done() has held for five turns in a row (the window manager may
// still move a window it just mapped), however long that takes (a hang is ended by the test's own
// timeout), or for about `limit` when one is given; done() at the end.
bool pumpUntil(const std::function<bool()>& done,
               std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  int held = 0;
  const auto look = [&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    held = done() ? held + 1 : 0;
    return held >= 5;
  };
  if (limit)
    pm::test::eventually(look, 5ms, *limit);
  else
    pm::test::eventually(look, 5ms);
  return done();
}

// Runs the main context until a timer of the given delay, set now, has fired.
void pumpFor(std::chrono::milliseconds time) {
  pm::test::pumpMainContext(time);
}

class FeedbackWindow : public testing::Test {
protected:
  // GTK's scale of the display (its size grows with it, so that logical sizes stay the same).
  virtual int scale() const { return 1; }
  void SetUp() override {
    if (!pm::test::haveWindowTools()) GTEST_SKIP() << "Xvfb, openbox or xdotool missing";
    display_ = std::make_unique<pm::test::TestDisplay>(1600 * scale(), 1000 * scale(), true);
    ASSERT_TRUE(display_->ok()) << display_->error();
    setenv("NO_AT_BRIDGE", "1", 1);
    if (scale() > 1)
      setenv("GDK_SCALE", std::to_string(scale()).c_str(), 1);
    else
      unsetenv("GDK_SCALE");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    static OwnerShell shell;
    pm::app::setShell(&shell);
    // The main window: no frame, so its outer rectangle is (100, 50)–(1300, 850).
    owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(owner), "Owner");
    gtk_window_set_decorated(GTK_WINDOW(owner), FALSE);
    gtk_window_move(GTK_WINDOW(owner), 100, 50);
    gtk_window_set_default_size(GTK_WINDOW(owner), 1200, 800);
    gtk_widget_show_all(owner);
    ASSERT_TRUE(pumpUntil([] {
      GdkWindow* w = gtk_widget_get_window(owner);
      if (!w) return false;
      GdkRectangle r{};
      gdk_window_get_frame_extents(w, &r);
      return r.x == 100 && r.y == 50 && r.width == 1200;
    })) <<
        [] {
          GdkRectangle r{};
          if (GdkWindow* w = gtk_widget_get_window(owner)) gdk_window_get_frame_extents(w, &r);
          return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width);
        }();
    setenv("PM_FEEDBACK_ENDPOINT", "https://feedback.example.org", 1);
    pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
    pm::feedback::setReportQueueForTesting([this](double, const std::string& payload) {
      sent_.push_back(payload);
      return true;
    });
    pm::feedback::setNoticeSinkForTesting([](const std::string&, int) {});
  }
  void TearDown() override {
    pm::feedback::setReportQueueForTesting({});
    pm::feedback::setNoticeSinkForTesting({});
    if (detail::windowState().surface.hwnd) detail::closeWindow();
  }
  GtkWindow* window() { return static_cast<GtkWindow*>(detail::windowState().surface.topLevelWindow()); }
  GtkWidget* composer() {
    auto& edits = detail::windowState().surface.edits;
    auto it = edits.find("composer");
    return it == edits.end() ? nullptr : static_cast<GtkWidget*>(it->second.input);
  }
  bool openAndSettle() {
    pm::feedback::openFeedbackWindow();
    return pumpUntil(
        [this] { return window() && gtk_widget_get_mapped(GTK_WIDGET(window())) && composer(); });
  }
  // A key typed into the focused widget of the window, as GTK would deliver it.
  void key(guint keyval, GdkModifierType state) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window()))));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                          &keys, &count) &&
        count > 0)
      event->key.hardware_keycode = guint16(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event,
                         gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
    pumpFor(50ms);
  }
  std::string composerText() {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(composer()));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer, &a, &b);
    gchar* text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
    std::string s = text;
    g_free(text);
    return s;
  }
  void type(const std::string& text) {
    gtk_window_set_focus(window(), composer());
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(composer()));
    gtk_text_buffer_set_text(buffer, text.c_str(), -1);
    pumpFor(50ms);
  }
  std::unique_ptr<pm::test::TestDisplay> display_;
  std::vector<std::string> sent_;
};

TEST_F(FeedbackWindow, FirstPlacementBesideTheMainWindow) {
  ASSERT_TRUE(openAndSettle());
  EXPECT_EQ("Feedback", std::string(gtk_window_get_title(window())));
  EXPECT_EQ(owner, GTK_WIDGET(gtk_window_get_transient_for(window())));
  EXPECT_EQ(GDK_WINDOW_TYPE_HINT_UTILITY, gtk_window_get_type_hint(window()));
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(pumpUntil([&] {
    gtk_window_get_position(window(), &x, &y);
    gtk_window_get_size(window(), &w, &h);
    return x == 930 && y == 170 && w == 330 && h == 460;
  })) << x
      << "," << y << " " << w << "x" << h;
  // Hiding stores where it is; the next window opens there.
  detail::hideWindow();
  EXPECT_EQ("930,170,330,460", pm::feedback::readStringPreference(detail::kPaletteFrameKey));
  vxjson::JsonValue visible;
  ASSERT_TRUE(pm::SettingsFile::get(pm::feedback::kPaletteVisibleKey, &visible));
  EXPECT_FALSE(visible.boolean);
}

TEST_F(FeedbackWindow, MinimumSize) {
  ASSERT_TRUE(openAndSettle());
  gtk_window_resize(window(), 100, 100);
  int w = 0, h = 0;
  pumpUntil([&] {
    gtk_window_get_size(window(), &w, &h);
    return w < 330;
  });
  EXPECT_EQ(300, w);
  EXPECT_EQ(380, h);
}

class FeedbackWindowAtScale2 : public FeedbackWindow {
protected:
  int scale() const override { return 2; }
};

TEST_F(FeedbackWindowAtScale2, PlacementAndMinimumSizeInDevicePixels) {
  ASSERT_TRUE(openAndSettle());
  EXPECT_EQ(2.0f, detail::windowState().surface.dpiScale());
  int x = 0, y = 0, w = 0, h = 0;
  // 660 × 920 device pixels, 80 left of the owner's right edge and 240 below its top.
  EXPECT_TRUE(pumpUntil([&] {
    gtk_window_get_position(window(), &x, &y);
    gtk_window_get_size(window(), &w, &h);
    return x == 930 && y == 170 && w == 330 && h == 460;
  })) << x
      << "," << y << " " << w << "x" << h;
  gtk_window_resize(window(), 100, 100);
  pumpUntil([&] {
    gtk_window_get_size(window(), &w, &h);
    return w < 330;
  });
  EXPECT_EQ(600, w * scale());
  EXPECT_EQ(760, h * scale());
}

TEST_F(FeedbackWindow, EnterSendsShiftEnterBreaksTheLineEscapeHides) {
  ASSERT_TRUE(openAndSettle());
  type("first line");
  key(GDK_KEY_Return, GDK_SHIFT_MASK);
  EXPECT_EQ("first line\n", composerText());
  EXPECT_TRUE(sent_.empty());
  type(" \t\n \n");
  key(GDK_KEY_Return, GdkModifierType(0));
  EXPECT_TRUE(sent_.empty()) << "blanks alone send nothing";
  type("\r\n  the grid jumps\n\t");
  key(GDK_KEY_Return, GdkModifierType(0));
  ASSERT_EQ(1u, sent_.size());
  vxjson::JsonValue report;
  ASSERT_TRUE(vxjson::parse(sent_[0], &report));
  EXPECT_EQ("the grid jumps", report.getString("message"));
  EXPECT_EQ("", composerText());
  EXPECT_EQ(std::string::npos, detail::windowState().historyText.find("No messages yet."));
  EXPECT_NE(std::string::npos, detail::windowState().historyText.find("the grid jumps"));
  // The message holds at most 20000 characters: a longer paste keeps what fits (whole characters).
  type(std::string(19990, 'a'));
  std::string accents;
  for (int i = 0; i < 12; ++i) accents += "\xC3\xA9";
  gtk_text_buffer_insert_at_cursor(gtk_text_view_get_buffer(GTK_TEXT_VIEW(composer())), accents.c_str(), -1);
  EXPECT_EQ(20000, gtk_text_buffer_get_char_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(composer()))));
  EXPECT_EQ(std::string(19990, 'a') + accents.substr(0, 20), composerText());
  type("kept for later");
  key(GDK_KEY_Escape, GdkModifierType(0));
  EXPECT_FALSE(detail::isVisible());
  EXPECT_EQ("kept for later", detail::windowState().composerText);
  pm::feedback::toggleFeedbackWindow();
  EXPECT_TRUE(detail::isVisible());
  EXPECT_EQ("kept for later", composerText());
}

TEST_F(FeedbackWindow, OpenAtQuitReopensWithoutTheFocus) {
  pm::SettingsFile::set(pm::feedback::kPaletteVisibleKey, vxjson::JsonValue::fromBool(true));
  gtk_window_present(GTK_WINDOW(owner));
  ASSERT_TRUE(pumpUntil([] { return gtk_window_is_active(GTK_WINDOW(owner)); }));
  unsetenv("PM_FEEDBACK_ENDPOINT"); // no sender: the start only shows the window
  pm::feedback::start();
  ASSERT_TRUE(pumpUntil([this] { return window() && gtk_widget_get_mapped(GTK_WIDGET(window())); }));
  pumpFor(300ms);
  EXPECT_TRUE(pm::feedback::isFeedbackWindowVisible());
  EXPECT_FALSE(gtk_window_is_active(window()));
  EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(owner)));
  // With sending off, the reason is the status and Send is disabled.
  EXPECT_FALSE(detail::windowState().canSend);
  EXPECT_TRUE(detail::windowState().statusIsError);
  EXPECT_EQ("This copy of Plovermark was built without a feedback key, so it cannot send reports.",
            detail::windowState().status);
}

// The clipboard offers what the test puts there until the test ends.
struct Offer {
  std::vector<std::pair<std::string, std::string>> targets; // (target, bytes)
};

void offerData(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  const auto& [target, bytes] = static_cast<Offer*>(user)->targets[info];
  gtk_selection_data_set(data, gdk_atom_intern(target.c_str(), FALSE), 8,
                         reinterpret_cast<const guchar*>(bytes.data()), int(bytes.size()));
}

void offer(Offer& o) {
  std::vector<GtkTargetEntry> entries;
  for (size_t i = 0; i < o.targets.size(); ++i)
    entries.push_back({const_cast<char*>(o.targets[i].first.c_str()), 0, guint(i)});
  GtkClipboard* cb = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
  ASSERT_TRUE(gtk_clipboard_set_with_data(cb, entries.data(), guint(entries.size()), offerData, nullptr, &o));
}

std::string pngOfSize(size_t size) {
  vxlib::imageio::Image image;
  image.width = image.height = 2;
  image.rowBytes = 8;
  image.pixels.assign(16, 200);
  std::string png;
  pm::feedback::encodePng(image, &png);
  png.resize(size, '\0'); // bytes after the image's end are not read
  return png;
}

TEST_F(FeedbackWindow, PastedPicturesUpToTheLimit) {
  ASSERT_TRUE(openAndSettle());
  Offer exact{{{"image/png", pngOfSize(5242880)}}};
  offer(exact);
  EXPECT_TRUE(detail::paste());
  ASSERT_EQ(1u, detail::windowState().attachments.size());
  const Attachment& a = detail::windowState().attachments[0];
  EXPECT_EQ(0u, a.name.find("pasted-"));
  EXPECT_EQ("image/png", a.mime);
  EXPECT_EQ(5242880u, a.data.size());
  Offer over{{{"image/png", pngOfSize(5242881)}}};
  offer(over);
  EXPECT_TRUE(detail::paste());
  EXPECT_EQ(1u, detail::windowState().attachments.size());
  EXPECT_EQ("That image is too large to attach (over 5 MB).", detail::windowState().status);
  Offer text{{{"UTF8_STRING", "just words"}}};
  offer(text);
  EXPECT_FALSE(detail::paste());
}

TEST_F(FeedbackWindow, CopiedFilesDropsAndTheStrip) {
  ASSERT_TRUE(openAndSettle());
  const std::string dir = pm::test::makeTempDir("files");
  std::string list = "copy";
  for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"}) {
    ASSERT_TRUE(pm::test::writeFile(dir + "/" + name, "pixels"));
    if (list.size() < 100) list += "\nfile://" + dir + "/" + name;
  }
  // Three files copied in the file manager, which also offers a picture of their icons.
  Offer copied{{{"x-special/gnome-copied-files", list}, {"image/png", pngOfSize(100)}}};
  offer(copied);
  list = "copy";
  for (const char* name : {"a.png", "b.png", "c.png"}) list += "\nfile://" + dir + "/" + name;
  copied.targets[0].second = list;
  EXPECT_TRUE(detail::paste());
  EXPECT_EQ("3/6  a.png, b.png, c.png", detail::attachmentSummary());
  // A drop of a text/uri-list, as the drag destination receives it.
  const std::string uris =
      "file://" + dir + "/d.png\r\nfile://" + dir + "/e.png\r\nfile://" + dir + "/f.png\r\n";
  Offer dropped{{{"text/uri-list", uris}}};
  offer(dropped);
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(
      gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD),
      gdk_atom_intern("text/uri-list", FALSE));
  ASSERT_NE(nullptr, data);
  g_signal_emit_by_name(window(), "drag-data-received", nullptr, 10, 10, data, 0u, 0u);
  gtk_selection_data_free(data);
  EXPECT_EQ("6/6  a.png, b.png, c.png, d.png, e.png, f.png", detail::attachmentSummary());
  EXPECT_EQ("", detail::windowState().status);
  // A seventh, pasted.
  Offer picture{{{"image/png", pngOfSize(100)}}};
  offer(picture);
  EXPECT_TRUE(detail::paste());
  EXPECT_EQ("Only 6 attachments per message \xE2\x80\x94 extra images were not added.",
            detail::windowState().status);
  EXPECT_EQ(0u, detail::attachmentSummary().find("6/6  a.png"));
}

} // namespace

namespace {

TEST_F(FeedbackWindow, PasteInTheMessageFieldPrefersText) {
  ASSERT_TRUE(openAndSettle());
  gtk_window_set_focus(window(), composer());
  // Text and a picture: the text goes into the message.
  Offer both{{{"UTF8_STRING", "copied words"}, {"image/png", pngOfSize(100)}}};
  offer(both);
  g_signal_emit_by_name(composer(), "paste-clipboard");
  EXPECT_TRUE(pumpUntil([this] { return composerText() == "copied words"; })) << composerText();
  EXPECT_TRUE(detail::windowState().attachments.empty());
  // A picture alone is attached, and nothing is typed.
  Offer picture{{{"image/png", pngOfSize(100)}}};
  offer(picture);
  g_signal_emit_by_name(composer(), "paste-clipboard");
  pumpFor(200ms);
  EXPECT_EQ(1u, detail::windowState().attachments.size());
  EXPECT_EQ("copied words", composerText());
}

} // namespace
