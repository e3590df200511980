// SPDX-License-Identifier: GPL-3.0-or-later
// Level files and metadata: the on-disk format, usability, atomic writes, turned levels, the
// removal of levels made from an older version of a source.
#include "cache/level_files.h"
#include "foundation/atomic_write.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "tests/cache/cache_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

namespace {

using pm::cache::LevelFileHooks;
using pm::cache::LevelFiles;
using pm::cache::LevelMetadata;
using pm::cache::Resolution;
using pm::cache::XMPTransformState;
namespace cachetest = pm::cache::test;

// GoogleTest builds a new fixture object for each test, so levels and photos of one test never
// meet those of another. Members are initialised in the order written: root must stay above files,
// which takes it in its constructor.
struct LevelFilesFixture : ::testing::Test {
  std::string root = pm::test::makeTempDir("cache");
  std::string photos = pm::test::makeTempDir("photos");
  LevelFiles files{root};
  // Left empty, so the files answer from the source itself. A test that needs an override makes
  // its own hooks.
  LevelFileHooks hooks;

  std::string makeSource(const std::string& name, const std::string& size = "300x200",
                         const std::vector<std::string>& extra = {}) {
    std::string path = pm::path::join(photos, name);
    std::vector<std::string> args{"-size", size, "plasma:fractal", "-seed", "3"};
    // Extra arguments go before the path because convert takes its last argument as the output
    // file.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path);
    EXPECT_TRUE(cachetest::convert(args));
    return path;
  }

