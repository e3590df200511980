// SPDX-License-Identifier: GPL-3.0-or-later
// The DCP catalogue: kinds and vendors of scanned files, built-in rules, camera names and
// aliases, the per-camera order and the lookups of profile ids.
#include "raw/camera_profile_catalog.h"
#include "tests/support/dcp_writer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using pm::raw::CameraProfileCatalog;
using pm::raw::CameraProfileEntry;
namespace dcp = pm::test::dcp;

// Creates the parent folders first, so tests can name nested paths freely. A failed ASSERT leaves
// this helper only; the calling test is marked as failed but runs on.
void put(const std::string& path, const dcp::Profile& p) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(pm::test::writeFile(path, dcp::bytes(p)));
}

// The pointer leads into list and is valid as long as that vector lives unchanged; null means that
// the path is not listed.
const CameraProfileEntry* find(const std::vector<CameraProfileEntry>& list, const std::string& path) {
  for (const auto& e : list)
    if (e.path == path) return &e;
  return nullptr;
}

// The catalogue's configuration is static and shared by the whole process, so it is emptied after
// each test to keep its folders out of the next one.
class Catalog : public ::testing::Test {
protected:
  void TearDown() override { CameraProfileCatalog::configure({}); }
};

// Runs of spaces, dashes and underscores become one space, the ends are trimmed and ASCII letters
// are lowered. A tab and bytes outside ASCII stay as they are, so the capital in the last name is
// not lowered.
TEST(CameraName, Normalise) {
  const std::pair<std::string, std::string> cases[] = {
      {"Canon EOS-5D_Mark IV", "canon eos 5d mark iv"},
      {"Canon  EOS 5D Mark IV", "canon eos 5d mark iv"},
      {" -_ ", ""},
      {"A\tB", "a\tb"},
      {"\xC3\x84RRI Z", "\xC3\x84rri z"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pm::raw::normalizeCameraName(in), out) << in;
  EXPECT_TRUE(pm::raw::hasDcpExtension("/a/X.DCP"));
  // A name that consists of the extension alone has no stem and does not count; nor does an
  // extension on a folder.
  EXPECT_FALSE(pm::raw::hasDcpExtension("/a/.dcp"));
  EXPECT_FALSE(pm::raw::hasDcpExtension("/a.dcp/x"));
  EXPECT_TRUE(pm::raw::lessIgnoringCase("alpha", "Beta"));
  EXPECT_TRUE(pm::raw::lessIgnoringCase("ab", "ABC"));
  // Names that differ in case alone are equal here, so neither sorts before the other, as a strict
  // ordering for sorting requires.
  EXPECT_FALSE(pm::raw::lessIgnoringCase("ALPHA", "alpha"));
}

// Where a file lies below the import root decides its kind and vendor, not what the profile says
// about itself.
TEST_F(Catalog, KindsAndVendorsOfTheImportedTree) {
  const std::string root = pm::test::makeTempDir("cat") + "/Imported";
  put(root + "/loose.dcp", {"Loose", "Cam", {}, false, false, {}});
  put(root + "/Acme/a.dcp", {"A", "Cam", {}, false, false, {}});
  put(root + "/Acme/more/b.dcp", {"B", "Cam", {}, false, false, {}});
  put(root + "/Acme/C.DCP", {"", "Cam", {}, false, false, {}});
  put(root + "/Acme/.x.dcp", {"Hidden", "Cam", {}, false, false, {}});
  put(root + "/.cache/c.dcp", {"Cached", "Cam", {}, false, false, {}});
  ASSERT_TRUE(
      pm::test::writeFile(root + "/Acme/big.dcp", dcp::bytes({"Big", "Cam", {}, false, false, {}}, false)));
  ASSERT_TRUE(pm::test::writeFile(root + "/Acme/notes.txt", "x"));
  // The members are, in order: built-in folder, alias file, names of special built-in profiles,
  // extra folders and import root. A slash at the end of the root is accepted.
  CameraProfileCatalog::configure({{}, {}, {}, {}, root + "/"});
  const auto list = CameraProfileCatalog::importedProfiles();
  // Four of the eight files written are listed. The dot file, the one in a dot folder, big.dcp and
  // the text file are left out.
  ASSERT_EQ(list.size(), 4u);
  const CameraProfileEntry* loose = find(list, root + "/loose.dcp");
  ASSERT_TRUE(loose);
  // A file directly in the import root has no vendor folder above it, so it is treated like one
  // from an extra folder.
  EXPECT_EQ(loose->kind, "adobe-folder");
  EXPECT_EQ(loose->vendor, "Adobe");
  for (const char* rel : {"/Acme/a.dcp", "/Acme/more/b.dcp", "/Acme/C.DCP"}) {
    const CameraProfileEntry* e = find(list, root + rel);
    ASSERT_TRUE(e) << rel;
    EXPECT_EQ(e->kind, "imported");
    // The vendor is the first folder below the root, also for the file that lies one level deeper
    // in Acme/more.
    EXPECT_EQ(e->vendor, "Acme");
  }
  const CameraProfileEntry* c = find(list, root + "/Acme/C.DCP");
  EXPECT_EQ(c->name, "C"); // no ProfileName: the stem
  EXPECT_EQ(c->fileSize, int64_t(std::filesystem::file_size(c->path)));
  // 100-ns ticks since 1601: after 2020 and before 2100.
  EXPECT_GT(c->modifiedTime, 132223104000000000);
  EXPECT_LT(c->modifiedTime, 157469184000000000);
  EXPECT_TRUE(CameraProfileCatalog::builtinProfiles().empty());
  EXPECT_EQ(CameraProfileCatalog::knownCameraModels(), (std::set<std::string>{"Cam"}));
}

TEST_F(Catalog, ExtraFoldersAndOutsideFilesAreAdobeFolder) {
  const std::string dir = pm::test::makeTempDir("catx");
  put(dir + "/extra/p.dcp", {"P", "Cam", {}, false, false, {}});
  put(dir + "/Imported/G/q.dcp", {"Q", "Cam", {}, false, false, {}});
  // The extra folder listed twice is scanned once.
  CameraProfileCatalog::configure({{}, {}, {}, {dir + "/extra", dir + "/./extra"}, dir + "/Imported"});
  const auto list = CameraProfileCatalog::importedProfiles();
  // The second spelling, with /./ in it, is brought to the same path before scanning; otherwise
  // p.dcp would be listed twice. Extra folders come before the import root.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, dir + "/extra/p.dcp");
  EXPECT_EQ(list[0].kind, "adobe-folder");
  EXPECT_EQ(list[1].kind, "imported");
  EXPECT_EQ(list[1].vendor, "G");
}

// Fixes the order a camera's profiles are offered in: the exact name "Vorsk Standard" first, then
// the others by name without regard to case. The lower-case "vorsk standard" is not moved to the
// front and sorts last.
TEST_F(Catalog, PerCameraOrder) {
  const std::string root = pm::test::makeTempDir("cato") + "/Imported";
  put(root + "/G/1.dcp", {"alpha", "Canon EOS 5D Mark II", {}, false, false, {}});
  put(root + "/G/2.dcp", {"Beta", "canon eos 5d mark ii", {}, false, false, {}});
  put(root + "/G/3.dcp", {"ALPHA", "Canon EOS 5D Mark II", {}, false, false, {}});
  put(root + "/G/4.dcp", {"Vorsk Standard", "Canon EOS 5D Mark II", {}, false, false, {}});
  put(root + "/G/5.dcp", {"vorsk standard", "Canon EOS 5D Mark II", {}, false, false, {}});
  put(root + "/H/6.dcp", {"Vorsk Standard", "Canon EOS 5D Mark II", {}, false, false, {}});
  put(root + "/H/7.dcp", {"Other", "Nikon Z 9", {}, false, false, {}});
  CameraProfileCatalog::configure({{}, {}, {}, {}, root});
  const auto all = CameraProfileCatalog::importedProfiles();
  // Gives the place of a name in the catalogue's own order, or the size of the list when it is
  // absent. The test needs this because alpha and ALPHA are equal for sorting and keep that order,
  // which depends on how the folder was read.
  auto pos = [&](const std::string& name) {
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].name == name) return i;
    return all.size();
  };
  // Spelled differently from the name in the files on purpose: both normalise to "canon eos 5d
  // mark ii".
  const auto list = CameraProfileCatalog::profilesForCamera("Canon EOS-5D Mark_II");
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.name);
  const std::string a1 = pos("alpha") < pos("ALPHA") ? "alpha" : "ALPHA";
  const std::string a2 = a1 == "alpha" ? "ALPHA" : "alpha";
  EXPECT_EQ(names,
            (std::vector<std::string>{"Vorsk Standard", "Vorsk Standard", a1, a2, "Beta", "vorsk standard"}));
  // The later of two names equal but for case wins.
  EXPECT_EQ(CameraProfileCatalog::pathForProfileName("Alpha", "Canon EOS 5D Mark II"),
            a2 == "alpha" ? root + "/G/1.dcp" : root + "/G/3.dcp");
  EXPECT_EQ(CameraProfileCatalog::pathForProfileName("nothing", "Canon EOS 5D Mark II"), "");
  EXPECT_TRUE(CameraProfileCatalog::profilesForCamera("").empty());
  EXPECT_EQ(CameraProfileCatalog::profilesForCamera("Nikon Z 9").size(), 1u);
}

