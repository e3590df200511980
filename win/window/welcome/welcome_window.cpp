// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window: creation, placement, showing and parking, closing, the actions, and the
// drawing of the top window, the recent folders and the panel pages.
#include "win/window/welcome/welcome_window.h"

#include "browser/services/browser_notices.h"
#include "browser/services/browser_services.h"
#include "cache/favorite_thumbnail_store.h"
#include "foundation/build_info.h"
#include "foundation/folders.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/native/surface.h"
#include "win/native/ui.h"
#include "win/native/ui_services.h"
#include "win/native/ui_theme.h"
#include "win/shell/keys.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"
#include "win/shell/ui_thread.h"
#include "win/window/consent.h"
#include "win/window/favorite_dialogs.h"
#include "win/window/welcome/welcome_recents.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifndef PM_WELCOME_PRODUCT_PAGE_PREFIX
// Runs the welcome window as a top surface with two scrolling children, the recent list and the
// panel, all drawn from one process-wide State. showForLaunch leads to waitForActivation, which
// fills State through reload, places the children through layout and shows the window, or parks
// and polls until the program is in front. Drawing computes the geometry, paints, and registers
// regions whose callbacks change State and invalidate. Opening a folder, the picker, the settings
// or the feedback window hides this window first. layout and drawTop work from the same unscaled
// numbers and must be changed together.
#define PM_WELCOME_PRODUCT_PAGE_PREFIX ""
#endif

