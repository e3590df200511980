// SPDX-License-Identifier: GPL-3.0-or-later
// The develop tools that read: describe_develop's catalogue, get_develop's report and the
// sidecar's text, develop_history's versions and snapshot, copy_develop's clipboard.
#include "editor/develop_sidecar.h"
#include "editor/history_versions.h"
#include "editor/settings_clipboard.h"
#include "foundation/atomic_write.h"
#include "mcp/develop_family.h"
#include "raw/camera_profile_catalog.h"
#include "tests/editor/controller_test_support.h"
#include "tests/mcp/develop_test_support.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace controller_test;
using pm::mcp::ToolResult;
using vxjson::JsonValue;

using DevelopReadToolsTest = develop_test::DevelopToolsTest;
using develop_test::failEveryCreate;

// Pins the shape of the catalogue: one section alone, the two ways a section is refused, and the
// whole. The counts are exact, so a slot, container or gamma added to the program has to be
// followed here.
TEST_F(DevelopReadToolsTest, TheCatalogueBySection) {
  // "SLOTS" in capitals still selects the slots section, and the object then holds that one member
  // only.
  ToolResult r = call("describe_develop", on("", {{"section", JsonValue::fromString("SLOTS")}}));
  ASSERT_FALSE(r.isError) << text(r);
  // rfind from position 0 tries only the start of the text, so this is a starts-with test that
  // leaves the rest of the headline open.
  EXPECT_EQ(text(r).rfind("What a develop is made of in Plovermark for Linux: ", 0), 0u);
  JsonValue c = json(r);
  ASSERT_EQ(c.members.size(), 1u);
  const JsonValue& slots = *c.find("slots");
  ASSERT_EQ(slots.elements.size(), 101u);
  EXPECT_EQ(slots.elements[0].getInteger("index", -1), 0);
  EXPECT_EQ(slots.elements[0].getString("crs"), "crs:Exposure2012");
  EXPECT_EQ(slots.elements[0].getString("legacy"), "crs:Exposure");
  EXPECT_EQ(slots.elements[0].find("min")->number, -5);
  EXPECT_EQ(slots.elements[0].find("max")->number, 5);
  // A slot without an older name leaves `legacy` out altogether; at least one such slot must
  // exist.
  size_t withoutLegacy = 0;
  for (const JsonValue& s : slots.elements) withoutLegacy += s.find("legacy") ? 0 : 1;
  EXPECT_GT(withoutLegacy, 0u);

  // ofx is a known section that is refused with a pointer to the editor's menu, and it is missing
  // from the Available list; an unknown word gets the full list, with ofx in it.
  const struct {
    const char* section;
    const char* error;
  } refused[] = {
      {"ofx",
       "describe_develop section=ofx is not exposed by Plovermark for Linux: the OpenFX plug-ins are listed "
       "by the RAW editor's BASIC ▸ OpenFX menu. Available: slots, fields, sections, presets, icc, looks, "
       "luts, camera_profiles, color_spaces, masks."},
      {"plugins",
       "describe_develop: section is slots, fields, sections, presets, icc, looks, luts, camera_profiles, "
       "ofx, color_spaces or masks."},
  };
  for (const auto& c : refused) {
    r = call("describe_develop", on("", {{"section", JsonValue::fromString(c.section)}}));
    EXPECT_TRUE(r.isError) << c.section;
    EXPECT_EQ(text(r), c.error);
  }

  // Everything but ofx, which is only named as not exposed.
  r = call("describe_develop", JsonValue::object());
  // The keys are sorted, so the comparison does not depend on the order in which the tool writes
  // them, and an extra or missing member still fails.
  std::vector<std::string> members;
  for (const vxjson::JsonMember& m : json(r).members) members.push_back(m.key);
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"cameraProfiles", "colorSpaces", "fields", "icc", "looks",
                                               "luts", "masks", "masksNote", "notExposedOnWindows", "presets",
                                               "sections", "slots"}));
  const JsonValue all = json(r);
  EXPECT_EQ(all.find("icc")->elements.at(0).string, "sRGB (default)");
  EXPECT_EQ(all.find("sections")->find("bits")->elements.size(), 12u);
  EXPECT_EQ(all.find("colorSpaces")->find("containers")->elements.size(), 7u);
  EXPECT_EQ(all.find("colorSpaces")->find("containers")->elements[0].getString("word"), "standard");
  EXPECT_EQ(all.find("colorSpaces")->find("nodeColorSpaces")->elements.size(), 29u);
  EXPECT_EQ(all.find("colorSpaces")->find("nodeGammas")->elements.size(), 18u);

  // Camera profiles: only `path` names a photo (never the selection); a JPEG is no RAW.
  EXPECT_EQ(all.find("cameraProfiles")->members.size(), 3u);
  // With `path` the section reports on that photo; a JPEG is not refused but answers isRaw false
  // with no profile installed.
  r = call("describe_develop", on(photo, {{"section", JsonValue::fromString("camera_profiles")}}));
  const JsonValue profiles = *json(r).find("cameraProfiles");
  EXPECT_EQ(profiles.getString("photo"), photo);
  EXPECT_FALSE(profiles.find("isRaw")->boolean);
  EXPECT_EQ(profiles.getString("camera"), "");
  EXPECT_EQ(profiles.getString("default"), "");
  EXPECT_FALSE(profiles.find("hasEmbedded")->boolean);
  EXPECT_TRUE(profiles.find("installed")->elements.empty());
  r = call("describe_develop",
           on(dir + "/missing.dng", {{"section", JsonValue::fromString("camera_profiles")}}));
  // Three members is the form without a photo: a path with no file behind it reads like no path at
  // all.
  EXPECT_EQ(json(r).find("cameraProfiles")->members.size(), 3u);
}

