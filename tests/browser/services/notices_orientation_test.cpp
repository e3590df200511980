// SPDX-License-Identifier: GPL-3.0-or-later
// Orientation: the EXIF code of every mirrored flag and turn, the develop core's orientation of a
// path, and the cache's sidecar orientation hook with its trace texts, refusal and failure.
#include "tests/browser/services/notices_fixture.h"

#include "foundation/imageio/image_operations.h"
#include "win/shell/services.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_orientation.h"

#include <map>
#include <tuple>

namespace pm::browser::testing {
namespace {

// Checks the EXIF orientation code in three places: made from a mirror flag and quarter turns,
// asked for by path through the folder model, and written to or removed from a photo's sidecar.
// Turns count modulo four, negative ones included: -1 is the same as 3 and gives 8, and 5 with a
// mirror is the same as 1 and gives 7. The sidecar tests work on real files in a temporary folder
// and collect the texts of the operation listener, so they compare both the result on disk and
// what was reported.
TEST(ExifOrientation, EveryMirrorAndTurnHasItsCode) {
  const struct {
    bool mirrored;
    int turns;
    int code;
  } cases[] = {{false, 0, 1}, {false, 1, 6}, {false, 2, 3}, {false, 3, 8},  {true, 0, 2}, {true, 1, 7},
               {true, 2, 4},  {true, 3, 5},  {false, 4, 1}, {false, -1, 8}, {true, 5, 7}, {true, -2, 4}};
  for (const auto& c : cases) {
    pm::xmp::XMPOrientation o;
    o.mirrored = c.mirrored;
    o.quarterTurns = c.turns;
    EXPECT_EQ(exifOrientationOf(o), c.code) << (c.mirrored ? "mirrored, " : "") << c.turns << " turn(s)";
  }
}

TEST(ExifOrientation, IsTheInverseOfThePictureTransform) {
  // Each code goes through two separate readings, the picture transform and the sidecar's, and has
  // to come back unchanged. If the two disagreed on a code, one of the checks would fail.
  for (int code = 1; code <= 8; ++code) {
    const vxlib::imageio::OrientationTransform t = vxlib::imageio::transformOfOrientation(code);
    pm::xmp::XMPOrientation o;
    o.mirrored = t.mirrored;
    o.quarterTurns = t.quarterTurns;
    EXPECT_EQ(exifOrientationOf(o), code);
    EXPECT_EQ(exifOrientationOf(pm::xmp::XMPOrientation::fromExifCode(code)), code)
        << "the sidecar's own reading";
  }
}

// The folder model's answers, by path.
class FakeFolderModel : public pm::services::FolderModel {
public:
  // Returns the mirror flag and hands the turns back through the reference. An unknown path gives
  // no mirror and 0 turns, which becomes code 1.
  bool orientationOf(std::string_view path, int& quarterTurns) override {
    auto it = answers.find(std::string(path));
    if (it == answers.end()) {
      quarterTurns = 0;
      return false;
    }
    quarterTurns = std::get<1>(it->second);
    return std::get<0>(it->second);
  }
  std::map<std::string, std::tuple<bool, int>> answers;
};

TEST(ExifOrientation, APathsOrientationComesFromTheFolderModel) {
  // Static because install receives its address and the test never takes it back, so the object
  // has to outlive the test.
  static FakeFolderModel fake;
  fake.answers = {
      {"/p/turned.jpg", {false, 1}}, {"/p/mirrored.jpg", {true, 3}}, {"/p/upside.jpg", {false, 2}}};
  pm::services::install(&fake);
  // A null path counts as upright, like a path the model does not know.
  EXPECT_EQ(orientationNumberOfPath(nullptr), 1);
  EXPECT_EQ(orientationNumberOfPath("/p/turned.jpg"), 6);
  EXPECT_EQ(orientationNumberOfPath("/p/mirrored.jpg"), 5);
  EXPECT_EQ(orientationNumberOfPath("/p/upside.jpg"), 3);
  EXPECT_EQ(orientationNumberOfPath("/p/unknown.jpg"), 1);
}

class OrientationHook : public ::testing::Test {
protected:
  void SetUp() override {
    folder = pm::test::makeTempDir("hook");
    photo = folder + "/IMG_1.jpg";
    ASSERT_TRUE(pm::test::writeFile(photo, "not really a picture"));
    pm::xmp::setOperationListener(
        [this](const std::string& op, const std::string& subject, const std::string& d) {
          traces.push_back(op + " | " + subject + " | " + d);
        });
  }
  void TearDown() override {
    // The listener captures this fixture, and the read-only folders are set outside it, so both
    // are emptied before the next test.
    pm::xmp::setOperationListener({});
    pm::xmp::setReadOnlySharedFolders({}, {});
  }
  // Reads the sidecar afresh: the path's cached metadata is dropped and a new manager is asked. A
  // missing sidecar and one without an orientation both give an empty result.
  std::optional<int32_t> sidecarOrientation() {
    pm::xmp::forgetCachedMetadata(photo);
    auto metadata = std::make_shared<pm::xmp::XMPSidecarManager>()->metadataFor(photo);
    return metadata ? metadata->orientation : std::nullopt;
  }
  std::string folder, photo;
  std::vector<std::string> traces;
};

TEST_F(OrientationHook, WritesThenRemovesTheOrientationWithTheirTexts) {
  // The marker text shows that a successful write leaves the caller's error string alone.
  std::string error = "untouched";
  ASSERT_TRUE(writeSidecarOrientation(photo, 6, &error));
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(sidecarOrientation(), 6);
  // What the process-wide cache and the shared registry answer now is the new sidecar.
  auto shared = pm::xmp::sharedSidecarManager().metadataFor(photo);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->orientation, 6);