namespace pm::welcome::window {
namespace {

using pm::ui::COLORREF;
using pm::ui::POINT;
using pm::ui::RECT;
using pm::ui::rgb;
using pm::ui::Ui;
namespace dt = pm::ui::dt;
namespace pal = pm::ui::palette;

constexpr COLORREF kBannerGrey = rgb(217, 217, 217);
// Left end of the gradient used when the banner picture cannot be drawn.
constexpr COLORREF kBannerDark = rgb(28, 28, 28);

// The subtitle is the English text that tr looks up at drawing time, picture a file name in the
// welcome resources, and id the tail that openStorePage appends to its prefix.
struct StoreProduct {
  const char* title;
  const char* subtitle;
  const char* picture;
  const char* id;
};
// The product cards and the row of small pictures under the guide both follow this order. Six
// entries fill three rows of the two-column grid.
const StoreProduct kProducts[] = {
    {"Vorsk", "Node-based RAW editor with a photo library", "suite_vorsk.png", "vorsk"},
    {"Quendry", "Retouch a photo, remove a distraction or add a logo", "suite_quendry.png", "quendry"},
    {"Orvelline", "Brochures, newsletters and catalogues, exported to PDF", "suite_orvelline.png",
     "orvelline"},
    {"Pellucor", "Logos, icons and print artwork, saved as plain SVG", "suite_pellucor.png", "pellucor"},
    {"Tamsiver", "Edit, sign, organize and redact real PDFs", "suite_tamsiver.png", "tamsiver"},
    {"Lunabrace", "Code, preview and publish websites", "suite_lunabrace.png", "lunabrace"},
};

// A card with clickable false or no press does not highlight and is reported as disabled, yet it
// still opens its menu when context is set. The icon callback gets the square that drawCard has
// reserved, iconSize points wide.
struct Card {
  std::string title, subtitle;
  int iconSize = 24;
  std::function<void(Ui&, const RECT&)> icon;
  bool clickable = true;
  bool dimmed = false;
  std::function<void()> press;
  std::function<void(POINT)> context;
};

// Shared by all functions here and used without a lock, so it belongs to the UI thread. recents,
// favorites and currentFolder are a snapshot taken by reload; drawing reads the snapshot and not
// the folder model. The std::function members are empty in normal running and replace the real
// source when set.
struct State {
  pm::ui::Surface window, list, panel;
  std::vector<recents::Entry> recents;
  std::vector<FavoriteEntry> favorites;
  std::string currentFolder;
  bool guidePage = false;
  bool observerAdded = false;
  bool launchHandled = false;
  bool parked = false;
  bool closing = false;
  // The first-run question: asked while unanswered, with its two boxes, unticked until ticked.
  bool consentPage = false;
  bool sendDiagnostics = false;
  bool automaticChecks = false;
  std::function<std::vector<FavoriteEntry>()> favoritesSource;
  std::function<std::string()> folderSource;
  std::function<void()> picker;
  std::function<std::optional<pm::cache::FavoritePreview>(const std::string&)> previewSource;
  std::string systemForTesting;
};

State& state() {
  static State* s = new State; // lives for the process
  return *s;
}

// Scales a size and rounds half up: px(7, 1.5) is 10.5, giving 11. The cast cuts towards zero, so
// this rounds properly only for sizes of 0 or more; callers that need a negative inset negate the
// result.
int px(int n, float s) {
  return int(float(n) * s + 0.5f);
}

void* ownerWindow() {
  pm::app::Shell* shell = pm::app::shell();
  void* window = shell ? shell->nativeWindow() : nullptr;
  // The handle is opaque, so its type is checked before it is used as a GtkWindow. Callers must
  // cope with null, which means no shell, no window yet or some other object.
  return window && GTK_IS_WINDOW(window) ? window : nullptr;
}

// One of this program's top-level windows is the active one.
bool programInFront() {
  bool active = false;
  // The caller owns the returned list but not the windows in it, so the list alone is freed.
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_WINDOW(l->data) && gtk_window_is_active(GTK_WINDOW(l->data))) active = true;
  g_list_free(all);
  return active;
}

std::string assetPath(const std::string& name) {
  return pm::folders::resources("welcome") + "/" + name;
}

// Favourites and the chosen page affect more than one surface: the top window's link, the list's
// position and the panel's content. A change to them therefore redraws all three.
void invalidateAll() {
  State& s = state();
  s.window.invalidate();
  s.list.invalidate();
  s.panel.invalidate();
}

pm::cache::FavoriteThumbnailStore* thumbnails() {
  // The services are asked for only while the browser runs, so a null result covers both a stopped
  // browser and a missing store.
  return pm::browser::detail::isRunning() ? pm::browser::services().favoriteThumbnails : nullptr;
}

// What the favourite thumbnail store knows of a folder: its preview picture, photo count and
// bytes; none without the store or before it has looked.
std::optional<pm::cache::FavoritePreview> previewOf(const std::string& path) {
  State& s = state();
  // An installed source answers alone: when it returns none, the real store is not asked.
  if (s.previewSource) return s.previewSource(path);
  pm::cache::FavoriteThumbnailStore* store = thumbnails();
  return store ? store->previewFor(path) : std::nullopt;
}

void reload() {
  State& s = state();
  // The recent folders come from the settings file and load even when the browser is not running.
  // The other two are emptied first, so an early return below leaves no entries of an earlier
  // call.
  s.recents = recents::entries();
  s.favorites.clear();
  s.currentFolder.clear();
  // With either source set the folder model is left out entirely; a source that is not set leaves
  // its field empty rather than falling back to the model.
  if (s.favoritesSource || s.folderSource) {
    if (s.favoritesSource) s.favorites = s.favoritesSource();
    if (s.folderSource) s.currentFolder = s.folderSource();
    return;
  }
  if (!pm::browser::detail::isRunning()) return;
  pm::model::FolderManager* model = pm::browser::services().folderManager;
  if (!model) return;
  for (const pm::model::FavoriteFolder& f : model->favoriteFolders())
    s.favorites.push_back({f.path, f.displayName(), f.notAFolder, f.volumeAvailable, f.missing});
  if (model->currentFolder()) s.currentFolder = *model->currentFolder();
  if (pm::cache::FavoriteThumbnailStore* store = thumbnails()) {
    // Only folders that can be looked at now are passed to the store: a photo, a missing folder or
    // one on a disconnected disk is left out. The recent folders below are filtered by exists in
    // the same way.
    for (const FavoriteEntry& f : s.favorites)
      if (f.connected && !f.missing && !f.isPhoto) store->refresh(f.path, false);
    for (const recents::Entry& r : s.recents)
      if (r.exists) store->refresh(r.path, false);
  }
}

void layout() {
  State& s = state();
  // The resize handler can run while the window is still being built, before both children exist.
  if (!s.window.hwnd || !s.list.hwnd || !s.panel.hwnd) return;
  const float sc = s.window.dpiScale();
  RECT client = s.window.clientRect();
  // Without a size yet, the design size of 720 by 534 points stands in, so the children still get
  // usable rectangles.
  if (client.empty()) client = {0, 0, px(720, sc), px(534, sc)};
  // The list starts lower when there are favourites, because drawTop then puts a link above the
  // heading. At scale 1 this gives 265 without and 288 with favourites, 2 pixels below the end of
  // the heading in both cases.
  const int y = px(124, sc) + (s.favorites.empty() ? px(141, sc) : px(164, sc));
  // The list ends 8 points above the footer line. At scale 1 with favourites that is 504 - 288 - 8
  // = 208 pixels; max keeps the height from going negative.
  s.list.move({px(8, sc), y, px(8, sc) + px(244, sc) - px(12, sc),
               y + std::max(0, px(380, sc) + px(124, sc) - y - px(8, sc))});
  // The extra pixel at the left and top leaves the divider lines that drawTop paints uncovered,
  // and the one at the right leaves the border. At a width of 720 and scale 1 the panel runs from
  // 245 to 719, so it is 474 wide.
  s.panel.move({px(244, sc) + 1, px(124, sc) + 1, client.width() - 1, px(124, sc) + px(380, sc)});
}

void closeThen(std::function<void()> action) {
  // Hiding comes first, so the action does not open its own window under this one.
  close();
  pm::runOnUiThread(std::move(action));
}

void openFolder(const std::string& path) {
  close();
  // The path is captured by value, since the string passed in may belong to a region or list that
  // a redraw replaces.
  pm::runOnUiThread([path] {
    // Checked when the task runs, not when the row was pressed: the browser may have stopped in
    // between.
    if (!pm::browser::detail::isRunning()) return;
    if (pm::model::FolderManager* model = pm::browser::services().folderManager) model->navigateTo(path);
    pm::log::app("WELCOME: opening " + path);
  });
}

void openFolderPanel() {
  close();
  pm::runOnUiThread([] {
    State& s = state();
    // The picker is looked up inside the task, so the one set at that time is used; without one
    // the browser's own folder picker opens.
    if (s.picker)
      s.picker();
    else
      pm::browser::addFavoritesFromPicker();
    pm::log::app("WELCOME: Open Folder…");
  });
}

void showFolderMenu(const std::string& path, POINT screen) {
  State& s = state();
  // The position in this list is the number popupMenu gives back, so the order must match the
  // tests below. A result other than 0 or 1, such as a dismissed menu, does nothing.
  const std::vector<pm::ui::MenuEntry> entries = {{pm::l10n::tr("Show in File Manager")},
                                                  {pm::l10n::tr("Copy Path")}};
  const int chosen = pm::ui::popupMenu(s.window.hwnd, entries, screen.x, screen.y);
  if (chosen == 0)
    pm::ui::showInFileManager(path);
  else if (chosen == 1)
    pm::ui::copyToClipboard(s.window.hwnd, path);
}

void openStorePage(const std::string& id) {
  // The prefix is fixed when the program is built and is empty unless the build defines it.
  const std::string prefix = PM_WELCOME_PRODUCT_PAGE_PREFIX;
  // rfind with position 0 can match only at the start, so it works as a starts-with test. Without
  // an https prefix the press leaves a log line and opens nothing.
  if (prefix.empty() || prefix.rfind("https://", 0) != 0) {
    pm::log::app("welcome: no product page address in this build");
    return;
  }
  // The id is joined on directly, so the prefix has to end with its own separator.
  g_app_info_launch_default_for_uri((prefix + id).c_str(), nullptr, nullptr);
}

// Returns true when the key was used here. Escape and Ctrl+W close the window on every page, and
// on the first-run page they do so without storing an answer, so the question comes back at the
// next start.
bool onKey(unsigned vk, bool ctrl) {
  State& s = state();
  if (vk == unsigned(pm::keys::vk::escape) || (ctrl && vk == 'W')) {
    close();
    return true;
  }
  if (vk == unsigned(pm::keys::vk::enter)) {
    // The first-run page takes Enter before the folder picker does. Its Continue button calls this
    // function with Enter, so both ways store the choices and turn the page through the same code.
    if (s.consentPage) {
      s.consentPage = false;
      pm::consent::store({s.sendDiagnostics, s.automaticChecks});
      layout();
      invalidateAll();
      return true;
    }
    // With favourites there is no single main action on the panel, so Enter is reported as unused.
    if (!s.favorites.empty()) return false;
    openFolderPanel();
    return true;
  }
  return false;
}

// ---- drawing ----

// The folder's preview picture when previews are allowed and the store has one, else the icon.
void drawFolderIcon(Ui& ui, const RECT& box, const std::string& path, bool previews, const char* icon) {
  // The frame is painted first and stays visible around the preview, which is drawn one pixel
  // further in.
  ui.fillRoundedRect(box, 5, pal::card.resolve(), true, pal::line.resolve());
  if (previews)
    if (std::optional<pm::cache::FavoritePreview> preview = previewOf(path))
      if (ui.image(preview->image, box.inflated(-1), 4)) return;
  // The icon keeps a quarter of the box free on each side: in a 40-pixel box it is 20 pixels wide.
  // This part is reached when previews are off, none is known, or the picture could not be drawn.
  const int q = box.width() / 4;
  ui.icon(icon, {box.left + q, box.top + q, box.right - q, box.bottom - q}, pal::disabledText.resolve());
}

void symbolIcon(Ui& ui, const RECT& box, const char* icon) {
  ui.fillRoundedRect(box, 6, pal::accent.resolve());
  const int i = px(4, ui.scale);
  ui.icon(icon, box.inflated(-i), pal::onAccent.resolve());
}

int textHeight(Ui& ui, const std::string& text, int kind, int width) {
  // Empty text takes no height, while a single space still measures as a line. The width is held
  // to at least 1, so a very narrow column does not pass zero or less to the measuring call.
  return text.empty() ? 0 : ui.measureText(text, kind, std::max(1, width), dt::wordBreak).cy;
}

// Must use the same insets as drawCard, or the text will not fit the card. At scale 1 a 40-point
// icon in a 218-pixel column leaves 218 - 62 = 156 for text. A title of 16 and a subtitle of 14
// make 31 with the gap, less than the icon, so the card is 40 + 14 = 54 high.
int cardHeight(Ui& ui, const Card& card, int c) {
  const float s = ui.scale;
  const int t = c - (px(card.iconSize, s) + px(8, s) + px(14, s));
  const int h = px(1, s) + textHeight(ui, card.title, 4, t) + textHeight(ui, card.subtitle, 5, t);
  return std::max(px(card.iconSize, s), h) + px(14, s);
}

void drawCard(Ui& ui, const Card& card, const RECT& r) {
  const float s = ui.scale;
  // Only a card that reacts to a press lights up under the pointer.
  const bool hover = card.clickable && card.press && ui.isHovered(r);
  ui.fillRoundedRect(
      r, 8, hover ? pm::ui::mix(pal::face.resolve(), pal::card.resolve(), 0.55) : pal::card.resolve(), true,
      pal::line.resolve());
  const RECT box{r.left + px(7, s), r.top + px(7, s), r.left + px(7, s) + px(card.iconSize, s),
                 r.top + px(7, s) + px(card.iconSize, s)};
  if (card.icon) card.icon(ui, box);
  const int x = box.right + px(8, s);
  const int t = r.width() - (px(card.iconSize, s) + px(8, s) + px(14, s));
  const int th = textHeight(ui, card.title, 4, t);
  ui.drawText({x, r.top + px(7, s), x + t, r.top + px(7, s) + th}, card.title, 4,
              card.dimmed ? pal::secondaryText.resolve() : pal::text.resolve(), dt::wordBreak);
  if (!card.subtitle.empty())
    ui.drawText({x, r.top + px(8, s) + th, x + t, r.bottom}, card.subtitle, 5,
                card.dimmed ? pal::disabledText.resolve() : pal::secondaryText.resolve(), dt::wordBreak);
  pm::uia::Node node(pm::uia::kRoleButton, card.title);
  // The single space is a placeholder that keeps a subtitle line free until the photo count is
  // known, so the card does not grow when it arrives. It is not passed on as help text.
  node.helpText = card.subtitle == " " ? std::string() : card.subtitle;
  node.enabled = card.clickable && card.press;
  // A card with just a menu still needs a region, and gets an empty press. That keeps the folder
  // menu usable on a favourite whose disk is not connected.
  if ((card.clickable && card.press) || card.context)
    ui.addRegion(r, std::move(node), card.clickable ? card.press : std::function<void()>(),
                 "card:" + card.title, {}, card.context);
  else
    ui.addPassiveNode(r, std::move(node));
}

// Lays the cards out in rows of two and returns the y below the last row, with one gap already
// added. Five cards make three rows, the last with its right half empty.
int drawCardGrid(Ui& ui, const std::vector<Card>& cards, int left, int right, int y) {
  const float s = ui.scale;
  const int g = px(8, s);
  // Both columns get the same width: in a 474-pixel panel at scale 1, left is 14 and right 458, so
  // each is (458 - 14 - 8) / 2 = 218.
  const int c = (right - left - g) / 2;
  for (size_t i = 0; i < cards.size(); i += 2) {
    // Both cards of a row take the height of the taller one, so their lower edges line up.
    int h = cardHeight(ui, cards[i], c);
    if (i + 1 < cards.size()) h = std::max(h, cardHeight(ui, cards[i + 1], c));
    drawCard(ui, cards[i], {left, y, left + c, y + h});
    if (i + 1 < cards.size()) drawCard(ui, cards[i + 1], {left + c + g, y, left + 2 * c + g, y + h});
    y += g + h;
  }
  return y;
}

// The section helpers draw at y and return where the next item starts, so the callers chain them.
// A title is one line of 18 points and moves on by 20; a caption wraps and moves on by its
// measured height plus 8.
int sectionTitle(Ui& ui, const std::string& text, int left, int right, int y) {
  const RECT r{left, y, right, y + px(18, ui.scale)};
  ui.drawText(r, text, 1, pal::text.resolve(), dt::singleLine | dt::vCenter | dt::endEllipsis);
  ui.addPassiveNode(r, pm::uia::Node(pm::uia::kRoleText, text));
  return y + px(20, ui.scale);
}

int sectionCaption(Ui& ui, const std::string& text, int left, int right, int y, COLORREF color, int kind) {
  const int h = textHeight(ui, text, kind, right - left);
  const RECT r{left, y, right, y + h};
  ui.drawText(r, text, kind, color, dt::wordBreak);
  ui.addPassiveNode(r, pm::uia::Node(pm::uia::kRoleText, text));
  return y + h + px(8, ui.scale);
}

std::string countText(int64_t n) {
  // The count is cut to 2,000,000,000 before the cast, which still fits a 32-bit int, so a larger
  // value cannot wrap to a negative number.
  return pm::l10n::plural("1 photo", "%d photos", int(std::min<int64_t>(n, 2000000000)));
}

void drawCards(Ui& ui, int left, int right, int y) {
  State& s = state();
  const float sc = ui.scale;
  y = sectionTitle(ui, pm::l10n::tr("Favorites"), left, right, y);
  y = sectionCaption(ui, pm::l10n::tr("The folders of your sidebar — click one to open it"), left, right, y,
                     pal::secondaryText.resolve(), 4);
  std::vector<Card> cards;
  for (const FavoriteEntry& f : s.favorites) {
    Card c;
    c.title = f.name;
    if (!f.connected)
      c.subtitle = pm::l10n::tr("Disk not connected");
    else if (f.missing)
      c.subtitle = pm::l10n::tr("Folder not found");
    else if (f.isPhoto)
      c.subtitle = pm::l10n::tr("Photo");
    else if (std::optional<pm::cache::FavoritePreview> known = previewOf(f.path)) {
      c.subtitle = countText(known->count);
      if (known->bytes > 0) c.subtitle += " · " + pm::ui::formatBytes(uint64_t(known->bytes));
    } else
      c.subtitle = " ";
    c.iconSize = 40;
    const char* icon = !f.connected ? "externaldrive.badge.xmark" : f.isPhoto ? "photo" : "folder";
    // A missing folder on a connected disk may still show a preview the store knows; a photo or a
    // disconnected entry goes straight to its icon.
    const bool previews = f.connected && !f.isPhoto;
    c.icon = [path = f.path, previews, icon](Ui& u, const RECT& box) {
      drawFolderIcon(u, box, path, previews, icon);
    };
    c.clickable = f.connected;
    c.dimmed = !f.connected || f.missing;
    // The callbacks own a copy of the path. They outlive this loop, and reload empties the
    // favourites they were made from.
    const std::string path = f.path;
    c.press = [path] { openFolder(path); };
    c.context = [path](POINT p) { showFolderMenu(path, p); };
    cards.push_back(std::move(c));
  }
  y = drawCardGrid(ui, cards, left, right, y);

  y = sectionTitle(ui, "Ostrevel", left, right, y + px(2, sc));
  y = sectionCaption(ui,
                     pm::l10n::tr("Professional creative tools, built for Linux. One suite for photography, "
                                  "vector design, PDF, page layout and the web."),
                     left, right, y, pal::secondaryText.resolve(), 4);
  // The vector is reused for the next section, so it has to be emptied or the favourites would be
  // drawn again.
  cards.clear();
  for (const StoreProduct& p : kProducts) {
    Card c;
    c.title = p.title;
    c.subtitle = pm::l10n::tr(p.subtitle);
    const std::string picture = assetPath(p.picture);
    c.icon = [picture](Ui& u, const RECT& box) { u.image(picture, box, 5); };
    const std::string id = p.id;
    c.press = [id] { openStorePage(id); };
    cards.push_back(std::move(c));
  }
  y = drawCardGrid(ui, cards, left, right, y);

  y = sectionTitle(ui, pm::l10n::tr("Get started"), left, right, y + px(2, sc));
  cards.clear();
  Card settings;
  settings.title = pm::l10n::tr("Settings…");
  settings.subtitle = pm::l10n::tr("Folders, Open With, Quick Export, search, cache and the RAW engine.");
  settings.icon = [](Ui& u, const RECT& box) { symbolIcon(u, box, "gearshape"); };
  settings.press = [] { closeThen([] { pm::settings::showPane(""); }); };
  cards.push_back(std::move(settings));
  Card feedback;
  feedback.title = pm::l10n::tr("Send Feedback…");
  feedback.subtitle = pm::l10n::tr("Write to us from the chat palette, with screenshots.");
  feedback.icon = [](Ui& u, const RECT& box) { symbolIcon(u, box, "bubble.left.and.bubble.right"); };
  feedback.press = [] { closeThen([] { pm::feedback::openWindow(); }); };
  cards.push_back(std::move(feedback));
  y = drawCardGrid(ui, cards, left, right, y);
  // y started at minus the scroll offset, so adding the offset back gives a height that does not
  // depend on scrolling. Content ending at 600 when scrolled by 100 gives 706, the same as an end
  // at 700 unscrolled.
  ui.setContentHeight(y + ui.scrollOffset() + px(6, sc));
}

struct Step {
  const char* title;
  const char* body;
};
// The order here gives the step numbers, which drawGuide counts from 1. The English texts are the
// keys for tr and are translated at each drawing, so a change to one needs its translations
// changed too.
const Step kSteps[] = {
    {"Pick a folder", "It becomes a Favorite in the sidebar and its photos appear in the grid. Nothing is "
                      "imported or copied: Plovermark reads your files where they are."},
    {"Browse", "Thumbnails are made once and kept in a cache; the folder you open always comes first. Press "
               "Space to see a photo full screen."},
    {"Develop",
     "Double-click a photo (or press Ctrl+E) to open the RAW editor. Edits, ratings and rotations are "
     "saved in XMP sidecars next to the files: the originals never change."},
    {"Rate, label and search",
     "Give stars and colour labels, then find photos by name, by date, camera and "
     "rating, and by the text written in them. The analysis runs on your computer."},
};

void drawGuide(Ui& ui, int left, int right, int y) {
  State& s = state();
  const float sc = ui.scale;
  const std::string heading = pm::l10n::tr("How Plovermark works");
  ui.drawText({left, y, right, y + px(18, sc)}, heading, 1, pal::text.resolve(),
              dt::singleLine | dt::vCenter | dt::endEllipsis);
  ui.addPassiveNode({left, y, right, y + px(18, sc)}, pm::uia::Node(pm::uia::kRoleText, heading));
  // Without favourites the guide is the only page to show, so there is nothing to go back to.
  if (!s.favorites.empty()) {
    const std::string back = pm::l10n::tr("Back");
    const int w = ui.measureText(back, 3, 0, dt::singleLine).cx;
    const int x = right - px(20, sc) - w;
    ui.icon("chevron.left", {x, y + px(2, sc), x + px(14, sc), y + px(18, sc) - px(2, sc)},
            pal::accent.resolve());
    ui.drawText({x + px(16, sc), y, right, y + px(18, sc)}, back, 3, pal::accent.resolve(),
                dt::singleLine | dt::vCenter);
    ui.addRegion({x, y, right, y + px(18, sc)}, pm::uia::Node(pm::uia::kRoleButton, back), [] {
      state().guidePage = false;
      // The pages share one surface, so the scroll position of the guide would otherwise carry
      // over to the cards.
      state().panel.resetScroll();
      invalidateAll();
    });
  }
  y += px(24, sc);
  if (s.favorites.empty())
    y = sectionCaption(ui, pm::l10n::tr("Start by choosing a folder of photos."), left, right, y,
                       pal::secondaryText.resolve(), 4);
  int n = 1;
  for (const Step& step : kSteps) {
    const std::string title = pm::l10n::tr(step.title), body = pm::l10n::tr(step.body);
    const int x = left + px(29, sc);
    const int th = textHeight(ui, title, 4, right - x), bh = textHeight(ui, body, 5, right - x);
    ui.fillCircle(left + px(10, sc), y + px(10, sc), px(10, sc), pal::accent.resolve());
    ui.drawText({left, y, left + px(20, sc), y + px(20, sc)}, std::to_string(n), 10, pal::onAccent.resolve(),
                dt::center | dt::vCenter | dt::singleLine);
    ui.drawText({x, y, right, y + th}, title, 4, pal::text.resolve(), dt::wordBreak);
    ui.drawText({x, y + th + px(1, sc), right, y + th + px(1, sc) + bh}, body, 5,
                pal::secondaryText.resolve(), dt::wordBreak);
    // A step is at least as high as its 20-point number disc. With a title of 16 and a body of 28
    // the text makes 45 at scale 1, and the next step starts 52 lower.
    const int h = std::max(px(20, sc), th + px(1, sc) + bh);
    ui.addPassiveNode({left, y, right, y + h},
                      pm::uia::Node(pm::uia::kRoleText, std::to_string(n) + ". " + title + " — " + body));
    y += px(7, sc) + h;
    ++n;
  }
  // This rectangle serves painting, the hover and pressed tests and the region, so the visible
  // button and its active area are the same.
  const RECT b{left, y + px(4, sc), right, y + px(36, sc)};
  const COLORREF accent = pal::accent.resolve(), on = pal::onAccent.resolve();
  ui.fillRoundedRect(b, 7,
                     ui.isPressed(b)   ? pm::ui::mix(accent, pm::ui::kBlack, 0.8)
                     : ui.isHovered(b) ? pm::ui::mix(on, accent, 0.12)
                                       : accent);
  const std::string choose = pm::l10n::tr("Choose a Folder…");
  const int w = ui.measureText(choose, 1, 0, dt::singleLine).cx;
  // Centres icon and text as one group, the icon taking 20 points and a gap of 4. With left 14,
  // right 458 and a text of 130 pixels, x is 159, which leaves 145 free on both sides.
  const int x = (left + right - px(24, sc) - w) / 2;
  ui.icon("folder.badge.plus", {x, b.top + px(6, sc), x + px(20, sc), b.bottom - px(6, sc)}, on);
  ui.drawText({x + px(24, sc), b.top, right, b.bottom}, choose, 1, on, dt::singleLine | dt::vCenter);
  ui.addRegion(b, pm::uia::Node(pm::uia::kRoleButton, choose), [] { openFolderPanel(); });
  // The button ends 36 points below the old y and this moves on by 48, leaving 12 points above the
  // product row.
  y += px(4, sc) + px(44, sc);
  const int ow = ui.measureText("Ostrevel", 5, 0, dt::singleLine).cx;
  ui.drawText({left, y, left + ow, y + px(22, sc)}, "Ostrevel", 5, pal::secondaryText.resolve(),
              dt::singleLine | dt::vCenter);
  int px0 = left + ow + px(8, sc);
  for (const StoreProduct& p : kProducts) {
    const RECT r{px0, y, px0 + px(22, sc), y + px(22, sc)};
    ui.image(assetPath(p.picture), r, 5);
    pm::uia::Node node(pm::uia::kRoleButton, p.title);
    node.helpText = pm::l10n::tr(p.subtitle);
    const std::string id = p.id;
    ui.addRegion(r, std::move(node), [id] { openStorePage(id); });
    // A picture is 22 points wide, so a step of 30 leaves a gap of 8.
    px0 += px(30, sc);
  }
  ui.setContentHeight(y + ui.scrollOffset() + px(22, sc) + px(14, sc));
}

// A check box row of the first-run page: a box and a wrapped label; a press flips the value.
int consentBox(Ui& ui, const std::string& label, bool* value, int left, int right, int y) {
  const float sc = ui.scale;
  const int textLeft = left + px(22, sc);
  // A one-line label still leaves room for the box, which ends 15 points below y.
  const int h = std::max(px(16, sc), textHeight(ui, label, 3, right - textLeft));
  const RECT box{left, y + px(1, sc), left + px(14, sc), y + px(15, sc)};
  ui.fillRoundedRect(box, 3, *value ? pal::accent.resolve() : pal::face.resolve());
  if (*value) ui.icon("checkmark", box, pal::onAccent.resolve());
  ui.drawText({textLeft, y, right, y + h}, label, 3, pal::text.resolve(), dt::wordBreak);
  pm::uia::Node node(pm::uia::kRoleCheckBox, label);
  node.checked = *value;
  // The region keeps the raw pointer after drawing has ended, so value must point to something
  // that outlives it; both callers pass fields of State, which is not freed. The whole row reacts,
  // label included.
  ui.addRegion({left, y, right, y + h}, std::move(node), [value] {
    *value = !*value;
    state().panel.invalidate();
  });
  return y + h + px(10, sc);
}

void drawConsent(Ui& ui, int left, int right, int y) {
  State& s = state();
  const float sc = ui.scale;
  y = sectionTitle(ui, pm::l10n::tr("What may leave this computer"), left, right, y);
  // The place name is translated on its own and then put into the translated sentence, so the
  // translation must keep its %s.
  y = sectionCaption(ui,
                     pm::l10n::format("Plovermark sends nothing until you choose here. You can change "
                                      "both choices later in %s.",
                                      pm::l10n::tr(pm::consent::kPlace)),
                     left, right, y, pal::secondaryText.resolve(), 4);
  y = consentBox(ui, pm::l10n::tr("Send crash reports and a daily health check"), &s.sendDiagnostics, left,
                 right, y);
  y = consentBox(ui, pm::l10n::tr("Check for updates automatically"), &s.automaticChecks, left, right, y);
  y = sectionCaption(ui, pm::l10n::tr("Feedback is sent only when you press Send in the feedback window."),
                     left, right, y, pal::secondaryText.resolve(), 5);
  const std::string label = pm::l10n::tr("Continue");
  const int w = ui.measureText(label, 1, 0, dt::singleLine).cx + px(40, sc);
  const RECT b{right - w, y + px(4, sc), right, y + px(34, sc)};
  ui.fillRoundedRect(b, 7,
                     ui.isHovered(b) ? pm::ui::mix(pal::onAccent.resolve(), pal::accent.resolve(), 0.12)
                                     : pal::accent.resolve());
  ui.drawText(b, label, 1, pal::onAccent.resolve(), dt::singleLine | dt::vCenter | dt::center);
  // Goes through the Enter branch of onKey, so storing the answer and turning the page exist in
  // one place.
  ui.addRegion(b, pm::uia::Node(pm::uia::kRoleButton, label),
               [] { onKey(unsigned(pm::keys::vk::enter), false); });
  ui.setContentHeight(b.bottom + ui.scrollOffset() + px(14, sc));
}

void drawTop(Ui& ui) {
  State& s = state();
  const float sc = ui.scale;
  const RECT client = ui.clientRect();
  const int W = client.width(), H = client.height();
  const int bannerH = px(124, sc), F = px(124, sc) + px(380, sc);
  const RECT banner{0, 0, W, bannerH};
  // The picture usually carries the whole banner; the gradient with name and slogan is painted
  // only when it could not be drawn.
  if (!ui.image(assetPath("SplashArtwork.jpg"), banner, 0)) {
    ui.fillHorizontalGradient(banner, kBannerDark, pm::ui::mix(pal::accent.resolve(), kBannerDark, 0.85));
    const int B = bannerH / 2;
    ui.drawText({px(40, sc), B - px(34, sc), W, B + px(12, sc)}, "Plovermark", 9, pal::onAccent.resolve(),
                dt::singleLine | dt::vCenter);
    ui.drawText({px(40, sc), B + px(14, sc), W, B + px(34, sc)},
                pm::l10n::tr("Browse and share every file, develop RAW photos"), 3, kBannerGrey,
                dt::singleLine | dt::vCenter | dt::endEllipsis);
  }
  const RECT closeBox{px(10, sc), px(10, sc), px(30, sc), px(30, sc)};
  // Painted after the banner, since the picture or gradient would otherwise cover it.
  ui.icon("xmark.circle.fill", closeBox, ui.isHovered(closeBox) ? pal::onAccent.resolve() : kBannerGrey);
  ui.addRegion(closeBox, pm::uia::Node(pm::uia::kRoleButton, pm::l10n::tr("Close")), [] { close(); });

  const COLORREF line = pal::line.resolve();
  // The dividers are one device pixel at every scale. F is 504 at scale 1, where the footer with
  // the launch check box begins.
  ui.fillRect({0, bannerH, W, bannerH + 1}, line);
  ui.fillRect({px(244, sc), bannerH + 1, px(244, sc) + 1, F}, line);
  ui.fillRect({0, F, W, F + 1}, line);

  const int L = px(14, sc), R = px(244, sc) - px(10, sc);
  int y = bannerH + px(14, sc);
  const int nameW = ui.measureText("Plovermark", 8, 0, dt::singleLine).cx;
  ui.drawText({L, y, L + nameW, y + px(24, sc)}, "Plovermark", 8, pal::text.resolve(),
              dt::singleLine | dt::bottom);
  ui.drawText({L + nameW + px(6, sc), y, R, y + px(23, sc)}, pm::shortVersion(), 7, pal::accent.resolve(),
              dt::singleLine | dt::bottom);
  const std::string version = pm::l10n::format("Version %s", pm::versionText().c_str());
  ui.drawText({L, y + px(26, sc), R, y + px(43, sc)}, version, 3, pal::secondaryText.resolve(),
              dt::singleLine | dt::vCenter | dt::endEllipsis);
  // A set description replaces the real one, so the drawn text does not depend on the computer it
  // runs on.
  const std::string system = s.systemForTesting.empty() ? pm::ui::systemDescription() : s.systemForTesting;
  ui.drawText({L, y + px(44, sc), R, y + px(72, sc)}, system + " · Corvane Studio", 5,
              pal::secondaryText.resolve(), dt::wordBreak);
  ui.addPassiveNode({L, y, R, y + px(72, sc)},
                    pm::uia::Node(pm::uia::kRoleText, std::string("Plovermark — ") + version + " — " +
                                                          system + " · Corvane Studio"));
  const std::string open = pm::l10n::tr("Open Folder…");
  // The width follows the translated label: 30 points before the text for the icon and 14 after
  // it.
  const RECT ob{L, y + px(77, sc), L + px(44, sc) + ui.measureText(open, 2, 0, dt::singleLine).cx,
                y + px(103, sc)};
  const COLORREF face = pal::face.resolve();
  ui.fillRoundedRect(ob, 6,
                     ui.isPressed(ob)   ? pm::ui::mix(face, pm::ui::kBlack, 0.8)
                     : ui.isHovered(ob) ? pal::faceHovered.resolve()
                                        : face);
  ui.icon("folder", {ob.left + px(8, sc), ob.top + px(4, sc), ob.left + px(26, sc), ob.bottom - px(4, sc)},
          pal::text.resolve());
  ui.drawText({ob.left + px(30, sc), ob.top, ob.right, ob.bottom}, open, 2, pal::text.resolve(),
              dt::singleLine | dt::vCenter);
  ui.addRegion(ob, pm::uia::Node(pm::uia::kRoleButton, open), [] { openFolderPanel(); });
  // The link switches between cards and guide, so it appears only when there are cards to switch
  // to. When it is absent, the heading and the list below move up by 23 points.
  if (!s.favorites.empty()) {
    const RECT link{L, y + px(107, sc), R, y + px(127, sc)};
    const std::string label = pm::l10n::tr(s.guidePage ? "Back to Favorites" : "How Plovermark works");
    ui.icon(s.guidePage ? "chevron.left" : "questionmark.circle",
            {L, link.top + px(2, sc), L + px(16, sc), link.bottom - px(2, sc)}, pal::accent.resolve());
    ui.drawText({L + px(20, sc), link.top, R, link.bottom}, label, 3, pal::accent.resolve(),
                dt::singleLine | dt::vCenter | dt::endEllipsis);
    ui.addRegion(link, pm::uia::Node(pm::uia::kRoleHyperlink, label), [] {
      state().guidePage = !state().guidePage;
      state().panel.resetScroll();
      invalidateAll();
    });
  }
  // Must match the start of the list in layout. At scale 1 y is 138, so the heading is at 245 or
  // 268 and, being 18 high, ends 2 above the list's 265 or 288.
  const int y2 = y + (s.favorites.empty() ? px(107, sc) : px(130, sc));
  const std::string recentsHeading = pm::l10n::tr("Recent Folders");
  ui.drawText({L, y2, R, y2 + px(18, sc)}, recentsHeading, 4, pal::secondaryText.resolve(),
              dt::singleLine | dt::vCenter);
  ui.addPassiveNode({L, y2, R, y2 + px(18, sc)}, pm::uia::Node(pm::uia::kRoleText, recentsHeading));

  // A preference that was never stored counts as on, the same default as in showForLaunch.
  const bool on = pm::prefs::boolForKey(kShowAtLaunchKey, true);
  // The middle of the footer: with F 504 and H 534 it is 519, and the 14-point box runs from 512
  // to 526.
  const int M = (F + H) / 2;
  const RECT box{L, M - px(7, sc), px(28, sc), M + px(7, sc)};
  ui.fillRoundedRect(box, 3, on ? pal::accent.resolve() : face);
  if (on) ui.icon("checkmark", box, pal::onAccent.resolve());
  const std::string label = pm::l10n::tr("Show this window when Plovermark starts");
  const int lw = ui.measureText(label, 5, 0, dt::singleLine).cx;
  ui.drawText({px(34, sc), F, px(34, sc) + lw, H}, label, 5, pal::secondaryText.resolve(),
              dt::singleLine | dt::vCenter);
  pm::uia::Node check(pm::uia::kRoleCheckBox, label);
  check.checked = on;
  // The value drawn is captured, so a press stores the opposite of what the user saw. The redraw
  // then registers a new region with the new value.
  ui.addRegion({px(10, sc), F + 1, px(28, sc) + lw + px(10, sc), H}, std::move(check), [on] {
    pm::prefs::setBool(kShowAtLaunchKey, !on);
    state().window.invalidate();
  });
  // The window has no frame of its own, so its border is drawn here, last, over the banner and the
  // footer.
  ui.fillRect({0, 0, W, 1}, line);
  ui.fillRect({0, H - 1, W, H}, line);
  ui.fillRect({0, 0, 1, H}, line);
  ui.fillRect({W - 1, 0, W, H}, line);
}

void drawRecents(Ui& ui) {
  State& s = state();
  const float sc = ui.scale;
  const int W = ui.clientRect().width();
  if (s.recents.empty()) {
    const std::string none = pm::l10n::tr("No recent folders.");
    const RECT r{px(6, sc), 0, W, px(20, sc)};
    ui.drawText(r, none, 3, pal::disabledText.resolve(), dt::singleLine | dt::vCenter);
    ui.addPassiveNode(r, pm::uia::Node(pm::uia::kRoleText, none));
    // Also replaces the height of an earlier, longer list, which would otherwise still scroll.
    ui.setContentHeight(px(20, sc));
    return;
  }
  // Rows start above the surface when scrolled. Each is 40 points high with a step of 43, so a
  // list 208 pixels high at scale 1 shows four whole rows and scrolls from the fifth.
  int y = -ui.scrollOffset();
  for (const recents::Entry& e : s.recents) {
    const RECT row{0, y, W - px(12, sc), y + px(40, sc)};
    if (e.exists && ui.isHovered(row))
      ui.fillRoundedRect(row, 6, pm::ui::mix(pal::face.resolve(), pal::window.resolve(), 0.5));
    drawFolderIcon(ui, {px(4, sc), y + px(3, sc), px(38, sc), y + px(37, sc)}, e.path, e.exists,
                   e.exists ? "folder" : "externaldrive.badge.xmark");
    const std::string title = detail::recentTitle(e.path, s.currentFolder);
    std::string subtitle;
    if (e.exists) {
      subtitle = pm::path::parent(e.path);
      // The photo count is put in front of the parent folder only when the store already knows it;
      // until then the parent stands alone.
      if (std::optional<pm::cache::FavoritePreview> known = previewOf(e.path))
        subtitle = countText(known->count) + " · " + subtitle;
    } else {
      subtitle = pm::l10n::tr("Disk not connected");
    }
    ui.drawText({px(46, sc), y + px(4, sc), W - px(12, sc) - px(4, sc), y + px(21, sc)}, title, 3,
                e.exists ? pal::text.resolve() : pal::secondaryText.resolve(),
                dt::singleLine | dt::bottom | dt::endEllipsis);
    ui.drawText({px(46, sc), y + px(21, sc), W - px(12, sc) - px(4, sc), y + px(37, sc)}, subtitle, 5,
                e.exists ? pal::secondaryText.resolve() : pal::disabledText.resolve(),
                dt::singleLine | dt::pathEllipsis);
    pm::uia::Node node(pm::uia::kRoleButton, title);
    node.helpText = subtitle;
    node.enabled = e.exists;
    const std::string path = e.path;
    // A folder that no longer exists gets no press but keeps its menu, so its path can still be
    // copied. The path in the identifier tells apart rows that share a title.
    ui.addRegion(row, std::move(node),
                 e.exists ? std::function<void()>([path] { openFolder(path); }) : nullptr, "recent:" + path,
                 {}, [path](POINT p) { showFolderMenu(path, p); });
    y += px(43, sc);
  }
  // Counted from the number of rows and not from y, so the scroll offset does not have to be added
  // back.
  ui.setContentHeight(int(s.recents.size()) * px(43, sc));
}

void drawPanel(Ui& ui) {
  State& s = state();
  const float sc = ui.scale;
  const int left = px(14, sc), right = ui.clientRect().width() - px(16, sc),
            top = px(14, sc) - ui.scrollOffset();
  // The first-run question goes before everything else, then the guide, which also stands in when
  // there are no favourites. panelPage repeats these conditions and has to be kept in step.
  if (s.consentPage)
    drawConsent(ui, left, right, top);
  else if (s.favorites.empty() || s.guidePage)
    drawGuide(ui, left, right, top);
  else
    drawCards(ui, left, right, top);
}

bool ensureWindow() {
  State& s = state();
  // The surfaces are kept between showings: close only hides them, and a new window is built only
  // after destroy.
  if (s.window.hwnd) return true;
  // The handlers are set before create, so events raised during creation find them. layout returns
  // early until both children exist.
  s.window.onDraw = drawTop;
  s.window.onClose = close;
  s.window.onKey = onKey;
  s.window.onDeactivate = [](void* activated) {
    if (activated) close(); // another window of this program; another program's leaves it shown
  };
  s.window.onResize = layout;
  s.window.backgroundColor = pal::window.resolve();
  void* owner = ownerWindow();
  if (!s.window.create(owner, nullptr, pm::ui::style::undecorated, 0, detail::windowRect(owner),
                       pm::l10n::tr("Welcome to Plovermark"))) {
    pm::log::app("welcome: the panel could not be created");
    return false;
  }
  // The main window becoming active closes it too when another program had the focus between.
  if (owner)
    g_signal_connect_object(G_OBJECT(owner), "notify::is-active",
                            G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer) {
                              // The connection is bound to the welcome window's own object, so
                              // GObject drops it when that object goes and no handler is left on
                              // the owner.
                              if (gtk_window_is_active(GTK_WINDOW(o)) && isVisible()) close();
                            }),
                            G_OBJECT(s.window.topLevelWindow()), GConnectFlags(0));
  s.list.scrollable = true;
  s.list.onDraw = drawRecents;
  s.list.backgroundColor = s.window.backgroundColor;
  // The 10 by 10 rectangle is a placeholder; layout gives the child its real place before the
  // window is shown.
  s.list.create(nullptr, &s.window, pm::ui::style::child | pm::ui::style::visible, 0, {0, 0, 10, 10}, "");
  s.panel.scrollable = true;
  s.panel.onDraw = drawPanel;
  s.panel.backgroundColor = s.window.backgroundColor;
  s.panel.create(nullptr, &s.window, pm::ui::style::child | pm::ui::style::visible, 0, {0, 0, 10, 10}, "");
  // The flag is separate from the window because destroy leaves the observer registered; a window
  // built later would otherwise add a second one.
  if (!s.observerAdded) {
    s.observerAdded = true;
    pm::browser::addObserver([](pm::browser::Change change) {
      // A hidden window is not kept up to date, since waitForActivation reloads everything before
      // showing it.
      if (!isVisible()) return;
      if (change == 0 || change == 4) {
        reload();
        // Reloading can add the first favourite or remove the last one, which moves the list, so
        // the layout is redone before drawing.
        layout();
        invalidateAll();
      } else if (change == 25) {
        // This change redraws without reloading: the entries stay as they are, and drawing asks
        // previewOf again for each of them.
        state().list.invalidate();
        state().panel.invalidate();
      }
    });
  }
  return true;
}

