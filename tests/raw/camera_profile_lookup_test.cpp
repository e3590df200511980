// SPDX-License-Identifier: GPL-3.0-or-later
// Per-file camera-profile lookups: camera keys, defaults, profile ids, specification texts, the
// bounded caches and the loader's hook.
#include "raw/camera_profile_catalog.h"
#include "raw/looks.h"
#include "tests/support/dcp_writer.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using pm::raw::CameraProfileCatalog;
namespace dcp = pm::test::dcp;
namespace tt = pm::test::tiff;

// Makes the parent folders first, so callers can name nested paths such as "Acme/z.dcp". The
// assertion returns from this helper only: a failed write is recorded, but the calling test goes
// on.
void put(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(pm::test::writeFile(path, bytes));
}

// Builds the bytes of a photo with a single IFD. The entries decide which identity the catalogue
// finds: 271 is Make, 272 is Model and 50708 is UniqueCameraModel.
std::string photo(std::vector<tt::Entry> entries) {
  return tt::Writer(true).build({tt::Ifd{std::move(entries), -1}});
}

// The catalogue keeps its folders, caches and fallback in static state, so each test starts from
// its own empty import root and cleared caches, and hands back a default configuration.
class Lookup : public ::testing::Test {
protected:
  void SetUp() override {
    dir = pm::test::makeTempDir("lk");
    root = dir + "/Imported";
    CameraProfileCatalog::configure({{}, {}, {}, {}, root});
    CameraProfileCatalog::clearLookupCaches();
  }
  void TearDown() override {
    // CameraKeyMatchTable installs a fallback that names a camera for whatever file it is given;
    // left in place it would answer for files of later tests.
    CameraProfileCatalog::setCameraIdentityFallback(nullptr);
    CameraProfileCatalog::configure({});
    CameraProfileCatalog::clearLookupCaches();
  }
  void addProfile(const std::string& rel, const std::string& name, const std::string& camera) {
    // The relative path goes in as the last field, so two files differ in content even if name and
    // camera agree.
    put(root + "/" + rel, dcp::bytes({name, camera, {}, false, false, rel}));
    // The file is written past the catalogue's own import, so a list that was already read has to
    // be dropped before the new profile can show up.
    CameraProfileCatalog::invalidateImported();
  }
  std::string dir, root;
};

// Matching ignores case and treats hyphens and underscores like spaces: model "EOS-5D_MARK II"
// with its make in front finds the key of the first profile. A model that no profile names gives
// an empty key, and so does an empty model.
TEST_F(Lookup, CameraKeyMatchTable) {
  addProfile("G/a.dcp", "A", "Canon EOS 5D Mark II");
  addProfile("G/b.dcp", "B", "Sony ILCE-7M3");
  addProfile("G/c.dcp", "C", "Nikon Corporation Z 9");
  struct Case {
    const char* make;
    const char* model;
    const char* key;
  } cases[] = {
      {"Canon", "Canon EOS 5D Mark II", "Canon EOS 5D Mark II"}, // the model alone
      {"Canon", "EOS-5D_MARK II", "Canon EOS 5D Mark II"},       // make's first word + model
      {"SONY Corp.", "ILCE 7M3", "Sony ILCE-7M3"},
      {"NIKON", "Z 9", "Nikon Corporation Z 9"}, // an extra word: second pass only
      {"Nikon", "Z 8", ""},
      {"Canon", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CameraProfileCatalog::matchCameraKey(c.make, c.model), c.key) << c.model;

  // From files: a TIFF-structured photo, a RAF, the fallback.
  put(dir + "/p.nef",
      photo({tt::text(271, std::string("NIKON\0", 6)), tt::text(272, std::string("Z 9\0", 4))}));
  // The stored texts include their closing NUL, kept by the explicit lengths 6 and 4, so a match
  // also shows that the NUL does not become part of make or model.
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(dir + "/p.nef"), "Nikon Corporation Z 9");
  put(dir + "/p.raf", tt::raf("ILCE-7M3", ""));
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(dir + "/p.raf"),
            ""); // FUJIFILM ILCE-7M3 is no camera here
  put(dir + "/x.cr3", "not a TIFF");
  // The file is no TIFF, so its identity can only come from this function. What it returns still
  // goes through the matching above: make and model are joined to reach the catalogue's key.
  CameraProfileCatalog::setCameraIdentityFallback(
      [](const std::string&, std::string& make, std::string& model) {
        make = "Canon";
        model = "EOS 5D Mark II";
        return true;
      });
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(dir + "/x.cr3"), "Canon EOS 5D Mark II");
  // The fallback is still installed and would name a camera, so the empty answer shows that an
  // empty path is not passed on to a match.
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(""), "");
}

