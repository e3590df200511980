// SPDX-License-Identifier: GPL-3.0-or-later
// The export options dialog on a private display: presets from the preferences, the summary and
// the lists' availability as they change, the rule for entries that cannot be chosen (a click keeps
// the choice and says why, the arrow keys go past it or stay), the vector form and the ways out.
// Driven by xdotool and AT-SPI while the test's thread waits in the dialog.
#include "export/ui/export_options_dialog.h"

#include "export/convert_command.h"
#include "foundation/log.h"
#include "tests/export/ui/export_ui_test_support.h"
#include "tests/native/dialog_test_support.h"
#include "tests/support/test_support.h"
#include "win/shell/preferences.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace pm::exportsvc;
using pm::exportsvc::testing::hasLabel;
using pm::exportsvc::testing::hasLabelStarting;
using pm::exportsvc::testing::named;
using pm::exportsvc::testing::widgetNamed;
using pm::test::accessibility;
using pm::test::closeBox;
using pm::test::keys;

constexpr const char* kWindow = "Export";
const std::string kDialogWidgets = std::string("widgets:") + kWindow;

std::string click(const std::string& name) {
  return std::string("click:") + kWindow + ":" + name;
}

// Where the dialog's widgets stand once it shows (the hook runs on the dialog's thread).
struct Seen {
  int32_t selected[kChoiceLists] = {};
  bool keepMetadata = false;
  bool combosShown[kChoiceLists] = {};
};

// Runs the dialog while the driver takes its steps; focusList, when set, gets the keyboard focus
// as the dialog shows.
struct DialogRun {
  bool accepted = false;
  ConvertChoices out;
  Seen seen;
  std::string output; // the AT-SPI client's
  int status = 0;
};
DialogRun runDialog(pm::test::GtkOnDisplay& gtk, const std::vector<std::string>& paths, ExportKind kind,
                    std::vector<pm::test::DriverStep> steps, int focusList = -1) {
  DialogRun run;
  run.out.quality = 0.123; // a record the caller made, to see it untouched
  setExportOptionsShownHook([&](ExportOptionsDialogState& s) {
    for (int i = 0; i < kChoiceLists; ++i) {
      run.seen.selected[i] = s.selected[i];
      run.seen.combosShown[i] = s.combos[i] != nullptr;
    }
    run.seen.keepMetadata = s.keepMetadataBox != nullptr;
    if (focusList >= 0 && s.combos[focusList]) gtk_widget_grab_focus(GTK_WIDGET(s.combos[focusList]));
  });
  pm::test::WindowDriver driver(gtk.display, kWindow, std::move(steps));
  run.accepted = runExportOptionsDialog(paths, kind, run.out);
  EXPECT_TRUE(driver.finish()) << driver.error();
  setExportOptionsShownHook({});
  run.output = driver.output();
  run.status = driver.accessibilityStatus();
  return run;
}

class ExportOptionsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    if (!gtk.skipReason.empty()) GTEST_SKIP() << gtk.skipReason;
  }
  // AT-SPI is needed to read the dialog back.
  bool readable(const DialogRun& run) {
    if (run.status == pm::test::kAccessibilitySkipped) return false;
    EXPECT_EQ(run.status, 0) << run.output;
    return run.status == 0;
  }
  pm::test::GtkOnDisplay gtk;
  pm::test::WindowWatchdog watchdog{60};
};

