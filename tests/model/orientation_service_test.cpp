// SPDX-License-Identifier: GPL-3.0-or-later
// Picture and sidecar orientations on photos and sidecars made with ImageMagick and exiftool:
// relative orientations, rotation plans, the installed functions, and the folder model's answer
// to pm::model::orientationOf.
#include "model/orientation_service.h"

#include "foundation/path.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <gtest/gtest.h>

namespace {

using pm::model::SidecarOrientationService;
using pm::xmp::XMPOrientation;

// Asks the one shared SidecarOrientationService about real JPEGs and compares its answers with
// pairs of a mirror flag and a count of quarter turns. The fixture gives each test a fresh folder,
// and photo() fills it with a picture and, on request, a sidecar beside it. The tests then read
// orientations, deltas and rotation plans by path. Because the service is shared by the whole
// process, functions that a test installs would answer in later tests too, so they are cleared at
// the end. The last test reaches the same answers through the installed folder model.
class OrientationTest : public ::testing::Test {
protected:
  // GTEST_SKIP leaves dir empty and the test body unrun. TearDown still runs after a skip, which
  // is harmless as it does not use dir.
  void SetUp() override {
    if (!pm::test::haveProgram("exiftool") || !pm::test::haveProgram("convert"))
      GTEST_SKIP() << "exiftool and ImageMagick needed";
    dir = pm::test::makeTempDir("orient");
  }
  // Null takes an installed function out again; both may be null already when a test installed
  // none.
  void TearDown() override {
    service().setRecordedOrientationProvider(nullptr);
    service().setExifOrientationReader(nullptr);
  }
  static SidecarOrientationService& service() { return SidecarOrientationService::shared(); }