TEST_F(Lookup, MissesAreNotCached) {
  put(dir + "/p.nef", photo({tt::text(271, "Acme"), tt::text(272, "Z 1 Pro")}));
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(dir + "/p.nef"), "");
  // Index 0 counts the camera keys held by the cache; a miss must leave it at zero, or the import
  // below would stay hidden behind the stored empty answer.
  EXPECT_EQ(CameraProfileCatalog::lookupCacheSize(0), 0u);
  // An import later is found without clearing the caches.
  addProfile("Acme/z.dcp", "Z", "Acme Z 1 Pro");
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(dir + "/p.nef"), "Acme Z 1 Pro");
  EXPECT_EQ(CameraProfileCatalog::lookupCacheSize(0), 1u);
}

TEST_F(Lookup, RafIdentity) {
  addProfile("F/x.dcp", "X", "Fujifilm X-T5");
  put(dir + "/p.raf", tt::raf("X-T5", ""));
  std::string make, model;
  ASSERT_TRUE(pm::raw::readRafIdentity(dir + "/p.raf", make, model));
  // The writer is given only the model; the reader supplies this make for a RAF. The key found
  // below has another case, which the matching ignores.
  EXPECT_EQ(make, "FUJIFILM");
  EXPECT_EQ(model, "X-T5");
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(dir + "/p.raf"), "Fujifilm X-T5");
  // Just the 15 leading signature bytes, with nothing behind them to read a model from.
  put(dir + "/short.raf", "FUJIFILMCCD-RAW");
  EXPECT_FALSE(pm::raw::readRafIdentity(dir + "/short.raf", make, model));
}

TEST_F(Lookup, DngKeysAndEmbeddedProfiles) {
  // A DNG's UniqueCameraModel is its key as stored, known to the catalogue or not.
  put(dir + "/u.dng", photo({tt::text(271, "Acme"), tt::text(272, "Q"), tt::text(50708, "Acme Q Special")}));
  // Has a profile table (50938) but no UniqueCameraModel, and an upper-case extension, so it also
  // shows that the extension's case does not matter.
  put(dir + "/t.DNG", photo({tt::text(272, "Q"), tt::num(50938, tt::kLong, {0})}));
  put(dir + "/n.dng", photo({tt::text(271, "Acme"), tt::text(272, "Q")}));
  addProfile("Acme/q.dcp", "Q Look", "Acme Q");
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(dir + "/u.dng"), "Acme Q Special");
  // Without a UniqueCameraModel the key comes from matching make and model against the profile
  // added above.
  EXPECT_EQ(CameraProfileCatalog::cameraKeyForFile(dir + "/n.dng"), "Acme Q"); // make and model
  // A UniqueCameraModel alone counts as an embedded profile but not as embedded tables; the two
  // questions must stay separate.
  EXPECT_TRUE(CameraProfileCatalog::hasEmbeddedProfile(dir + "/u.dng"));
  EXPECT_FALSE(CameraProfileCatalog::hasEmbeddedTables(dir + "/u.dng"));
  EXPECT_TRUE(CameraProfileCatalog::hasEmbeddedTables(dir + "/t.DNG"));
  EXPECT_FALSE(CameraProfileCatalog::hasEmbeddedProfile(dir + "/n.dng"));
  EXPECT_EQ(CameraProfileCatalog::profilesForFile(dir + "/t.DNG"), "embedded");
  // The id is compared without regard to case, and the photo itself is the profile's file. A DNG
  // with no embedded profile gives an empty path instead.
  EXPECT_EQ(CameraProfileCatalog::profilePathForId("EMBEDDED", dir + "/u.dng"), dir + "/u.dng");
  EXPECT_EQ(CameraProfileCatalog::profilePathForId("embedded", dir + "/n.dng"), "");
  // A DCP renamed .dng is no photo.
  put(dir + "/p.dng", dcp::bytes({"P", "Acme Q", {}, false, false, {}}));
  pm::raw::ProfileFileHeader h;
  EXPECT_FALSE(CameraProfileCatalog::readDngHeader(dir + "/p.dng", h));
}

