// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the controller's presets list: the rows and sections, the preview keys, the Reset
// row's state, the pictures asked for by key with their store, and the preset thumbnail.
#include "editor/develop_sidecar.h"
#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/path.h"
#include "tests/editor/controller_presets_support.h"

#include <cerrno>

namespace presets_test {
namespace {

// A row as the test reads it: "reset", "#id" for a header (with "-" when collapsed), or the
// preset's title, with "*" when it is a favourite and "!" when it is current.
std::vector<std::string> shapeOf(const std::vector<PMEditorPresetRow>& rows) {
  std::vector<std::string> out;
  for (const PMEditorPresetRow& r : rows) {
    if (r.isReset)
      out.push_back(r.enabled ? "reset" : "reset (off)");
    else if (r.isHeader)
      out.push_back("#" + r.id + (r.expanded ? "" : "-"));
    else
      out.push_back(r.title + (r.favorite ? "*" : "") + (r.current ? "!" : ""));
  }
  return out;
}

TEST_F(PresetRowsTest, WithoutAPhotoTheListIsEmptyWithoutTheResetRow) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000000);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(controller->snapshot()->appliedPreset.empty());
}

TEST_F(PresetRowsTest, APresetStandsInEverySectionItBelongsToWithOnePathAndKey) {
  const std::string warm = addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000300);
  const std::string cool = addPreset("Cool", developOf({{"cr.adj.0", -1}}), 1000000200);
  addPreset("Mono", developOf({{"cr.adj.9", -100}}), 1000000100);
  // A favourite whose file is gone is skipped and stays in the preference.
  pm::editor::writeStringListPref("NanoEditorPresetFavorites", {"Cool.json", "Gone.json", "Warm.json"});
  pm::editor::writeStringListPref("NanoEditorRecentPresets", {"Warm.json"});
  openA();
  const std::vector<PMEditorPresetRow> r = rows();
  EXPECT_EQ(shapeOf(r), (std::vector<std::string>{"reset", "#favorites", "Cool*", "Warm*", "#recent", "Warm*",
                                                  "#user", "Warm*", "Cool*", "Mono"}));
  EXPECT_EQ(pm::editor::readStringListPref("NanoEditorPresetFavorites"),
            (std::vector<std::string>{"Cool.json", "Gone.json", "Warm.json"}));
  // Warm in all three sections: the same path as id and the same key.
  for (size_t i : {3u, 5u, 7u}) {
    EXPECT_EQ(r[i].id, warm);
    EXPECT_EQ(r[i].previewKey, r[3].previewKey);
  }
  EXPECT_EQ(r[2].id, cool);
  EXPECT_NE(r[2].previewKey, r[3].previewKey);
  // Titles, ids and keys of the Reset row and the headers.
  EXPECT_EQ(r[0].title, "Reset");
  EXPECT_EQ(r[0].id, "reset");
  EXPECT_TRUE(r[0].previewKey.empty());
  EXPECT_EQ(r[1].title, "FAVORITES");
  EXPECT_EQ(r[4].title, "RECENT");
  EXPECT_EQ(r[6].title, "USER PRESETS");
  EXPECT_TRUE(r[6].previewKey.empty());
}

TEST_F(PresetRowsTest, ACollapsedSectionShowsItsHeaderAndAnEmptyOneNothing) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000000);
  pm::editor::writeStringListPref("NanoEditorPresetFavorites", {"Warm.json"});
  openA();
  ns::defaults::setObjectForKey(ns::Any(ns::Dict{{"favorites", ns::Any(int64_t(0))}}),
                                "NanoEditorPresetSectionsOpen");
  EXPECT_EQ(shapeOf(rows()), (std::vector<std::string>{"reset", "#favorites-", "#user", "Warm*"}));
  ns::defaults::setObjectForKey(ns::Any(ns::Dict{{"user", ns::Any(0.0)}}), "NanoEditorPresetSectionsOpen");
  EXPECT_EQ(shapeOf(rows()), (std::vector<std::string>{"reset", "#favorites", "Warm*", "#user-"}));
}

