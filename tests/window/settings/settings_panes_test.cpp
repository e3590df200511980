// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings panes painted without a window and driven through the elements they publish:
// what each shows for stored preferences, and what each control writes.
#include "ai/model_download.h"
#include "browser/controllers/search_service.h"
#include "browser/viewer/open_with.h"
#include "decode/raw_engine.h"
#include "export/export_formats.h"
#include "foundation/folders.h"
#include "foundation/settings_file.h"
#include "model/prefs_store.h"
#include "search/search_service.h"
#include "tests/ai/model_download_support.h"
#include "tests/window/settings/settings_test_support.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"
#include "win/window/settings/settings_panes.h"
#include "win/window/settings/settings_window.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

using pm::test::PaneDriver;
using namespace pm::uia;
namespace d = pm::settings::detail;

// Tells whether the key is present, not whether its value is true: a stored 0 counts as stored.
bool stored(const std::string& key) {
  return pm::SettingsFile::get(key);
}

// Returns the labels in menu order. An empty result means that the stored value matches none of
// the rows.
std::vector<std::string> checkedLabels(const std::vector<pm::ui::MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const pm::ui::MenuEntry& e : entries)
    if (e.checked) out.push_back(e.label);
  return out;
}

// The pointer leads into the list passed in, so that list must be kept in a variable for as long
// as the entry is used.
const pm::ui::MenuEntry* entryNamed(const std::vector<pm::ui::MenuEntry>& entries, const std::string& label) {
  for (const pm::ui::MenuEntry& e : entries)
    if (e.label == label) return &e;
  return nullptr;
}

// Gives the position that pick expects, or -1 when no row has this label.
int indexOf(const std::vector<pm::ui::MenuEntry>& entries, const std::string& label) {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].label == label) return int(i);
  return -1;
}

// Stands in for the browser services. Tests flip running between paints to show that the pane asks
// anew each time.
struct RunningBrowser : pm::services::Browser {
  bool running = true;
  bool isRunning() override { return running; }
};

// ---- Cache ----

TEST(CachePane, FloorShowsTheStoredSizeAndWritesTheChosenOne) {
  struct Case {
    std::optional<int> stored;
    std::string value;
    std::vector<std::string> checked;
  };
  // With nothing stored the default of 200 KB is shown and checked. 4096 is no row of the menu, so
  // it is written out in bytes with no row checked. A stored 0 means "Off", which is not the same
  // as nothing stored.
  const Case cases[] = {{std::nullopt, "200 KB", {"200 KB"}},
                        {4096, "4096 bytes", {}},
                        {1048576, "1 MB", {"1 MB"}},
                        {0, "Off", {"Off"}}};
  // One pane serves all cases, so each paint must read the preference again.
  PaneDriver pane(4);
  for (const Case& c : cases) {
    if (c.stored)
      pm::prefs::setInteger("KQCacheMinBytes", *c.stored);
    else
      pm::prefs::removeObjectForKey("KQCacheMinBytes");
    pane.paint();
    const auto choice = pane.find(kRoleComboBox, "Don't cache files smaller than");
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->valueText, c.value);
    EXPECT_EQ(checkedLabels(pane.menuOf("Don't cache files smaller than")), c.checked) << c.value;
  }
  // Removed first, so that the key found after the pick can only have been written by the pick.
  pm::prefs::removeObjectForKey("KQCacheMinBytes");
  pane.paint();
  ASSERT_TRUE(pane.pick("Don't cache files smaller than", 0)); // "Off"
  ASSERT_TRUE(stored("KQCacheMinBytes"));
  // The fallback of -1 tells a stored 0 from a missing value.
  EXPECT_EQ(pm::prefs::integerForKey("KQCacheMinBytes", -1), 0);
  // An index outside the menu writes nothing.
  ASSERT_TRUE(pane.pick("Don't cache files smaller than", 6));
  EXPECT_EQ(pm::prefs::integerForKey("KQCacheMinBytes", -1), 0);
}