void retryParked() {
  State& s = state();
  // close and destroy clear the flag, and the pending retry then ends here without setting another
  // timer.
  if (!s.parked) return;
  if (programInFront()) {
    // Cleared before the call: if the program has lost the front again by then, waitForActivation
    // can park anew, while a flag still set would make it return without a timer.
    s.parked = false;
    waitForActivation();
    return;
  }
  pm::runOnUiThreadAfter(0.4, retryParked);
}

} // namespace

void showForLaunch() {
  State& s = state();
  if (s.launchHandled) return;
  // Set before the later exits, so a start that shows no window also counts as handled.
  s.launchHandled = true;
  // Runs even when the window stays hidden, so the folders opened in this session are still
  // recorded.
  recents::start();
  // Tests of the rest of the program run it without the welcome window.
  if (const char* off = std::getenv("PM_DEV_NO_WELCOME"); off && *off) return;
  // Until the user has said what may leave this computer, the window asks at every start.
  if (pm::prefs::boolForKey(kShowAtLaunchKey, true) || !pm::prefs::consentAnswered())
    pm::runOnUiThreadAfter(0.9, waitForActivation);
}

void waitForActivation() {
  State& s = state();
  // The window is built before the front test, so a parked window already exists, hidden.
  if (!ensureWindow()) return;
  if (programInFront()) {
    s.parked = false;
    reload();
    s.guidePage = false;
    // Taken from the preferences at each showing, so an unanswered question comes back even after
    // the window was closed on it.
    s.consentPage = !pm::prefs::consentAnswered();
    // Ticks left from a showing that was closed unanswered are dropped, so both boxes start off
    // again.
    if (s.consentPage) {
      s.sendDiagnostics = false;
      s.automaticChecks = false;
    }
    // The window is kept while hidden and the owner may since have moved to another monitor, so
    // the place is worked out anew.
    s.window.move(detail::windowRect(ownerWindow()));
    // Has to follow reload, because the list's position depends on whether there are favourites.
    layout();
    s.list.resetScroll();
    s.panel.resetScroll();
    s.window.show();
    if (GtkWidget* top = static_cast<GtkWidget*>(s.window.topLevelWindow()))
      gtk_window_present(GTK_WINDOW(top));
    invalidateAll();
    pm::log::app("WELCOME: shown");
    return;
  }
  // A retry is already due; a second timer would start a second chain of polls.
  if (s.parked) return;
  s.parked = true;
  pm::runOnUiThreadAfter(0.4, retryParked);
  pm::log::app("WELCOME: parked until Plovermark is in front");
}