  // A JPEG with the EXIF orientation (0: none) and, when sidecarTag is given, a sidecar written
  // by exiftool with that tag assignment.
  std::string photo(const std::string& name, int exif, const std::string& sidecarTag = {}) {
    const std::string path = dir + "/" + name + ".jpg";
    EXPECT_EQ(pm::test::run({"convert", "-size", "8x4", "xc:red", path}), 0);
    if (exif) {
      EXPECT_EQ(pm::test::run({"exiftool", "-q", "-n", "-overwrite_original",
                               "-Orientation=" + std::to_string(exif), path}),
                0);
    }
    // The .xmp does not exist yet, so exiftool creates it with just this tag. A sidecar made with
    // a rating therefore holds no orientation.
    if (!sidecarTag.empty()) {
      EXPECT_EQ(pm::test::run({"exiftool", "-q", "-n", sidecarTag, dir + "/" + name + ".xmp"}), 0);
    }
    // One test calls photo() several times in the same folder with lookups in between. Forgetting
    // the folder's index makes the next lookup see the files just written.
    pm::xmp::forgetFolderIndex(dir);
    return path;
  }
  std::string dir;
};

// The delta is what must be added to the picture's own orientation to reach the sidecar's. EXIF 6
// is one quarter turn and sidecar 1 is none, so the delta is 0 - 1, which is 3 modulo 4. EXIF 2
// against 1 leaves just the mirror, and a sidecar without an orientation gives no delta.
TEST_F(OrientationTest, SidecarRelativeToThePicture) {
  const struct {
    const char* name;
    int exif;
    const char* sidecarTag;
    XMPOrientation delta;
  } cases[] = {
      {"exif6-side1", 6, "-XMP-tiff:Orientation=1", {false, 3}},
      {"exif2-side1", 2, "-XMP-tiff:Orientation=1", {true, 0}},
      {"exif6-rated", 6, "-XMP-xmp:Rating=3", {false, 0}},
      {"exif1-side6", 1, "-XMP-tiff:Orientation=6", {false, 1}},
      {"exif6-side6", 6, "-XMP-tiff:Orientation=6", {false, 0}},
  };
  for (const auto& c : cases) {
    const std::string path = photo(c.name, c.exif, c.sidecarTag);
    EXPECT_EQ(service().pictureOrientation(path), XMPOrientation::fromExifCode(c.exif)) << c.name;
    EXPECT_EQ(service().orientationDelta(path), c.delta) << c.name;
  }
  const std::string path = photo("base", 6, "-XMP-tiff:Orientation=1");
  // The caller's orientation replaces the picture's own here. Measured from EXIF 6 the same
  // sidecar would give three turns, but measured from upright it gives none.
  EXPECT_EQ(service().orientationDeltaFrom(path, XMPOrientation{false, 0}), XMPOrientation::identity());
  // No sidecar was written for this photo, and the empty result keeps that apart from a sidecar
  // that says 1.
  EXPECT_EQ(service().sidecarOrientation(photo("none", 6)), std::nullopt);
}

TEST_F(OrientationTest, RotationPlans) {
  const std::string upright = photo("upright", 1);
  pm::model::RotationPlan plan = service().rotationPlan(upright, -1);
  // Turns are reduced to 0 to 3, so -1 becomes 3. Added to an upright picture that gives three
  // quarter turns, which is code 8.
  EXPECT_EQ(plan.extraTurns, 3);
  EXPECT_EQ(plan.final, (XMPOrientation{false, 3}));
  EXPECT_TRUE(plan.changed);
  EXPECT_EQ(plan.exifCode, 8);

  const std::string agreed = photo("agreed", 6, "-XMP-tiff:Orientation=6");
  plan = service().rotationPlan(agreed, 4);
  // Four turns are a full circle and reduce to 0. The sidecar and the picture agree on 6, so
  // nothing changes and there is no code to report.
  EXPECT_EQ(plan.extraTurns, 0);
  EXPECT_FALSE(plan.changed);
  EXPECT_EQ(plan.exifCode, std::nullopt);
  // Turning back to the picture's own orientation needs no code either.
  plan = service().rotationPlan(photo("back", 6, "-XMP-tiff:Orientation=3"), 3);
  // Sidecar code 3 is two quarter turns; two plus three is five, which is 1 modulo 4, and that is
  // the picture's own code 6.
  EXPECT_EQ(plan.final, XMPOrientation::fromExifCode(6));
  EXPECT_EQ(plan.exifCode, std::nullopt);

  // A mirrored orientation turns the other way.
  plan = service().rotationPlan(photo("mirrored", 1, "-XMP-tiff:Orientation=2"), 1);
  EXPECT_EQ(plan.effective, (XMPOrientation{true, 0}));
  // With the mirror set, the turn is subtracted: 0 - 1 is 3 modulo 4, and mirrored with three
  // turns is code 5.
  EXPECT_EQ(plan.final, (XMPOrientation{true, 3}));
  EXPECT_EQ(plan.exifCode, 5);
}

// The sidecar parser keeps only codes 1 to 8: a code 0 is no turn of the sidecar's own, so the
// photo keeps its own orientation.
TEST_F(OrientationTest, ASidecarCodeOutsideTheTableTurnsNothing) {
  const std::string path = photo("zero", 6);
  ASSERT_TRUE(pm::test::writeFile(
      dir + "/zero.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                         "rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                         "tiff:Orientation=\"0\"/></rdf:RDF></x:xmpmeta>"));
  // photo() dropped the index before this sidecar was written, so it is dropped once more.
  pm::xmp::forgetFolderIndex(dir);
  EXPECT_EQ(service().orientationDelta(path), XMPOrientation::identity());
  EXPECT_EQ(service().rotationPlan(path, 0).effective, XMPOrientation::fromExifCode(6));
  // Codes outside 1 to 8 fall back to the identity, while the eight valid codes survive the way
  // there and back unchanged.
  for (int code : {0, 9, -1}) EXPECT_EQ(XMPOrientation::fromExifCode(code), XMPOrientation::identity());
  for (int code = 1; code <= 8; ++code) EXPECT_EQ(XMPOrientation::fromExifCode(code).exifCode(), code);
}

// The order pinned here is the recorded provider, then the orientation embedded in the file, then
// the EXIF reader, and the identity when none of them answers.
TEST_F(OrientationTest, InstalledFunctionsAreAskedInOrderAndOutsideTheLock) {
  // A file with nothing embedded: the EXIF reader answers.
  const std::string raw = dir + "/a.cr2";
  ASSERT_TRUE(pm::test::writeFile(raw, "raw bytes"));
  EXPECT_EQ(service().pictureOrientation(raw), XMPOrientation::identity());
  service().setExifOrientationReader([](const std::string&) { return std::optional<int>(8); });
  EXPECT_EQ(service().pictureOrientation(raw), (XMPOrientation{false, 3}));
  // The recorded provider comes first, and may use the service itself.
  service().setRecordedOrientationProvider([](const std::string& path) -> std::optional<XMPOrientation> {
    // Calling the setter from inside the provider works only if the service holds no lock while it
    // asks. It also removes the reader, so the answer below must be the provider's own.
    SidecarOrientationService::shared().setExifOrientationReader(nullptr);
    if (pm::path::extension(path) == "cr2") return XMPOrientation{true, 1};
    return std::nullopt;
  });
  EXPECT_EQ(service().pictureOrientation(raw), (XMPOrientation{true, 1}));
  // Embedded orientation before the EXIF reader.
  service().setExifOrientationReader([](const std::string&) { return std::optional<int>(8); });
  const std::string jpeg = photo("embedded", 6);
  service().setRecordedOrientationProvider(nullptr);
  // The reader would say 8, three turns. The result is the embedded 6, one turn, so the reader did
  // not override it.
  EXPECT_EQ(service().pictureOrientation(jpeg), (XMPOrientation{false, 1}));
}

TEST_F(OrientationTest, TheFolderModelAnswersForFilesItHolds) {
  const std::string listed = photo("listed", 0, "-XMP-tiff:Orientation=6");
  const std::string mirrored = photo("mirror", 1, "-XMP-tiff:Orientation=5");
  const std::string other = photo("other", 0, "-XMP-tiff:Orientation=6");
  // The lambda captures the paths by reference, so they must outlive the model. The file called
  // other has the same tags as listed, and differs only in being refused here.
  pm::model::FolderModelOrientation model([&](std::string_view path) {
    return pm::path::samePath(path, listed) || pm::path::samePath(path, mirrored);
  });
  pm::services::install(&model);
  const pm::model::Orientation turned = pm::model::orientationOf(listed);
  const pm::model::Orientation flipped = pm::model::orientationOf(mirrored);
  const pm::model::Orientation unknown = pm::model::orientationOf(other);
  // The model is a local object, so it is uninstalled before the scope ends. The cast tells
  // install() which service is being cleared, which a bare nullptr could not.
  pm::services::install(static_cast<pm::services::FolderModel*>(nullptr));
  EXPECT_FALSE(turned.mirrored);
  EXPECT_EQ(turned.quarterTurns, 1);
  EXPECT_TRUE(flipped.mirrored);
  // Code 5 is the mirror with three quarter turns, and the picture's own code 1 adds nothing to
  // it.
  EXPECT_EQ(flipped.quarterTurns, 3);
  EXPECT_FALSE(unknown.mirrored);
  EXPECT_EQ(unknown.quarterTurns, 0);
}

} // namespace