// An alias entry joins its key and its values into one group that works in each direction, so any
// of the cameras A, B and C gets the profiles of all three. Names in the file are normalised like
// camera names.
TEST_F(Catalog, AliasFile) {
  const std::string dir = pm::test::makeTempDir("cata");
  put(dir + "/Imported/G/a.dcp", {"PA", "Cam A", {}, false, false, {}});
  put(dir + "/Imported/G/b.dcp", {"PB", "Cam B", {}, false, false, {}});
  put(dir + "/Imported/G/c.dcp", {"PC", "Cam C", {}, false, false, {}});
  put(dir + "/Imported/G/d.dcp", {"PD", "Cam D", {}, false, false, {}});
  ASSERT_TRUE(
      pm::test::writeFile(dir + "/aliases.json", "{ \"Cam C\": [\"Cam-A\", \"cam_b\"],\n \"X\": [\"Y\"] }"));
  CameraProfileCatalog::configure({{}, dir + "/aliases.json", {}, {}, dir + "/Imported"});
  for (const char* camera : {"Cam A", "Cam B", "CAM C"})
    EXPECT_EQ(CameraProfileCatalog::profilesForCamera(camera).size(), 3u) << camera;
  EXPECT_EQ(CameraProfileCatalog::profilesForCamera("Cam D").size(), 1u);
  EXPECT_EQ(CameraProfileCatalog::aliasesForCamera("y"), (std::set<std::string>{"x", "y"}));
  // The lenient reader: escapes kept literal, unclosed text ends the scan.
  const auto map = pm::raw::parseCameraAliases(R"({"K\"1": ["a\\b", "c"], "Z": ["q)");
  // A backslash makes the next character literal, so the quote belongs to the key and does not end
  // it.
  ASSERT_TRUE(map.count("k\"1"));
  EXPECT_EQ(map.at("k\"1"), (std::set<std::string>{"k\"1", "a\\b", "c"}));
  // The text breaks off inside "q, yet what was read up to there is kept.
  EXPECT_EQ(map.at("z"), (std::set<std::string>{"z", "q"}));
}

// Built-in profiles follow their own rules: the name stored in the file is ignored, a file without
// a camera model is left out, and a file listed among the special names is reached by that name
// alone.
TEST_F(Catalog, BuiltinFolder) {
  const std::string dir = pm::test::makeTempDir("catb");
  const std::string b = dir + "/builtin";
  put(b + "/z9.dcp", {"Ignored Name", "Nikon Z 9", {}, false, false, {}});
  put(b + "/a7.dcp", {"", "Sony A7", {}, false, false, {}});
  put(b + "/nomodel.dcp", {"N", "", {}, false, false, {}});
  put(b + "/Neutral.dcp", {"Neutral", "Sony A7", {}, false, false, {}});
  CameraProfileCatalog::configure({b, {}, {"Neutral", "Missing"}, {}, {}});
  const auto list = CameraProfileCatalog::builtinProfiles();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].cameraModel, "Nikon Z 9"); // by camera model
  EXPECT_EQ(list[1].cameraModel, "Sony A7");
  for (const auto& e : list) {
    EXPECT_EQ(e.name, "Vorsk Standard");
    EXPECT_EQ(e.kind, "bundled");
    EXPECT_EQ(e.vendor, "");
  }
  // The id is "bundle:" followed by the file's stem, compared with regard to case. Special
  // profiles such as Neutral have no such id.
  EXPECT_EQ(CameraProfileCatalog::pathForBundleId("bundle:a7"), b + "/a7.dcp");
  EXPECT_EQ(CameraProfileCatalog::pathForBundleId("Bundle:a7"), "");
  EXPECT_EQ(CameraProfileCatalog::pathForBundleId("bundle:Neutral"), "");
  // "Missing" is configured but has no file in the folder, so it is not offered.
  EXPECT_EQ(CameraProfileCatalog::availableBuiltinNames(), (std::vector<std::string>{"Neutral"}));
  EXPECT_EQ(CameraProfileCatalog::builtinNamedProfilePath("Neutral"), b + "/Neutral.dcp");
  EXPECT_EQ(CameraProfileCatalog::builtinNamedProfilePath("neutral"), "");
  // The answer depends on the cleaned path alone: x.dcp does not exist in the folder.
  EXPECT_TRUE(CameraProfileCatalog::isBuiltinProfilePath(b + "/./x.dcp"));
  EXPECT_TRUE(CameraProfileCatalog::isBuiltinProfilePath(dir + "/other/../builtin/x.dcp"));
  EXPECT_FALSE(CameraProfileCatalog::isBuiltinProfilePath(dir + "/x.dcp"));
  // Neutral.dcp names the same camera but does not appear among its profiles, so a7.dcp is the one
  // result.
  EXPECT_EQ(CameraProfileCatalog::profilesForCamera("Sony A7").size(), 1u);
}