void close() {
  State& s = state();
  // Comes before the tests on the window, so closing also calls off a showing that is still
  // parked.
  s.parked = false;
  if (s.closing) return;
  if (!s.window.hwnd || !s.window.shown()) return;
  // Hiding can take the focus away and bring onDeactivate back into close; the flag makes that
  // inner call return at once.
  s.closing = true;
  s.window.hide();
  s.closing = false;
  pm::log::app("WELCOME: closed");
}

bool isVisible() {
  State& s = state();
  return s.window.hwnd && s.window.shown();
}

bool isParked() {
  return state().parked;
}

void destroy() {
  State& s = state();
  // A retry still pending then ends without building the window again.
  s.parked = false;
  if (!s.window.hwnd) return;
  // The children go before the window that holds them. State itself stays, so ensureWindow can
  // build the window again.
  s.list.destroyWindow();
  s.panel.destroyWindow();
  s.window.destroyWindow();
}

pm::ui::Surface* topSurface() {
  // Points into State, so it is never null and stays valid even before the window exists or after
  // destroy.
  return &state().window;
}
pm::ui::Surface* listSurface() {
  return &state().list;
}
pm::ui::Surface* panelSurface() {
  return &state().panel;
}
int panelPage() {
  State& s = state();
  // 2 is the first-run question, 1 the guide, 0 the cards, tested in the order drawPanel uses.
  return s.consentPage ? 2 : (s.favorites.empty() || s.guidePage) ? 1 : 0;
}