  ASSERT_TRUE(writeSidecarOrientation(photo, std::nullopt, nullptr));
  // Only the old value is ruled out, so the check holds whether the sidecar is gone or has merely
  // lost the field.
  EXPECT_NE(sidecarOrientation(), 6);
  shared = pm::xmp::sharedSidecarManager().metadataFor(photo);
  EXPECT_FALSE(shared && shared->orientation == 6) << "the parse caches were dropped";

  // One text for each write, in order, with the photo's file name instead of its full path.
  EXPECT_EQ(traces, (std::vector<std::string>{"SET_ORIENTATION | IMG_1.jpg | tiff:Orientation = 6",
                                              "SET_ORIENTATION | IMG_1.jpg | tiff:Orientation removed (same "
                                              "as the EXIF orientation of the file)"}));
}

TEST_F(OrientationHook, AReadOnlySharedFolderIsRefusedWithItsText) {
  pm::xmp::setReadOnlySharedFolders({folder}, {});
  // The expected text comes from the function that words the refusal, so the test does not depend
  // on its wording.
  const std::string refusal = pm::xmp::sharedReadOnlyRefusal(photo);
  ASSERT_FALSE(refusal.empty());
  std::string error;
  EXPECT_FALSE(writeSidecarOrientation(photo, 3, &error));
  EXPECT_EQ(error, refusal);
  EXPECT_FALSE(writeSidecarOrientation(photo, 3, nullptr)) << "no error text asked for";
  EXPECT_EQ(pm::test::namesIn(folder), std::vector<std::string>{"IMG_1.jpg"}) << "no sidecar written";
  EXPECT_TRUE(traces.empty());
}

TEST_F(OrientationHook, AFailedWriteReportsItsMessage) {
  // A folder where the sidecar belongs: the write cannot replace it.
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::folder, folder + "/IMG_1.xmp"));
  std::string error;
  EXPECT_FALSE(writeSidecarOrientation(photo, 8, &error));
  EXPECT_FALSE(error.empty());
  // A trace is made only for a write that succeeded; a failure leaves the list as empty as a
  // refusal does.
  EXPECT_TRUE(traces.empty());
  // The failed write must also leave in place what stood at the sidecar's path.
  EXPECT_TRUE(pm::test::isOddFile(pm::test::OddFile::folder, folder + "/IMG_1.xmp"));
}

} // namespace
} // namespace pm::browser::testing