// Without folders each lookup gives an empty result, and an unset built-in folder must not be
// taken for one that contains every path.
TEST_F(Catalog, EmptyConfiguration) {
  CameraProfileCatalog::configure({});
  EXPECT_TRUE(CameraProfileCatalog::allProfiles().empty());
  EXPECT_TRUE(CameraProfileCatalog::knownCameraModels().empty());
  EXPECT_TRUE(CameraProfileCatalog::profilesForCamera("Cam").empty());
  EXPECT_EQ(CameraProfileCatalog::pathForBundleId("bundle:x"), "");
  EXPECT_TRUE(CameraProfileCatalog::availableBuiltinNames().empty());
  EXPECT_FALSE(CameraProfileCatalog::isBuiltinProfilePath("/x.dcp"));
}

TEST_F(Catalog, ImportIsListedAfterwards) {
  const std::string dir = pm::test::makeTempDir("cati");
  const std::string root = dir + "/Imported";
  CameraProfileCatalog::configure({{}, {}, {}, {}, root});
  // This first query also fills the catalogue, and the empty result is kept until something makes
  // it scan again.
  EXPECT_TRUE(CameraProfileCatalog::importedProfiles().empty());
  // A file copied in by other means is not seen until the catalogue is told.
  put(root + "/G/other.dcp", {"Other", "Cam", {}, false, false, {}});
  EXPECT_TRUE(CameraProfileCatalog::importedProfiles().empty());
  put(dir + "/src/x.dcp", {"X", "Cam", "Copyright Acme", false, false, {}});
  const auto r = CameraProfileCatalog::importProfile(dir + "/src/x.dcp", root, "src");
  ASSERT_TRUE(r.imported) << r.error;
  const auto list = CameraProfileCatalog::importedProfiles();
  // The import makes the catalogue scan again, so other.dcp, copied in before, turns up together
  // with the imported file.
  EXPECT_EQ(list.size(), 2u);
  ASSERT_TRUE(find(list, root + "/Acme/x.dcp"));
  EXPECT_EQ(find(list, root + "/Acme/x.dcp")->vendor, "Acme");
}

} // namespace