namespace detail {

RECT windowRect(void* owner) {
  int scale = 1;
  // Stands in for the work area when there is no owner, or its window is not on a known monitor.
  GdkRectangle area{0, 0, 1280, 800};
  if (owner && GTK_IS_WIDGET(owner)) {
    scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(owner)));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(owner));
    GdkDisplay* display = gdk_display_get_default();
    if (gdk && display)
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk))
        gdk_monitor_get_workarea(monitor, &area);
  }
  // GTK gives the work area in logical units and this rectangle is in device pixels, so the area
  // is multiplied by the scale. At scale 2 an area of 1280 by 800 counts as 2560 by 1600; the
  // window is 1440 by 1068, with left 560 and top 266.
  const int width = int(float(scale) * 720.0f + 0.5f), height = int(float(scale) * 534.0f + 0.5f);
  const int left = area.x * scale + (area.width * scale - width) / 2;
  const int top = area.y * scale + (area.height * scale - height) / 2;
  return {left, top, left + width, top + height};
}

std::string recentTitle(const std::string& path, const std::string& currentFolder) {
  std::string title = pm::path::lastComponent(path);
  // A path without a last component is shown whole, so a row is not left without a title.
  if (title.empty()) title = path;
  // Marks the folder the browser shows now: "Trips" becomes "Trips  ·  open". The empty test keeps
  // an unknown current folder from matching an empty path.
  if (!currentFolder.empty() && recents::samePath(currentFolder, path))
    title += std::string("  \u00B7  ") + pm::l10n::tr("open");
  return title;
}

void setSourcesForTesting(std::function<std::vector<FavoriteEntry>()> favorites,
                          std::function<std::string()> currentFolder) {
  // Both are replaced together; passing two empty functions makes reload read the folder model
  // again. The change shows after the next reload.
  state().favoritesSource = std::move(favorites);
  state().folderSource = std::move(currentFolder);
}

void setPickerForTesting(std::function<void()> picker) {
  state().picker = std::move(picker);
}

void forgetLaunchForTesting() {
  // Only the launch flag is reset. recents::start has its own, so a repeated launch does not
  // register its observer again.
  state().launchHandled = false;
}

void setSystemDescriptionForTesting(std::string description) {
  state().systemForTesting = std::move(description);
}

void setPreviewsForTesting(
    std::function<std::optional<pm::cache::FavoritePreview>(const std::string&)> previews) {
  state().previewSource = std::move(previews);
}

} // namespace detail

} // namespace pm::welcome::window
