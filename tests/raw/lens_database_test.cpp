// SPDX-License-Identifier: GPL-3.0-or-later
// The lens database: what a file's elements become, when the files are (re)loaded, and the
// Debian lens-database files the build copies beside the program.
#include "raw/lens_database.h"
#include "tests/raw/lens_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace lt = pm::test::lens;

// Only one of the three lenses and one of the two cameras survive. The others show what drops an
// entry: a model given only with lang="en", a model of blanks, and no model at all.
TEST(LensDatabase, ModelAndMakerLanguageRules) {
  lt::useDatabase(R"(
<lens><maker>Acme</maker><model lang="en">English only</model></lens>
<lens>
  <maker>Acme</maker><maker lang="en">ACME Corp</maker><maker>Later</maker>
  <model lang="de">Deutsch</model><model>Plain</model><model lang="en">English</model><model lang="en">English 2</model>
  <model xml:lang="en">not english</model>
</lens>
<camera><maker lang="fr">Premier</maker><maker>Second</maker><model>Cam</model></camera>
<camera><model>  </model></camera>
<lens/>
)");
  const auto c = lt::contents();
  // These size checks are ASSERTs because the lines after them index into the list.
  ASSERT_EQ(c.lenses.size(), 1u);
  const auto& lens = c.lenses[0];
  EXPECT_EQ(lens.maker, "ACME Corp"); // lang="en" wins wherever it stands
  EXPECT_EQ(lens.model, "Deutsch");   // the first model not marked lang="en"
  EXPECT_EQ(lens.modelEn, "English");
  ASSERT_EQ(c.cameras.size(), 1u);
  EXPECT_EQ(c.cameras[0].maker, "Premier"); // without lang="en" the first one wins
  EXPECT_TRUE(c.loaded);
}

TEST(LensDatabase, MountsCropFactorsAndCalibration) {
  lt::useDatabase(R"(
<camera><model>C1</model><mount>First</mount><mount>Second</mount><mount></mount><mount/>
  <cropfactor>1.5</cropfactor><cropfactor>2.0</cropfactor>
  <distortion model="ptlens" focal="1" a="1"/></camera>
<camera><model>C2</model><cropfactor>about 1.5</cropfactor></camera>
<lens><model>L1</model><mount>A</mount><mount></mount><mount>B</mount><cropfactor>1.613</cropfactor>
 <calibration>
  <distortion model="ptlens" focal="10" a="0.01" b="-0.02" c="0.03"/>
  <distortion model="poly5" focal="12" k1="0.1" k2="0.2"/>
  <distortion model="poly3" focal="14" k1="0.3" k2="9"/>
  <distortion model="PTLENS" focal="16" a="1"/>
  <distortion focal="18" a="1"/>
  <distortion model="acm" focal="20" k1="1"/>
  <tca model="linear" focal="10" kr="1.0003" kb="0.9997"/>
  <tca model="poly3" focal="12" vr="1.1" cr="0.1" br="0.2" vb="0.9" cb="0.3" bb="0.4"></tca>
  <vignetting model="pa" focal="10" aperture="2.8" k1="-0.5" k2="0.25" k3="-0.125"/>
  <vignetting focal="11"/>
 </calibration>
</lens>)");
  const auto c = lt::contents();
  ASSERT_EQ(c.cameras.size(), 2u);
  EXPECT_EQ(c.cameras[0].mount, "Second"); // the last non-empty one
  // Crop factors follow the same rule as the camera's mounts: 2.0 comes after 1.5 and replaces it.
  EXPECT_FLOAT_EQ(c.cameras[0].cropFactor, 2.f);
  EXPECT_EQ(c.cameras[1].cropFactor, 0.f); // text that does not start with a number
  ASSERT_EQ(c.lenses.size(), 1u);
  const auto& lens = c.lenses[0];
  // A lens collects all its non-empty mounts in file order, where a camera keeps a single one.
  EXPECT_EQ(lens.mounts, (std::vector<std::string>{"A", "B"}));
  EXPECT_FLOAT_EQ(lens.cropFactor, 1.613f);
  // Of six points, those at focal 10, 12 and 14 remain in file order, which is why indexes 0 to 2
  // below are ptlens, poly5 and poly3.
  ASSERT_EQ(lens.distortion.size(), 3u); // wrong case, no model and unknown models dropped
  EXPECT_EQ(lens.distortion[0].model, JWLensDistortionModel::ptlens);
  EXPECT_FLOAT_EQ(lens.distortion[0].coefficients[2], 0.03f);
  EXPECT_EQ(lens.distortion[1].model, JWLensDistortionModel::poly5);
  EXPECT_FLOAT_EQ(lens.distortion[1].coefficients[1], 0.2f);
  EXPECT_EQ(lens.distortion[1].coefficients[2], 0.f);
  EXPECT_EQ(lens.distortion[2].model, JWLensDistortionModel::poly3);
  EXPECT_FLOAT_EQ(lens.distortion[2].coefficients[0], 0.3f);
  // A poly3 point reads k1 only; the k2="9" in the file must not leak into the second coefficient.
  EXPECT_EQ(lens.distortion[2].coefficients[1], 0.f);
  ASSERT_EQ(lens.tca.size(), 2u);
  const auto& linear = lens.tca[0]; // only linear-model attributes: identity
  // The linear entry is kept in the list, but its kr and kb are not carried over: the two v values
  // stay 1 and the rest 0.
  EXPECT_EQ(std::vector<float>({linear.vr, linear.cr, linear.br, linear.vb, linear.cb, linear.bb}),
            std::vector<float>({1, 0, 0, 1, 0, 0}));
  EXPECT_FLOAT_EQ(lens.tca[1].bb, 0.4f);
  ASSERT_EQ(lens.vignetting.size(), 2u);
  // The file gives no distance for this point, so 1000 is the default.
  EXPECT_FLOAT_EQ(lens.vignetting[0].distance, 1000.f);
  EXPECT_FLOAT_EQ(lens.vignetting[0].k3, -0.125f);
  // A vignetting point without a model is kept, unlike a distortion point without one, and its
  // absent aperture reads as 0.
  EXPECT_EQ(lens.vignetting[1].aperture, 0.f);
}