// The tree holds 100 bytes at the top, 1000 in RawDecode, 10 in sub/RawDecode and 50 in locked.
// Skipping "RawDecode" leaves 100 + 10 = 110, because the deeper folder of that name still counts.
// Skipping nothing, or "rawdecode", gives 1110, and skipping "sub" gives 1100.
TEST(CachePane, FolderBytesSkipsTheRawCacheAtTheTopOnlyAndFollowsNoLinks) {
  const std::string root = pm::test::freshFolder("cache-tree");
  pm::test::putFile(root + "/a.bin", std::string(100, 'a'));
  pm::test::putFile(root + "/RawDecode/big.bin", std::string(1000, 'r'));
  pm::test::putFile(root + "/sub/RawDecode/deep.bin", std::string(10, 'd'));
  pm::test::putFile(root + "/locked/hidden.bin", std::string(50, 'h'));
  // Followed, this link would lead back to the root and the walk would count the files again; the
  // next link would count a.bin twice.
  ASSERT_EQ(symlink(root.c_str(), (root + "/loop").c_str()), 0);
  ASSERT_EQ(symlink((root + "/a.bin").c_str(), (root + "/alias.bin").c_str()), 0);
  // The failure is injected by path and not by taking away permissions, which would not stop a
  // test run as root.
  d::setFolderListFailureForTesting([root](const std::string& folder) { return folder == root + "/locked"; });
  struct Case {
    std::string skip;
    uint64_t bytes;
  };
  // The loop and the link add nothing; the unlistable folder counts 0; the skip name is matched
  // byte for byte at the first level only.
  const Case cases[] = {{"RawDecode", 110}, {"", 1110}, {"rawdecode", 1110}, {"sub", 1100}};
  for (const Case& c : cases) EXPECT_EQ(d::folderBytes(root, c.skip), c.bytes) << c.skip;
  // When the root itself cannot be listed the result is 0, the same as for a folder that does not
  // exist.
  d::setFolderListFailureForTesting([root](const std::string& folder) { return folder == root; });
  EXPECT_EQ(d::folderBytes(root, ""), 0u);
  // The hook outlives this test unless it is cleared, so it is emptied before the last check.
  d::setFolderListFailureForTesting({});
  EXPECT_EQ(d::folderBytes(root + "/missing", ""), 0u);
}

TEST(CachePane, SizesShowEllipsisUntilTheirWorkersReport) {
  const std::string cache = pm::folders::cache();
  pm::test::putFile(cache + "/level/one.bin", std::string(3000, 'x'));
  // These 5000 bytes lie in the folder the thumbnail size leaves out, so the expected total is
  // 3000 and not 8000.
  pm::test::putFile(cache + "/RawDecode/skipped.bin", std::string(5000, 'x'));
  PaneDriver pane(4); // showing the pane starts both measurements
  // Painted before any pumping, so neither measurement has been able to report and both rows show
  // the ellipsis.
  pane.paint();
  EXPECT_EQ(pane.rowValue("Thumbnail cache"), "…");
  EXPECT_EQ(pane.rowValue("Decoded RAW cache"), "…");
  ASSERT_TRUE(pane.pumpUntil(
      [] { return d::paneState().thumbnailCacheBytes >= 0 && d::paneState().rawCacheBytes >= 0; }));
  pane.paint();
  EXPECT_EQ(pane.rowValue("Thumbnail cache"), pm::ui::formatBytes(3000));
  // No decoded RAW cache folder was set up in this process.
  EXPECT_EQ(pane.rowValue("Decoded RAW cache"), pm::ui::formatBytes(0));
}

TEST(CachePane, ClearCacheIsDisabledWhileTheBrowserServicesAreStopped) {
  // Static because the services keep using this object after the test ends; nothing here takes it
  // out again.
  static RunningBrowser browser;
  PaneDriver pane(4);
  // The order matters: the loop ends with the browser running, which the checks after it need for
  // Clear Cache to be enabled.
  for (bool running : {false, true}) {
    browser.running = running;
    pm::services::install(&browser);
    pane.paint();
    const auto button = pane.find(kRoleButton, "Clear Cache");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->enabled, running);
  }
  // A clear disables its own button only, until it has reported.
  ASSERT_TRUE(pane.press(kRoleButton, "Clear Decoded RAW Cache"));
  // The button is disabled by the press itself, before the worker can report. The other button
  // must not change with it.
  EXPECT_FALSE(pane.find(kRoleButton, "Clear Decoded RAW Cache")->enabled);
  EXPECT_TRUE(pane.find(kRoleButton, "Clear Cache")->enabled);
  ASSERT_TRUE(pane.pumpUntil([] { return !d::paneState().clearingRawCache; }));
  pane.paint();
  EXPECT_TRUE(pane.find(kRoleButton, "Clear Decoded RAW Cache")->enabled);
}

// ---- Editor, print simulation, display ----

TEST(EditorPane, EngineComparesExactlyAndReachesTheDecoder) {
  // The stored key is compared with its case, so "Classic" does not match "classic" and the pane
  // falls back to the first engine.
  pm::prefs::setString("RawDecoderEngine", "Classic");
  PaneDriver pane(6);
  pane.paint();
  EXPECT_EQ(pane.find(kRoleComboBox, "RAW engine")->valueText, "fennic");
  EXPECT_EQ(checkedLabels(pane.menuOf("RAW engine")), std::vector<std::string>{"fennic"});
  ASSERT_TRUE(pane.pick("RAW engine", 1));
  EXPECT_EQ(pm::prefs::stringForKey("RawDecoderEngine", ""), "classic");
  // The choice must reach the decoder in the running process at once, not only the stored
  // preference.
  EXPECT_EQ(pm::decode::currentEngine(), pm::decode::RawEngine::classic);
  EXPECT_EQ(pane.find(kRoleComboBox, "RAW engine")->valueText, "Classic");
  ASSERT_TRUE(pane.pick("RAW engine", 0));
  EXPECT_EQ(pm::prefs::stringForKey("RawDecoderEngine", ""), "fennic");
}