TEST(ExportOptionsChoice, AnEntryThatCannotBeChosenIsPassedByTheArrowKeysAndRefusedOtherwise) {
  const std::vector<ChoiceItem> items = {{"A", ""}, {"B", "no"}, {"C", ""}, {"D", "no"}, {"E", "no"}};
  const struct {
    int32_t stored, picked;
    bool byKey;
    int32_t kept;
  } cases[] = {
      {0, 2, false, 2}, // an entry without a reason is taken
      {0, 1, true, 2},  // down onto B goes on to C
      {2, 1, true, 0},  // up onto B goes on to A
      {2, 3, true, 2},  // down onto D: nothing available below, so C stays
      {0, 4, true, 0},  // End onto E: nothing beyond, A stays
      {2, 1, false, 2}, // a click on B keeps C
      {0, 7, true, 0},  // outside the list: ignored
      {0, -1, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entryAfterChange(items, c.stored, c.picked, c.byKey), c.kept)
        << c.stored << " → " << c.picked << (c.byKey ? " by key" : " by click");
}

TEST_F(ExportOptionsDialog, TheTitleNamesTheFilesAndTheListsStartFromTheLastChoices) {
  // Saved choices of which none but the destination matches an entry.
  pm::prefs::setString(kConvertFormatKey, "org.example.unknown");
  pm::prefs::setDouble(kConvertQualityKey, 0.5);
  pm::prefs::setInteger(kConvertLongEdgeKey, 3000);
  pm::prefs::setString(kConvertColorSpaceKey, "hdr");
  pm::prefs::setString(kConvertSaveIntoKey, "originals");
  pm::prefs::setBool(kConvertKeepMetadataKey, false);
  const struct {
    std::vector<std::string> paths;
    std::string title, summary;
  } cases[] = {
      {{"/photos/IMG_0001.CR3"}, "Export “IMG_0001.CR3”", "1 file → JPEG · next to the originals"},
      {{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}, "Export 3 files", "3 files → JPEG · next to the originals"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const DialogRun run =
        runDialog(gtk, c.paths, ExportKind::photo, {accessibility({kDialogWidgets}), keys("Escape")});
    EXPECT_FALSE(run.accepted);
    EXPECT_EQ(run.out.quality, 0.123) << "a cancelled dialog leaves the record alone";
    EXPECT_EQ(run.seen.selected[kFormatList], 0) << "an unknown format: the first writable one";
    EXPECT_EQ(run.seen.selected[kQualityList], 1) << "0.5 is no entry: High";
    EXPECT_EQ(run.seen.selected[kSizeList], 0) << "3000 is no entry: Full size";
    EXPECT_EQ(run.seen.selected[kColorSpaceList], 0) << "HDR can never be chosen: Photo's own";
    EXPECT_EQ(run.seen.selected[kSaveIntoList], 0);
    if (!readable(run)) GTEST_SKIP() << run.output;
    EXPECT_TRUE(hasLabel(run.output, c.title)) << run.output;
    EXPECT_TRUE(hasLabel(run.output, c.summary)) << run.output;
    EXPECT_EQ(named(run.output, "combo_box"),
              (std::vector<std::string>{"JPEG", "High", "Full size", "Photo's own", "Next to the originals"}))
        << run.output;
    const std::vector<pm::test::Widget> widgets = pm::test::parseWidgets(run.output);
    const pm::test::Widget* keep = widgetNamed(widgets, "check_box", "Keep EXIF, IPTC and GPS metadata");
    ASSERT_TRUE(keep) << run.output;
    EXPECT_FALSE(keep->hasState("checked"));
  }
}

TEST_F(ExportOptionsDialog, TheQualityFollowsTheFormatAndAColourSpaceItCannotCarryFallsBack) {
  pm::prefs::setString(kConvertColorSpaceKey, "displayP3");
  pm::prefs::setString(kConvertSaveIntoKey, "folder");
  // PNG (Down from JPEG) greys Quality out; then GIF, which carries no profile, drops Display P3.
  const DialogRun png =
      runDialog(gtk, {"/p/a.jpg"}, ExportKind::photo,
                {keys("Down"), accessibility({kDialogWidgets, click("Export")})}, kFormatList);
  ASSERT_TRUE(png.accepted);
  EXPECT_EQ(png.out.format.name, "PNG");
  EXPECT_EQ(png.out.colorSpace, 2) << "PNG carries Display P3";
  EXPECT_FALSE(png.out.nextToOriginals);
  if (!readable(png)) GTEST_SKIP() << png.output;
  const std::vector<pm::test::Widget> widgets = pm::test::parseWidgets(png.output);
  const pm::test::Widget* quality = widgetNamed(widgets, "combo_box", "High");
  ASSERT_TRUE(quality) << png.output;
  EXPECT_FALSE(quality->hasState("sensitive")) << "no quality for PNG";
  EXPECT_TRUE(hasLabel(png.output, "1 file → PNG · Display P3 · in a folder you choose")) << png.output;

  const DialogRun gif = runDialog(
      gtk, {"/p/a.jpg"}, ExportKind::photo,
      {accessibility({click("GIF"), kDialogWidgets, click("JPEG"), "widgets:" + std::string(kWindow)}),
       keys("Return")});
  ASSERT_TRUE(gif.accepted);
  if (!readable(gif)) GTEST_SKIP() << gif.output;
  EXPECT_EQ(gif.out.format.name, "JPEG");
  EXPECT_EQ(gif.out.colorSpace, 0) << "Display P3 was dropped with GIF and does not come back";
  // The two readings, each beginning with the title: with GIF, then with JPEG again.
  const std::vector<pm::test::Widget> all = pm::test::parseWidgets(gif.output);
  std::vector<size_t> starts;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].role == "label" && all[i].name == "Export “a.jpg”") starts.push_back(i);
  ASSERT_EQ(starts.size(), 2u) << gif.output;
  const std::vector<pm::test::Widget> first(all.begin() + long(starts[0]), all.begin() + long(starts[1]));
  const std::vector<pm::test::Widget> second(all.begin() + long(starts[1]), all.end());
  const pm::test::Widget* greyQuality = widgetNamed(first, "combo_box", "High");
  ASSERT_TRUE(greyQuality);
  EXPECT_FALSE(greyQuality->hasState("sensitive"));
  EXPECT_NE(std::find_if(
                first.begin(), first.end(),
                [](const pm::test::Widget& w) { return w.name == "1 file → GIF · in a folder you choose"; }),
            first.end());
  const pm::test::Widget* quality2 = widgetNamed(second, "combo_box", "High");
  ASSERT_TRUE(quality2);
  EXPECT_TRUE(quality2->hasState("sensitive")) << "JPEG has a quality again";
  EXPECT_TRUE(widgetNamed(second, "combo_box", "Photo's own"));
}