// Stale content is the probe here: a file is rewritten on disk, and whether the old or the new
// model name comes back tells whether a reload took place.
TEST(LensDatabase, FilesInListOrderAndEqualListsDoNotReload) {
  const std::string dir = pm::test::makeTempDir("lensdb");
  const std::string a = lt::writeDatabase(dir, "lensfun-a.xml", "<lens><model>A</model></lens>");
  const std::string b =
      lt::writeDatabase(dir, "lensfun-b.xml", "<lens><model>B</model></lens><lens><model>B</model></lens>");
  // b is listed before a so that the result can only come from list order, not from sorted names.
  JWLensDBSetFiles({b, a});
  auto c = lt::contents();
  ASSERT_EQ(c.lenses.size(), 3u); // duplicates stay
  EXPECT_EQ(c.lenses[0].model, "B");
  EXPECT_EQ(c.lenses[2].model, "A");

  lt::writeDatabase(dir, "lensfun-a.xml", "<lens><model>A2</model></lens>");
  JWLensDBSetFiles({b, a}); // the same list: nothing cleared
  // This step relies on the folder still being empty; if another one were set, the call would
  // count as a change and A2 would show up too early.
  JWLensDBSetFolder("");    // the same (empty) folder
  EXPECT_EQ(lt::contents().lenses.back().model, "A");
  JWLensDBSetFolder(dir); // another folder clears
  EXPECT_EQ(lt::contents().lenses.back().model, "A2");
  JWLensDBSetFiles({a}); // another list clears
  c = lt::contents();
  ASSERT_EQ(c.lenses.size(), 1u);
  EXPECT_EQ(c.lenses[0].model, "A2");
}

TEST(LensDatabase, FailedLoadIsNotRepeatedUntilASetterChangesSomething) {
  const std::string dir = pm::test::makeTempDir("lensdb");
  const std::string missing = dir + "/lensfun-missing.xml";
  JWLensDBSetFiles({missing});
  // This question triggers the load that fails. Without it the first load would happen after the
  // file exists, and the test would prove nothing.
  EXPECT_TRUE(lt::contents().lenses.empty());
  lt::writeDatabase(dir, "lensfun-missing.xml", "<lens><model>Now here</model></lens>");
  auto c = lt::contents();
  EXPECT_TRUE(c.lenses.empty());
  EXPECT_FALSE(c.loaded);
  // The file list stays the same; the new folder alone discards the failed result, so the next
  // question tries the files again.
  JWLensDBSetFolder(dir);
  c = lt::contents();
  ASSERT_EQ(c.lenses.size(), 1u);
  EXPECT_TRUE(c.loaded);
}