// A helper program makes the RAW. The RAW is first selected without a path, then named by path
// without a selection, so each answer has only one possible source.
TEST_F(DevelopReadToolsTest, CameraProfilesOfARawOnlyThroughPath) {
  // Skipping returns before a file is made or a selection source is set; a build without the
  // helper is not a failure.
  if (!std::filesystem::exists(pm::test::binPath("mkrawfixture"))) GTEST_SKIP() << "mkrawfixture not built";
  const std::string dng = dir + "/r.dng";
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "64x48"}, &out), 0)
      << out;
  // The RAW selected in the grid is not consulted.
  pm::mcp::SelectionSource selection;
  // All three callbacks vouch for the selection, so a tool that asked it would report on the RAW
  // and give more than three members.
  selection.commandTargets = [dng] { return std::vector<std::string>{dng}; };
  selection.rememberedImage = [dng] { return dng; };
  selection.browserRunning = [] { return true; };
  pm::mcp::setSelectionSource(selection);
  JsonValue section = JsonValue::object();
  section.set("section", JsonValue::fromString("camera_profiles"));
  ToolResult r = call("describe_develop", section);
  EXPECT_EQ(json(r).find("cameraProfiles")->members.size(), 3u);
  // Cleared so that the next call can know the RAW only from `path`, and so that later tests do
  // not inherit this selection.
  pm::mcp::setSelectionSource({});
  r = call("describe_develop", on(dng, {{"section", JsonValue::fromString("camera_profiles")}}));
  const JsonValue profiles = *json(r).find("cameraProfiles");
  EXPECT_TRUE(profiles.find("isRaw")->boolean);
  // The expected values come from the catalog for the same file, so what is tested is that the
  // tool passes them on. The last check rules out two empty camera names agreeing.
  EXPECT_EQ(profiles.find("hasEmbedded")->boolean, pm::raw::CameraProfileCatalog::hasEmbeddedProfile(dng));
  EXPECT_EQ(profiles.getString("camera"), pm::raw::CameraProfileCatalog::cameraKeyForFile(dng));
  EXPECT_FALSE(profiles.getString("camera").empty());
}