TEST_F(ExportOptionsDialog, AnEntryThatCannotBeChosenKeepsTheChoice) {
  pm::prefs::setString(kConvertColorSpaceKey, "rec2020");
  const std::string hdr = "HDR (Rec.2100 PQ)";
  // The open list names the entry with its reason.
  const std::string hdrEntry =
      hdr + "  —  " + colorSpaceProblem(int32_t(ColorSpace::hdr), photoFormats().front());
  // A click on HDR keeps Rec.2020 and says why; Down onto HDR (the last entry) stays; End stays.
  const DialogRun clicked = runDialog(
      gtk, {"/p/a.jpg", "/p/b.jpg"}, ExportKind::photo,
      {accessibility({click(hdrEntry), kDialogWidgets}), keys("Down End"), accessibility({click("Export")})},
      kColorSpaceList);
  ASSERT_TRUE(clicked.accepted);
  EXPECT_EQ(clicked.out.colorSpace, 3) << "Rec.2020 stays";
  if (!readable(clicked)) GTEST_SKIP() << clicked.output;
  EXPECT_TRUE(hasLabelStarting(clicked.output, hdr + ": HDR export needs 10-bit HEIC or AVIF"))
      << clicked.output;
  EXPECT_TRUE(widgetNamed(pm::test::parseWidgets(clicked.output), "combo_box", "Rec.2020"));

  // Up from Rec.2020 is Display P3, which JPEG carries.
  const DialogRun up = runDialog(gtk, {"/p/a.jpg"}, ExportKind::photo,
                                 {keys("Up"), accessibility({click("Export")})}, kColorSpaceList);
  ASSERT_TRUE(up.accepted);
  EXPECT_EQ(up.out.colorSpace, 2);
}