// The good file stands last in the list, so its lens appears only if every bad file before it was
// passed over without ending the load.
TEST(LensDatabase, UnreadableEmptyOddAndHugeFilesAreSkipped) {
  const std::string dir = pm::test::makeTempDir("lensdb");
  const std::string good = lt::writeDatabase(dir, "lensfun-good.xml", "<lens><model>Good</model></lens>");
  const std::string empty = dir + "/lensfun-empty.xml";
  pm::test::writeFile(empty, "");
  const std::string fifo = dir + "/lensfun-fifo.xml";
  // Opening a FIFO for reading normally blocks until a writer appears, which is why the load below
  // runs under a time limit.
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, fifo));
  const std::string folder = dir + "/lensfun-folder.xml";
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::folder, folder));
  // Past the 64 MiB cap: a sparse file whose first bytes are a valid database.
  const std::string huge = lt::writeDatabase(dir, "lensfun-huge.xml", "<lens><model>Huge</model></lens>");
  // One byte past the cap is the smallest size that must be refused. Extending the file leaves its
  // valid start in place, so a reader that ignored the size could still find the lens "Huge".
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kJWLensDBMaxFileBytes) + 1), 0);
  const std::string notDb = dir + "/lensfun-text.xml";
  pm::test::writeFile(notDb, "just some text, no tags");
  JWLensDBSetFiles({empty, fifo, folder, huge, notDb, good});
  const auto c = pm::test::withinTime("load past a FIFO", [] { return lt::contents(); });
  ASSERT_EQ(c.lenses.size(), 1u);
  EXPECT_EQ(c.lenses[0].model, "Good");
}

// Counts what two XPath expressions select in a file, with one xmllint run; false when it fails.
bool xpathCounts(const std::string& file, const std::string& a, const std::string& b, int& countA,
                 int& countB) {
  std::string out;
  // Joining both counts in one string, such as "12 3", lets a single run answer for lenses and
  // cameras.
  const std::string expression = "concat(count(" + a + "), ' ', count(" + b + "))";
  if (pm::test::run({"xmllint", "--xpath", expression, file}, &out) != 0) return false;
  // Both numbers must parse. On false the counts may be partly written, so callers must not use
  // them.
  return std::sscanf(out.c_str(), "%d %d", &countA, &countB) == 2;
}

// Compares the loader with an independent XML parser over real files, so the expected totals
// follow the installed data and need no edit when it changes.
TEST(LensDatabase, DebianFilesLoadAsManyEntriesAsXPathCounts) {
  if (!pm::test::haveProgram("xmllint")) GTEST_SKIP() << "xmllint missing (scripts/setup.sh)";
  const std::string folder = std::string(PM_BIN_DIR) + "/Resources/LensDB";
  std::vector<std::string> files;
  for (const auto& name : pm::test::namesIn(folder))
    if (name.starts_with("lensfun-") && name.ends_with(".xml")) files.push_back(folder + "/" + name);
  // Without this minimum, a folder with no matching files would pass the equality checks below as
  // 0 against 0.
  ASSERT_GE(files.size(), 40u) << "the build copies the lens-database package's files into " << folder;
  // A lens or camera is kept when its first model not marked lang="en" has text.
  const std::string kept = "[model[not(@lang='en')][1][normalize-space(.)!='']]";
  int lenses = 0, cameras = 0;
  for (const auto& file : files) {
    int l = 0, cams = 0;
    // In the filter, [1] applies after the lang test: for an English model followed by a German
    // one it looks at the German text. A model with no lang attribute also counts as not English.
    ASSERT_TRUE(xpathCounts(file, "//lens" + kept, "//camera" + kept, l, cams)) << file;
    lenses += l;
    cameras += cams;
  }
  // Both setters run before the first question, so the load sees the final folder and list.
  JWLensDBSetFolder(folder);
  JWLensDBSetFiles(files);
  const auto c = lt::contents();
  EXPECT_GT(lenses, 500);
  EXPECT_EQ(static_cast<int>(c.lenses.size()), lenses);
  EXPECT_EQ(static_cast<int>(c.cameras.size()), cameras);
  EXPECT_TRUE(std::filesystem::exists(folder + "/lensfun-data.copyright"));
  // Real calibration data came through: most lenses carry distortion points.
  const auto withDistortion = std::count_if(c.lenses.begin(), c.lenses.end(),
                                            [](const JWLensDBLens& l) { return !l.distortion.empty(); });
  // Integer division rounds down: with 501 lenses the half is 250, and at least 251 must have
  // distortion points.
  EXPECT_GT(withDistortion, lenses / 2);
}

} // namespace