TEST_F(PresetRowsTest, TheKeyNamesThePhotoTheDevelopUnderThePresetsTheFileAndItsTime) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000000);
  sidecars[kA] = developOf({{"cr.adj.1", 0.5}});
  openA();
  const std::string digest =
      pm::crypto::sha256Hex(pm::editor::developToJSON(controller->develop)).substr(0, 16);
  ASSERT_EQ(digest.size(), 16u);
  EXPECT_EQ(rows()[2].previewKey, "preset|" + kA + "|" + digest + "|Warm.json|" +
                                      std::to_string(int64_t(1000000000 + kEpochSince1601)));
  EXPECT_EQ(pm::editor::presetPreviewKey("/p/x.jpg", "d", {"N", "/f/N.json", "N.json", 12.9}),
            "preset|/p/x.jpg|d|N.json|12");
}

TEST_F(PresetRowsTest, AnEditChangesEveryKeyAndTheCurrentPresetsAmountNone) {
  const std::string warm = addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000100);
  addPreset("Cool", developOf({{"cr.adj.0", -1}}), 1000000000);
  openA();
  const std::vector<PMEditorPresetRow> before = rows();
  ASSERT_EQ(shapeOf(before), (std::vector<std::string>{"reset", "#user", "Warm", "Cool"}));
  auto keysOf = [](const std::vector<PMEditorPresetRow>& r) {
    std::vector<std::string> keys;
    for (const PMEditorPresetRow& row : r)
      if (!row.previewKey.empty()) keys.push_back(row.previewKey);
    return keys;
  };
  // Applying Warm makes it current; the develop under the presets is the one it was applied onto.
  controller->editorApplyPreset(warm);
  settle();
  std::shared_ptr<const PMEditorSnapshot> s = controller->snapshot();
  EXPECT_EQ(s->appliedPreset, "Warm");
  EXPECT_EQ(shapeOf(s->presetRows),
            (std::vector<std::string>{"reset", "#recent", "Warm!", "#user", "Warm!", "Cool"}));
  const std::vector<std::string> keys = keysOf(s->presetRows);
  EXPECT_EQ(keys,
            (std::vector<std::string>{before[2].previewKey, before[2].previewKey, before[3].previewKey}));
  // Dragging and committing its amount re-blends over that same base: no key changes.
  controller->editorSetPresetAmount_commit(40, false);
  EXPECT_EQ(keysOf(rows()), keys);
  controller->editorSetPresetAmount_commit(40, true);
  settle();
  s = controller->snapshot();
  EXPECT_EQ(s->appliedPreset, "Warm");
  EXPECT_EQ(keysOf(s->presetRows), keys);
  // Any other edit: no current preset, and every key follows the new develop.
  edit("cr.adj.3", 10);
  s = controller->snapshot();
  EXPECT_TRUE(s->appliedPreset.empty());
  EXPECT_EQ(shapeOf(s->presetRows),
            (std::vector<std::string>{"reset", "#recent", "Warm", "#user", "Warm", "Cool"}));
  const std::vector<std::string> edited = keysOf(s->presetRows);
  ASSERT_EQ(edited.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_NE(edited[i], keys[i]) << i;
}

TEST_F(PresetRowsTest, TheResetRowIsOffWhenNothingWouldChangeAndWhileThePhotoCannotBeEdited) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000000);
  sidecars[kA] = developOf({{"cr.adj.0", 2}});
  readOnly.insert(kB);
  openA();
  const struct {
    const char* what;
    std::function<void()> make;
    bool enabled;
  } cases[] = {
      {"an edited develop", [] {}, true},
      {"the develop Reset gives", [this] { controller->writeWhole("Reset", controller->resetDevelop()); },
       false},
      {"edited again", [this] { edit("cr.adj.0", 1); }, true},
      {"gone from the disk",
       [this] {
         gone.insert(kA);
         controller->checkPhotoOnDisk();
       },
       false},
      {"read-only",
       [this] {
         controller->openPhoto(kB);
         settle();
       },
       false},
  };
  for (const auto& c : cases) {
    c.make();
    const std::vector<PMEditorPresetRow> r = rows();
    ASSERT_FALSE(r.empty()) << c.what;
    EXPECT_TRUE(r[0].isReset) << c.what;
    EXPECT_EQ(r[0].enabled, c.enabled) << c.what;
  }
}

// ---- Pictures by key.