TEST_F(ExportOptionsDialog, VectorDocumentsChooseOnlyWhereTheirPdfGoes) {
  pm::prefs::setString(kConvertSaveIntoKey, "folder");
  const DialogRun run = runDialog(gtk, {"/d/drawing.svg"}, ExportKind::vector,
                                  {accessibility({kDialogWidgets}), keys("Return")});
  ASSERT_TRUE(run.accepted);
  EXPECT_EQ(run.out.format.name, "PDF");
  EXPECT_EQ(run.out.format.extension, "pdf");
  EXPECT_EQ(run.out.longEdge, 0);
  EXPECT_EQ(run.out.colorSpace, 0);
  EXPECT_TRUE(run.out.keepMetadata);
  EXPECT_FALSE(run.out.nextToOriginals);
  EXPECT_FALSE(run.seen.combosShown[kQualityList] || run.seen.combosShown[kSizeList] ||
               run.seen.combosShown[kColorSpaceList]);
  EXPECT_FALSE(run.seen.keepMetadata);
  if (!readable(run)) GTEST_SKIP() << run.output;
  EXPECT_EQ(named(run.output, "combo_box"), (std::vector<std::string>{"PDF", "Choose Folder…"}));
  EXPECT_TRUE(named(run.output, "check_box").empty());
  EXPECT_TRUE(hasLabel(run.output, "1 file → PDF · in a folder you choose"));
  EXPECT_TRUE(hasLabelStarting(run.output, "The drawing is copied as vector geometry"));
}

TEST_F(ExportOptionsDialog, ExportHandsTheChoicesBackAndEveryOtherWayOutLeavesTheRecord) {
  pm::prefs::setString(kConvertSaveIntoKey, "originals");
  // Size down to 4096, the metadata box off, then Export.
  const DialogRun exported = runDialog(
      gtk, {"/p/a.jpg"}, ExportKind::photo,
      {keys("Down"), accessibility({click("Keep EXIF, IPTC and GPS metadata"), click("Export")})}, kSizeList);
  ASSERT_TRUE(exported.accepted);
  EXPECT_EQ(exported.out.format.name, "JPEG");
  EXPECT_EQ(exported.out.quality, 0.85);
  EXPECT_EQ(exported.out.longEdge, 4096);
  EXPECT_EQ(exported.out.colorSpace, 0);
  EXPECT_TRUE(exported.out.nextToOriginals);
  if (exported.status == 0) EXPECT_FALSE(exported.out.keepMetadata) << exported.output;

  const struct {
    const char* what;
    std::vector<pm::test::DriverStep> steps;
  } ways[] = {
      {"Escape", {keys("Down Escape")}},
      {"the close box", {keys("Down"), closeBox()}},
      {"Cancel", {keys("Down"), accessibility({click("Cancel")})}},
  };
  for (const auto& w : ways) {
    const DialogRun run = runDialog(gtk, {"/p/a.jpg"}, ExportKind::photo, w.steps, kFormatList);
    EXPECT_FALSE(run.accepted) << w.what;
    EXPECT_EQ(run.out.quality, 0.123) << w.what;
    EXPECT_TRUE(run.out.format.name.empty()) << w.what;
  }
}

TEST(ExportOptionsDialogAlone, WithoutADisplayTheAnswerIsNo) {
  if (gdk_display_get_default()) GTEST_SKIP() << "GTK already runs in this process";
  ConvertChoices out;
  out.quality = 0.4;
  EXPECT_FALSE(runExportOptionsDialog({"/p/a.jpg"}, ExportKind::photo, out));
  EXPECT_EQ(out.quality, 0.4);
  EXPECT_NE(
      pm::test::readFile(pm::log::filePath()).find("[app] export: the options dialog could not be created"),
      std::string::npos);
}

} // namespace