// Ink values are compared after rounding. The gamma is set as well, to show that the reset of the
// inks leaves it alone.
TEST(PrintPane, InkDragsRoundToTwoDecimalsAndResetWritesAllFour) {
  PaneDriver pane(7);
  pane.paint();
  // 1.004 rounds to 1.00, the value the slider already has. So nothing is stored and Reset stays
  // disabled.
  ASSERT_TRUE(pane.setValue(kRoleSlider, "Cyan", 1.004));
  EXPECT_FALSE(stored("RawCMYKInkCyan"));
  EXPECT_FALSE(pane.find(kRoleButton, "Reset Ink Intensities")->enabled);
  // 1.236 rounds to 1.24. This is the first real change to an ink, and it is what enables Reset
  // further down.
  ASSERT_TRUE(pane.setValue(kRoleSlider, "Magenta", 1.236));
  EXPECT_DOUBLE_EQ(pm::prefs::doubleForKey("RawCMYKInkMagenta", 0), 1.24);
  ASSERT_TRUE(pane.setValue(kRoleSlider, "Black gamma", 2.505));
  EXPECT_DOUBLE_EQ(pm::prefs::doubleForKey("RawCMYKBlackGamma", 0), 2.51);
  ASSERT_TRUE(pane.find(kRoleButton, "Reset Ink Intensities")->enabled);
  ASSERT_TRUE(pane.press(kRoleButton, "Reset Ink Intensities"));
  // All four keys must be present afterwards, also those of Cyan and Yellow, which were never
  // changed before: the reset stores 1.0 and does not remove the keys.
  for (const char* key : {"RawCMYKInkCyan", "RawCMYKInkMagenta", "RawCMYKInkYellow", "RawCMYKInkBlack"}) {
    EXPECT_TRUE(stored(key)) << key;
    EXPECT_DOUBLE_EQ(pm::prefs::doubleForKey(key, 0), 1.0) << key;
  }
  EXPECT_DOUBLE_EQ(pm::prefs::doubleForKey("RawCMYKBlackGamma", 0), 2.51);
  EXPECT_FALSE(pane.find(kRoleButton, "Reset Ink Intensities")->enabled);
}

// The expected values hold where no HDR display is found. A switch stored as off is then disabled,
// while one stored as on stays enabled so that the user can still turn it off.
TEST(DisplayPane, HdrSwitchCanOnlyBeTurnedOffWithoutAnHdrDisplay) {
  PaneDriver pane(5);
  struct Case {
    bool stored;
    bool enabled;
    bool restartNote;
  };
  // The case stored as on comes last, so the press below starts from a switch that is on and
  // enabled.
  for (const Case c : {Case{false, false, false}, Case{true, true, true}}) {
    pm::prefs::setBool("PMHdrDisplayOutput", c.stored);
    pane.paint();
    const auto toggle = pane.find(kRoleCheckBox, "HDR display output");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->enabled, c.enabled);
    EXPECT_EQ(toggle->selected, c.stored);
    EXPECT_EQ(bool(pane.find(kRoleText, "Restart Plovermark to apply this change.")), c.restartNote);
  }
  // Turning it off stores false and disables the switch, so without an HDR display it cannot be
  // turned on again.
  ASSERT_TRUE(pane.press(kRoleCheckBox, "HDR display output"));
  EXPECT_FALSE(pm::prefs::boolForKey("PMHdrDisplayOutput", true));
  EXPECT_FALSE(pane.find(kRoleCheckBox, "HDR display output")->enabled);
}

// ---- Quick export ----

struct QuickExportPane : ::testing::Test {
  // The replaced format list is shared by the process; handing back nullopt returns the panes to
  // the built-in list for the next test.
  void TearDown() override { d::setQuickExportFormatsForTesting(std::nullopt); }
};