// The standard profile is preferred whatever the case of its name, even though "Other" was added
// first. Without one, the first by name is taken: "Alpha" before "Zeta", although its file is
// numbered later.
TEST_F(Lookup, Defaults) {
  addProfile("G/1.dcp", "Other", "Cam One");
  addProfile("G/2.dcp", "ADOBE STANDARD", "Cam One");
  addProfile("G/3.dcp", "Zeta", "Cam Two");
  addProfile("G/4.dcp", "Alpha", "Cam Two");
  addProfile("G/5.dcp", "Adobe Standard", "Cam Three");
  addProfile("G/6.dcp", "Vorsk Standard", "Cam Three");
  // Answers for the first two cameras are paths, the third is a profile name, and a camera without
  // profiles gives an empty text.
  const std::pair<std::string, std::string> cases[] = {
      {"Cam One", root + "/G/2.dcp"},
      {"Cam Two", root + "/G/4.dcp"}, // the first of the sorted list
      {"Cam Three", "Vorsk Standard"},
      {"Cam Four", ""},
  };
  // Numbers the photos, so that each case has its own path and thus its own cache entry.
  int n = 0;
  for (const auto& [camera, answer] : cases) {
    const std::string path = dir + "/p" + std::to_string(n++) + ".tif";
    put(path, photo({tt::text(271, "Cam"), tt::text(272, camera)}));
    EXPECT_EQ(CameraProfileCatalog::profilesForFile(path), answer) << camera;
  }
  EXPECT_EQ(CameraProfileCatalog::profilesForFile(dir + "/missing.tif"), "");
  // Index 1 counts the per-file defaults: four photos, four entries.
  EXPECT_EQ(CameraProfileCatalog::lookupCacheSize(1), 4u); // empty answers too, not the missing file
}

// A specification text joins "dcp=", an optional "look=" and a closing "p1" with bars. Each file
// appears by name and signature, without its folder, and "dcp=-" stands for no profile.
TEST_F(Lookup, SpecificationTexts) {
  // The stored name really contains "&amp;". The id asked for below has "&amp;amp;", which one
  // decoding turns into exactly this name; a second decoding would miss it.
  addProfile("G/vivid.dcp", "Vivid &amp; Bright", "Cam One");
  addProfile("G/std.dcp", "Adobe Standard", "Cam One");
  const std::string look = dir + "/looks/warm.xmp";
  put(look,
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" crs:PresetType=\"Look\" "
      "crs:ConvertToGrayscale=\"True\"><crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">Warm</rdf:li>"
      "</rdf:Alt></crs:Name></rdf:Description></rdf:RDF></x:xmpmeta>\n");
  {
    // The folder list is global and guarded by this mutex; the block lets go of the lock before
    // the first resolve call.
    std::lock_guard lock(pm::looks::lookFoldersMutex());
    pm::looks::lookFolders = {dir + "/looks"};
  }
  const std::string p = dir + "/p.tif";
  put(p, photo({tt::text(271, "Cam"), tt::text(272, "Cam One")}));
  auto fileSpec = [](const std::string& path) {
    // A signature begins with the full path. Cutting that off and putting the bare file name in
    // front gives the expected text, whatever the temporary folder is called.
    const std::string sig = pm::raw::fileSignature(path);
    return std::filesystem::path(path).filename().string() + sig.substr(path.size());
  };
  EXPECT_EQ(pm::raw::profileFileSpec(root + "/G/vivid.dcp"), fileSpec(root + "/G/vivid.dcp"));
  EXPECT_EQ(CameraProfileCatalog::resolveProfile("Vivid &amp;amp; Bright", "", p),
            "dcp=" + fileSpec(root + "/G/vivid.dcp") + "|p1"); // entities decoded once
  // "classic" asks for no profile, so without a look nothing is left to specify and the text is
  // empty. With a look it has to be written out as "dcp=-".
  EXPECT_EQ(CameraProfileCatalog::resolveProfile("classic", "", p), "");
  EXPECT_EQ(CameraProfileCatalog::resolveProfile("classic", "Warm", p),
            "dcp=-|look=" + fileSpec(look) + "|p1");
  // An empty id means the photo's default, here the standard profile, to which the look is added.
  EXPECT_EQ(CameraProfileCatalog::resolveProfile("", "Warm", p),
            "dcp=" + fileSpec(root + "/G/std.dcp") + "|look=" + fileSpec(look) + "|p1");
  EXPECT_EQ(CameraProfileCatalog::resolveProfile(root + "/G/std.dcp", "", p),
            "dcp=" + fileSpec(root + "/G/std.dcp") + "|p1");
  EXPECT_EQ(CameraProfileCatalog::resolveProfile("nothing", "", p), "");
  // A cached resolution keeps the old text until the caches are cleared.
  const std::string before = CameraProfileCatalog::resolveProfile(root + "/G/std.dcp", "", p);
  // The longer last field changes the file, and with it the signature inside the text, but only a
  // fresh resolution reads it.
  put(root + "/G/std.dcp", dcp::bytes({"Adobe Standard", "Cam One", {}, false, false, "changed size"}));
  EXPECT_EQ(CameraProfileCatalog::resolveProfile(root + "/G/std.dcp", "", p), before);
  CameraProfileCatalog::clearLookupCaches();
  EXPECT_NE(CameraProfileCatalog::resolveProfile(root + "/G/std.dcp", "", p), before);
}