TEST_F(DevelopReadToolsTest, GetDevelopOfANeverDevelopedPhotoAndItsCurves) {
  ToolResult r = call("get_develop", on(photo));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "The develop of a.jpg (0 slots off their rest, 0 layers).");
  const JsonValue report = json(r);
  EXPECT_TRUE(report.find("neutral")->boolean);
  EXPECT_TRUE(report.find("slotsOffRest")->members.empty());
  EXPECT_TRUE(report.find("curves")->members.empty());
  EXPECT_TRUE(report.find("labLink")->boolean);
  EXPECT_EQ(report.find("sectionsBypassed")->number, 0);
  EXPECT_EQ(report.find("crop")->dumpSorted(), R"({"bottom":1,"left":0,"right":1,"top":0})");
  EXPECT_EQ(report.find("lut")->kind, JsonValue::Kind::Null);
  EXPECT_TRUE(report.find("layers")->elements.empty());
  EXPECT_EQ(report.getString("through"), "the XMP sidecar");
  EXPECT_FALSE(report.find("slots"));

  // A linear curve and a one-point curve are left out; a bent one is listed as points.
  writeDevelop(photo, {{"cr.adj.0", ns::Any(0.5)},
                       {"cr.tc.n", ns::Any(4.0)},
                       {"cr.tc.0", ns::Any(0.0)},
                       {"cr.tc.1", ns::Any(0.0)},
                       {"cr.tc.2", ns::Any(1.0)},
                       {"cr.tc.3", ns::Any(1.0)},
                       {"cr.tcR.n", ns::Any(2.0)},
                       {"cr.tcR.0", ns::Any(0.5)},
                       {"cr.tcR.1", ns::Any(0.5)},
                       {"cr.tcG.n", ns::Any(4.0)},
                       {"cr.tcG.0", ns::Any(0.0)},
                       {"cr.tcG.1", ns::Any(0.2)},
                       {"cr.tcG.2", ns::Any(1.0)},
                       {"cr.tcG.3", ns::Any(0.8)}});
  r = call("get_develop", on(photo, {{"detail", JsonValue::fromString("FULL")}}));
  ASSERT_FALSE(r.isError) << text(r);
  // Curves are not slots: with one slot and three curves written, the headline still says 1.
  EXPECT_EQ(text(r), "The develop of a.jpg (1 slots off their rest, 0 layers).");
  const JsonValue full = json(r);
  EXPECT_FALSE(full.find("neutral")->boolean);
  EXPECT_EQ(full.find("slotsOffRest")->dumpSorted(), R"({"crs:Exposure2012":0.5})");
  // `n` counts numbers, not points. tc has 4, the points (0, 0) and (1, 1), a straight line; tcR
  // has 2, the single point (0.5, 0.5); tcG has 4, the points (0, 0.2) and (1, 0.8). Only the last
  // is listed, under "green".
  EXPECT_EQ(full.find("curves")->dumpSorted(), R"({"green":[[0,0.2],[1,0.8]]})");
  EXPECT_EQ(full.find("slots")->elements.size(), 101u);
  EXPECT_TRUE(full.find("dictionary")->find("cr.adj.0"));

  r = call("get_develop", on(photo, {{"detail", JsonValue::fromString("")}}));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), "get_develop: detail is summary, full or xmp.");
}

// `detail` xmp hands over the file's text without going through the editor's develop, which is why
// a video with a sidecar gets an answer while the default detail refuses the same clip.
TEST_F(DevelopReadToolsTest, GetDevelopXmpIsTheSidecarsTextEvenForAVideo) {
  ToolResult r = call("get_develop", on(photo, {{"detail", JsonValue::fromString("xmp")}}));
  ASSERT_FALSE(r.isError);
  EXPECT_EQ(text(r), "a.jpg has no XMP sidecar: never developed.");
  const std::string clip = dir + "/clip.mp4";
  ASSERT_TRUE(pm::test::writeFile(clip, "x"));
  // Holds no develop at all and ends in a newline: the content must come back byte for byte.
  const std::string sidecar = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>\n";
  ASSERT_TRUE(pm::test::writeFile(dir + "/clip.xmp", sidecar));
  r = call("get_develop", on(clip, {{"detail", JsonValue::fromString("xmp")}}));
  ASSERT_FALSE(r.isError) << text(r);
  ASSERT_EQ(r.content.size(), 2u);
  EXPECT_EQ(text(r), "The sidecar of clip.mp4:");
  EXPECT_EQ(text(r, 1), sidecar);
  r = call("get_develop", on(clip));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), "get_develop: The editor does not open videos or audio files.");
}