TEST_F(QuickExportPane, LinkedEncodersAreOfferedAndAMissingOneIsGreyed) {
  PaneDriver pane(2);
  pane.paint();
  // Kept in a variable because entryNamed returns pointers into it.
  const std::vector<pm::ui::MenuEntry> formats = pane.menuOf("Format");
  for (const char* name : {"AVIF", "JPEG 2000", "Targa (TGA)", "Photoshop (PSD)", "JPEG", "PNG"}) {
    const pm::ui::MenuEntry* e = entryNamed(formats, name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_TRUE(e->enabled) << name;
  }
  // Without a HEIF encoder the row stays, greyed with its note; a stored "heic" falls back to
  // the first row.
  vxlib::imageio::HeifSupport noEncoder;
  // Only reading is switched on, so the format list is built as if no HEIF encoder were linked.
  noEncoder.canDecode = true;
  noEncoder.notice = "HEIC is read here but not written";
  d::setQuickExportFormatsForTesting(pm::exportsvc::buildPhotoFormats(noEncoder, pm::exportsvc::wicCanWrite));
  pm::prefs::setString("com.jadewick.quickExport.format", "heic");
  pane.paint();
  const std::vector<pm::ui::MenuEntry> greyed = pane.menuOf("Format");
  const int heic = indexOf(greyed, "HEIC");
  // Fatal when the row is missing, because the index is used right after.
  ASSERT_GE(heic, 0);
  EXPECT_FALSE(greyed[heic].enabled);
  EXPECT_FALSE(greyed[heic].help.empty());
  // A greyed format must not appear as the current choice even if it is the stored one: both the
  // value and the check mark go to the first row.
  EXPECT_EQ(pane.find(kRoleComboBox, "Format")->valueText, greyed.front().label);
  EXPECT_EQ(checkedLabels(greyed), std::vector<std::string>{greyed.front().label});
}

TEST_F(QuickExportPane, ValueTextsFollowThePresets) {
  struct Case {
    const char* key;
    double value;
    const char* choice;
    const char* text;
    size_t checkedCount;
  };
  const Case cases[] = {{"com.jadewick.quickExport.quality", 0.8505, "Quality", "High", 1},
                        {"com.jadewick.quickExport.quality", 0.9, "Quality", "90%", 0},
                        {"com.jadewick.quickExport.longEdge", 3000, "Size", "3000 px", 0},
                        {"com.jadewick.quickExport.longEdge", 0, "Size", "Full size", 1}};
  PaneDriver pane(2);
  for (const Case& c : cases) {
    pm::prefs::setDouble(c.key, c.value);
    pane.paint();
    EXPECT_EQ(pane.find(kRoleComboBox, c.choice)->valueText, c.text);
    EXPECT_EQ(checkedLabels(pane.menuOf(c.choice)).size(), c.checkedCount) << c.text;
  }
}

TEST_F(QuickExportPane, AFormatWithoutProfilesMovesAWideColourSpaceToThePhotosOwn) {
  pm::prefs::setString("com.jadewick.quickExport.colorSpace", "displayP3");
  PaneDriver pane(2);
  pane.paint();
  // The positions of GIF and BMP are both taken from this one list, read before the first change
  // of format.
  std::vector<pm::ui::MenuEntry> formats = pane.menuOf("Format");
  const std::optional<int32_t> p3 = pm::exportsvc::colorSpaceFromKey("displayP3");
  // Fatal if the key is unknown, since the label looked up below is made from this value.
  ASSERT_TRUE(p3) << "the Display P3 key";
  ASSERT_TRUE(pane.pick("Format", indexOf(formats, "GIF")));
  EXPECT_EQ(pm::prefs::stringForKey("com.jadewick.quickExport.format", ""), "gif");
  // Picking the format writes a second preference too: GIF cannot carry the wide space, so
  // "displayP3" is replaced by "own" in the same step.
  EXPECT_EQ(pm::prefs::stringForKey("com.jadewick.quickExport.colorSpace", ""), "own");
  // With GIF current the wide spaces are greyed with their note.
  const std::vector<pm::ui::MenuEntry> spaces = pane.menuOf("Color space");
  const pm::ui::MenuEntry* p3Entry = entryNamed(spaces, pm::exportsvc::colorSpaceLabel(*p3));
  ASSERT_NE(p3Entry, nullptr);
  EXPECT_FALSE(p3Entry->enabled);
  // sRGB survives a change of format.
  pm::prefs::setString("com.jadewick.quickExport.colorSpace", "srgb");
  ASSERT_TRUE(pane.pick("Format", indexOf(formats, "BMP")));
  EXPECT_EQ(pm::prefs::stringForKey("com.jadewick.quickExport.colorSpace", ""), "srgb");
}

// Each stored word is mapped to one radio button. A word the pane does not know, such as
// "elsewhere", counts as next to the original, and the Choose button is there only while the fixed
// folder is selected.
TEST_F(QuickExportPane, SaveToPicksItsOptionAndTheFixedFolder) {
  PaneDriver pane(2);
  struct Case {
    const char* stored;
    const char* selected;
    bool chooseButton;
  };
  const Case cases[] = {{"elsewhere", "Next to the original", false},
                        {"subfolder", "In a subfolder of the original", false},
                        {"folder", "In a folder", true}};
  for (const Case& c : cases) {
    pm::prefs::setString("com.jadewick.quickExport.saveInto", c.stored);
    pane.paint();
    const auto option = pane.find(kRoleRadioButton, c.selected);
    ASSERT_TRUE(option) << c.stored;
    EXPECT_TRUE(option->selected) << c.stored;
    EXPECT_EQ(bool(pane.find(kRoleButton, "Choose…")), c.chooseButton) << c.stored;
  }
  // The loop left "folder" stored, so the press has a real change to make.
  ASSERT_TRUE(pane.press(kRoleRadioButton, "In a subfolder of the original"));
  EXPECT_EQ(pm::prefs::stringForKey("com.jadewick.quickExport.saveInto", ""), "subfolder");
  // The fixed folder: a cancelled picker changes nothing, a chosen folder is stored as text.
  ASSERT_TRUE(pane.press(kRoleRadioButton, "In a folder"));
  // An empty optional is what a cancelled picker returns. The folder key must then stay absent and
  // not become an empty text.
  d::setFolderChooserForTesting([] { return std::optional<std::string>(); });
  ASSERT_TRUE(pane.press(kRoleButton, "Choose…"));
  EXPECT_FALSE(stored("com.jadewick.quickExport.folder"));
  d::setFolderChooserForTesting([] { return std::optional<std::string>("/srv/exports"); });
  ASSERT_TRUE(pane.press(kRoleButton, "Choose…"));
  d::setFolderChooserForTesting({});
  EXPECT_EQ(pm::prefs::stringForKey("com.jadewick.quickExport.folder", ""), "/srv/exports");
}

// ---- Open With ----

struct OpenWithPane : ::testing::Test {
  // Choices made in these tests are written to this store in memory.
  pm::model::MemoryPrefsStore prefs;
  void SetUp() override {
    pm::browser::openwith::OpenWithEnvironment env;
    // The environment captures the fixture, so it must be replaced in TearDown before the fixture
    // is destroyed.
    env.prefs = [this] { return &prefs; };
    pm::browser::openwith::setOpenWithEnvironment(env);
  }
  void TearDown() override {
    pm::browser::openwith::setOpenWithEnvironment(pm::browser::openwith::defaultOpenWithEnvironment());
    d::setApplicationChooserForTesting({});
  }
};

// Each menu starts with the system default and ends with a separator and "Other…". The program
// itself is listed only for the kinds marked true.
TEST_F(OpenWithPane, TheProgramIsOfferedOnlyForImagesAndRaw) {
  PaneDriver pane(1);
  pane.paint();
  const std::pair<const char*, bool> kinds[] = {
      {"Images", true}, {"RAW images", true}, {"Vector documents", false},
      {"PDF", false},   {"InDesign", false},  {"Layered images", false}};
  for (const auto& [title, offered] : kinds) {
    const std::vector<pm::ui::MenuEntry> menu = pane.menuOf(title);
    ASSERT_FALSE(menu.empty()) << title;
    EXPECT_EQ(menu.front().label, "System Default");
    EXPECT_EQ(entryNamed(menu, "Plovermark") != nullptr, offered) << title;
    EXPECT_EQ(menu.back().label, "Other…");
    EXPECT_TRUE(menu[menu.size() - 2].separator);
  }
  // Row 0 is the system default, so row 1 is the program itself.
  ASSERT_TRUE(pane.pick("RAW images", 1));
  EXPECT_EQ(pane.find(kRoleComboBox, "RAW images")->valueText, "Plovermark");
  // The argument is the position of the kind in the pane: RAW images is 1, and PDF, used in the
  // next test, is 3.
  EXPECT_EQ(pm::browser::openwith::choiceForSettings(1).mode, 0);
}

TEST_F(OpenWithPane, OtherAddsAnApplicationOnceAndAMissingOneReadsNotInstalled) {
  const std::string apps = pm::test::freshFolder("apps");
  const std::string tool = apps + "/phototool";
  pm::test::putFile(tool, "#!/bin/sh\n");
  int asked = 0;
  std::string contentType;
  // Replaces the application picker. It counts its calls and keeps the content type it was asked
  // for, so the test can tell that the picker ran on both rounds.
  d::setApplicationChooserForTesting([&](const std::string& type) {
    ++asked;
    contentType = type;
    return std::optional<std::string>(tool);
  });
  PaneDriver pane(1);
  pane.paint();
  for (int i = 0; i < 2; ++i) {
    // Read again in each round: the first pick adds a row, which moves "Other…" one place down.
    const std::vector<pm::ui::MenuEntry> menu = pane.menuOf("PDF");
    ASSERT_TRUE(pane.pick("PDF", int(menu.size()) - 1));
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(contentType, "application/pdf");
  const std::vector<pm::ui::MenuEntry> menu = pane.menuOf("PDF");
  // Choosing the same application twice must leave a single row for it, and that row is the
  // checked one.
  int named = 0;
  for (const pm::ui::MenuEntry& e : menu) named += e.label == "phototool";
  EXPECT_EQ(named, 1);
  EXPECT_EQ(checkedLabels(menu), std::vector<std::string>{"phototool"});
  EXPECT_EQ(pane.find(kRoleComboBox, "PDF")->valueText, "phototool");
  // The application goes away: the stored choice stays, shown as missing.
  std::filesystem::remove(tool);
  // Called after the file is gone, so that the pane notices; the labels are kept in a cache
  // between refreshes.
  d::refreshOpenWithLabels(true);
  pane.paint();
  EXPECT_EQ(pane.find(kRoleComboBox, "PDF")->valueText, "Not installed");
  EXPECT_TRUE(d::openWithCache().choices[3].missing);
  // The stored path survives, so the choice is not lost just because the application cannot be
  // found at the moment.
  EXPECT_EQ(pm::browser::openwith::choiceForSettings(3).applicationPath, tool);
}

// ---- Folders ----

TEST(FoldersPane, TheLastFolderIsReadFromEitherStoredFormAndFollowsTheDisk) {
  const std::string folder = pm::test::freshFolder("last-folder");
  vxjson::JsonValue object = vxjson::JsonValue::object();
  object.set("path", vxjson::JsonValue::fromString(folder));
  object.set("bookmark", vxjson::JsonValue::fromString("abc"));
  struct Case {
    const char* what;
    std::optional<vxjson::JsonValue> stored;
    bool shown;
  };
  // Three stored forms lead to the same folder: an object with a "path", the bare path, and a
  // string that itself contains the object as JSON. A number cannot name a folder and reads as
  // "none", as does a missing key.
  const Case cases[] = {
      {"an object", object, true},
      {"a plain path", vxjson::JsonValue::fromString(folder), true},
      {"a string holding an object", vxjson::JsonValue::fromString(vxjson::serialize(object)), true},
      {"a number", vxjson::JsonValue::fromNumber(3), false},
      {"nothing", std::nullopt, false},
  };
  PaneDriver pane(0);
  for (const Case& c : cases) {
    if (c.stored)
      pm::SettingsFile::set("com.jadewick.lastDirectory", *c.stored);
    else
      pm::SettingsFile::remove("com.jadewick.lastDirectory");
    // Selecting the pane is what makes it read the stored folder; painting alone would show the
    // result of the previous case.
    pm::settings::selectPane(0);
    pane.paint();
    if (c.shown) {
      EXPECT_TRUE(pane.find(kRoleText, "Last folder opened, " + folder)) << c.what;
    } else {
      EXPECT_EQ(pane.rowValue("Last folder opened"), "none") << c.what;
    }
  }
  // Read again only when the pane is shown again.
  pm::SettingsFile::set("com.jadewick.lastDirectory", object);
  pm::settings::selectPane(0);
  // Removed after the pane has read the folder. The next paint therefore still shows it as
  // present, and only selecting the pane again adds "missing".
  std::filesystem::remove_all(folder);
  pane.paint();
  EXPECT_TRUE(pane.find(kRoleText, "Last folder opened, " + folder));
  pm::settings::selectPane(0);
  pane.paint();
  EXPECT_TRUE(pane.find(kRoleText, "Last folder opened, " + folder + ", missing"));
}

// Hands out whatever list the test has filled in, so favourites can change between two paints.
struct FavoritesModel : pm::model::FolderManagerBase {
  std::vector<pm::model::Favorite> list;
  std::vector<pm::model::Favorite> favorites() override { return list; }
};
struct BrowserWithModel : RunningBrowser {
  // Not owned; while it is null the browser reports that it has no folder manager.
  FavoritesModel* model = nullptr;
  pm::model::FolderManagerBase* folderManager() override { return model; }
};

TEST(FoldersPane, FavouritesShowTheirStateOnlyWhileTheBrowserRuns) {
  // Both objects are static since the installed browser, and the model it points to, remain in
  // place after the test.
  static FavoritesModel model;
  static BrowserWithModel browser;
  browser.model = &model;
  // The last two flags decide the text of a row. Where the first of them is false the row ends in
  // "Disk not connected", as for CARD; where the second is true it ends in "missing", as for gone.
  model.list = {{1, "/home/u/photos", "", false, true, false},
                {2, "/media/u/CARD", "", false, false, false},
                {3, "/home/u/gone", "", false, true, true}};
  // The model already holds three favourites here, but with the browser stopped the pane must not
  // show them.
  browser.running = false;
  pm::services::install(&browser);
  PaneDriver pane(0);
  pane.paint();
  EXPECT_TRUE(pane.find(kRoleText, "No favourites in the sidebar yet."));
  EXPECT_FALSE(pane.find(kRoleText, "photos, /home/u/photos"));
  browser.running = true;
  pane.paint();
  EXPECT_FALSE(pane.find(kRoleText, "No favourites in the sidebar yet."));
  for (const char* row :
       {"photos, /home/u/photos", "CARD, /media/u/CARD, Disk not connected", "gone, /home/u/gone, missing"}) {
    const auto e = pane.find(kRoleText, row);
    ASSERT_TRUE(e) << row;
    EXPECT_EQ(e->name, row);
  }
  EXPECT_EQ(pane.rowValue("Application data"), pm::folders::roamingDataRoot());
  // Each folder as the program uses it: the caches are not under the data folder.
  EXPECT_EQ(pane.rowValue("Search index"), pm::folders::localDataRoot());
  EXPECT_EQ(pane.rowValue("Thumbnails"), pm::folders::cache());
  EXPECT_EQ(pane.rowValue("Decoded RAW files"), pm::folders::rawDecodeCache());
  EXPECT_NE(pane.rowValue("Thumbnails"), pane.rowValue("Search index"));
  // An emptied list brings the note back while the browser is still running, so the note does not
  // depend on the browser alone.
  model.list.clear();
  pane.paint();
  EXPECT_TRUE(pane.find(kRoleText, "No favourites in the sidebar yet."));
}

// ---- Plug-ins ----

TEST(PluginsPane, AScanDisablesItsButtonUntilTheReportArrives) {
  PaneDriver pane(8);
  pane.paint();
  ASSERT_TRUE(pane.press(kRoleButton, "Scan OFX plugins"));
  // The press renames the button, so during the scan it has to be looked up by its new name.
  const auto scanning = pane.find(kRoleButton, "Scanning…");
  ASSERT_TRUE(scanning);
  EXPECT_FALSE(scanning->enabled);
  // The report is delivered through the main loop; without pumping, the scan would never appear as
  // finished.
  ASSERT_TRUE(pane.pumpUntil([] { return !d::paneState().scanningPlugins; }));
  pane.paint();
  EXPECT_TRUE(pane.find(kRoleButton, "Scan OFX plugins")->enabled);
  EXPECT_FALSE(d::paneState().pluginScanReport.empty());
  EXPECT_TRUE(pane.find(kRoleText, d::paneState().pluginScanReport));
}

// ---- Search ----

struct FakeSearch : pm::search::SearchServiceBase {
  // Clearing this makes the whole index unavailable, with a reason the pane has to show.
  bool available = true;
  pm::search::SearchIndexerStatus status;
  // Records the requests in order, so a test can check that a control sent exactly the expected
  // one.
  std::vector<std::string> calls;
  // Despite the name, true means available. The reason is filled in only along with false, and
  // only if the caller passed somewhere to put it.
  bool unavailableReason(std::string* reason) override {
    if (!available && reason) *reason = "the index cannot be opened";
    return available;
  }
  std::optional<pm::search::SearchIndexerStatus> indexerStatus() override { return status; }
  bool ocrUnavailableReason(std::string*) override { return true; }
  bool peopleUnavailableReason(std::string* reason) override {
    if (reason) *reason = "the face model is not installed";
    return false;
  }
  bool similarReady(std::string* reason) override {
    if (reason) *reason = "the similarity model is not installed";
    return false;
  }
  bool similarOfferable(std::string*) override { return true; }
  // Gives the same answer and reason as the similarity model, so both are unavailable together.
  bool labelsUnavailableReason(std::string* reason) override { return similarReady(reason); }
  void kick() override { calls.push_back("kick"); }
  void rebuildIndex() override { calls.push_back("rebuild"); }
  void rebuildVisionIndex() override { calls.push_back("rebuild vision"); }
};

struct SearchPane : ::testing::Test {
  FakeSearch search;
  // The service is set before each test and taken out after it, as the fake lives no longer than
  // the fixture.
  void SetUp() override { pm::search::installSearchService(&search); }
  void TearDown() override { pm::search::installSearchService(nullptr); }
};

TEST_F(SearchPane, CountsShowOnlyForAFilledIndex) {
  PaneDriver pane(3);
  pane.paint();
  // An index with no photos must not be shown as "0 of 0".
  EXPECT_FALSE(pane.find(kRoleText, "0 of 0 photos indexed."));
  EXPECT_FALSE(pane.find(kRoleText, "0 of 0 photos analyzed."));
  // The second value is the total in both lines, the third the indexed and the fourth the analyzed
  // photos: "9 of 10" and "4 of 10". The 12 appears in neither.
  search.status = {12, 10, 9, 4};
  ASSERT_TRUE(pane.press(kRoleButton, "Rebuild Index")); // also reads the status again
  EXPECT_EQ(search.calls, std::vector<std::string>{"rebuild"});
  EXPECT_TRUE(pane.find(kRoleText, "9 of 10 photos indexed."));
  EXPECT_TRUE(pane.find(kRoleText, "4 of 10 photos analyzed."));
  EXPECT_EQ(pane.rowValue("Text in photos"), "ready");
  // The faces are reported as unavailable, so the row reads "off" and a button offers the model.
  EXPECT_EQ(pane.rowValue("Faces (“with people”)"), "off");
  EXPECT_TRUE(pane.find(kRoleButton, "Download the Face Model…"));
  EXPECT_TRUE(pane.find(kRoleButton, "Download the Similarity Model…"));
}

TEST_F(SearchPane, IndexingOffDisablesTheAnalysisButNotTheRebuild) {
  // Switched off before the pane exists, so the first paint already shows the dependent controls
  // disabled.
  pm::prefs::setBool("KQSearchIndexingEnabled", false);
  PaneDriver pane(3);
  pane.paint();
  EXPECT_FALSE(pane.find(kRoleCheckBox, "Analyze photo content on device (Tesseract OCR, faces)")->enabled);
  EXPECT_FALSE(pane.find(kRoleButton, "Rebuild AI Index")->enabled);
  EXPECT_TRUE(pane.find(kRoleButton, "Rebuild Index")->enabled);
  ASSERT_TRUE(pane.press(kRoleCheckBox, "Index photos in the background"));
  EXPECT_TRUE(pm::prefs::boolForKey("KQSearchIndexingEnabled", false));
  // Turning indexing on must also wake the indexer, exactly once.
  EXPECT_EQ(search.calls, std::vector<std::string>{"kick"});
  EXPECT_TRUE(pane.find(kRoleButton, "Rebuild AI Index")->enabled);
  // Without the index every control that needs it is disabled and the switch says why.
  search.available = false;
  // The pane keeps the status it read for a while; setting the time of that reading to 0 makes the
  // next paint ask the service again.
  d::paneState().searchReadAt = 0;
  pane.paint();
  const auto toggle = pane.find(kRoleCheckBox, "Index photos in the background");
  EXPECT_FALSE(toggle->enabled);
  EXPECT_EQ(toggle->helpText, "the index cannot be opened");
  EXPECT_FALSE(pane.find(kRoleButton, "Rebuild Index")->enabled);
}

// The similarity model's button reaches the real offer and download: a download agreed to that
// fails without the network (nobody answers, or the file has another digest) is said once on
// screen, with the model, its file and the folder a copy can be put in, and the button stays.
TEST_F(SearchPane, AFailedSimilarityModelDownloadIsSaidOnceWithTheFileAndTheFolder) {
  // Everything is faked except this one call, which goes on to the real service and so leads to
  // the real offer and download.
  struct OfferingSearch : FakeSearch {
    void whenSimilarModelReady(std::function<void(bool)> done) override {
      pm::search::searchServiceObject().whenSimilarModelReady(std::move(done));
    }
  } offering;
  // Takes the place of the fixture's fake. It is local to the test body and is destroyed before
  // TearDown runs, so it is taken out again at the end.
  pm::search::installSearchService(&offering);
  pm::test::ai::FakeQuestions questions;
  pm::test::ai::FakeProgress progress;
  pm::test::ai::FailingDownloads downloads;
  // The failing downloads need their TLS setup; an error there would make the cases fail for
  // another reason.
  ASSERT_EQ("", downloads.tls.error);
  pm::services::install(&questions);
  progress.install();
  const auto cases = downloads.cases();
  ASSERT_FALSE(cases.empty());
  namespace models = pm::ai::models;
  PaneDriver pane(3);
  for (const pm::test::ai::FailingDownloads::Case& c : cases) {
    downloads.arrange(models::Model::searchEmbedding, c);
    // Cleared for each case, so that the message checked below belongs to this download and not to
    // the one before.
    questions.informed.clear();
    ASSERT_TRUE(pane.press(kRoleButton, "Download the Similarity Model…")) << c.what;
    EXPECT_EQ("Find Similar needs the CLIP ViT-B/32 image encoder (ONNX) model, which is not on this PC yet.",
              questions.message);
    // The count is taken before pumping. The wait then needs one more closed progress window and
    // no download still running, so the next case cannot start on top of this one.
    const int closed = progress.closed;
    ASSERT_TRUE(pane.pumpUntil([&] { return progress.closed > closed && !models::isDownloading(); }));
    pm::test::ai::expectFailureSaid(questions, models::Model::searchEmbedding, c);
    pane.paint();
    EXPECT_TRUE(pane.find(kRoleButton, "Download the Similarity Model…"))
        << c.what << ": it can be tried again";
  }
  // Over the whole loop there is one question and one closed progress window for each case: no
  // failure asks twice or leaves its window open.
  EXPECT_EQ(int(cases.size()), questions.asked);
  EXPECT_EQ(int(cases.size()), progress.closed);
  // The questions, the progress and the search service are all locals that were registered
  // globally, so each is taken out before the body ends.
  pm::services::install(static_cast<pm::services::NativeWindows*>(nullptr));
  pm::ai::progress::reset();
  pm::search::installSearchService(nullptr);
}

// ---- MCP ----

TEST(McpPane, ServerStateAndClients) {
  // While the preference is off both texts come from the preference alone: "Off" and "None".
  pm::prefs::setBool("McpServer", false);
  EXPECT_EQ(d::mcpStateText(), "Off");
  EXPECT_EQ(d::mcpClientsText(), "None");
  pm::prefs::setBool("McpServer", true);
  // The preference is on, but no server listens in this process, so the text must point to the log
  // and not claim that the server runs.
  EXPECT_EQ(d::mcpStateText(), "Not listening: the log says why ([mcp])");
  struct Case {
    const char* json;
    const char* text;
  };
  // A client without a name, or with an empty one, is shown as "client" and its id. A version is
  // added only if it is not empty, so "inspector" stands alone. An id that is not a number counts
  // as 0, which gives "client 0".
  const Case cases[] = {
      {"[]", "None connected"},
      {R"([{"id":7}])", "1 connected: client 7"},
      {R"([{"name":"","id":3},{"name":"claude-code","version":"2.1","id":4}])",
       "2 connected: client 3, claude-code 2.1"},
      {R"([{"name":"inspector","version":""},{"id":"x"}])", "2 connected: inspector, client 0"},
  };
  for (const Case& c : cases) {
    vxjson::JsonValue v;
    // Parsed first and required to succeed, so that a mistyped case is reported as such and not as
    // a wrong text.
    ASSERT_TRUE(vxjson::parse(c.json, &v)) << c.json;
    EXPECT_EQ(d::clientsTextOf(v), c.text) << c.json;
  }
}

} // namespace