  // What the generator does for one level: the level file, then its develop state's metadata.
  std::string writeLevelAndMetadata(const std::string& source, Resolution level,
                                    const XMPTransformState& state, bool dropOtherVersions) {
    // The level is written before its metadata, and the metadata is what makes it usable. The
    // reverse order would for a moment describe a level that isn't there yet.
    std::string folder = files.entryFolder(source);
    std::filesystem::create_directories(folder);
    int32_t px = pm::cache::pixelsOf(level);
    std::string error;
    // The height is px * 2 / 3 in whole numbers, so 256 gives 256x170 and 512 gives 512x341. The
    // suffix for the develop state goes into the file name, which keeps levels of different edits
    // apart in one folder.
    std::string written =
        pm::cache::writeLevel(cachetest::gradientImage(px, px * 2 / 3), folder,
                              pm::cache::levelStem(level, files.levelSuffix(source, state, hooks)), &error);
    EXPECT_FALSE(written.empty()) << error;
    LevelMetadata metadata;
    auto identity = files.sourceIdentity(source, hooks);
    metadata.originalModificationDate = identity ? identity->modificationTime : pm::time::now();
    metadata.cacheCreationDate = pm::time::now();
    metadata.xmpTransform = state;
    metadata.formatVersion = pm::cache::formatVersionFor(source);
    // Without a recorded size a level isn't usable under the default hooks, so an unreadable
    // identity leaves metadata that vouches for nothing.
    if (identity) metadata.sourceByteSize = identity->byteSize;
    // Fixed values, also for sources made at another size. The 800x600 photo further down gets
    // them too and its level is still usable, so usability doesn't hang on them.
    metadata.sourceWidth = 300;
    metadata.sourceHeight = 200;
    // Both branches write the metadata of this state. Only writeStateMetadata also removes sibling
    // levels that the stored metadata can't tie to the current source version.
    if (dropOtherVersions)
      EXPECT_TRUE(files.writeStateMetadata(source, state, metadata, level, hooks, &error)) << error;
    else
      EXPECT_TRUE(pm::cache::writeMetadata(files.metadataPath(source, state, hooks), metadata, &error))
          << error;
    return written;
  }
};

// Checks the files with outside tools (jxlinfo, jq, stat) instead of the cache's own readers, so a
// mistake shared by writer and reader can't hide. The tools must be installed where the tests run.
TEST_F(LevelFilesFixture, LadderOnDiskAsJpegXlWithMetadataInOrder) {
  std::string source = makeSource("ladder.jpg");
  XMPTransformState state;
  // The levels share one metadata.json, rewritten on each pass. Earlier levels survive because the
  // source stays the same throughout.
  for (Resolution level : pm::cache::allResolutions()) writeLevelAndMetadata(source, level, state, true);
  std::string folder = files.entryFolder(source);
  EXPECT_EQ(pm::path::lastComponent(folder), pm::path::keyDigest(source));
  for (Resolution level : pm::cache::allResolutions()) {
    int32_t px = pm::cache::pixelsOf(level);
    std::string out;
    ASSERT_EQ(pm::test::run({"jxlinfo", pm::path::join(folder, std::to_string(px) + ".jxl")}, &out), 0);
    // For the 512 level this looks for "512x341", the size written by the helper.
    EXPECT_NE(out.find(std::to_string(px) + "x" + std::to_string(px * 2 / 3)), std::string::npos) << out;
    EXPECT_TRUE(files.hasUsableLevel(source, level, state, hooks));
    EXPECT_EQ(files.cachedLevelPath(source, level, state, hooks),
              pm::path::join(folder, std::to_string(px) + ".jxl"));
  }
  std::string metadata = pm::path::join(folder, "metadata.json");
  std::string out;
  // keys_unsorted gives the keys as they stand in the file, where plain keys would sort them and
  // hide a changed order.
  ASSERT_EQ(pm::test::run({"jq", "-c", "keys_unsorted", metadata}, &out), 0);
  EXPECT_EQ(out, R"(["originalModificationDate","cacheCreationDate","xmpTransform","formatVersion",)"
                 R"("sourceByteSize","sourceWidth","sourceHeight"])"
                 "\n");
  ASSERT_EQ(pm::test::run({"jq", "-c", ".xmpTransform", metadata}, &out), 0);
  // An unedited state is stored with these two fields alone; exposure and the other settings don't
  // appear at their defaults.
  EXPECT_EQ(out, "{\"rotation\":0,\"hasCrop\":false}\n");
  std::string stored, stamp;
  ASSERT_EQ(pm::test::run({"jq", ".originalModificationDate", metadata}, &stored), 0);
  ASSERT_EQ(pm::test::run({"stat", "-c", "%Y", source}, &stamp), 0);
  // The file holds Unix time minus 978307200, and reading adds it back. The tolerance of one
  // second is needed because stat prints whole seconds while the stored time can have a fraction.
  EXPECT_NEAR(std::stod(stored), std::stod(stamp) - 978307200.0, 1.0);
  ASSERT_EQ(pm::test::run({"jq", ".sourceByteSize", metadata}, &out), 0);
  EXPECT_EQ(std::stoll(out), static_cast<long long>(*pm::path::fileSize(source)));
  // No temporary is left beside the files.
  for (const std::string& name : pm::test::namesIn(folder))
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// A level is looked up by stem whatever its extension, so two files named 256 would leave it open
// which one is read. Writing the stem has to leave just the new file.
TEST_F(LevelFilesFixture, WritingAStemRemovesItsOtherExtensions) {
  std::string source = makeSource("stray.jpg");
  std::string folder = files.entryFolder(source);
  std::filesystem::create_directories(folder);
  std::string stray = pm::path::join(folder, "256.jpg");
  ASSERT_TRUE(cachetest::convert({"-size", "256x171", "xc:blue", stray}));
  // A level cached as JPEG is found and read as JPEG.
  EXPECT_EQ(pm::cache::findLevelFile(folder, "256"), stray);
  auto read = pm::cache::readLevelFile(stray);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->width, 256);
  writeLevelAndMetadata(source, Resolution::r256, XMPTransformState(), true);
  EXPECT_FALSE(pm::path::exists(stray));
  EXPECT_EQ(pm::cache::findLevelFile(folder, "256"), pm::path::join(folder, "256.jxl"));
}

// Fails the write once while the content is being written and once at the rename. Either way the
// old level must stay byte for byte and remain usable.
TEST_F(LevelFilesFixture, FailedWriteLeavesNoTemporaryAndKeepsTheOldLevel) {
  std::string source = makeSource("fault.jpg");
  std::string level = writeLevelAndMetadata(source, Resolution::r512, XMPTransformState(), true);
  std::string before = pm::test::readFile(level);
  std::string folder = files.entryFolder(source);
  for (pm::AtomicWriteStep failing : {pm::AtomicWriteStep::Write, pm::AtomicWriteStep::Rename}) {
    // Static because the hook is a lambda without captures, which can still read a static
    // variable. It is assigned separately on the next line, as an initialiser would run on the
    // first pass only.
    static pm::AtomicWriteStep failingStep;
    failingStep = failing;
    pm::setAtomicWriteFaultHook(
        [](pm::AtomicWriteStep step, std::size_t*) { return step == failingStep ? EIO : 0; });
    std::string error;
    // 512x300 differs from the 512x341 already on disk, so a write that got through would change
    // the bytes compared below.
    EXPECT_EQ(pm::cache::writeLevel(cachetest::gradientImage(512, 300), folder, "512", &error), "");
    EXPECT_FALSE(error.empty());
    // Cleared so that the next message check can't pass on the text left by writeLevel.
    error.clear();
    // Default metadata doesn't describe this source. Had it replaced metadata.json, the usability
    // check at the end of the loop would fail.
    EXPECT_FALSE(pm::cache::writeMetadata(pm::path::join(folder, "metadata.json"), LevelMetadata(), &error));
    EXPECT_FALSE(error.empty());
    // Removed before the checks, which use EXPECT throughout the loop, so a failure above can't
    // skip this line and leave later writes failing.
    pm::setAtomicWriteFaultHook(nullptr);
    for (const std::string& name : pm::test::namesIn(folder))
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    EXPECT_EQ(pm::test::readFile(level), before);
    EXPECT_TRUE(files.hasUsableLevel(source, Resolution::r512, XMPTransformState(), hooks));
  }
}

// A level counts as current only while its source is no newer than recorded, has the recorded size
// and is asked for in the same develop state.
TEST_F(LevelFilesFixture, ChangedSourceMakesLevelsUnusable) {
  struct Change {
    const char* name;
    std::vector<std::string> command; // {} + source path
  };
  const Change changes[] = {
      {"later time", {"touch", "-d", "+1 hour"}},
      {"one byte more", {"truncate", "-s", "+1"}},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    std::string source = makeSource(std::string(change.name) + ".jpg");
    writeLevelAndMetadata(source, Resolution::r256, XMPTransformState(), true);
    // The level has to be usable before the change, otherwise finding it unusable afterwards would
    // prove nothing.
    ASSERT_TRUE(files.hasUsableLevel(source, Resolution::r256, XMPTransformState(), hooks));
    std::vector<std::string> argv = change.command;
    // The path goes last, which gives for example "truncate -s +1 photo.jpg".
    argv.push_back(source);
    ASSERT_EQ(pm::test::run(argv), 0);
    EXPECT_FALSE(files.hasUsableLevel(source, Resolution::r256, XMPTransformState(), hooks));
  }
  // A time moving backwards keeps the level current.
  std::string source = makeSource("earlier.jpg");
  writeLevelAndMetadata(source, Resolution::r256, XMPTransformState(), true);
  ASSERT_EQ(pm::test::run({"touch", "-d", "-1 hour", source}), 0);
  EXPECT_TRUE(files.hasUsableLevel(source, Resolution::r256, XMPTransformState(), hooks));
  // Another develop state does not match the stored one.
  XMPTransformState edited;
  edited.exposure = 0.5;
  // The edited state has a suffix of its own, and no level or metadata was written under it.
  EXPECT_FALSE(files.hasUsableLevel(source, Resolution::r256, edited, hooks));
}

TEST_F(LevelFilesFixture, SeveralLevelsAreUsableTogetherOnlyWhenEachIs) {
  std::string source = makeSource("several.jpg");
  XMPTransformState state;
  const std::vector<Resolution> walk = {Resolution::r2048, Resolution::r1024, Resolution::r512};
  // With no levels asked for there is nothing that could be missing, so the answer is true even
  // before anything is cached.
  EXPECT_TRUE(files.hasUsableLevels(source, {}, state, hooks));
  EXPECT_FALSE(files.hasUsableLevels(source, walk, state, hooks));
  // The largest and the smallest level are written first, leaving a gap in the middle: checking
  // just the ends of the list would wrongly pass.
  writeLevelAndMetadata(source, Resolution::r2048, state, true);
  writeLevelAndMetadata(source, Resolution::r512, state, true);
  EXPECT_FALSE(files.hasUsableLevels(source, walk, state, hooks)); // 1024 is missing
  writeLevelAndMetadata(source, Resolution::r1024, state, true);
  EXPECT_TRUE(files.hasUsableLevels(source, walk, state, hooks));
  XMPTransformState edited;
  edited.rotation = 90;
  // All three files exist, but for the unedited state. A rotation makes it another state, so they
  // don't count.
  EXPECT_FALSE(files.hasUsableLevels(source, walk, edited, hooks));
  // A changed source: none of them is current any more.
  ASSERT_TRUE(cachetest::convert({source, "-quality", "80", source}));
  EXPECT_FALSE(files.hasUsableLevels(source, walk, state, hooks));
  for (Resolution level : walk) EXPECT_FALSE(files.hasUsableLevel(source, level, state, hooks));
}

// One metadata.json speaks for all levels of a develop state. Once it is rewritten for the new
// photo, old 512, 1024 and 2048 files left in place would look current, so they have to go in the
// same step.
TEST_F(LevelFilesFixture, ReplacedSourceTakesItsOlderLargerLevelsAway) {
  std::string source = makeSource("replaced.jpg", "800x600");
  XMPTransformState state;
  for (Resolution level : {Resolution::r2048, Resolution::r1024, Resolution::r512, Resolution::r256})
    writeLevelAndMetadata(source, level, state, true);
  std::string folder = files.entryFolder(source);
  // The photo is replaced by another version of itself; only its 256 level is asked for again.
  ASSERT_TRUE(cachetest::convert({source, "-quality", "80", source}));
  writeLevelAndMetadata(source, Resolution::r256, state, true);
  EXPECT_TRUE(files.hasUsableLevel(source, Resolution::r256, state, hooks));
  for (Resolution level : {Resolution::r512, Resolution::r1024, Resolution::r2048}) {
    SCOPED_TRACE(pm::cache::pixelsOf(level));
    // Unusable alone isn't enough: the next line also wants the file gone, since a lookup by stem
    // would still find it.
    EXPECT_FALSE(files.hasUsableLevel(source, level, state, hooks));
    EXPECT_EQ(pm::cache::findLevelFile(folder, std::to_string(pm::cache::pixelsOf(level))), "");
  }
  // A level written again for the same source version leaves its siblings alone.
  writeLevelAndMetadata(source, Resolution::r512, state, true);
  // The 512 level was just made from the same source version, and the stored metadata says so, so
  // this second write keeps it.
  writeLevelAndMetadata(source, Resolution::r256, state, true);
  EXPECT_TRUE(files.hasUsableLevel(source, Resolution::r512, state, hooks));
  // Metadata that cannot vouch for anything (here: gone) cannot keep the other levels either.
  std::filesystem::remove(pm::path::join(folder, "metadata.json"));
  // The 512 file is in fact current here, but nothing on disk proves it any more. It is removed,
  // at the cost of making it again.
  writeLevelAndMetadata(source, Resolution::r256, state, true);
  EXPECT_EQ(pm::cache::findLevelFile(folder, "512"), "");
}

TEST_F(LevelFilesFixture, MetadataReading) {
  struct Case {
    const char* name;
    const char* text;
    bool valid;
  };
  // The checks below the loop pick rows 4 ("older date only") and 6 ("full") by index, so a row
  // added above either one means changing those numbers.
  const Case cases[] = {
      {"not json", "{", false},
      {"not an object", "[1]", false},
      {"no transform", R"({"originalModificationDate":1,"cacheCreationDate":2})", false},
      {"bad transform",
       R"({"originalModificationDate":1,"cacheCreationDate":2,"xmpTransform":{"rotation":0}})", false},
      {"older date only", R"({"modificationDate":100,"xmpTransform":{"rotation":0,"hasCrop":false}})", true},
      {"no dates", R"({"xmpTransform":{"rotation":0,"hasCrop":false}})", false},
      {"full",
       R"({"originalModificationDate":1,"cacheCreationDate":2,"xmpTransform":{"rotation":0,"hasCrop":false},)"
       R"("formatVersion":2004.4,"sourceByteSize":"12","sourceWidth":30.6})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto metadata = LevelMetadata::fromJsonText(c.text);
    EXPECT_EQ(metadata.has_value(), c.valid);
  }
  // A single modificationDate stands in for both dates: 100 in the file becomes 100 + 978307200
  // for each. A missing formatVersion reads as 1.
  auto older = LevelMetadata::fromJsonText(cases[4].text);
  EXPECT_DOUBLE_EQ(older->originalModificationDate, 100 + 978307200.0);
  EXPECT_DOUBLE_EQ(older->cacheCreationDate, 100 + 978307200.0);
  EXPECT_EQ(older->formatVersion, 1);
  auto full = LevelMetadata::fromJsonText(cases[6].text);
  // Fractions are rounded to the nearest whole number: 2004.4 gives 2004 and 30.6 gives 31. A size
  // given as the string "12" is treated as absent and doesn't make the rest invalid.
  EXPECT_EQ(full->formatVersion, 2004);
  EXPECT_FALSE(full->sourceByteSize);
  EXPECT_EQ(full->sourceWidth, 31);

  LevelMetadata m;
  m.originalModificationDate = 1000;
  m.cacheCreationDate = 2000;
  // 1999 is later than the recorded source time of 1000 but before the level was made at 2000, so
  // it still counts as fresh. 2000.5 lies after the making and doesn't.
  EXPECT_TRUE(m.isFreshFor(1999));
  EXPECT_FALSE(m.isFreshFor(2000.5));
  EXPECT_TRUE(m.isFreshFor(1000.0005));
}

TEST_F(LevelFilesFixture, MetadataWithoutSizeAndTheDisconnectedVolumeHook) {
  std::string source = makeSource("offline.jpg");
  writeLevelAndMetadata(source, Resolution::r256, XMPTransformState(), true);
  std::string metadataPath = files.metadataPath(source, XMPTransformState(), hooks);
  auto metadata = pm::cache::readMetadataFile(metadataPath);
  ASSERT_TRUE(metadata);
  // Metadata without a size is still valid to read, but a level can't be matched to its source by
  // it.
  metadata->sourceByteSize.reset();
  ASSERT_TRUE(pm::cache::writeMetadata(metadataPath, *metadata));
  EXPECT_FALSE(files.hasUsableLevel(source, Resolution::r256, XMPTransformState(), hooks));
  // While the suffix hook answers, only the format version counts.
  LevelFileHooks offline;
  // Returning an empty suffix sends each request to the unsuffixed level and metadata. The checks
  // that would otherwise refuse are all provoked here: no recorded size, a source one hour newer
  // and an edited state.
  offline.levelSuffixOverride = [](const std::string&) { return std::optional<std::string>(""); };
  ASSERT_EQ(pm::test::run({"touch", "-d", "+1 hour", source}), 0);
  XMPTransformState edited;
  edited.exposure = 1;
  EXPECT_TRUE(files.hasUsableLevel(source, Resolution::r256, edited, offline));
  EXPECT_EQ(files.levelSuffix(source, edited, offline), "");
  // The last argument passes over the override, so the true suffix of the state can be had even
  // while the hook answers.
  EXPECT_EQ(files.levelSuffix(source, edited, offline, true), "_x" + edited.recipeKey());
  XMPTransformState radiusOnly;
  // A sharpening radius on its own yields no suffix, so such a photo shares its levels with the
  // unedited one.
  radiusOnly.sharpenRadius = 1;
  EXPECT_EQ(files.levelSuffix(source, radiusOnly, hooks), "");
}

// A level lying on its side while its source stands upright was turned by a quarter. This is
// judged from proportions, so cases where they prove nothing must answer no.
TEST_F(LevelFilesFixture, QuarterTurnedLevelIsDropped) {
  std::string source = makeSource("portrait.jpg", "200x300");
  std::string folder = files.entryFolder(source);
  std::filesystem::create_directories(folder);
  ASSERT_FALSE(pm::cache::writeLevel(cachetest::gradientImage(300, 200), folder, "256").empty());
  // Upright, 2 to 3, like the 200x300 photo. A 300x200 level contradicts it and a 200x300 level
  // agrees.
  pm::cache::SourceFacts portrait{2000, 3000, 1};
  EXPECT_TRUE(files.isQuarterTurnedLevel(300, 200, source, XMPTransformState(), portrait, hooks));
  EXPECT_FALSE(files.isQuarterTurnedLevel(200, 300, source, XMPTransformState(), portrait, hooks));
  XMPTransformState cropped;
  // A crop can turn an upright photo into a wide picture, so the proportions of the whole source
  // no longer say anything.
  cropped.hasCrop = true;
  EXPECT_FALSE(files.isQuarterTurnedLevel(300, 200, source, cropped, portrait, hooks));
  EXPECT_FALSE(files.isQuarterTurnedLevel(300, 200, "/p/x.CR2", XMPTransformState(), portrait, hooks));
  // A square source has no long side to compare with, so a turn can't be told.
  EXPECT_FALSE(files.isQuarterTurnedLevel(300, 200, source, XMPTransformState(),
                                          pm::cache::SourceFacts{3000, 3000, 1}, hooks));

  // The size comes from the caller and isn't read from the file: 256.jxl is 300x200 in both calls,
  // yet the first one passes 200x300 and keeps it.
  EXPECT_FALSE(files.dropQuarterTurnedLevel(200, 300, source, Resolution::r256, XMPTransformState(), hooks));
  EXPECT_TRUE(pm::path::exists(pm::path::join(folder, "256.jxl")));
  EXPECT_TRUE(files.dropQuarterTurnedLevel(300, 200, source, Resolution::r256, XMPTransformState(), hooks));
  EXPECT_FALSE(pm::path::exists(pm::path::join(folder, "256.jxl")));
  EXPECT_NE(cachetest::logText().find(
                "🧭 GEOMETRIA: portrait.jpg @256px (300×200) è girata di un quarto rispetto a "
                "tiff:Orientation — — livello buttato e rifatto"),
            std::string::npos)
      << cachetest::logText();
}

TEST_F(LevelFilesFixture, DevelopStatesCountsAndAnyDevelopLevels) {
  std::string source = makeSource("states.jpg");
  XMPTransformState plain, edited;
  edited.exposure = 0.5;
  writeLevelAndMetadata(source, Resolution::r256, plain, true);
  // Puts a clear gap between the two states, because the list checked below has the later one
  // first.
  ASSERT_EQ(pm::test::run({"sleep", "0.05"}), 0);
  writeLevelAndMetadata(source, Resolution::r1024, edited, true);
  std::string folder = files.entryFolder(source);
  // A copy under another spelling of the extension; the count of two below shows that it adds no
  // third state.
  pm::test::writeFile(pm::path::join(folder, "metadata.JSON"),
                      pm::test::readFile(pm::path::join(folder, "metadata.json")));
  // Document pages keep their metadata beside the states; none of them is a develop state.
  for (const char* page : {"metadata_p2.json", "metadata_p10.json", "metadata_x0b5e93d1_p3.json"})
    pm::test::writeFile(pm::path::join(folder, page),
                        pm::test::readFile(pm::path::join(folder, "metadata.json")));
  auto states = files.cachedDevelopStates(source);
  ASSERT_EQ(states.size(), 2u);
  // Each entry pairs a file suffix with the state read from its metadata. The edited state comes
  // first as the newer one, the unedited one follows with an empty suffix.
  EXPECT_EQ(states[0].first, "_x" + edited.recipeKey());
  EXPECT_TRUE(states[0].second == edited);
  EXPECT_EQ(states[1].first, "");

  EXPECT_TRUE(files.hasLevelFileForAnyDevelop(source, 256));
  // The 1024 level exists for the edited state alone and is found without naming that state.
  EXPECT_TRUE(files.hasLevelFileForAnyDevelop(source, 1024));
  EXPECT_FALSE(files.hasLevelFileForAnyDevelop(source, 512));
  EXPECT_FALSE(files.hasLevelFileForAnyDevelop("/nowhere/x.jpg", 256));

  // Three entries that mustn't count as cached sources: a folder with an ordinary name, a folder
  // of 64 capital letters, and a file whose name has the right form but isn't a folder. One source
  // remains.
  std::filesystem::create_directories(pm::path::join(root, "RawDecode"));
  std::filesystem::create_directories(pm::path::join(root, std::string(64, 'A')));
  pm::test::writeFile(pm::path::join(root, std::string(64, 'a')), "x");
  EXPECT_EQ(files.cachedSourceCount(), 1);
  EXPECT_GT(files.diskUsageBytes(), 0);
  // Pixel sizes must match a level exactly; 300 isn't rounded to 256 or 512.
  EXPECT_FALSE(pm::cache::resolutionForPixels(300));
  EXPECT_EQ(pm::cache::resolutionForPixels(1024), Resolution::r1024);
  // The version is chosen by the extension of the path, as none of these files exist. Levels of
  // different kinds of source can thus be made outdated separately.
  EXPECT_EQ(pm::cache::formatVersionFor("/a/b.mp4"), 2004);
  EXPECT_EQ(pm::cache::formatVersionFor("/a/b.svg"), 4004);
  EXPECT_EQ(pm::cache::formatVersionFor("/a/b.jpg"), 4);
  EXPECT_EQ(pm::cache::temporaryToken().size(), 8u);
}

} // namespace