// The pair is profile id and look name. A look name wins over the id, as in the first row, and
// entities are decoded in both. For a path the stored name is shown, or the file's stem if the
// name is empty or the file is missing.
TEST_F(Lookup, DisplayNames) {
  put(dir + "/named.dcp", dcp::bytes({"Shown Name", "Cam", {}, false, false, {}}));
  put(dir + "/unnamed.dcp", dcp::bytes({"", "Cam", {}, false, false, {}}));
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{"x", "W&#65;rm"}, "WArm"},
      {{"", ""}, ""},
      {{"classic", ""}, ""},
      {{"bundle:stem", ""}, "stem"},
      {{"EMBEDDED", ""}, "Embedded"},
      {{"A &amp; B", ""}, "A & B"},
      {{dir + "/named.dcp", ""}, "Shown Name"},
      {{dir + "/unnamed.dcp", ""}, "unnamed"},
      {{dir + "/gone.x.dcp", ""}, "gone.x"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(CameraProfileCatalog::profileDisplayName(in.first, in.second), out);
}

// The limit is tested before an insert: at 20000 entries one more still goes in, making 20001. The
// next insert finds more than 20000, empties the cache and stores itself, leaving 1.
TEST_F(Lookup, CacheIsEmptiedPast20000) {
  const std::string p = dir + "/p.tif";
  put(p, photo({tt::text(272, "None")}));
  for (int i = 0; i < 20001; ++i) CameraProfileCatalog::resolveProfile("id" + std::to_string(i), "", p);
  EXPECT_EQ(CameraProfileCatalog::lookupCacheSize(2), 20001u);
  CameraProfileCatalog::resolveProfile("one more", "", p);
  EXPECT_EQ(CameraProfileCatalog::lookupCacheSize(2), 1u);
}

TEST_F(Lookup, HookWritesOnlyWholePaths) {
  // Each folder name is 200 characters, within the usual limit for one name, so only the total
  // length of over 3000 exceeds the 2048-byte buffer.
  const std::string longDir = dir + "/" + std::string(200, 'd');
  std::string longPath = longDir;
  while (longPath.size() < 3000) longPath += "/" + std::string(200, 'e');
  longPath += "/x.dcp";
  char dcpBuf[2048], photoBuf[2048];
  // A known filler makes a partial write visible: the first byte must still be 'z' after the
  // refusal.
  std::memset(dcpBuf, 'z', sizeof dcpBuf);
  EXPECT_FALSE(CameraProfileCatalog::resolveProfilePathHook(longPath.c_str(), "/p.tif", dcpBuf, sizeof dcpBuf,
                                                            photoBuf, sizeof photoBuf));
  EXPECT_EQ(dcpBuf[0], 'z'); // nothing written
  // The test never creates this file; an absolute path is handed through as it stands.
  ASSERT_TRUE(CameraProfileCatalog::resolveProfilePathHook("/a/b.dcp", "/p.tif", dcpBuf, sizeof dcpBuf,
                                                           photoBuf, sizeof photoBuf));
  EXPECT_STREQ(dcpBuf, "/a/b.dcp");
  EXPECT_STREQ(photoBuf, "/p.tif");
  // Exactly capacity - 1 bytes fit.
  char small[9];
  // "/a/b.dcp" has 8 characters, so with its NUL it needs all 9 bytes; with 8 the call must refuse
  // rather than cut the path. A null photo with no photo buffer is accepted.
  EXPECT_TRUE(CameraProfileCatalog::resolveProfilePathHook("/a/b.dcp", nullptr, small, 9, nullptr, 0));
  EXPECT_FALSE(CameraProfileCatalog::resolveProfilePathHook("/a/b.dcp", nullptr, small, 8, nullptr, 0));
  EXPECT_FALSE(
      CameraProfileCatalog::resolveProfilePathHook(nullptr, "/p.tif", dcpBuf, sizeof dcpBuf, nullptr, 0));
  // "classic" stands for no profile, so there is no path to hand over.
  EXPECT_FALSE(
      CameraProfileCatalog::resolveProfilePathHook("classic", "/p.tif", dcpBuf, sizeof dcpBuf, nullptr, 0));
}

} // namespace