TEST_F(PresetRowsTest, APictureIsRenderedOnceFromTheBaseWithThePresetAndAStoredOneAnsweredAtOnce) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}, {"cr.lensOn", 1}}), 1000000000);
  ns::Dict own = developOf({{"cr.adj.1", 0.5}});
  own.set("cr.source", ns::Any(std::string("apple"))); // the photo's own decoding choice
  sidecars[kA] = own;
  openA();
  const std::string key = rows()[2].previewKey;
  previews.hold();
  controller->editorWantsPresetPreview(key);
  controller->editorWantsPresetPreview(key); // in flight: ignored
  previews.release();
  finishPreviews();
  ASSERT_EQ(previews.count(), 1u);
  const PreviewFake::Call call = previews.calls()[0];
  EXPECT_EQ(call.photo, kA);
  EXPECT_EQ(call.edge, 288);
  EXPECT_EQ(valueOf(call.develop, "cr.adj.0"), 1);
  EXPECT_EQ(valueOf(call.develop, "cr.lensOn"), 1);
  EXPECT_EQ(call.develop.get("cr.source").stringValue(), "apple");
  EXPECT_FALSE(call.develop.contains("cr.adj.1")) << "a full preset, the amount not applied";
  EXPECT_EQ(pictures->pictures, std::vector<std::string>{key + " 288x2"});
  // Asked again (the stage dropped it): from memory, no render.
  controller->editorWantsPresetPreview(key);
  finishPreviews();
  EXPECT_EQ(previews.count(), 1u);
  EXPECT_EQ(pictures->pictures, (std::vector<std::string>{key + " 288x2", key + " 288x2"}));
}

TEST_F(PresetRowsTest, AKeyOfAnotherPhotoAMalformedKeyOrAnUnreadablePresetAnswersNothingOnce) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000000);
  ASSERT_TRUE(pm::test::writeFile(folder + "/Broken.json", "{\"name\":"));
  openA();
  const std::string keys[] = {
      "preset|/photos/b.jpg|d|Warm.json|1", // another photo
      "garbage",
      "preset|" + kA + "|d|Warm.json",              // one bar after the digest: no file name
      "preset|" + kA + "d|Warm.json|1",             // the photo's path runs on
      "preset|" + kA + "|d|Missing.json|1",         // no such file
      "preset|" + kA + "|d|Broken.json|1",          // not a preset
      "preset|" + kA + "|d|../Presets/Warm.json|1", // not an entry of the folder
  };
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    pictures->pictures.clear();
    controller->editorWantsPresetPreview(key);
    controller->editorWantsPresetPreview(key); // stays in flight: asked once, answered once
    finishPreviews();
    EXPECT_EQ(pictures->pictures, std::vector<std::string>{key + " none"});
  }
  EXPECT_EQ(previews.count(), 0u);
  // The digest and the time are not checked.
  controller->editorWantsPresetPreview("preset|" + kA + "|anything|Warm.json|x|y");
  finishPreviews();
  EXPECT_EQ(previews.count(), 0u) << "the file name runs from the first bar to the last";
  controller->editorWantsPresetPreview("preset|" + kA + "|anything|Warm.json|0");
  finishPreviews();
  EXPECT_EQ(previews.count(), 1u);
}

TEST_F(PresetRowsTest, AFailedRenderStoresNothingAndTellsTheStage) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000000);
  openA();
  const std::string key = rows()[2].previewKey;
  previews.fails = true;
  controller->editorWantsPresetPreview(key);
  finishPreviews();
  EXPECT_EQ(pictures->pictures, std::vector<std::string>{key + " none"});
  EXPECT_EQ(pm::editor::presetPreviewCache().find(key), nullptr);
  previews.fails = false;
  controller->editorWantsPresetPreview(key); // no longer in flight: rendered again
  finishPreviews();
  EXPECT_EQ(previews.count(), 2u);
  EXPECT_EQ(pictures->pictures.back(), key + " 288x2");
}

TEST_F(PresetRowsTest, TheSixtyFifthPictureEvictsTheFirstEvenJustShown) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000000);
  openA();
  // Keys of one file that differ in their time: each is a picture of its own.
  auto keyOf = [](int i) { return "preset|" + kA + "|d|Warm.json|" + std::to_string(i); };
  for (int i = 1; i <= 64; ++i) controller->editorWantsPresetPreview(keyOf(i));
  finishPreviews();
  EXPECT_EQ(previews.count(), 64u);
  controller->editorWantsPresetPreview(keyOf(1)); // shown from memory: not made younger
  EXPECT_EQ(previews.count(), 64u);
  controller->editorWantsPresetPreview(keyOf(65));
  finishPreviews();
  EXPECT_EQ(previews.count(), 65u);
  EXPECT_EQ(pm::editor::presetPreviewCache().find(keyOf(1)), nullptr);
  controller->editorWantsPresetPreview(keyOf(2)); // still stored
  finishPreviews();
  EXPECT_EQ(previews.count(), 65u);
  controller->editorWantsPresetPreview(keyOf(1)); // made again
  finishPreviews();
  EXPECT_EQ(previews.count(), 66u);
  EXPECT_EQ(pm::editor::presetPreviewCache().entries.size(), 64u);
}