// Different values tell the sources apart: 0.25 in the file, 1.5 in the editor's unsaved edit, and
// later 0.75 in the fake sidecar reader. get_develop must give 1.5 and copy_develop 0.75.
TEST_F(DevelopReadToolsTest, AnOpenPhotoIsReportedWithItsSessionAndCopiedFromItsSidecar) {
  writeDevelop(photo, {{"cr.adj.0", ns::Any(0.25)}});
  // The editor's sidecar reader is a fake that answers from this map, so the map gets the file's
  // develop before the photo is opened.
  sidecars[photo] = pm::editor::developFromSidecar(pm::editor::readSidecarText(photo));
  openInEditor(photo);
  Controller::existing()->writeUndoName_change("Exposure",
                                               [](ns::Dict& d) { d.set("cr.adj.0", ns::Any(1.5)); });
  ToolResult r = call("get_develop", on(photo));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(json(r).getString("through"), "the open RAW editor (its session)");
  EXPECT_EQ(json(r).find("slotsOffRest")->dumpSorted(), R"({"crs:Exposure2012":1.5})");

  // The clipboard takes what the sidecar holds, not the editor's session.
  sidecars[photo].set("cr.adj.0", ns::Any(0.75));
  r = call("copy_develop", on(photo));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "Copied the develop of a.jpg to the RAW-settings clipboard (paste_develop applies it).");
  EXPECT_TRUE(pm::editor::settingsClipboard().full);
  EXPECT_EQ(pm::editor::settingsClipboard().source, "a.jpg");
  EXPECT_EQ(pm::editor::settingsClipboard().develop.get("cr.adj.0").doubleValue(), 0.75);

  ASSERT_TRUE(pm::test::writeFile(dir + "/clip.mp4", "x"));
  r = call("copy_develop", on(dir + "/clip.mp4"));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), "copy_develop: clip.mp4 is not a photo that can be developed.");
}

// The number of versions goes 0, 1, 1, 2: a snapshot is written with the photo closed, then fails
// both closed and open, and is written again with the photo open. The failures must add nothing.
TEST_F(DevelopReadToolsTest, HistoryListsAndSnapshotsAndSaysWhenTheVersionWasNotWritten) {
  ToolResult r = call("develop_history", on(photo));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r), "0 versions of a.jpg, newest first (history revert goes back to one).");
  EXPECT_EQ(text(r, 1), "[]");
  r = call("develop_history", on(photo, {{"snapshot", JsonValue::fromBool(true)}}));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(text(r),
            "Recorded a version of the develop now. 1 version of a.jpg, newest first (history revert "
            "goes back to one).");
  const JsonValue versions = json(r);
  ASSERT_EQ(versions.elements.size(), 1u);
  EXPECT_EQ(versions.elements[0].getString("id").size(), 21u);
  EXPECT_EQ(versions.elements[0].getString("date").size(), 16u); // "YYYY-MM-DD hh:mm"
  EXPECT_EQ(versions.elements[0].getString("file"),
            pm::editor::historyFolder(photo) + "/" + versions.elements[0].getString("id"));

  // A history folder that cannot be written, closed and then open in the editor (whose own
  // snapshot only shows a message): the same error, and no version more.
  pm::setAtomicWriteFaultHook(failEveryCreate);
  const std::string failed =
      "develop_history snapshot: the version could not be written (the history folder).";
  r = call("develop_history", on(photo, {{"snapshot", JsonValue::fromBool(true)}}));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), failed);
  // The fault hook is still set here, so the snapshot fails on the open photo too, and the tool
  // has to give the same error as for a closed one.
  openInEditor(photo);
  r = call("develop_history", on(photo, {{"snapshot", JsonValue::fromBool(true)}}));
  EXPECT_TRUE(r.isError);
  EXPECT_EQ(text(r), failed);
  // The checks since the hook was set are non-fatal, so a failed one still reaches this reset.
  pm::setAtomicWriteFaultHook(nullptr);
  // Counted by the history code itself rather than from a tool answer: still 1, so neither failed
  // snapshot left a version behind.
  EXPECT_EQ(pm::editor::detail::historyVersions(photo).size(), 1u);
  // The same call on the same open photo now succeeds, which shows that the errors came from the
  // failed writes and not from the photo being open.
  r = call("develop_history", on(photo, {{"snapshot", JsonValue::fromBool(true)}}));
  ASSERT_FALSE(r.isError) << text(r);
  EXPECT_EQ(json(r).elements.size(), 2u);
}

} // namespace