TEST_F(PresetRowsTest, APictureFinishedAfterASwitchIsStoredButNotHandedOver) {
  addPreset("Warm", developOf({{"cr.adj.0", 1}}), 1000000000);
  openA();
  const std::string key = rows()[2].previewKey;
  previews.hold();
  controller->editorWantsPresetPreview(key);
  controller->openPhoto(kB);
  settle();
  previews.release();
  finishPreviews();
  EXPECT_TRUE(pictures->pictures.empty());
  ASSERT_NE(pm::editor::presetPreviewCache().find(key), nullptr);
  EXPECT_EQ(pm::editor::presetPreviewCache().find(key)->width, 288);
  // A later ask for it is answered from memory.
  controller->editorWantsPresetPreview(key);
  EXPECT_EQ(pictures->pictures, std::vector<std::string>{key + " 288x2"});
  EXPECT_EQ(previews.count(), 1u);
}

// ---- The thumbnail of a saved preset.

struct ThumbnailTest : PresetRowsTest {
  void TearDown() override {
    pm::setAtomicWriteFaultHook(nullptr);
    PresetRowsTest::TearDown();
  }
  // A 600 × 400 JPEG by ImageMagick.
  std::string photo() {
    const std::string path = pm::test::makeTempDir("thumb") + "/photo.jpg";
    pm::test::run({"convert", "-size", "600x400", "gradient:#3060a0-#e0c080", "-quality", "92", path});
    return path;
  }
};

TEST_F(ThumbnailTest, TheThumbnailIsAnRgbaPngOf320OnTheLongEdge) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("identify"))
    GTEST_SKIP() << "ImageMagick is missing";
  pm::editor::setDevelopPreviewFunction({}); // the editor's own develop
  const std::string source = photo();
  const std::string thumbnail = folder + "/Warm.png";
  controller->queuePresetThumbnail(source, developOf({{"cr.adj.0", 0.5}}), thumbnail);
  pm::editor::presetPreviewQueue().waitUntilIdle();
  std::string identify;
  ASSERT_EQ(pm::test::run({"identify", "-format", "%m %z %[channels] %w %h", thumbnail}, &identify), 0)
      << identify;
  EXPECT_EQ(identify, "PNG 8 srgba 320 213");
}

TEST_F(ThumbnailTest, AFailedWriteIsLoggedAndAFailedRenderWritesAndLogsNothing) {
  const std::string thumbnail = folder + "/Warm.png";
  const std::string line = "EDITOR: the preset thumbnail was not written: ";
  const size_t before = logCount(line);
  previews.fails = true;
  controller->queuePresetThumbnail(kA, ns::Dict(), thumbnail);
  pm::editor::presetPreviewQueue().waitUntilIdle();
  EXPECT_EQ(logCount(line), before);
  EXPECT_FALSE(pm::path::exists(thumbnail));
  previews.fails = false;
  pm::setAtomicWriteFaultHook(
      [](pm::AtomicWriteStep step, size_t*) { return step == pm::AtomicWriteStep::Write ? ENOSPC : 0; });
  controller->queuePresetThumbnail(kA, ns::Dict(), thumbnail);
  pm::editor::presetPreviewQueue().waitUntilIdle();
  EXPECT_EQ(logCount(line), before + 1);
  EXPECT_FALSE(pm::path::exists(thumbnail));
  pm::setAtomicWriteFaultHook(nullptr);
  controller->queuePresetThumbnail(kA, ns::Dict(), thumbnail);
  pm::editor::presetPreviewQueue().waitUntilIdle();
  EXPECT_TRUE(pm::path::exists(thumbnail));
  EXPECT_EQ(logCount(line), before + 1);
}

} // namespace
} // namespace presets_test
